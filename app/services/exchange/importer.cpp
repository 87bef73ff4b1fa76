#include "app/services/exchange/importer.h"

#include "app/config/user_error.h"
#include "app/core/count_words.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/services/exchange/zip_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>
#include <QXmlStreamReader>

#include <limits>
#include <optional>

namespace orvel {

namespace {

const QString W_NS = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString MC_NS = QStringLiteral("http://schemas.openxmlformats.org/markup-compatibility/2006");
const QString DC_NS = QStringLiteral("http://purl.org/dc/elements/1.1/");

const QString DEFAULT_BOOK_TITLE = QStringLiteral("Импортированная книга");
const QString FIRST_CHAPTER = QStringLiteral("Глава 1");
const QString CHAPTER_TEXT = QStringLiteral("Текст главы");
const QString TOO_BIG = QStringLiteral("Файл слишком велик или повреждён.");

// An archive member is read only up to this size; an archive with more members is refused.
constexpr qint64 MAX_MEMBER_BYTES = qint64(256) * 1024 * 1024;
constexpr int MAX_MEMBERS = 10000;

QString clean_title(const QString& text) {
    QString out = text;
    out.replace(QChar(0x00A0), QLatin1Char(' '));
    return out.simplified();
}

QString trimmed_end(QStringView line) {
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace()) --end;
    return line.left(end).toString();
}

QString fallback_title_of(const QString& path) { return QFileInfo(path).completeBaseName(); }

QString utf8_text(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw UserError(QStringLiteral("Файл не в кодировке UTF-8. Сохраните его в UTF-8 и повторите импорт."));
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

QByteArray read_source(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("Не удалось открыть файл «%1»: %2.").arg(QFileInfo(path).fileName(), file.errorString()));
    return file.readAll();
}

// ---- Plain text and blocks ------------------------------------------------------------------

QList<ImportedChapter> plain_chapters(const QString& text) {
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QList<ImportedChapter> chapters;
    QString title = FIRST_CHAPTER;
    bool headed = false;
    QStringList collected;
    const auto close = [&] {
        chapters.append({title, {{CHAPTER_TEXT, collected.join(QLatin1Char('\n')).trimmed()}}});
    };
    for (QStringView raw : QStringView(normalised).split(QLatin1Char('\n'))) {
        const QString line = trimmed_end(raw);
        if (is_plain_heading(line)) {
            // Blank lines before the first heading make no empty "Глава 1".
            const bool nothing_before = !headed && collected.join(QString()).trimmed().isEmpty();
            if (!nothing_before) close();
            title = clean_title(line);
            headed = true;
            collected.clear();
            continue;
        }
        collected.append(line);
    }
    close();
    return chapters;
}

struct Block {
    int level = 0;  // 1 chapter, 2 scene, 0 body text
    QString text;
};

QList<ImportedChapter> chapters_from_blocks(const QList<Block>& blocks) {
    QList<ImportedChapter> chapters;
    bool scene_open = false;
    for (const Block& block : blocks) {
        const QString text = block.text.trimmed();
        if (text.isEmpty()) continue;
        if (block.level == 1) {
            chapters.append({clean_title(text), {}});
            scene_open = false;
        } else if (block.level == 2) {
            if (chapters.isEmpty()) chapters.append({FIRST_CHAPTER, {}});
            chapters.last().scenes.append({clean_title(text), {}});
            scene_open = true;
        } else {
            if (chapters.isEmpty()) chapters.append({FIRST_CHAPTER, {}});
            if (!scene_open) {
                chapters.last().scenes.append({CHAPTER_TEXT, {}});
                scene_open = true;
            }
            QString& content = chapters.last().scenes.last().content;
            content = (content + QLatin1Char('\n') + text).trimmed();
        }
    }
    if (chapters.isEmpty()) {
        QStringList texts;
        for (const Block& block : blocks) texts << block.text;
        return plain_chapters(texts.join(QLatin1Char('\n')));
    }
    for (ImportedChapter& chapter : chapters)
        if (chapter.scenes.isEmpty()) chapter.scenes.append({CHAPTER_TEXT, {}});
    return chapters;
}

// ---- XML ----------------------------------------------------------------------------------

// The reader of every XML part: entities are never fetched from outside (QXmlStreamReader
// resolves none), and a document type with its own entity declarations is refused.
void refuse_entities(QXmlStreamReader& xml, const QString& part) {
    if (!xml.entityDeclarations().isEmpty())
        throw UserError(QStringLiteral("Файл «%1» объявляет собственные сущности XML; такой файл не импортируется.").arg(part));
}

[[noreturn]] void bad_xml(const QXmlStreamReader& xml, const QString& part) {
    throw UserError(QStringLiteral("Не удалось прочитать «%1»: %2 (строка %3).")
                        .arg(part, xml.errorString(), QString::number(xml.lineNumber())));
}

QString local_name(const QXmlStreamReader& xml) { return xml.name().toString().toLower(); }

// The paragraphs below the element the reader stands on (read to its end). Text is taken
// from the innermost elements of the paragraph kinds only, so an enclosing element (a div
// around paragraphs, a title around a p) never repeats what it holds; text standing loose
// beside such elements, and a line break, end a paragraph of their own. Repeated paragraphs
// stay: they are the author's.
class ParagraphWalker {
public:
    explicit ParagraphWalker(const QString& part) : part_(part) {}

    QStringList walk(QXmlStreamReader& xml) {
        paragraphs_.clear();
        stack_.clear();
        loose_.clear();
        int depth = 1;
        int skipped = 0;  // inside script, style or head
        while (depth > 0 && !xml.atEnd()) {
            switch (xml.readNext()) {
            case QXmlStreamReader::StartElement: {
                ++depth;
                const QString name = local_name(xml);
                if (skipped || SKIPPED.contains(name)) {
                    ++skipped;
                    break;
                }
                if (lead_open_) {
                    lead_open_ = false;
                    lead_done_ = true;
                }
                if (name == QLatin1String("br")) {
                    flush_top();
                } else if (COLLECTED.contains(name)) {
                    flush_top();
                    stack_.append(Open{depth, {}});
                    if (name == QLatin1String("p") && !lead_done_) lead_open_ = true;
                }
                break;
            }
            case QXmlStreamReader::EndElement:
                if (lead_open_) {
                    lead_open_ = false;
                    lead_done_ = true;
                }
                if (skipped) {
                    --skipped;
                } else if (!stack_.isEmpty() && stack_.last().depth == depth) {
                    keep(stack_.takeLast().text);
                }
                --depth;
                break;
            case QXmlStreamReader::Characters:
                if (!skipped) (stack_.isEmpty() ? loose_ : stack_.last().text) += xml.text();
                if (lead_open_) lead_ += xml.text();
                break;
            case QXmlStreamReader::DTD:
                refuse_entities(xml, part_);
                break;
            default:
                break;
            }
        }
        if (xml.hasError()) bad_xml(xml, part_);
        keep(loose_);
        return paragraphs_;
    }

    // The text of the first `p` met, up to its first inner element (an FB2 title's name).
    const QString& lead() const { return lead_; }

private:
    struct Open {
        int depth;
        QString text;
    };
    static inline const QSet<QString> COLLECTED{
        QStringLiteral("p"),     QStringLiteral("h1"),   QStringLiteral("h2"),         QStringLiteral("h3"),
        QStringLiteral("h4"),    QStringLiteral("h5"),   QStringLiteral("h6"),         QStringLiteral("div"),
        QStringLiteral("title"), QStringLiteral("li"),   QStringLiteral("blockquote"), QStringLiteral("pre"),
        QStringLiteral("td"),    QStringLiteral("th"),   QStringLiteral("dt"),         QStringLiteral("dd"),
        QStringLiteral("v"),     QStringLiteral("subtitle"), QStringLiteral("text-author"),
        QStringLiteral("figcaption"), QStringLiteral("caption"), QStringLiteral("section"),
        QStringLiteral("body"),  QStringLiteral("poem"), QStringLiteral("stanza"), QStringLiteral("epigraph"),
        QStringLiteral("cite"),  QStringLiteral("annotation")};
    static inline const QSet<QString> SKIPPED{QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("head"),
                                              QStringLiteral("binary")};

    void flush_top() {
        QString& top = stack_.isEmpty() ? loose_ : stack_.last().text;
        keep(top);
        top.clear();
    }
    void keep(const QString& text) {
        const QString cleaned = clean_title(text);
        if (!cleaned.isEmpty()) paragraphs_.append(cleaned);
    }

    QString part_;
    QStringList paragraphs_;
    QList<Open> stack_;
    QString loose_;
    QString lead_;
    bool lead_open_ = false;
    bool lead_done_ = false;
};

// Reads the whole element the reader stands on as paragraphs.
QString element_text(QXmlStreamReader& xml, const QString& part) {
    return ParagraphWalker(part).walk(xml).join(QLatin1Char('\n'));
}

// ---- Archives ------------------------------------------------------------------------------

std::unique_ptr<ZipReader> open_archive(const QString& path) {
    ZipLimits limits;
    limits.max_members = std::numeric_limits<int>::max();
    limits.max_member_bytes = std::numeric_limits<qint64>::max();
    limits.max_total_bytes = std::numeric_limits<qint64>::max();
    auto zip = std::make_unique<ZipReader>(path, limits);
    if (zip->entries().size() > MAX_MEMBERS) throw UserError(TOO_BIG);
    return zip;
}

QByteArray archive_member(const ZipReader& zip, const QString& name) {
    for (const ZipEntry& entry : zip.entries())
        if (entry.name == name && entry.size > MAX_MEMBER_BYTES) throw UserError(TOO_BIG);
    try {
        return zip.read(name);
    } catch (const UserError&) {
        // A member that inflates past what it declares, or whose check sum fails.
        throw UserError(TOO_BIG);
    }
}

// ---- DOCX ----------------------------------------------------------------------------------

int docx_level(const QString& style) {
    const QString folded = full_case_fold(style).remove(QLatin1Char(' '));
    if (folded.contains(QLatin1String("heading1")) || folded.contains(QStringLiteral("заголовок1"))) return 1;
    if (folded.contains(QLatin1String("heading2")) || folded.contains(QStringLiteral("заголовок2"))) return 2;
    return 0;
}

QList<Block> docx_blocks(const QByteArray& xml_bytes) {
    const QString part = QStringLiteral("word/document.xml");
    QXmlStreamReader xml(xml_bytes);
    struct Paragraph {
        QString text;
        QString style;
    };
    QList<Paragraph> open;  // nested paragraphs (text boxes) give blocks of their own
    QList<Block> blocks;
    bool in_text = false;
    int fallback_depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD) refuse_entities(xml, part);
        if (token == QXmlStreamReader::StartElement) {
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
                if (!paragraph.text.trimmed().isEmpty()) blocks.append({docx_level(paragraph.style), paragraph.text});
            }
        } else if (token == QXmlStreamReader::Characters && in_text && !fallback_depth && !open.isEmpty()) {
            open.last().text += xml.text();
        }
    }
    if (xml.hasError()) bad_xml(xml, part);
    return blocks;
}

// ---- FB2 -----------------------------------------------------------------------------------

struct Fb2Section {
    QString title;  // the leading text of its title's first p; empty when it has none
    QString text;
    QList<Fb2Section> children;
};

// Reads a section to its end; the reader stands on the section's start. The section's own
// text (its title, an epigraph, paragraphs beside the child sections) is `text`.
Fb2Section read_fb2_section(QXmlStreamReader& xml, const QString& part) {
    Fb2Section section;
    QStringList paragraphs;
    while (xml.readNextStartElement()) {
        const QString name = local_name(xml);
        if (name == QLatin1String("section")) {
            section.children.append(read_fb2_section(xml, part));
            continue;
        }
        ParagraphWalker walker(part);
        paragraphs << walker.walk(xml);
        if (name == QLatin1String("title") && section.title.isEmpty()) section.title = clean_title(walker.lead());
    }
    if (xml.hasError()) bad_xml(xml, part);
    section.text = paragraphs.join(QLatin1Char('\n'));
    return section;
}

// A child section's whole text, its own sections included.
QString whole_text(const Fb2Section& section) {
    QStringList parts;
    if (!section.text.isEmpty()) parts << section.text;
    for (const Fb2Section& child : section.children) {
        const QString text = whole_text(child);
        if (!text.isEmpty()) parts << text;
    }
    return parts.join(QLatin1Char('\n'));
}

// ---- EPUB ----------------------------------------------------------------------------------

QString first_heading(const QByteArray& bytes) {
    QXmlStreamReader xml(bytes);
    std::optional<QString> h2;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QString name = local_name(xml);
        if (name != QLatin1String("h1") && name != QLatin1String("h2")) continue;
        const QString text = clean_title(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        if (name == QLatin1String("h1")) return text;
        if (!h2) h2 = text;
    }
    return h2.value_or(QString());
}

bool well_formed(const QByteArray& bytes) {
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::DTD && !xml.entityDeclarations().isEmpty()) return false;
    }
    return !xml.hasError();
}

QString body_text(const QByteArray& bytes, const QString& part) {
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && local_name(xml) == QLatin1String("body"))
            return element_text(xml, part);
    }
    return {};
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
    static const QRegularExpression heading(
        QStringLiteral("^\\s*(?:(?:пролог|эпилог)\\s*|(?:глава|часть)\\s+[\\w.\\-].*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return heading.match(line).hasMatch();
}

ImportedBook import_plain_text(const QByteArray& bytes, const QString& fallback_title) {
    ImportedBook book;
    book.title = fallback_title.isEmpty() ? DEFAULT_BOOK_TITLE : fallback_title;
    book.chapters = plain_chapters(utf8_text(bytes));
    return book;
}

ImportedBook import_markdown(const QByteArray& bytes, const QString& fallback_title) {
    static const QRegularExpression heading(QStringLiteral("^(#{1,3})\\s+(\\S.*)$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression line_break(QStringLiteral("\\r\\n|\\r|\\n"));
    QString title = fallback_title;
    QStringList lines = utf8_text(bytes).split(line_break);
    // A metadata block at the very top ("---" … "---" or "...") is not text; its title names
    // the book unless a heading does.
    if (!lines.isEmpty() && lines.first().trimmed() == QLatin1String("---")) {
        for (qsizetype end = 1; end < lines.size(); ++end) {
            const QString line = lines.at(end).trimmed();
            if (line != QLatin1String("---") && line != QLatin1String("...")) continue;
            for (qsizetype i = 1; i < end; ++i) {
                const QString entry = lines.at(i).trimmed();
                if (!entry.startsWith(QLatin1String("title:"))) continue;
                QString value = entry.mid(6).trimmed();
                if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
                    value.endsWith(value.front()))
                    value = value.mid(1, value.size() - 2);
                if (!clean_title(value).isEmpty()) title = clean_title(value);
            }
            lines = lines.mid(end + 1);
            break;
        }
    }
    QList<Block> blocks;
    for (const QString& line : std::as_const(lines)) {
        const QRegularExpressionMatch match = heading.match(line);
        if (match.hasMatch()) {
            const int level = int(match.capturedLength(1));
            if (level == 1 && blocks.isEmpty()) {
                title = clean_title(match.captured(2));
                continue;
            }
            blocks.append({level == 3 ? 2 : 1, match.captured(2)});
            continue;
        }
        blocks.append({0, line});
    }
    ImportedBook book;
    book.title = title.isEmpty() ? DEFAULT_BOOK_TITLE : title;
    book.chapters = chapters_from_blocks(blocks);
    return book;
}

ImportedBook import_docx(const QString& path) {
    const std::unique_ptr<ZipReader> zip = open_archive(path);
    const QString part = QStringLiteral("word/document.xml");
    if (!zip->contains(part))
        throw UserError(QStringLiteral("В файле DOCX нет основного текста (word/document.xml): файл повреждён или это не документ Word."));
    const QList<Block> blocks = docx_blocks(archive_member(*zip, part));
    ImportedBook book;
    book.title = fallback_title_of(path);
    if (!blocks.isEmpty() && blocks.first().level == 0 && blocks.first().text.trimmed().size() < 120)
        book.title = clean_title(blocks.first().text);
    if (book.title.isEmpty()) book.title = DEFAULT_BOOK_TITLE;
    book.chapters = chapters_from_blocks(blocks);
    return book;
}

ImportedBook import_fb2(const QByteArray& bytes, const QString& fallback_title) {
    const QString part = QStringLiteral("FB2");
    std::optional<QString> title;
    // The title first: it may stand anywhere.
    {
        QXmlStreamReader xml(bytes);
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::DTD) refuse_entities(xml, part);
            if (token == QXmlStreamReader::StartElement && local_name(xml) == QLatin1String("book-title")) {
                title = clean_title(xml.readElementText(QXmlStreamReader::IncludeChildElements));
                break;
            }
        }
        if (xml.hasError()) bad_xml(xml, part);
    }
    QList<ImportedChapter> chapters;
    QXmlStreamReader xml(bytes);
    bool body_seen = false;
    while (!xml.atEnd() && !body_seen) {
        if (xml.readNext() != QXmlStreamReader::StartElement || local_name(xml) != QLatin1String("body")) continue;
        body_seen = true;
        int number = 0;
        while (xml.readNextStartElement()) {
            if (local_name(xml) != QLatin1String("section")) {
                xml.skipCurrentElement();
                continue;
            }
            ++number;
            const Fb2Section section = read_fb2_section(xml, part);
            ImportedChapter chapter;
            chapter.title = section.title.isEmpty() ? QStringLiteral("Глава %1").arg(number) : section.title;
            if (section.children.isEmpty()) {
                chapter.scenes.append({CHAPTER_TEXT, section.text});
            } else {
                // The chapter's own text (its heading, an epigraph, an opening passage) opens
                // the first scene, so none of it is lost.
                int scene_number = 0;
                for (const Fb2Section& child : section.children) {
                    ++scene_number;
                    QString content = whole_text(child);
                    if (scene_number == 1 && !section.text.isEmpty())
                        content = content.isEmpty() ? section.text : section.text + QLatin1Char('\n') + content;
                    chapter.scenes.append(
                        {child.title.isEmpty() ? QStringLiteral("Сцена %1").arg(scene_number) : child.title, content});
                }
            }
            chapters.append(chapter);
        }
    }
    if (xml.hasError()) bad_xml(xml, part);
    ImportedBook book;
    book.title = title ? *title : fallback_title;
    if (chapters.isEmpty()) {
        QXmlStreamReader whole(bytes);
        QString text;
        while (!whole.atEnd()) {
            if (whole.readNext() == QXmlStreamReader::StartElement) {
                text = element_text(whole, part);
                break;
            }
        }
        if (whole.hasError()) bad_xml(whole, part);
        chapters = plain_chapters(text);
    }
    book.chapters = chapters;
    return book;
}

ImportedBook import_epub(const QString& path) {
    const std::unique_ptr<ZipReader> zip = open_archive(path);
    const QString container_part = QStringLiteral("META-INF/container.xml");
    if (!zip->contains(container_part))
        throw UserError(QStringLiteral("В файле EPUB нет описания содержимого (META-INF/container.xml)."));
    QString package_path;
    {
        QXmlStreamReader xml(archive_member(*zip, container_part));
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::DTD) refuse_entities(xml, container_part);
            if (token == QXmlStreamReader::StartElement && local_name(xml) == QLatin1String("rootfile")) {
                package_path = xml.attributes().value(QStringLiteral("full-path")).toString();
                break;
            }
        }
        if (xml.hasError()) bad_xml(xml, container_part);
    }
    if (package_path.isEmpty())
        throw UserError(QStringLiteral("В описании EPUB (META-INF/container.xml) не указан файл пакета (rootfile)."));
    if (!zip->contains(package_path))
        throw UserError(QStringLiteral("В файле EPUB нет файла пакета «%1».").arg(package_path));

    std::optional<QString> title;
    QHash<QString, QString> hrefs;
    QSet<QString> navigation;
    QStringList spine;
    {
        QXmlStreamReader xml(archive_member(*zip, package_path));
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::DTD) refuse_entities(xml, package_path);
            if (token != QXmlStreamReader::StartElement) continue;
            const QString name = local_name(xml);
            if (!title && name == QLatin1String("title") && xml.namespaceUri() == DC_NS) {
                title = clean_title(xml.readElementText(QXmlStreamReader::IncludeChildElements));
            } else if (name == QLatin1String("item")) {
                const QString id = xml.attributes().value(QStringLiteral("id")).toString();
                hrefs.insert(id, xml.attributes().value(QStringLiteral("href")).toString());
                // The reading system's table of contents is not part of the manuscript.
                if (xml.attributes().value(QStringLiteral("properties")).split(QLatin1Char(' ')).contains(QLatin1String("nav")))
                    navigation.insert(id);
            } else if (name == QLatin1String("itemref")) {
                spine << xml.attributes().value(QStringLiteral("idref")).toString();
            }
        }
        if (xml.hasError()) bad_xml(xml, package_path);
    }

    QString base = QFileInfo(QString(package_path).replace(QLatin1Char('\\'), QLatin1Char('/'))).path();
    if (base == QLatin1String(".")) base.clear();
    QList<ImportedChapter> chapters;
    for (int n = 1; n <= spine.size(); ++n) {
        const QString& idref = spine.at(n - 1);
        if (navigation.contains(idref)) continue;
        QString href = hrefs.value(idref);
        if (href.isEmpty()) continue;
        href = href.section(QLatin1Char('#'), 0, 0);
        href = QUrl::fromPercentEncoding(href.toUtf8());
        const QString member = QDir::cleanPath(base.isEmpty() ? href : base + QLatin1Char('/') + href);
        if (member.startsWith(QLatin1String("../")) || member == QLatin1String("..") || !zip->contains(member)) continue;
        const QByteArray bytes = archive_member(*zip, member);
        if (!well_formed(bytes)) continue;
        QString heading = first_heading(bytes);
        if (heading.isEmpty()) heading = QStringLiteral("Глава %1").arg(n);
        chapters.append({heading, {{CHAPTER_TEXT, body_text(bytes, member)}}});
    }
    ImportedBook book;
    book.title = title ? *title : fallback_title_of(path);
    book.chapters = chapters;
    return book;
}

ImportedBook import_manuscript(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString fallback = fallback_title_of(path);
    ImportedBook book;
    if (suffix == QLatin1String("docx")) {
        book = import_docx(path);
    } else if (suffix == QLatin1String("md") || suffix == QLatin1String("markdown")) {
        book = import_markdown(read_source(path), fallback);
    } else if (suffix == QLatin1String("fb2")) {
        book = import_fb2(read_source(path), fallback);
    } else if (suffix == QLatin1String("epub")) {
        book = import_epub(path);
    } else if (suffix == QLatin1String("txt")) {
        book = import_plain_text(read_source(path), fallback);
    } else {
        throw UserError(QStringLiteral("Поддерживаются DOCX, TXT, Markdown, FB2 и EPUB."));
    }
    book.source = path;
    return book;
}

void write_imported_book(Storage& storage, const ImportedBook& book) {
    SqliteDb::Transaction transaction(storage.con());
    storage.set_meta(QStringLiteral("title"), book.title);
    for (const ImportedChapter& chapter : book.chapters) {
        const qint64 chapter_id =
            storage.add_chapter(chapter.title.trimmed().isEmpty() ? QStringLiteral("Глава") : chapter.title);
        for (const ImportedScene& scene : chapter.scenes) {
            const qint64 scene_id = storage.add_scene(chapter_id, scene.title.trimmed().isEmpty() ? CHAPTER_TEXT : scene.title);
            if (!scene.content.isEmpty()) storage.save_scene_content(scene_id, scene.content, true);
        }
    }
    transaction.commit();
}

void create_imported_project(const QString& folder, const ImportedBook& book, const ImportWriter& writer) {
    QStringList made_folders;  // innermost first
    for (QString probe = QDir::cleanPath(folder); !probe.isEmpty() && !QFileInfo::exists(probe);) {
        made_folders.append(probe);
        const QString parent = QFileInfo(probe).absolutePath();
        if (parent == probe) break;
        probe = parent;
    }
    const auto remove_made_folders = [&made_folders] {
        for (const QString& path : std::as_const(made_folders)) QDir().rmdir(path);
    };
    if (!QDir().mkpath(folder)) {
        remove_made_folders();
        throw UserError(QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(folder)));
    }
    const QString db_path = QDir(folder).filePath(Storage::DB_NAME);
    try {
        Storage store(folder);
        try {
            writer(store, book);
        } catch (...) {
            store.close();
            throw;
        }
        const CloseResult closed = store.close();
        if (!closed.ok) throw UserError(closed.message);
    } catch (...) {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(db_path + QString::fromLatin1(suffix));
        // The store may have made its own folders (copies) inside the new folder.
        if (!made_folders.isEmpty()) QDir(made_folders.last()).removeRecursively();
        remove_made_folders();
        throw;
    }
}

}  // namespace orvel
