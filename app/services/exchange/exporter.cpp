/*
 * Holds what the export formats share, together with the plain text and FictionBook writers.
 * export_book picks a writer by its id; the writer gets the chosen chapters and scenes from
 * _parts, turns that outline into a document and writes it to the path. Text formats go through
 * _atomic_text, while check_xml guards the XML ones. The helpers for plain lines and rich blocks
 * keep the rules on blank lines, list prefixes and headings in one place for EPUB and FictionBook.
 */
#include "app/services/exchange/exporter.h"

#include "app/config/atomic_file.h"
#include "app/config/clock.h"
#include "app/config/user_error.h"
#include "app/core/storage.h"
#include "app/services/exchange/docx_export.h"
#include "app/services/exchange/rich_blocks.h"
#include "app/services/exchange/xml_text.h"

#include <QFileInfo>
#include <QUuid>
#include <QXmlStreamReader>

namespace orvel {

// Splits plain text into paragraphs, one per line that is not blank. Indents are kept: "a\r\n\r\n
// b" gives "a" and "  b".
QStringList export_text_lines(const QString& content) {
    QStringList lines;
    for (const QString& line : xml_clean(content).split(QLatin1Char('\n'))) {
        QString kept = line;
        // Splitting at \n leaves the \r of a Windows line end behind.
        if (kept.endsWith(QLatin1Char('\r'))) kept.chop(1);
        if (!kept.trimmed().isEmpty()) lines << kept;
    }
    return lines;
}

// Decides for the whole scene: HTML that is not blank takes precedence over the plain content.
bool has_rich_text(const ExportScene& scene) { return !scene.content_html.trimmed().isEmpty(); }

namespace {

// The lines of a paragraph as XML, the blank ones at its edges dropped.
QStringList rich_xml_lines(const RichBlock& block, const RichTags& tags) {
    QList<QList<RichRun>> lines = rich_lines(block.runs);
    // Wraps the line in a temporary block so that lines and blocks are judged by the same blank()
    // rule.
    const auto blank = [](const QList<RichRun>& line) {
        RichBlock paragraph;
        paragraph.runs = line;
        return paragraph.blank();
    };
    while (!lines.isEmpty() && blank(lines.first())) lines.removeFirst();
    while (!lines.isEmpty() && blank(lines.last())) lines.removeLast();
    // Only the edges were trimmed, so a blank line in the middle is still here. EPUB shows it as
    // an extra break, while fb2_rich_scene skips it.
    QStringList out;
    for (const QList<RichRun>& line : lines) out << rich_xml(line, tags);
    return out;
}

}  // namespace

// Headings of level 1 and 2 become h3 and h4, since chapter_xhtml already uses h1 for the chapter
// and h2 for the scene. Any other level is written as a paragraph.
QString epub_rich_scene(const QString& content_html) {
    static const RichTags tags{QStringLiteral("b"), QStringLiteral("i"), QStringLiteral("u"), QStringLiteral("s")};
    QString xml;
    for (const RichBlock& block : rich_blocks(content_html)) {
        if (block.blank()) continue;
        const QStringList lines = rich_xml_lines(block, tags);
        const char* tag = block.heading_level == 1 ? "h3" : block.heading_level == 2 ? "h4" : "p";
        // Relies on the tags chosen above: the heading tags start with h and the paragraph tag
        // does not. Lines of a heading are joined by a space, those of a paragraph by a break.
        const bool heading = *tag == 'h';
        // The list prefix is plain text and needs escaping; the lines are XML already and must not
        // be escaped a second time.
        xml += QStringLiteral("<%1>").arg(QLatin1String(tag)) + xml_text(rich_list_prefix(block)) +
               lines.join(heading ? QStringLiteral(" ") : QStringLiteral("<br/>")) +
               QStringLiteral("</%1>").arg(QLatin1String(tag));
    }
    return xml;
}

// A FictionBook paragraph has no line break element, so every line becomes a p of its own. The
// result is empty when all blocks are blank, which fb2_document has to handle.
QString fb2_rich_scene(const QString& content_html) {
    // FictionBook 2.0 has no underline.
    static const RichTags tags{QStringLiteral("strong"), QStringLiteral("emphasis"), QString(),
                               QStringLiteral("strikethrough")};
    QString xml;
    for (const RichBlock& block : rich_blocks(content_html)) {
        if (block.blank()) continue;
        const QStringList lines = rich_xml_lines(block, tags);
        // Both heading levels end up as the same subtitle, and a list prefix is not written for
        // them.
        if (block.heading_level == 1 || block.heading_level == 2) {
            xml += QStringLiteral("<subtitle>") + lines.join(QLatin1Char(' ')) + QStringLiteral("</subtitle>");
            continue;
        }
        // Cleared only once a line has been written, so the list marker lands on the first visible
        // line and is not repeated on the following ones.
        bool first = true;
        for (const QString& line : lines) {
            if (line.trimmed().isEmpty()) continue;
            xml += QStringLiteral("<p>") + (first ? xml_text(rich_list_prefix(block)) : QString()) + line + QStringLiteral("</p>");
            first = false;
        }
    }
    return xml;
}

// Removes all white space at the end and adds a single newline: the lines "a", "", "" give "a\n".
// An empty list gives just "\n".
QString export_lines_text(const QStringList& lines) {
    QString text = lines.join(QLatin1Char('\n'));
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    text.truncate(end);
    return text + QLatin1Char('\n');
}

namespace {

// QString counts UTF-16 units, so a character outside the basic plane has size 2. Here a surrogate
// pair counts once and a lone surrogate counts as one: a letter followed by an emoji of size 2
// gives 2, not 3.
qsizetype code_points(const QString& text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

}  // namespace

// The ids must match the strings compared in export_book. The order matters too, as the first
// entry is the default of export_kind_or_default.
const QList<ExportKind>& export_kinds() {
    static const QList<ExportKind> kinds{
        {QStringLiteral("docx"), QStringLiteral("Документ Word (*.docx)"), QStringLiteral(".docx")},
        {QStringLiteral("epub"), QStringLiteral("Книга EPUB (*.epub)"), QStringLiteral(".epub")},
        {QStringLiteral("fb2"), QStringLiteral("FictionBook (*.fb2)"), QStringLiteral(".fb2")},
        {QStringLiteral("md"), QStringLiteral("Markdown (*.md)"), QStringLiteral(".md")},
        {QStringLiteral("txt"), QStringLiteral("Обычный текст (*.txt)"), QStringLiteral(".txt")},
    };
    return kinds;
}

// An unknown id quietly yields the first kind, whereas export_book throws for it. The reference
// stays valid because it points into a static list.
const ExportKind& export_kind_or_default(const QString& id) {
    for (const ExportKind& kind : export_kinds())
        if (kind.id == id) return kind;
    return export_kinds().first();
}

// Without a selection the whole book is taken. The order comes from the store in either case; the
// selection only filters by chapter id and, within a chapter, by scene id.
ExportOutline _parts(Storage& storage, const std::optional<ExportSelection>& selection) {
    if (selection && selection->isEmpty())
        throw UserError(QStringLiteral("Выберите хотя бы одну главу или сцену для экспорта."));
    ExportOutline outline;
    outline.title = storage.get_meta(QStringLiteral("title"), QStringLiteral("Книга"));
    for (const StorageRow& chapter_row : storage.chapters()) {
        const qint64 chapter_id = chapter_row.id();
        // nullptr means that every scene of the chapter is wanted. Otherwise it points into the
        // caller's selection, which is not changed during the loop.
        const QSet<qint64>* chosen = nullptr;
        if (selection) {
            const auto it = selection->constFind(chapter_id);
            if (it == selection->constEnd()) continue;
            chosen = &it.value();
        }
        ExportChapter chapter;
        chapter.title = chapter_row.text(QStringLiteral("title"));
        for (const StorageRow& scene_row : storage.scenes(chapter_id)) {
            if (chosen && !chosen->contains(scene_row.id())) continue;
            chapter.scenes.append({scene_row.id(), scene_row.text(QStringLiteral("title")),
                                   scene_row.text(QStringLiteral("content")),
                                   scene_row.text(QStringLiteral("content_html"))});
        }
        // A chapter left without scenes is dropped, even when the whole book is exported. Chapter
        // numbers derived from the outline therefore count only chapters that have scenes.
        if (!chapter.scenes.isEmpty()) outline.chapters.append(std::move(chapter));
    }
    // A selection may be filled and still match nothing in the store. A whole book without scenes
    // is no error and returns an outline with just the title.
    if (selection && outline.chapters.isEmpty())
        throw UserError(QStringLiteral("В выбранном диапазоне нет сцен для экспорта."));
    return outline;
}

QString _author(Storage& storage) {
    const QString author = storage.get_meta(QStringLiteral("author")).trimmed();
    return author.isEmpty() ? QStringLiteral("Автор не указан") : author;
}

QString _atomic_text(const QString& path, const QString& content) {
#ifdef Q_OS_WIN
    // Windows text files get \r\n line ends. The conversion works on a copy, so the caller's text
    // keeps its plain \n.
    QString text = content;
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    write_file_atomically(path, text.toUtf8());
#else
    write_file_atomically(path, content.toUtf8());
#endif
    return path;
}

// Tests well-formedness only, not any schema. atEnd() also turns true at the first error, so the
// loop ends on broken input; empty input counts as an error as well.
void check_xml(const QByteArray& xml, const QString& what) {
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) reader.readNext();
    if (reader.hasError())
        throw UserError(QStringLiteral("Ошибка XML в «%1», строка %2: %3")
                            .arg(what, QString::number(reader.lineNumber()), reader.errorString()));
}

QString txt_document(const ExportOutline& outline) {
    // The title is underlined with one "=" per character, so "Книга" gets five. Counting code
    // points keeps the line from growing too long when the title holds characters of two UTF-16
    // units.
    QStringList lines{outline.title, QString(code_points(outline.title), QLatin1Char('=')), QString()};
    for (const ExportChapter& chapter : outline.chapters) {
        lines << chapter.title << QStringLiteral("-");
        // Uses the plain content even when the scene has rich text. The empty string after each
        // scene separates it from the next, and export_lines_text removes the one left at the very
        // end.
        for (const ExportScene& scene : chapter.scenes)
            lines << scene.title << QString() << scene.content.trimmed() << QString();
    }
    return export_lines_text(lines);
}

QString export_txt(Storage& storage, const QString& path, const std::optional<ExportSelection>& selection) {
    return _atomic_text(path, txt_document(_parts(storage, selection)));
}

QString export_markdown(Storage& storage, const QString& path, const std::optional<ExportSelection>& selection) {
    return _atomic_text(path, markdown_document(_parts(storage, selection)));
}

// Each chapter is a section that holds one nested section per scene, because in FictionBook a
// section contains either further sections or text, not both side by side.
QString fb2_document(const ExportOutline& outline, const QString& author) {
    const QString today = clock::now().date().toString(QStringLiteral("yyyy-MM-dd"));
    QString xml;
    xml.reserve(1024);
    xml += QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    xml += QStringLiteral("<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
                          "xmlns:l=\"http://www.w3.org/1999/xlink\">");
    xml += QStringLiteral("<description><title-info><genre>prose_contemporary</genre><author><nickname>") +
           xml_text(author) + QStringLiteral("</nickname></author><book-title>") + xml_text(outline.title) +
           QStringLiteral("</book-title><lang>ru</lang></title-info>");
    xml += QStringLiteral("<document-info><author><nickname>Тамберловик</nickname></author>"
                          "<program-used>Тамберловик</program-used><date value=\"") +
           today + QStringLiteral("\">") + today + QStringLiteral("</date><id>") +
           QUuid::createUuid().toString(QUuid::WithoutBraces) +
           QStringLiteral("</id><version>1.0</version></document-info></description>");
    xml += QStringLiteral("<body><title><p>") + xml_text(outline.title) + QStringLiteral("</p></title>");
    for (const ExportChapter& chapter : outline.chapters) {
        xml += QStringLiteral("<section><title><p>") + xml_text(chapter.title) + QStringLiteral("</p></title>");
        for (const ExportScene& scene : chapter.scenes) {
            xml += QStringLiteral("<section><title><p>") + xml_text(scene.title) + QStringLiteral("</p></title>");
            QString body;
            if (has_rich_text(scene)) {
                body = fb2_rich_scene(scene.content_html);
            } else {
                for (const QString& line : export_text_lines(scene.content))
                    body += QStringLiteral("<p>") + xml_text(line) + QStringLiteral("</p>");
            }
            // A section may not consist of a title alone, so a scene without any visible text gets
            // an empty line.
            xml += body.isEmpty() ? QStringLiteral("<empty-line/>") : body;
            xml += QStringLiteral("</section>");
        }
        xml += QStringLiteral("</section>");
    }
    xml += QStringLiteral("</body></FictionBook>");
    return xml;
}

QString export_fb2(Storage& storage, const QString& path, const std::optional<ExportSelection>& selection) {
    const ExportOutline outline = _parts(storage, selection);
    const QString xml = fb2_document(outline, _author(storage));
    // Checked before anything is written, so a failure leaves an existing file at the path as it
    // was. The file name serves only for the message.
    check_xml(xml.toUtf8(), QFileInfo(path).fileName());
    return _atomic_text(path, xml);
}

// The id must match exactly, and the extension of the path is not compared with it. Callers that
// want a fallback for an unknown id have to go through export_kind_or_default first.
QString export_book(Storage& storage, const QString& path, const QString& kind,
                    const std::optional<ExportSelection>& selection) {
    if (kind == u"docx") return export_docx(storage, path, selection);
    if (kind == u"epub") return export_epub(storage, path, selection);
    if (kind == u"fb2") return export_fb2(storage, path, selection);
    if (kind == u"md") return export_markdown(storage, path, selection);
    if (kind == u"txt") return export_txt(storage, path, selection);
    throw UserError(QStringLiteral("Неизвестный формат экспорта: %1").arg(kind));
}

// Lettered and Roman lists count as numbered too. Bullets and every other style fall to the
// default branch.
bool is_numbered_list(QTextListFormat::Style style) {
    switch (style) {
    case QTextListFormat::ListDecimal:
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman: return true;
    default: return false;
    }
}

}  // namespace orvel
