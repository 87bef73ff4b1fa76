// The FB2 and EPUB readers of the manuscript import.

#include "app/config/reader_limits.h"
#include "app/services/exchange/import_reading.h"
#include "app/services/exchange/zip_archive.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QUrl>

#include <optional>

namespace orvel::import_detail {

namespace {

const QString DC_NS = QStringLiteral("http://purl.org/dc/elements/1.1/");

// ---- FB2 ---------------------------------------------------------------------------------------

struct Fb2Section {
    QString title;  // the leading text of its title's first p; empty when it has none
    QString text;
    QList<Fb2Section> children;
};

// Reads a section to its end; the reader stands on the section's start. The section's own
// text (its title, an epigraph, paragraphs beside the child sections) is `text`. The reader
// refuses nesting past max_nesting_depth before this recursion could go that deep.
Fb2Section read_fb2_section(XmlPart& xml) {
    // Each child element is read through its own end tag, by recursion or by the walker, so the
    // end tag seen in this loop is the section's own.
    Fb2Section section;
    QStringList paragraphs;
    while (!xml.at_end()) {
        const auto token = xml.next();
        if (token == QXmlStreamReader::EndElement) break;
        if (token != QXmlStreamReader::StartElement) continue;
        const QString name = xml.name();
        if (name == QLatin1String("section")) {
            section.children.append(read_fb2_section(xml));
            continue;
        }
        ParagraphWalker walker;
        paragraphs << walker.walk(xml);
        // The title's paragraphs also stay in the section text, so the heading is still there in
        // the scene. lead() is filled by walk, hence the order; a blank title leaves the field
        // free for a later one.
        if (name == QLatin1String("title") && section.title.isEmpty()) section.title = clean_title(walker.lead());
    }
    xml.finish();
    section.text = paragraphs.join(QLatin1Char('\n'));
    return section;
}

// A child section's whole text, its own sections included.
void collect_text(const Fb2Section& section, QStringList& parts) {
    if (!section.text.isEmpty()) parts << section.text;
    for (const Fb2Section& child : section.children) collect_text(child, parts);
}

QString whole_text(const Fb2Section& section) {
    QStringList parts;
    collect_text(section, parts);
    return parts.join(QLatin1Char('\n'));
}

// Two levels become structure: the section is the chapter and its direct children are scenes,
// while anything deeper is flattened into its scene. The number serves only an untitled section,
// so the third one without a title becomes "Глава 3".
ImportedChapter fb2_chapter(const Fb2Section& section, int number) {
    ImportedChapter chapter;
    chapter.title = section.title.isEmpty() ? QStringLiteral("Глава %1").arg(number) : section.title;
    if (section.children.isEmpty()) {
        chapter.scenes.append({CHAPTER_TEXT, section.text});
        return chapter;
    }
    // The chapter's own text (its heading, an epigraph, an opening passage) opens the first
    // scene, so none of it is lost.
    int scene_number = 0;
    for (const Fb2Section& child : section.children) {
        ++scene_number;
        QString content = whole_text(child);
        // With the section text "Part one" and the first child text "Rain", the first scene holds
        // both on separate lines; an empty child leaves the section text alone, with no trailing
        // line feed.
        if (scene_number == 1 && !section.text.isEmpty())
            content = content.isEmpty() ? section.text : section.text + QLatin1Char('\n') + content;
        chapter.scenes.append({child.title.isEmpty() ? QStringLiteral("Сцена %1").arg(scene_number) : child.title, content});
    }
    return chapter;
}

// ---- EPUB --------------------------------------------------------------------------------------

struct EpubChapter {
    QString heading;
    QString text;
};

// Takes the text and heading of the first body element. A document without a body gives an empty
// chapter, not an error.
EpubChapter read_epub_chapter(ImportRun& run, const QByteArray& bytes, const QString& member) {
    XmlPart xml(run, bytes, member);
    EpubChapter chapter;
    while (!xml.at_end()) {
        if (xml.next() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("body")) continue;
        ParagraphWalker walker;
        // The walk must come before heading(), which reports what the walk recorded.
        chapter.text = walker.walk(xml).join(QLatin1Char('\n'));
        chapter.heading = walker.heading();
        break;
    }
    // The rest of the document is read too, so that a damaged end is not taken for a chapter.
    while (!xml.at_end()) xml.next();
    xml.finish();
    return chapter;
}

}  // namespace

ImportedBook read_fb2(const QByteArray& bytes, const QString& fallback_title, ImportRun& run) {
    // Absent and empty are kept apart: without a book-title element the fallback is used, while a
    // blank element gives an empty title. The first one found wins.
    std::optional<QString> title;
    QList<ImportedChapter> chapters;
    {
        XmlPart xml(run, bytes);
        bool body_seen = false;
        while (!xml.at_end()) {
            if (xml.next() != QXmlStreamReader::StartElement) continue;
            const QString name = xml.name();
            if (!title && name == QLatin1String("book-title")) {
                title = clean_title(xml.element_text());
            } else if (name == QLatin1String("binary")) {
                // Embedded binary data is passed over without being collected, so its length never
                // meets the paragraph limit.
                xml.skip_element();
            } else if (name == QLatin1String("body") && !body_seen) {
                body_seen = true;
                int number = 0;
                while (!xml.at_end()) {
                    const auto token = xml.next();
                    // Sections and skipped elements consume their own end tags, so this one closes
                    // the body.
                    if (token == QXmlStreamReader::EndElement) break;
                    if (token != QXmlStreamReader::StartElement) continue;
                    if (xml.name() != QLatin1String("section")) {
                        xml.skip_element();
                        continue;
                    }
                    // The counter includes titled sections, so a generated name matches the
                    // section's position in the body.
                    chapters.append(fb2_chapter(read_fb2_section(xml), ++number));
                }
            }
        }
        xml.finish();
    }
    ImportedBook book;
    book.title = title ? *title : fallback_title;
    if (chapters.isEmpty()) {
        // No sections: the whole document's text, read as plain text.
        XmlPart whole(run, bytes);
        // This second pass uses a new parser and walks from the root element; plain_chapters may
        // still split the text at heading lines.
        QString text;
        while (!whole.at_end()) {
            if (whole.next() == QXmlStreamReader::StartElement) {
                text = ParagraphWalker().walk(whole).join(QLatin1Char('\n'));
                break;
            }
        }
        whole.finish();
        chapters = plain_chapters(text, run);
    }
    book.chapters = chapters;
    return book;
}

ImportedBook read_epub(const QString& path, ImportRun& run) {
    // Progress is in thousandths: the container and package take the first 50, and the spine
    // entries share the other 950.
    run.stage(0, 50);
    const std::unique_ptr<ZipReader> zip = open_archive(path, run);
    const QString container_part = QStringLiteral("META-INF/container.xml");
    if (!zip->contains(container_part))
        run.refuse(QStringLiteral("В файле «%1» нет описания содержимого EPUB (META-INF/container.xml): файл повреждён "
                                  "или это не книга EPUB.")
                       .arg(run.file()));
    QString package_path;
    {
        XmlPart xml(run, archive_member(*zip, container_part, run), container_part);
        while (!xml.at_end()) {
            if (xml.next() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("rootfile")) {
                package_path = xml.xml().attributes().value(QStringLiteral("full-path")).toString();
                break;
            }
        }
        xml.finish();
    }
    if (package_path.isEmpty())
        run.refuse(QStringLiteral("В описании EPUB (META-INF/container.xml) файла «%1» не указан файл пакета (rootfile).")
                       .arg(run.file()));
    if (!zip->contains(package_path))
        run.refuse(QStringLiteral("В файле «%1» нет файла пакета EPUB «%2».").arg(run.file(), package_path));

    std::optional<QString> title;
    // Manifest ids and spine references are gathered first and joined after the package is read,
    // so their order in the file does not matter. A repeated id keeps its last href.
    QHash<QString, QString> hrefs;
    QSet<QString> navigation;
    QStringList spine;
    {
        XmlPart xml(run, archive_member(*zip, package_path, run), package_path);
        while (!xml.at_end()) {
            if (xml.next() != QXmlStreamReader::StartElement) continue;
            const QString name = xml.name();
            const QXmlStreamAttributes attributes = xml.xml().attributes();
            // The namespace test keeps a title element of another vocabulary from naming the book.
            if (!title && name == QLatin1String("title") && xml.xml().namespaceUri() == DC_NS) {
                title = clean_title(xml.element_text());
            } else if (name == QLatin1String("item")) {
                const QString id = attributes.value(QStringLiteral("id")).toString();
                hrefs.insert(id, attributes.value(QStringLiteral("href")).toString());
                // The reading system's table of contents is not part of the manuscript.
                if (attributes.value(QStringLiteral("properties")).split(QLatin1Char(' ')).contains(QLatin1String("nav")))
                    navigation.insert(id);
            } else if (name == QLatin1String("itemref")) {
                spine << attributes.value(QStringLiteral("idref")).toString();
            }
        }
        xml.finish();
    }

    // Manifest paths are relative to the package's folder: with "OEBPS/book.opf" the href
    // "text/a.xhtml" means "OEBPS/text/a.xhtml". A package at the archive's root has the path ".",
    // which is cleared so that the href stands alone.
    QString base = QFileInfo(QString(package_path).replace(QLatin1Char('\\'), QLatin1Char('/'))).path();
    if (base == QLatin1String(".")) base.clear();
    QList<ImportedChapter> chapters;
    // A member the spine names again is neither read nor imported a second time.
    QSet<QString> read_members;
    for (int n = 1; n <= spine.size(); ++n) {
        // For the second of four entries the range is 287 to 525. The product is 64-bit so that a
        // long spine does not overflow it.
        run.stage(50 + int(qint64(950) * (n - 1) / spine.size()), 50 + int(qint64(950) * n / spine.size()));
        const QString& idref = spine.at(n - 1);
        if (navigation.contains(idref)) continue;
        QString href = hrefs.value(idref);
        if (href.isEmpty()) continue;
        // The fragment is cut before percent-decoding; the other way round, an encoded "%23" in a
        // file name would be taken for the start of a fragment.
        href = href.section(QLatin1Char('#'), 0, 0);
        href = QUrl::fromPercentEncoding(href.toUtf8());
        const QString member = QDir::cleanPath(base.isEmpty() ? href : base + QLatin1Char('/') + href);
        // References that climb out of the archive's root or name an absent member are passed
        // over, and the import goes on with the next entry.
        if (member.startsWith(QLatin1String("../")) || member == QLatin1String("..") || !zip->contains(member)) continue;
        if (read_members.contains(member)) {
            qCInfo(lcImport).noquote() << "EPUB" << run.file() << "names" << member << "again in its spine";
            continue;
        }
        read_members.insert(member);
        const EpubChapter chapter = read_epub_chapter(run, archive_member(*zip, member, run), member);
        // The number is the spine position, passed-over entries included: after a navigation page
        // in first place, an untitled second entry becomes "Глава 2".
        chapters.append({chapter.heading.isEmpty() ? QStringLiteral("Глава %1").arg(n) : chapter.heading,
                         {{CHAPTER_TEXT, chapter.text}}});
    }
    ImportedBook book;
    // completeBaseName drops only the last suffix: "my.book.epub" gives "my.book".
    book.title = title ? *title : QFileInfo(path).completeBaseName();
    book.chapters = chapters;
    return book;
}

}  // namespace orvel::import_detail
