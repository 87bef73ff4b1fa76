/*
 * Turns a manuscript file into a book of chapters and scenes and, as a separate step, writes that
 * book into a new project. import_manuscript picks a reader by suffix and passes one ImportRun
 * through it, so bounds, progress, cancelling and messages share one state. The Markdown and DOCX
 * readers first make a flat list of Blocks, which chapters_from_blocks then groups; plain text
 * goes straight to plain_chapters. Nothing is stored until create_imported_project opens a store
 * and hands it to a writer, by default write_imported_book.
 */
#include "app/services/exchange/importer.h"

#include "app/config/user_error.h"
#include "app/core/count_words.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/services/exchange/import_reading.h"
#include "app/services/exchange/zip_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

namespace orvel {

using namespace import_detail;

namespace {

const QString W_NS = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString MC_NS = QStringLiteral("http://schemas.openxmlformats.org/markup-compatibility/2006");

// Cuts only the last suffix: "novel.v2.docx" gives "novel.v2".
QString fallback_title_of(const QString& path) { return QFileInfo(path).completeBaseName(); }

QByteArray read_source(const QString& path, const ImportRun& run) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Qt's reason is English: the log keeps it, the author reads what to check.
        qCWarning(lcImport).noquote() << "Cannot open" << path << ":" << file.errorString();
        run.refuse(QStringLiteral("Не удалось открыть файл «%1»: проверьте, что он на месте и доступен для чтения.")
                       .arg(run.file()));
    }
    // Refused by its size before a byte of it is held.
    run.check_size(file.size());
    // One byte past the bound is asked for, so a file that grew after the first check yields
    // MAX_SOURCE_BYTES + 1 bytes and is refused by the second, instead of being cut short
    // unnoticed.
    QByteArray bytes = file.read(MAX_SOURCE_BYTES + 1);
    run.check_size(bytes.size());
    return bytes;
}

// A file whose first bytes say it is an archive or a PDF, taken for text by its suffix.
void refuse_other_kinds(const QByteArray& bytes, const ImportRun& run) {
    if (bytes.startsWith("PK\x03\x04"))
        run.refuse(QStringLiteral("Файл «%1» — архив (возможно, DOCX или EPUB), а не текст, как обещает его расширение. "
                                  "Проверьте расширение файла.")
                       .arg(run.file()));
    if (bytes.startsWith("%PDF-"))
        run.refuse(QStringLiteral("Файл «%1» — документ PDF; импортируются DOCX, TXT, Markdown, FB2 и EPUB.").arg(run.file()));
}

// ---- DOCX ----------------------------------------------------------------------------------

int docx_level(const QString& style) {
    // Spaces are removed so that "Heading 1" and "heading1" compare alike. The tests look for the
    // text anywhere in the style id, so a longer id around it counts too.
    const QString folded = full_case_fold(style).remove(QLatin1Char(' '));
    if (folded.contains(QLatin1String("heading1")) || folded.contains(QStringLiteral("заголовок1"))) return 1;
    if (folded.contains(QLatin1String("heading2")) || folded.contains(QStringLiteral("заголовок2"))) return 2;
    return 0;
}

// Paragraphs collect on a stack: the start of a w:p pushes one, its end pops it into a block, and
// text goes to the innermost open one. A paragraph nested in another closes first, so its block
// comes before the block of the paragraph around it.
QList<Block> docx_blocks(const QByteArray& xml_bytes, ImportRun& run) {
    XmlPart part(run, xml_bytes, QStringLiteral("word/document.xml"));
    QXmlStreamReader& xml = part.xml();
    struct Paragraph {
        QString text;
        QString style;
    };
    QList<Paragraph> open;  // nested paragraphs (text boxes) give blocks of their own
    QList<Block> blocks;
    bool in_text = false;
    int fallback_depth = 0;
    while (!part.at_end()) {
        const QXmlStreamReader::TokenType token = part.next();
        if (token == QXmlStreamReader::StartElement) {
            // Word can offer the same content twice, as a Choice and a Fallback, and taking both
            // would repeat the text. The depth counts Fallback and every element inside it: with
            // one child it goes 1, 2, 1, 0, and reading resumes once Fallback has closed.
            if (fallback_depth || (xml.namespaceUri() == MC_NS && xml.name() == QLatin1String("Fallback"))) {
                ++fallback_depth;
                continue;
            }
            if (xml.namespaceUri() != W_NS) continue;
            const QStringView name = xml.name();
            if (name == QLatin1String("p")) {
                open.append(Paragraph{});
            } else if (open.isEmpty()) {
                continue;
            } else if (name == QLatin1String("t")) {
                in_text = true;
            } else if (name == QLatin1String("tab")) {
                // A tab stop inside pPr/tabs is a definition, not a character.
                if (xml.attributes().value(W_NS, QStringLiteral("val")).isEmpty()) open.last().text += QLatin1Char('\t');
            } else if (name == QLatin1String("br") || name == QLatin1String("cr")) {
                open.last().text += QLatin1Char('\n');
            } else if (name == QLatin1String("noBreakHyphen")) {
                open.last().text += QChar(0x2011);
            } else if (name == QLatin1String("pStyle")) {
                open.last().style = xml.attributes().value(W_NS, QStringLiteral("val")).toString();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (fallback_depth) {
                --fallback_depth;
                continue;
            }
            if (xml.namespaceUri() != W_NS) continue;
            if (xml.name() == QLatin1String("t")) {
                in_text = false;
            } else if (xml.name() == QLatin1String("p") && !open.isEmpty()) {
                const Paragraph paragraph = open.takeLast();
                // Paragraphs of white space alone give no block and do not count against the
                // book's bounds.
                if (!paragraph.text.trimmed().isEmpty()) {
                    run.add_paragraph(paragraph.text.size());
                    blocks.append({docx_level(paragraph.style), paragraph.text});
                }
            }
        } else if (token == QXmlStreamReader::Characters && in_text && !fallback_depth && !open.isEmpty()) {
            // The reader may deliver one piece of text in several Characters tokens, so each is
            // appended. Text outside w:t, such as indentation between elements, is kept out by
            // in_text.
            QString& text = open.last().text;
            text += xml.text();
            // A paragraph is bounded while it grows, not once it is whole in memory.
            run.check_paragraph(text.size());
        }
    }
    // The loop also ends on a reading error, because atEnd is true then; without this call a
    // damaged document would pass for a shorter book.
    part.finish();
    return blocks;
}

}  // namespace

int ImportedBook::scene_count() const {
    int count = 0;
    for (const ImportedChapter& chapter : chapters) count += int(chapter.scenes.size());
    return count;
}

qint64 ImportedBook::character_count() const {
    qint64 count = 0;
    for (const ImportedChapter& chapter : chapters)
        for (const ImportedScene& scene : chapter.scenes) count += code_point_count(scene.content);
    return count;
}

bool is_plain_heading(const QString& line) {
    // «Глава 1. Начало» and «ЧАСТЬ вторая» match; «Глава» alone and «Главарь пришёл» do not, since
    // white space and one more character must follow the word. Unicode properties let \w take
    // Cyrillic letters.
    static const QRegularExpression heading(
        QStringLiteral("^\\s*(?:(?:пролог|эпилог)\\s*|(?:глава|часть)\\s+[\\w.\\-].*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return heading.match(line).hasMatch();
}

namespace {

ImportedBook read_plain_text(const QByteArray& bytes, const QString& fallback_title, ImportRun& run) {
    run.check_lines(bytes);
    ImportedBook book;
    book.title = fallback_title.isEmpty() ? DEFAULT_BOOK_TITLE : fallback_title;
    book.chapters = plain_chapters(utf8_text(bytes, run), run);
    return book;
}

ImportedBook read_markdown(const QByteArray& bytes, const QString& fallback_title, ImportRun& run) {
    run.check_lines(bytes);
    // White space must follow one to three marks, so "#### Note" and "#tag" are not headings and
    // stay body text.
    static const QRegularExpression heading(QStringLiteral("^(#{1,3})\\s+(\\S.*)$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    // The CRLF pair is tried first; otherwise each Windows line end would split twice and add a
    // blank line.
    static const QRegularExpression line_break(QStringLiteral("\\r\\n|\\r|\\n"));
    QString title = fallback_title;
    QStringList lines = utf8_text(bytes, run).split(line_break);
    // A metadata block at the very top ("---" … "---" or "...") is not text; its title names
    // the book unless a heading does.
    if (!lines.isEmpty() && lines.first().trimmed() == QLatin1String("---")) {
        // Without a closing mark the loop runs out and leaves the lines as they were, so a text
        // that merely opens with a rule loses nothing.
        for (qsizetype end = 1; end < lines.size(); ++end) {
            const QString line = lines.at(end).trimmed();
            if (line != QLatin1String("---") && line != QLatin1String("...")) continue;
            for (qsizetype i = 1; i < end; ++i) {
                const QString entry = lines.at(i).trimmed();
                if (!entry.startsWith(QLatin1String("title:"))) continue;
                QString value = entry.mid(6).trimmed();
                // Quotes go only when the same mark stands at both ends; the size test keeps a
                // lone quote from counting as both.
                if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
                    value.endsWith(value.front()))
                    value = value.mid(1, value.size() - 2);
                // A blank value is passed over, and of several title entries the last usable one
                // wins.
                if (!clean_title(value).isEmpty()) title = clean_title(value);
            }
            lines = lines.mid(end + 1);
            break;
        }
    }
    run.stage(0, 500);
    QList<Block> blocks;
    blocks.reserve(lines.size());
    qsizetype done = 0;
    for (const QString& line : std::as_const(lines)) {
        if ((++done & 4095) == 0) run.advance(done, lines.size());
        const QRegularExpressionMatch match = heading.match(line);
        if (match.hasMatch()) {
            const int level = int(match.capturedLength(1));
            // A "#" heading names the book only while no block exists, and blank lines are blocks
            // too. Two such headings in a row leave the second as the title; after any block, "#"
            // opens a chapter.
            if (level == 1 && blocks.isEmpty()) {
                title = clean_title(match.captured(2));
                continue;
            }
            // Both "#" and "##" open a chapter (level 1), while "###" opens a scene (level 2).
            blocks.append({level == 3 ? 2 : 1, match.captured(2)});
            continue;
        }
        run.add_paragraph(line.size());
        blocks.append({0, line});
    }
    run.stage(500, 1000);
    ImportedBook book;
    book.title = title.isEmpty() ? DEFAULT_BOOK_TITLE : title;
    book.chapters = chapters_from_blocks(blocks, run);
    return book;
}

ImportedBook read_docx(const QString& path, ImportRun& run) {
    run.stage(0, 100);
    const std::unique_ptr<ZipReader> zip = open_archive(path, run);
    const QString part = QStringLiteral("word/document.xml");
    if (!zip->contains(part))
        run.refuse(QStringLiteral("В файле «%1» нет основного текста DOCX (word/document.xml): файл повреждён или это не "
                                  "документ Word.")
                       .arg(run.file()));
    const QByteArray xml = archive_member(*zip, part, run);
    run.stage(100, 900);
    const QList<Block> blocks = docx_blocks(xml, run);
    run.stage(900, 1000);
    ImportedBook book;
    book.title = fallback_title_of(path);
    // A first paragraph of up to 119 characters without a heading style replaces the file name as
    // the title. It is not taken out of blocks, so it also goes on to the chapters.
    if (!blocks.isEmpty() && blocks.first().level == 0 && blocks.first().text.trimmed().size() < 120)
        book.title = clean_title(blocks.first().text);
    if (book.title.isEmpty()) book.title = DEFAULT_BOOK_TITLE;
    book.chapters = chapters_from_blocks(blocks, run);
    return book;
}

// True when the book holds no text and no title of the author's own: only the default
// chapter and scene names the readers make.
bool holds_nothing(const ImportedBook& book) {
    // A book of empty chapters named like «Глава 3» is refused, while one titled «Введение» is
    // enough to keep the book even without text.
    static const QRegularExpression made(QStringLiteral("^(?:Глава|Сцена) \\d+$"));
    for (const ImportedChapter& chapter : book.chapters) {
        if (!made.match(chapter.title).hasMatch()) return false;
        for (const ImportedScene& scene : chapter.scenes)
            if (!scene.content.trimmed().isEmpty() || (scene.title != CHAPTER_TEXT && !made.match(scene.title).hasMatch()))
                return false;
    }
    return true;
}

}  // namespace

ImportedBook import_plain_text(const QByteArray& bytes, const QString& fallback_title) {
    // Only the fallback title is known here, so messages name it in place of a file. The size,
    // archive and empty-file checks of import_manuscript do not run on this path.
    ImportRun run(fallback_title);
    return read_plain_text(bytes, fallback_title, run);
}

ImportedBook import_markdown(const QByteArray& bytes, const QString& fallback_title) {
    ImportRun run(fallback_title);
    return read_markdown(bytes, fallback_title, run);
}

ImportedBook import_docx(const QString& path) {
    ImportRun run(QFileInfo(path).fileName());
    return read_docx(path, run);
}

ImportedBook import_fb2(const QByteArray& bytes, const QString& fallback_title) {
    ImportRun run(fallback_title);
    return read_fb2(bytes, fallback_title, run);
}

ImportedBook import_epub(const QString& path) {
    ImportRun run(QFileInfo(path).fileName());
    return read_epub(path, run);
}

ImportedBook import_manuscript(const QString& path, const ImportProgress& progress) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString fallback = fallback_title_of(path);
    ImportRun run(QFileInfo(path).fileName(), progress);
    // Called only from the branches that need text, so an unsupported suffix is refused before the
    // file is opened.
    const auto text_source = [&] {
        const QByteArray bytes = read_source(path, run);
        // trimmed() does not remove a byte-order mark, so a file holding nothing else is tested
        // apart.
        if (bytes.trimmed().isEmpty() || bytes == "\xEF\xBB\xBF")
            run.refuse(QStringLiteral("Файл «%1» пуст: импортировать нечего.").arg(run.file()));
        refuse_other_kinds(bytes, run);
        return bytes;
    };
    ImportedBook book;
    if (suffix == QLatin1String("docx")) {
        book = read_docx(path, run);
    } else if (suffix == QLatin1String("md") || suffix == QLatin1String("markdown")) {
        book = read_markdown(text_source(), fallback, run);
    } else if (suffix == QLatin1String("fb2")) {
        book = read_fb2(text_source(), fallback, run);
    } else if (suffix == QLatin1String("epub")) {
        book = read_epub(path, run);
    } else if (suffix == QLatin1String("txt")) {
        book = read_plain_text(text_source(), fallback, run);
    } else {
        throw UserError(QStringLiteral("Поддерживаются DOCX, TXT, Markdown, FB2 и EPUB."));
    }
    // holds_nothing is also true for a book without chapters, so this test comes first to give
    // that case its own message.
    if (book.chapters.isEmpty())
        run.refuse(QStringLiteral("В файле «%1» не найдено ни одной главы: импортировать нечего.").arg(run.file()));
    if (holds_nothing(book))
        run.refuse(QStringLiteral("В файле «%1» нет текста: импортировать нечего.").arg(run.file()));
    run.advance(1, 1);
    book.source = path;
    return book;
}

void write_imported_book(Storage& storage, const ImportedBook& book) {
    Storage::Batch transaction(storage);
    storage.set_meta(QStringLiteral("title"), book.title);
    for (const ImportedChapter& chapter : book.chapters) {
        const qint64 chapter_id =
            storage.add_chapter(chapter.title.trimmed().isEmpty() ? QStringLiteral("Глава") : chapter.title);
        for (const ImportedScene& scene : chapter.scenes) {
            const qint64 scene_id = storage.add_scene(chapter_id, scene.title.trimmed().isEmpty() ? CHAPTER_TEXT : scene.title);
            // An empty scene still gets its place and title; only the saving of content is
            // skipped.
            if (!scene.content.isEmpty()) storage.save_scene_content(scene_id, scene.content, true);
        }
    }
    transaction.commit();
}

void create_imported_project(const QString& folder, const ImportedBook& book, const ImportWriter& writer) {
    QStringList made_folders;  // innermost first
    // Worked out before mkpath, since afterwards made folders look like old ones. If only /books
    // exists, /books/new/one gives /books/new/one, then /books/new. The parent test ends the walk
    // at a missing root, which is its own parent.
    for (QString probe = QDir::cleanPath(folder); !probe.isEmpty() && !QFileInfo::exists(probe);) {
        made_folders.append(probe);
        const QString parent = QFileInfo(probe).absolutePath();
        if (parent == probe) break;
        probe = parent;
    }
    const auto remove_made_folders = [&made_folders] {
        // rmdir removes only empty folders, so the innermost must go first, and a folder that
        // holds anything else stays.
        for (const QString& path : std::as_const(made_folders)) QDir().rmdir(path);
    };
    if (!QDir().mkpath(folder)) {
        // mkpath may have made some of the parents before it failed.
        remove_made_folders();
        throw UserError(QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(folder)));
    }
    const QString db_path = QDir(folder).filePath(Storage::DB_NAME);
    try {
        Storage store(folder);
        try {
            writer(store, book);
        } catch (...) {
            // Closed before the clean-up below, because Windows does not normally delete a
            // database file that is still open.
            store.close();
            throw;
        }
        const CloseResult closed = store.close();
        // A failed close counts as a failed import: this throw lands in the outer catch, which
        // removes the new files.
        if (!closed.ok) throw UserError(closed.message);
    } catch (...) {
        // The database goes together with the side files SQLite may leave beside it. They are
        // removed by name because a folder that existed before the import is itself kept.
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(db_path + QString::fromLatin1(suffix));
        // The store may have made its own folders (copies) inside the new folder.
        if (!made_folders.isEmpty()) QDir(made_folders.last()).removeRecursively();
        remove_made_folders();
        throw;
    }
}

}  // namespace orvel
