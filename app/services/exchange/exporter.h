#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextListFormat>

#include <optional>

namespace orvel {

class Storage;

// Chapter id -> the ids of the scenes chosen in it. Holds only chapters with at least one
// chosen scene; it never reorders anything (output follows the book's order). No selection
// at all means the whole book.
using ExportSelection = QMap<qint64, QSet<qint64>>;

struct ExportScene {
    qint64 id = 0;
    QString title;
    QString content;       // plain text, empty when the store holds none
    QString content_html;  // stored rich text, empty when none
};

struct ExportChapter {
    QString title;
    QList<ExportScene> scenes;
};

// What every writer works from: the book title and the chapters that kept scenes.
struct ExportOutline {
    QString title;
    QList<ExportChapter> chapters;
};

struct ExportKind {
    QString id;      // docx, epub, fb2, md, txt
    QString filter;  // the save dialog's filter label
    QString suffix;  // ".docx", …
};

// The five kinds in the save dialog's order after the preferred one.
const QList<ExportKind>& export_kinds();
// The kind of that id; the DOCX kind for any other text (the rule of `last_export_kind`).
const ExportKind& export_kind_or_default(const QString& id);

// The export outline; the only place that applies a selection. A given but empty selection
// and one that leaves no scene are refused with UserError; no selection allows an empty book.
ExportOutline _parts(Storage& storage, const std::optional<ExportSelection>& selection = std::nullopt);

// The author line of EPUB and FB2: meta `author`, "Автор не указан" when blank.
QString _author(Storage& storage);

// Each writer returns the path written; any failure is a UserError with a Russian sentence,
// and after a failure the target keeps its earlier content and no ".tmp" file remains.
QString export_txt(Storage& storage, const QString& path, const std::optional<ExportSelection>& selection = std::nullopt);
QString export_markdown(Storage& storage, const QString& path,
                        const std::optional<ExportSelection>& selection = std::nullopt);
QString export_epub(Storage& storage, const QString& path, const std::optional<ExportSelection>& selection = std::nullopt);
QString export_fb2(Storage& storage, const QString& path, const std::optional<ExportSelection>& selection = std::nullopt);

// Dispatches on the kind id ("Неизвестный формат экспорта: {kind}" for any other).
QString export_book(Storage& storage, const QString& path, const QString& kind,
                    const std::optional<ExportSelection>& selection = std::nullopt);

// The texts behind the file writers, for tests and benchmarks.
QString txt_document(const ExportOutline& outline);
QString markdown_document(const ExportOutline& outline);
QString fb2_document(const ExportOutline& outline, const QString& author);

// The lines of a scene's plain text that EPUB and FB2 write as paragraphs: cleaned for XML
// first (a vertical tab breaks the line as it did on screen); blank lines are dropped, the
// others keep their own spaces.
QStringList export_text_lines(const QString& content);

// Whether the scene is written from its rich text (its formats) rather than its plain text.
bool has_rich_text(const ExportScene& scene);

// The XML of a scene's rich text in EPUB (XHTML paragraphs, headings h3 and h4, line breaks
// as br) or FictionBook (a paragraph per line, headings as subtitles); blank paragraphs are
// dropped as blank lines of the plain text are.
QString epub_rich_scene(const QString& content_html);
QString fb2_rich_scene(const QString& content_html);

// Lines joined by line feeds, trailing white space of the whole removed, one line feed
// appended: the shape of the TXT and Markdown files.
QString export_lines_text(const QStringList& lines);

// Whether a rich-text list of that style is numbered (digits, letters or Roman numerals)
// rather than bulleted.
bool is_numbered_list(QTextListFormat::Style style);

// Markdown of one scene's stored rich text.
QString _markdown_from_html(const QString& content_html);

// Writes UTF-8 text (line feeds become the platform's line ends) through the temporary
// file beside the target; returns the path.
QString _atomic_text(const QString& path, const QString& content);

// Parses a complete XML document; a failure is a UserError naming `what` and the parser's
// message and line.
void check_xml(const QByteArray& xml, const QString& what);

}  // namespace orvel
