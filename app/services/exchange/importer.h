#pragma once

#include "app/config/user_error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace orvel {

class Storage;

struct ImportedScene {
    QString title;
    QString content;  // plain text, paragraphs separated by line feeds
};

struct ImportedChapter {
    QString title;
    QList<ImportedScene> scenes;
};

// A manuscript read from a file: chapters of plain-text scenes. Nothing of it is written
// until `write_imported_book`.
struct ImportedBook {
    QString title;  // as recognised; may be empty for FB2 and EPUB
    QList<ImportedChapter> chapters;
    QString source;  // the file read

    int scene_count() const;
    // Characters (code points) of every scene's content.
    qint64 character_count() const;
};

// Called now and then by a running import with the share done, in thousandths (0..1000);
// returning false cancels the import. Runs on the import's own thread.
using ImportProgress = std::function<bool(int permille)>;

// The import was cancelled through its progress callback; nothing was made.
class ImportCancelled : public UserError {
public:
    ImportCancelled();
};

// Reads a DOCX, Markdown (.md, .markdown), FB2, EPUB or UTF-8 plain-text file, chosen by its
// suffix in any letter case; the file is only read, in time linear in its size. Every failure
// is a UserError with a Russian sentence naming the file: past a bound (size, paragraphs,
// nesting) before it costs the memory, a file without any text, a file that is not what its
// suffix says. Touches no store and no widget, so it may run on a worker thread.
ImportedBook import_manuscript(const QString& path, const ImportProgress& progress = {});

// The five readers. `fallback_title` is the title when the file names none.
ImportedBook import_plain_text(const QByteArray& bytes, const QString& fallback_title);
ImportedBook import_markdown(const QByteArray& bytes, const QString& fallback_title);
ImportedBook import_docx(const QString& path);
ImportedBook import_fb2(const QByteArray& bytes, const QString& fallback_title);
ImportedBook import_epub(const QString& path);

// True for a line that starts a chapter in plain text: "Пролог" or "Эпилог" alone, or
// "Глава"/"Часть", white space and a letter, digit, "_", "." or "-" (letter case ignored).
bool is_plain_heading(const QString& line);

// Fills a new, empty project: the title, then every chapter and scene in order, each
// non-blank scene with one history entry. One transaction: a failure leaves nothing of it.
void write_imported_book(Storage& storage, const ImportedBook& book);

using ImportWriter = std::function<void(Storage&, const ImportedBook&)>;
// The new project of an import: `folder` with its missing parents, a store there filled by
// `writer` and closed again. A failure is rethrown after book.db and every folder made here
// are removed again, so no half-made book is left to pass for one.
void create_imported_project(const QString& folder, const ImportedBook& book,
                             const ImportWriter& writer = write_imported_book);

}  // namespace orvel
