/*
 * Builds a Word package from the book, or from a selected part of it. export_docx gathers the
 * chapters and scenes, numbers their review comments and suggestions, has the body written against
 * those numbers, and zips the fixed and the generated parts together. DocxComments ties the steps
 * together: the body and word/comments.xml must come from the same object, because Word joins a
 * comment to its place by number alone. The XML is put together as strings, so text from the store
 * goes through xml_text on the way in. The temporary archive is then read back and parsed as a
 * last check.
 */
#include "app/services/exchange/docx_export.h"

#include "app/config/clock.h"
#include "app/config/user_error.h"
#include "app/core/storage.h"
#include "app/services/exchange/xml_text.h"
#include "app/services/exchange/zip_archive.h"
#include "app/services/review/text_anchors.h"

#include <QDateTime>
#include <QTimeZone>

namespace orvel {

namespace {

const QString kFixedDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
const QString kW = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString kRelationships = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString kOfficeRel = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");

// A part without an Override falls back to plain application/xml, which Word does not recognise as
// a document part, so a new part in export_docx needs its own entry here. One arg call fills every
// %1 with the shared prefix, so the first one ends in "wordprocessingml.document.main+xml".
QString content_types() {
    const QString main = QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.");
    return kFixedDeclaration +
           QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                          "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                          "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                          "<Override PartName=\"/word/document.xml\" ContentType=\"%1document.main+xml\"/>"
                          "<Override PartName=\"/word/styles.xml\" ContentType=\"%1styles+xml\"/>"
                          "<Override PartName=\"/word/numbering.xml\" ContentType=\"%1numbering+xml\"/>"
                          "<Override PartName=\"/word/comments.xml\" ContentType=\"%1comments+xml\"/>"
                          "<Override PartName=\"/docProps/core.xml\" "
                          "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
                          "<Override PartName=\"/docProps/app.xml\" "
                          "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
                          "</Types>")
               .arg(main);
}

// Each arg call belongs to its own literal, not to the joined string, which is why both can use %1
// for different values. The core-properties type is spelled out because it does not start with the
// kOfficeRel prefix.
QString package_rels() {
    return kFixedDeclaration + QStringLiteral("<Relationships xmlns=\"%1\">").arg(kRelationships) +
           QStringLiteral("<Relationship Id=\"rId1\" Type=\"%1officeDocument\" Target=\"word/document.xml\"/>"
                          "<Relationship Id=\"rId2\" "
                          "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
                          "Target=\"docProps/core.xml\"/>"
                          "<Relationship Id=\"rId3\" Type=\"%1extended-properties\" Target=\"docProps/app.xml\"/>"
                          "</Relationships>")
               .arg(kOfficeRel);
}

// Targets are relative to word/, the folder of the part these relationships belong to, so
// "styles.xml" means word/styles.xml.
QString document_rels() {
    return kFixedDeclaration + QStringLiteral("<Relationships xmlns=\"%1\">").arg(kRelationships) +
           QStringLiteral("<Relationship Id=\"rId1\" Type=\"%1styles\" Target=\"styles.xml\"/>"
                          "<Relationship Id=\"rId2\" Type=\"%1numbering\" Target=\"numbering.xml\"/>"
                          "<Relationship Id=\"rId3\" Type=\"%1comments\" Target=\"comments.xml\"/>"
                          "</Relationships>")
               .arg(kOfficeRel);
}

// Paragraphs refer to a style by its w:styleId, so the ids must stay stable while the Russian
// names are only what the user sees. Sizes are in half-points: 24 is 12 pt, 36 is 18 pt. Heading1
// carries the page break itself, so text in that style starts a new page without a break of its
// own.
QString styles() {
    // An empty ppr leaves out the whole w:pPr element. The order name, basedOn, pPr, rPr is the
    // one the schema demands. All four values go in through one arg call, so a marker inside one
    // of them is not expanded.
    auto paragraph_style = [](const QString& id, const QString& name, const QString& ppr, const QString& rpr) {
        return QStringLiteral("<w:style w:type=\"paragraph\" w:styleId=\"%1\"><w:name w:val=\"%2\"/>"
                              "<w:basedOn w:val=\"Normal\"/>%3<w:rPr>%4</w:rPr></w:style>")
            .arg(id, name, ppr.isEmpty() ? QString() : QStringLiteral("<w:pPr>") + ppr + QStringLiteral("</w:pPr>"), rpr);
    };
    return kFixedDeclaration + QStringLiteral("<w:styles xmlns:w=\"%1\">").arg(kW) +
           QStringLiteral("<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Обычный\"/>"
                          "<w:rPr><w:rFonts w:ascii=\"Georgia\" w:hAnsi=\"Georgia\" w:cs=\"Georgia\"/><w:sz w:val=\"24\"/>"
                          "</w:rPr></w:style>") +
           paragraph_style(QStringLiteral("Title"), QStringLiteral("Название"), QStringLiteral("<w:jc w:val=\"center\"/>"),
                           QStringLiteral("<w:b/><w:sz w:val=\"36\"/>")) +
           paragraph_style(QStringLiteral("Heading1"), QStringLiteral("Заголовок 1"), QStringLiteral("<w:pageBreakBefore/>"),
                           QStringLiteral("<w:b/><w:sz w:val=\"30\"/>")) +
           paragraph_style(QStringLiteral("Heading2"), QStringLiteral("Заголовок 2"), QString(),
                           QStringLiteral("<w:b/><w:sz w:val=\"26\"/>")) +
           paragraph_style(QStringLiteral("Heading3"), QStringLiteral("Заголовок сцены"),
                           QStringLiteral("<w:keepNext/><w:spacing w:before=\"240\" w:after=\"100\"/>"),
                           QStringLiteral("<w:b/><w:sz w:val=\"28\"/>")) +
           paragraph_style(QStringLiteral("Heading4"), QStringLiteral("Подзаголовок сцены"),
                           QStringLiteral("<w:keepNext/><w:spacing w:before=\"160\" w:after=\"80\"/>"),
                           QStringLiteral("<w:b/><w:sz w:val=\"24\"/>")) +
           QStringLiteral("<w:style w:type=\"character\" w:styleId=\"CommentReference\">"
                          "<w:name w:val=\"Ссылка на примечание\"/><w:semiHidden/>"
                          "<w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr></w:style></w:styles>");
}

QString core_properties(const QString& title) {
    // The quoted 'Z' in the format is plain text and converts nothing, so toUTC has to come first.
    // At an offset of +3 hours, 12:30 is written as 09:30:00Z.
    const QString created = clock::now().toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    return kFixedDeclaration +
           QStringLiteral("<cp:coreProperties "
                          "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
                          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>") +
           xml_text(title) +
           QStringLiteral("</dc:title><dc:creator>Тамберловик</dc:creator>"
                          "<dcterms:created xsi:type=\"dcterms:W3CDTF\">") +
           created + QStringLiteral("</dcterms:created></cp:coreProperties>");
}

QString app_properties() {
    return kFixedDeclaration +
           QStringLiteral("<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
                          "<Application>Тамберловик</Application></Properties>");
}

// Lays a suggestion out as the text of an ordinary comment, so that suggestions and comments share
// one path from here on. The result is not escaped yet; comment_paragraph does that and turns each
// newline into a line break.
QString suggestion_text(const StorageRow& row) {
    const QString replacement = row.text(QStringLiteral("replacement"));
    // An empty replacement means that the quoted words are to be deleted. It is spelled out, since
    // a bare "Предлагается: " would read as missing text.
    QStringList lines{QStringLiteral("Предложение редактора"), QStringLiteral("Было: ") + row.text(QStringLiteral("quote")),
                      QStringLiteral("Предлагается: ") +
                          (replacement.isEmpty() ? QStringLiteral("[удалить фрагмент]") : replacement)};
    const QString note = row.text(QStringLiteral("note"));
    if (!note.isEmpty()) lines << QStringLiteral("Пояснение: ") + note;
    return lines.join(QLatin1Char('\n'));
}

// Appends one paragraph with a single run. "a\n\nb" becomes a, break, empty text, break, b, so
// blank lines survive. Splitting an empty text still yields one empty line, so a comment gets its
// paragraph even when it has no words.
void comment_paragraph(QString& xml, const QString& text) {
    xml += QStringLiteral("<w:p><w:r>");
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) xml += QStringLiteral("<w:br/>");
        // Without xml:space="preserve" Word drops the spaces at either end of a line.
        xml += QStringLiteral("<w:t xml:space=\"preserve\">") + xml_text(lines.at(i)) + QStringLiteral("</w:t>");
    }
    xml += QStringLiteral("</w:r></w:p>");
}

}  // namespace

QString _docx_date(const QString& created_at) {
    const QString stamp = created_at.trimmed();
    if (stamp.isEmpty()) return {};
    // A stamp that is already in UTC must skip the parsing below, which is meant for the store's
    // local times.
    if (stamp.endsWith(QLatin1Char('Z'))) return stamp;
    // The store writes local wall-clock time; Word reads w:date as UTC.
    QDateTime time = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Second try, for the ISO form. T10:00:00+03:00 comes out as T07:00:00Z, while a time without
    // an offset is taken as local, just as in the first try.
    if (!time.isValid()) time = QDateTime::fromString(stamp, Qt::ISODate);
    // An empty result tells _comments_xml to leave out w:date, because an attribute with an
    // unreadable date would be worse than none.
    if (!time.isValid()) return {};
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Groups the rows by scene first and then walks the outline, so the numbers follow the reading
// order and rows of scenes outside the export are never reached. If the first scene has two
// comments and one suggestion, they get 0, 1 and 2, and the next scene starts at 3.
DocxComments _prepare_docx_comments(Storage& storage, const ExportOutline& outline) {
    QHash<qint64, StorageRows> comments_of;
    for (const StorageRow& row : storage.review_comments(false)) comments_of[row.integer(QStringLiteral("scene_id"))] << row;
    QHash<qint64, StorageRows> suggestions_of;
    for (const StorageRow& row : storage.review_suggestions(false))
        suggestions_of[row.integer(QStringLiteral("scene_id"))] << row;

    DocxComments out;
    auto add = [&](qint64 scene_id, const QString& content, const StorageRow& row, const QString& text,
                   QList<DocxReply> replies) {
        DocxComment comment;
        // The id is the size of the list before the append, so items.at(docx_id) is the comment
        // itself. Sorting or filtering items later would break that.
        comment.docx_id = int(out.items.size());
        comment.text = text;
        comment.author = row.text(QStringLiteral("author"));
        comment.created_at = row.text(QStringLiteral("created_at"));
        comment.replies = std::move(replies);
        const QString quote = row.text(QStringLiteral("quote"));
        // The offsets and the quote are resolved against the plain text of the scene, not its
        // HTML, so start and end count characters of scene.content.
        const auto anchor = resolve_text_anchor(content, quote, row.integer(QStringLiteral("anchor_start")),
                                                row.integer(QStringLiteral("anchor_end")));
        // An empty or negative range counts as not found. The comment then keeps its -1 offsets
        // and anchored stays false, but it is still numbered and listed, so it is not lost from
        // the export.
        if (anchor && anchor->start >= 0 && anchor->end > anchor->start) {
            comment.start = anchor->start;
            comment.end = anchor->end;
            comment.anchored = true;
        }
        out.by_scene[scene_id].append(comment.docx_id);
        out.items.append(std::move(comment));
    };
    for (const ExportChapter& chapter : outline.chapters) {
        for (const ExportScene& scene : chapter.scenes) {
            // value() gives an empty list for a scene without comments and, unlike operator[],
            // adds no entry to the hash.
            for (const StorageRow& row : comments_of.value(scene.id)) {
                QList<DocxReply> replies;
                // Replies are fetched one comment at a time, and only for comments of exported
                // scenes.
                for (const StorageRow& reply : storage.review_replies(row.id()))
                    replies.append({reply.text(QStringLiteral("author")), reply.text(QStringLiteral("message"))});
                add(scene.id, scene.content, row, row.text(QStringLiteral("comment")), std::move(replies));
            }
            for (const StorageRow& row : suggestions_of.value(scene.id))
                add(scene.id, scene.content, row, suggestion_text(row), {});
        }
    }
    return out;
}

// With no comments this still returns a complete root element. The part must exist in any case,
// because content_types and document_rels name it unconditionally.
QString _comments_xml(const QList<DocxComment>& comments) {
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") +
                  QStringLiteral("<w:comments xmlns:w=\"%1\">").arg(kW);
    for (const DocxComment& comment : comments) {
        const QString author = comment.author.trimmed().isEmpty() ? QStringLiteral("Автор") : comment.author;
        xml += QStringLiteral("<w:comment w:id=\"%1\" w:author=\"%2\"").arg(QString::number(comment.docx_id), xml_text(author));
        const QString date = _docx_date(comment.created_at);
        if (!date.isEmpty()) xml += QStringLiteral(" w:date=\"%1\"").arg(date);
        xml += QLatin1Char('>');
        comment_paragraph(xml, comment.text);
        // Replies become further paragraphs of the same w:comment, each opened by its author's
        // name, so they need no ids of their own.
        for (const DocxReply& reply : comment.replies) comment_paragraph(xml, reply.author + QStringLiteral(": ") + reply.message);
        xml += QStringLiteral("</w:comment>");
    }
    return xml + QStringLiteral("</w:comments>");
}

// The outline is read once and shared by the comments and the body, so both see the same scenes.
// The errors _parts throws for an empty choice arrive before any file is written.
QString export_docx(Storage& storage, const QString& path, const std::optional<ExportSelection>& selection) {
    const ExportOutline outline = _parts(storage, selection);
    const DocxComments comments = _prepare_docx_comments(storage, outline);
    // The text and the numbering come from one call, since numbered paragraphs point at instances
    // defined in the numbering part.
    const DocxBody body = _document_xml(outline, comments);
    // These names must match the PartName entries in content_types and the targets in the two
    // .rels parts; renaming a part means changing it in all of them.
    const QList<ZipMember> members{
        {QStringLiteral("[Content_Types].xml"), content_types().toUtf8(), ZipCompression::Deflated, {}},
        {QStringLiteral("_rels/.rels"), package_rels().toUtf8(), ZipCompression::Deflated, {}},
        {QStringLiteral("word/document.xml"), body.document_xml.toUtf8(), ZipCompression::Deflated, {}},
        {QStringLiteral("word/_rels/document.xml.rels"), document_rels().toUtf8(), ZipCompression::Deflated, {}},
        {QStringLiteral("word/styles.xml"), styles().toUtf8(), ZipCompression::Deflated, {}},
        {QStringLiteral("word/numbering.xml"), body.numbering_xml.toUtf8(), ZipCompression::Deflated, {}},
        {QStringLiteral("word/comments.xml"), _comments_xml(comments.items).toUtf8(), ZipCompression::Deflated, {}},
        {QStringLiteral("docProps/core.xml"), core_properties(outline.title).toUtf8(), ZipCompression::Deflated, {}},
        {QStringLiteral("docProps/app.xml"), app_properties().toUtf8(), ZipCompression::Deflated, {}},
    };
    // Reads every member back from the temporary file. Whatever UserError the reader raises is
    // replaced by one plain message about a damaged DOCX.
    write_zip_atomically(path, members, [&](const QString& temporary) {
        QList<QPair<QString, QByteArray>> parts;
        try {
            ZipReader reader(temporary);
            reader.test();
            for (const ZipMember& member : members) parts.append({member.name, reader.read(member.name)});
        } catch (const UserError&) {
            throw UserError(QStringLiteral("Созданный DOCX повреждён."));
        }
        // Kept outside the try block on purpose: check_xml also throws UserError, and its message
        // with the part name and line would otherwise be swallowed by the general one.
        for (const auto& part : parts) check_xml(part.second, part.first);
    });
    return path;
}

}  // namespace orvel
