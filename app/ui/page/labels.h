#pragma once

#include <QLatin1StringView>
#include <QString>

class QLabel;
class QWidget;

namespace orvel {

// A word-wrapped label with a role object name. Its text is never read as markup: labels
// show titles and folder names that come from books and disks.
QLabel* wrapped_label(const QString& text, QLatin1StringView object_name);
// The same as a plain-text label of `parent`, word-wrapped only when asked.
QLabel* plain_label(const QString& text, QLatin1StringView object_name, QWidget* parent, bool wrapped = false);

// A tool tip that shows `text` exactly as typed, line breaks kept. Qt renders tool tips that
// look like markup and loads the images they name (a note "<img src=/etc/hostname>" would be
// read from disk), so every tool tip carrying text from a book, a file or a server goes
// through this.
QString plain_tool_tip(const QString& text);

}  // namespace orvel
