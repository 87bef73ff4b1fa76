#pragma once

#include <QString>

#include <optional>

namespace orvel {

class StudioContext;

// The steps every command that writes a file for the world shares.

// Saves the open scene with a snapshot; when that fails, asks whether a file with the last
// saved text is still wanted ("в {target} попадёт её последний сохранённый текст"). True: go on.
bool scene_saved_or_accepted(StudioContext& context, const QString& title,
                             const QString& target = QStringLiteral("файл"));

// The chosen path with `suffix` appended when the author typed none (compared in lower case).
// The save dialog asked about the name as typed only, so an existing file under the new name
// is asked about here; nullopt when the author keeps it.
std::optional<QString> path_with_suffix(StudioContext& context, QString path, const QString& suffix,
                                        const QString& title);

// The file a command writes: the save dialog at the name proposed from the book's title in
// its folder, then `path_with_suffix`. Needs an open book.
std::optional<QString> ask_target_file(StudioContext& context, const QString& title, const QString& caption,
                                       const QString& ending, const QString& filter, const QString& suffix);

}  // namespace orvel
