#pragma once

#include "app/services/exchange/importer.h"
#include "app/ui/page/worker.h"

#include <functional>
#include <optional>

class QWidget;

namespace orvel {

// How long a manuscript reads before its progress dialog shows; a quick import shows none.
// Tests shorten it.
inline int import_progress_delay_ms = 400;

// Reads a manuscript on a worker that `start_worker` starts (the window's own, so that its
// closing stops it), while a window-modal progress dialog shows how far it got and offers
// «Отменить»; the window keeps painting meanwhile. Returns the book, or nothing when the
// author cancelled or the window's closing stopped the worker; a reading failure is
// rethrown here on the GUI thread as a UserError with the reader's Russian sentence.
std::optional<ImportedBook> read_manuscript_with_progress(QWidget* parent, const QString& path,
                                                          const std::function<Worker*(Worker::Function)>& start_worker);

}  // namespace orvel
