#pragma once

#include <QString>

namespace orvel {

// The proposed name of a file the window makes from the book (export, print, review and
// transfer packages, portable file): the title with < > : " / \ | ? * and control
// characters replaced by "_", followed by `ending` (".docx", "_для_редактора.zip", …).
// A blank title (absent from the store, or only spaces) gives "Книга".
QString default_book_file_name(const QString& title, const QString& ending);

// default_book_file_name in the folder that contains the project folder.
QString default_book_file_path(const QString& project_dir, const QString& title, const QString& ending);

}  // namespace orvel
