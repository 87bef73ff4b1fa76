/*
 * Builds an EPUB 3 book with one XHTML file per chapter. export_epub takes the outline from
 * _parts, settles file names and titles in a list of EpubChapter, and derives the manifest, the
 * spine and the table of contents from that one list so that they agree. chapter_xhtml then
 * renders each entry, using the scene's rich text when there is some and its plain lines
 * otherwise. The finished archive is read back from its temporary file and its package document
 * and chapters are parsed again.
 */
#include "app/config/clock.h"
#include "app/config/user_error.h"
#include "app/core/storage.h"
#include "app/services/exchange/exporter.h"
#include "app/services/exchange/xml_text.h"
#include "app/services/exchange/zip_archive.h"

#include <QUuid>

namespace orvel {

namespace {

const QString kDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
const QString kDoctype = QStringLiteral("<!DOCTYPE html>\n");

// source points into the outline held by export_epub, so that outline must outlive the list and
// must not change while the list is in use.
struct EpubChapter {
    QString file;
    QString title;
    const ExportChapter* source = nullptr;  // nullptr for the title page of an empty book
};

// Without a source the page consists of the title alone. The title is escaped once and used both
// in the head and as h1; scene titles are h2, and epub_rich_scene continues below them with h3.
QString chapter_xhtml(const EpubChapter& chapter) {
    const QString title = xml_text(chapter.title);
    QString xml = kDeclaration + kDoctype +
                  QStringLiteral("<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>") + title +
                  QStringLiteral("</title><link rel=\"stylesheet\" href=\"style.css\"/></head><body><h1>") + title +
                  QStringLiteral("</h1>");
    if (chapter.source) {
        for (const ExportScene& scene : chapter.source->scenes) {
            xml += QStringLiteral("<h2>") + xml_text(scene.title) + QStringLiteral("</h2>");
            // Rich text replaces the plain content of the scene; writing both would print the
            // scene twice.
            if (has_rich_text(scene)) {
                xml += epub_rich_scene(scene.content_html);
                continue;
            }
            for (const QString& line : export_text_lines(scene.content))
                xml += QStringLiteral("<p>") + xml_text(line) + QStringLiteral("</p>");
        }
    }
    return xml + QStringLiteral("</body></html>");
}

}  // namespace

QString export_epub(Storage& storage, const QString& path, const std::optional<ExportSelection>& selection) {
    const ExportOutline outline = _parts(storage, selection);
    // A reader refuses an empty title and an empty spine: a blank book title reads "Книга",
    // a blank chapter title "Глава {n}", and a book without chapters gets one title page.
    const QString book_title = outline.title.trimmed().isEmpty() ? QStringLiteral("Книга") : outline.title;
    QList<EpubChapter> chapters;
    for (qsizetype i = 0; i < outline.chapters.size(); ++i) {
        const QString& title = outline.chapters.at(i).title;
        chapters.append({QStringLiteral("chapter%1.xhtml").arg(i + 1),
                         title.trimmed().isEmpty() ? QStringLiteral("Глава %1").arg(i + 1) : title,
                         &outline.chapters.at(i)});
    }
    // Reached only when the whole book is exported, since _parts throws for a selection that
    // yields no chapters.
    if (chapters.isEmpty()) chapters.append({QStringLiteral("chapter1.xhtml"), book_title, nullptr});

    // Drawn anew on each run, so two exports of the same book carry different identifiers.
    const QString identifier = QStringLiteral("urn:uuid:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // EPUB 3 wants dcterms:modified in UTC in exactly this form, without fractions of a second.
    const QString modified = clock::now().toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));

    QString manifest = QStringLiteral("<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
                                      "properties=\"nav\"/><item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>");
    QString spine;
    QString toc;
    for (qsizetype i = 0; i < chapters.size(); ++i) {
        // An XML id may not start with a digit, hence the "ch" before the number. The spine refers
        // to this id, while the table of contents links to the file.
        const QString id = QStringLiteral("ch%1").arg(i + 1);
        manifest += QStringLiteral("<item id=\"%1\" href=\"%2\" media-type=\"application/xhtml+xml\"/>")
                        .arg(id, chapters.at(i).file);
        spine += QStringLiteral("<itemref idref=\"%1\"/>").arg(id);
        toc += QStringLiteral("<li><a href=\"%1\">%2</a></li>").arg(chapters.at(i).file, xml_text(chapters.at(i).title));
    }
    const QString opf =
        kDeclaration +
        QStringLiteral("<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"bookid\">"
                       "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier id=\"bookid\">") +
        identifier + QStringLiteral("</dc:identifier><dc:title>") + xml_text(book_title) +
        QStringLiteral("</dc:title><dc:creator>") + xml_text(_author(storage)) +
        QStringLiteral("</dc:creator><dc:language>ru</dc:language><meta property=\"dcterms:modified\">") + modified +
        QStringLiteral("</meta></metadata><manifest>") + manifest + QStringLiteral("</manifest><spine>") + spine +
        QStringLiteral("</spine></package>");
    const QString nav = kDeclaration + kDoctype +
                        QStringLiteral("<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
                                       "<head><title>Оглавление</title></head><body><nav epub:type=\"toc\">"
                                       "<h1>Оглавление</h1><ol>") +
                        toc + QStringLiteral("</ol></nav></body></html>");

    // The EPUB container format requires mimetype to be the first member and to be stored
    // uncompressed, so it must stay at the head of this list. container.xml is what leads a reader
    // to OEBPS/content.opf.
    QList<ZipMember> members{
        {QStringLiteral("mimetype"), QByteArrayLiteral("application/epub+zip"), ZipCompression::Stored, {}},
        {QStringLiteral("META-INF/container.xml"),
         QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
                        "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
                        "media-type=\"application/oebps-package+xml\"/></rootfiles></container>")
             .toUtf8(),
         ZipCompression::Deflated,
         {}},
        {QStringLiteral("OEBPS/content.opf"), opf.toUtf8(), ZipCompression::Deflated, {}},
        {QStringLiteral("OEBPS/nav.xhtml"), nav.toUtf8(), ZipCompression::Deflated, {}},
        {QStringLiteral("OEBPS/style.css"),
         QByteArrayLiteral("body{font-family:serif;line-height:1.45;margin:6%;} h1,h2{text-align:center;}"),
         ZipCompression::Deflated,
         {}},
    };
    // The hrefs in the manifest and the contents are relative to OEBPS/, so the folder is added
    // only here and in the check below.
    for (const EpubChapter& chapter : chapters)
        members.append({QStringLiteral("OEBPS/") + chapter.file, chapter_xhtml(chapter).toUtf8(), ZipCompression::Deflated, {}});

    // Reading happens inside the try block and parsing after it. A damaged archive thus gives the
    // general message, while an XML error keeps the part name and line reported by check_xml.
    write_zip_atomically(path, members, [&](const QString& temporary) {
        QStringList parts{QStringLiteral("OEBPS/content.opf")};
        for (const EpubChapter& chapter : chapters) parts << QStringLiteral("OEBPS/") + chapter.file;
        QList<QByteArray> contents;
        try {
            ZipReader reader(temporary);
            reader.test();
            for (const QString& part : parts) contents << reader.read(part);
        } catch (const UserError&) {
            throw UserError(QStringLiteral("Созданный EPUB повреждён."));
        }
        // contents was filled in the order of parts, so one index serves both.
        for (qsizetype i = 0; i < parts.size(); ++i) check_xml(contents.at(i), parts.at(i));
    });
    return path;
}

}  // namespace orvel
