#pragma once

#include <QLatin1StringView>
#include <QString>

class QLabel;

namespace orvel {

// A word-wrapped label with a role object name. Its text is never read as markup: labels
// show titles and folder names that come from books and disks.
QLabel* wrapped_label(const QString& text, QLatin1StringView object_name);

}  // namespace orvel
