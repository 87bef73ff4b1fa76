/*
 * Turns manuscript bytes, XML and plain lines into chapters under shared size limits. ImportRun
 * goes through the whole import: it reports progress, totals paragraphs and characters, and stops
 * the work by throwing. XmlPart passes each token it hands out through nesting, entity and damage
 * checks; ParagraphWalker pulls those tokens and gathers cleaned paragraphs, with the lead and
 * heading text available after the walk. plain_chapters cuts text at heading lines, while
 * chapters_from_blocks groups levelled blocks and falls back to plain_chapters when no block holds
 * text.
 */
#include "app/services/exchange/import_reading.h"

#include "app/core/number_format.h"
#include "app/config/reader_limits.h"
#include "app/services/exchange/zip_archive.h"

#include <QLoggingCategory>
#include <QStringDecoder>

#include <limits>

Q_LOGGING_CATEGORY(lcImport, "app.services.import")

namespace orvel {

// A cancellation is a UserError too, so a handler that must tell it from a refusal has to catch
// this type first.
ImportCancelled::ImportCancelled() : UserError(QStringLiteral("Импорт отменён.")) {}

namespace import_detail {

const QString DEFAULT_BOOK_TITLE = QStringLiteral("Импортированная книга");
const QString FIRST_CHAPTER = QStringLiteral("Глава 1");
const QString CHAPTER_TEXT = QStringLiteral("Текст главы");

namespace {

// Integer division drops the fraction: 1.5 MB is shown as 1.
QString megabytes(qint64 bytes) { return grouped(bytes / (1024 * 1024)); }

}  // namespace

// ---- The run ---------------------------------------------------------------------------------

ImportRun::ImportRun(QString file_name, ImportProgress progress)
    : file_(std::move(file_name)), progress_(std::move(progress)) {}

// Later advance calls are mapped into this range. The call here reports its start at once, so
// setting a stage can already cancel the import.
void ImportRun::stage(int from, int to) {
    from_ = from;
    to_ = to;
    advance(0, 1);
}

// In a stage from 200 to 400, 30 of 120 done gives 200 + 200 * 30 / 120 = 250. A total of zero
// stays at the start of the stage, and done is clamped to the total.
void ImportRun::advance(qint64 done, qint64 total) {
    if (!progress_) return;
    const qint64 span = to_ - from_;
    const int permille = int(from_ + (total > 0 ? span * qBound<qint64>(0, done, total) / total : 0));
    // The callback runs only when the value changes, which spares it repeated calls; a
    // cancellation is therefore noticed at the next change.
    if (permille == shown_) return;
    shown_ = permille;
    if (!progress_(permille)) throw ImportCancelled();
}

// The totals run over the whole import, not one chapter. Each limit is inclusive: exactly
// MAX_PARAGRAPHS paragraphs pass and the next one is refused.
void ImportRun::add_paragraph(qsizetype characters) {
    check_paragraph(characters);
    characters_ += characters;
    if (++paragraphs_ > MAX_PARAGRAPHS)
        refuse(QStringLiteral("Рукопись «%1» слишком велика: в ней больше %2 абзацев.").arg(file_, grouped(MAX_PARAGRAPHS)));
    if (characters_ > MAX_BOOK_CHARACTERS)
        refuse(QStringLiteral("Рукопись «%1» слишком велика: в ней больше %2 знаков текста.")
                   .arg(file_, grouped(MAX_BOOK_CHARACTERS)));
}

// Separate from add_paragraph and without counting, so that text still being gathered can be
// tested before its paragraph ends.
void ImportRun::check_paragraph(qsizetype characters) const {
    if (characters > MAX_PARAGRAPH_CHARACTERS)
        refuse(QStringLiteral("В рукописи «%1» есть абзац длиннее %2 знаков: файл повреждён или это не рукопись.")
                   .arg(file_, grouped(MAX_PARAGRAPH_CHARACTERS)));
}

void ImportRun::check_size(qint64 bytes) const {
    if (bytes > MAX_SOURCE_BYTES)
        refuse(QStringLiteral("Файл «%1» слишком велик для импорта: текст рукописи занимает больше %2 МБ.")
                   .arg(file_, megabytes(MAX_SOURCE_BYTES)));
}

void ImportRun::check_lines(const QByteArray& bytes) const {
    // Line feeds and lone carriage returns both end a line; counting both over-counts
    // "\r\n" text only by half, still far below the bound for real text.
    if (bytes.count('\n') + bytes.count('\r') > 2 * MAX_PARAGRAPHS)
        refuse(QStringLiteral("Рукопись «%1» слишком велика: в ней больше %2 строк.").arg(file_, grouped(MAX_PARAGRAPHS)));
}

// Does not return: next(), bad() and archive_member rely on the throw and have no path for going
// on after it.
void ImportRun::refuse(const QString& sentence) const { throw UserError(sentence); }

QString utf8_text(const QByteArray& bytes, const ImportRun& run) {
    // Stateless makes a sequence cut off at the end of the bytes an error instead of the start of
    // a further call. The conversion happens on assignment to QString, so hasError is asked only
    // afterwards.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        run.refuse(QStringLiteral("Файл «%1» не в кодировке UTF-8. Сохраните его в UTF-8 и повторите импорт.").arg(run.file()));
    // A byte order mark left in place would become part of the first line.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

// Makes a title one line with single spaces. Unlike clean_paragraph it gives up non-breaking
// spaces too; blank text becomes empty, which the readers take as no title.
QString clean_title(const QString& text) {
    QString out = text;
    out.replace(QChar(0x00A0), QLatin1Char(' '));
    return out.simplified();
}

QString clean_paragraph(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool gap = false;
    for (const QChar c : text) {
        // Non-breaking spaces are the author's typography (before a dash, inside a number).
        const bool collapsible = c.isSpace() && c != QChar(0x00A0) && c != QChar(0x2007) && c != QChar(0x202F);
        if (collapsible) {
            // A gap is only remembered here and written before the next kept character, so white
            // space at either end vanishes: "  one \t two " becomes "one two".
            gap = !out.isEmpty();
            continue;
        }
        if (gap) out += QLatin1Char(' ');
        gap = false;
        out += c;
    }
    return out;
}

// ---- XML ---------------------------------------------------------------------------------------

XmlPart::XmlPart(ImportRun& run, const QByteArray& bytes, QString member)
    : run_(run), member_(std::move(member)), bytes_(bytes) {
    // Read through a buffer so that its position measures the progress in bytes.
    buffer_.setBuffer(&bytes_);
    buffer_.open(QIODevice::ReadOnly);
    xml_.setDevice(&buffer_);
    // The parser asks this resolver about entities it does not know; a name still unresolved
    // arrives as an EntityReference token, which next() refuses.
    xml_.setEntityResolver(&entities_);
}

// Reading loops take their tokens here rather than from the parser, since the depth count, the
// refusals and the progress all depend on seeing each one.
QXmlStreamReader::TokenType XmlPart::next() {
    const QXmlStreamReader::TokenType token = xml_.readNext();
    switch (token) {
    case QXmlStreamReader::StartElement:
        if (++depth_ > max_nesting_depth)
            run_.refuse(QStringLiteral("Файл «%1» повреждён: элементы вложены глубже %2 уровней.")
                            .arg(where(), QString::number(max_nesting_depth)));
        break;
    case QXmlStreamReader::EndElement:
        --depth_;
        break;
    case QXmlStreamReader::DTD:
        // QXmlStreamReader fetches no outside entity; a document that declares its own is
        // refused rather than expanded.
        if (!xml_.entityDeclarations().isEmpty())
            run_.refuse(QStringLiteral("Файл «%1» объявляет собственные сущности XML; такой файл не импортируется.")
                            .arg(where()));
        break;
    case QXmlStreamReader::EntityReference:
        // A name outside the XHTML set in a document whose doctype names an outside DTD: its
        // character is unknown, and dropping it would lose text without a word.
        run_.refuse(QStringLiteral("Файл «%1» повреждён: в нём неизвестная сущность «&%2;», её знак не определить.")
                        .arg(where(), xml_.name().toString()));
    default:
        break;
    }
    // Damage throws at the token where it appears, so a caller's loop does not have to handle an
    // invalid token.
    if (xml_.hasError()) bad();
    // Every 256th token reports the position in bytes, which also gives the user a chance to
    // cancel inside a large part.
    if ((++tokens_ & 255) == 0) run_.advance(buffer_.pos(), bytes_.size());
    return token;
}

// The messages put this inside «%1», so the inserted text closes that quotation and opens another:
// «book.epub», часть «a.xhtml».
QString XmlPart::where() const {
    return member_.isEmpty() ? run_.file() : run_.file() + QStringLiteral("», часть «") + member_;
}

// The parser counts as at its end after an error as well, so leaving a loop does not by itself
// prove that the XML was read whole.
void XmlPart::finish() const {
    if (xml_.hasError()) bad();
}

void XmlPart::bad() const {
    qCWarning(lcImport).noquote() << "XML of" << run_.file() << member_ << "line" << xml_.lineNumber() << ":"
                                  << xml_.errorString();
    const QString line = QString::number(xml_.lineNumber());
    if (member_.isEmpty())
        run_.refuse(QStringLiteral("Файл «%1» повреждён: его разметка XML не читается (строка %2).").arg(run_.file(), line));
    run_.refuse(QStringLiteral("Файл «%1» повреждён: часть «%2» не читается как XML (строка %3).")
                    .arg(run_.file(), member_, line));
}

// Expects the reader just past the start tag, which is why depth begins at 1, and leaves it on the
// matching end tag. Text of nested elements is joined in: "War <i>and</i> Peace" gives "War and
// Peace".
QString XmlPart::element_text() {
    QString text;
    int depth = 1;
    while (depth > 0 && !at_end()) {
        switch (next()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            text += xml_.text();
            run_.check_paragraph(text.size());
            break;
        default:
            break;
        }
    }
    finish();
    return text;
}

// Drops the text without a length check, but still goes through next(), so nesting, entities and
// damage inside the element are judged as elsewhere.
void XmlPart::skip_element() {
    int depth = 1;
    while (depth > 0 && !at_end()) {
        const auto token = next();
        if (token == QXmlStreamReader::StartElement) ++depth;
        if (token == QXmlStreamReader::EndElement) --depth;
    }
    finish();
}

// ---- Paragraphs ----------------------------------------------------------------------------------

namespace {

// Elements that start a paragraph of their own. Containers such as section and body are listed so
// that text directly inside them is separated too; an element in neither set, such as em, leaves
// its text in the surrounding paragraph.
const QSet<QString> COLLECTED{
    QStringLiteral("p"),          QStringLiteral("h1"),       QStringLiteral("h2"),          QStringLiteral("h3"),
    QStringLiteral("h4"),         QStringLiteral("h5"),       QStringLiteral("h6"),          QStringLiteral("div"),
    QStringLiteral("title"),      QStringLiteral("li"),       QStringLiteral("blockquote"),  QStringLiteral("pre"),
    QStringLiteral("td"),         QStringLiteral("th"),       QStringLiteral("dt"),          QStringLiteral("dd"),
    QStringLiteral("v"),          QStringLiteral("subtitle"), QStringLiteral("text-author"), QStringLiteral("figcaption"),
    QStringLiteral("caption"),    QStringLiteral("section"),  QStringLiteral("body"),        QStringLiteral("poem"),
    QStringLiteral("stanza"),     QStringLiteral("epigraph"), QStringLiteral("cite"),        QStringLiteral("annotation")};
const QSet<QString> SKIPPED{QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("head"),
                            QStringLiteral("binary")};

}  // namespace

// The caller has already taken the start tag, so depth begins at 1 and the walk ends on its end
// tag. Only the paragraph state is reset; lead and headings carry over, so the FB2 and EPUB
// readers use a new walker for each element.
QStringList ParagraphWalker::walk(XmlPart& xml) {
    xml_ = &xml;
    paragraphs_.clear();
    stack_.clear();
    loose_.clear();
    QXmlStreamReader& reader = xml.xml();
    int depth = 1;
    int skipped = 0;  // inside script, style or head
    while (depth > 0 && !xml.at_end()) {
        switch (xml.next()) {
        case QXmlStreamReader::StartElement: {
            ++depth;
            const QString name = xml.name();
            if (skipped || SKIPPED.contains(name)) {
                // Counts levels inside a skipped element, nested ones included, so text is
                // collected again only after the outermost one ends.
                ++skipped;
                break;
            }
            // Any tag ends the lead, so it holds only the text before the first inner markup:
            // "Part <i>One</i>" leads with "Part ".
            if (lead_open_) {
                lead_open_ = false;
                lead_done_ = true;
            }
            // The first h1 with text is recorded, and an h2 only while neither has any. The
            // pointer test keeps a heading nested in another from taking over.
            if (!heading_ && ((name == u"h1" && h1_.isEmpty()) || (name == u"h2" && h1_.isEmpty() && h2_.isEmpty()))) {
                heading_ = name == u"h1" ? &h1_ : &h2_;
                heading_depth_ = depth;
            }
            if (name == QLatin1String("br")) {
                flush_top();
            } else if (COLLECTED.contains(name)) {
                // Text before a nested block is kept first, which preserves document order:
                // "<div>a<p>b</p>c</div>" yields a, b, c.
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
            if (heading_ && heading_depth_ == depth) {
                // An empty heading does not count as the first one.
                if (clean_title(*heading_).isEmpty()) heading_->clear();
                heading_ = nullptr;
            }
            if (skipped) {
                // Ends are matched by depth, so the end of an inline element inside a paragraph
                // does not close it.
                --skipped;
            } else if (!stack_.isEmpty() && stack_.last().depth == depth) {
                keep(stack_.takeLast().text);
            }
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (!skipped) {
                QString& text = top();
                text += reader.text();
                // Tested as the text grows, so an oversized paragraph is refused before all of it
                // is gathered.
                xml.run().check_paragraph(text.size());
                if (heading_) {
                    *heading_ += reader.text();
                    xml.run().check_paragraph(heading_->size());
                }
            }
            if (lead_open_) {
                lead_ += reader.text();
                xml.run().check_paragraph(lead_.size());
            }
            break;
        default:
            break;
        }
    }
    xml.finish();
    // Loose text has no entry on the stack and so no end tag to keep its last piece.
    keep(loose_);
    return paragraphs_;
}

// Ends the paragraph but leaves its element open, so text after a br goes on as a new paragraph of
// the same element.
void ParagraphWalker::flush_top() {
    QString& text = top();
    keep(text);
    text.clear();
}

// Blank text is dropped uncounted; the rest is counted at its cleaned length and before it is
// stored.
void ParagraphWalker::keep(const QString& text) {
    const QString cleaned = clean_paragraph(text);
    if (cleaned.isEmpty()) return;
    xml_->run().add_paragraph(cleaned.size());
    paragraphs_.append(cleaned);
}

// ---- Chapters ----------------------------------------------------------------------------------

namespace {

QStringView trimmed_end(QStringView line) {
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace()) --end;
    return line.left(end);
}

}  // namespace

// Text before the first heading goes under "Глава 1". The closing call at the end is
// unconditional, so even empty text gives one chapter.
QList<ImportedChapter> plain_chapters(const QString& text, ImportRun& run) {
    QList<ImportedChapter> chapters;
    QString title = FIRST_CHAPTER;
    bool headed = false;
    bool written = false;  // a non-blank line collected since the last heading
    QString collected;
    // Captures by reference and reads the current title and text, so it has to run before a new
    // heading overwrites them.
    const auto close = [&] { chapters.append({title, {{CHAPTER_TEXT, collected.trimmed()}}}); };
    qsizetype line_number = 0;
    const qsizetype lines = text.count(QLatin1Char('\n')) + 1;
    for (QStringView raw : QStringView(text).split(QLatin1Char('\n'))) {
        if ((++line_number & 4095) == 0) run.advance(line_number, lines);
        if (raw.endsWith(QLatin1Char('\r'))) raw.chop(1);
        const QStringView line = trimmed_end(raw);
        if (is_plain_heading(line.toString())) {
            // Blank lines before the first heading make no empty "Глава 1".
            if (headed || written) close();
            title = clean_title(line.toString());
            headed = true;
            written = false;
            collected.clear();
            continue;
        }
        // Blank lines count towards the paragraph limit here, unlike in ParagraphWalker, because
        // they stay in the text as spacing.
        run.add_paragraph(line.size());
        if (!collected.isEmpty()) collected += QLatin1Char('\n');
        collected += line;
        if (!line.trimmed().isEmpty()) written = true;
    }
    close();
    return chapters;
}

// Level 1 opens a chapter, level 2 a scene, and any other level adds a line to the current scene.
// Blank blocks are ignored, even at a heading level.
QList<ImportedChapter> chapters_from_blocks(const QList<Block>& blocks, ImportRun& run) {
    QList<ImportedChapter> chapters;
    // Appended in place: rebuilding the scene's text for every paragraph made a long
    // headingless manuscript quadratic.
    QString* content = nullptr;
    qsizetype done = 0;
    for (const Block& block : blocks) {
        if ((++done & 1023) == 0) run.advance(done, blocks.size());
        const QString text = block.text.trimmed();
        if (text.isEmpty()) continue;
        if (block.level == 1) {
            chapters.append({clean_title(text), {}});
            // The pointer leads into the lists, so it is reset or set anew whenever one grows; an
            // old one could dangle, or send text to the previous chapter.
            content = nullptr;
        } else if (block.level == 2) {
            if (chapters.isEmpty()) chapters.append({FIRST_CHAPTER, {}});
            chapters.last().scenes.append({clean_title(text), {}});
            content = &chapters.last().scenes.last().content;
        } else {
            if (chapters.isEmpty()) chapters.append({FIRST_CHAPTER, {}});
            // Text straight after a chapter heading has no scene yet and gets one named "Текст
            // главы".
            if (!content) {
                chapters.last().scenes.append({CHAPTER_TEXT, {}});
                content = &chapters.last().scenes.last().content;
            }
            if (!content->isEmpty()) *content += QLatin1Char('\n');
            *content += text;
        }
    }
    if (chapters.isEmpty()) {
        QStringList texts;
        for (const Block& block : blocks) texts << block.text;
        return plain_chapters(texts.join(QLatin1Char('\n')), run);
    }
    // A chapter heading with nothing under it still gets one empty scene, so each returned chapter
    // has at least one.
    for (ImportedChapter& chapter : chapters)
        if (chapter.scenes.isEmpty()) chapter.scenes.append({CHAPTER_TEXT, {}});
    return chapters;
}

// ---- Archives ----------------------------------------------------------------------------------

std::unique_ptr<ZipReader> open_archive(const QString& path, const ImportRun& run) {
    // The archive's own limits are the import's: only the members it reads are bounded, so
    // an EPUB with large pictures still opens.
    ZipLimits limits;
    // These have to be set before the reader is built, as it takes them in its constructor; the
    // number of members is then checked below against MAX_MEMBERS.
    limits.max_members = std::numeric_limits<int>::max();
    limits.max_member_bytes = std::numeric_limits<qint64>::max();
    limits.max_total_bytes = std::numeric_limits<qint64>::max();
    auto zip = std::make_unique<ZipReader>(path, limits);
    if (zip->entries().size() > MAX_MEMBERS)
        run.refuse(QStringLiteral("Файл «%1» слишком велик или повреждён: в архиве больше %2 частей.")
                       .arg(run.file(), grouped(MAX_MEMBERS)));
    return zip;
}

QByteArray archive_member(const ZipReader& zip, const QString& name, const ImportRun& run) {
    // The declared size is checked before anything is inflated, and outside the try block, so that
    // this refusal keeps its own sentence instead of being reported as damage.
    for (const ZipEntry& entry : zip.entries())
        if (entry.name == name) run.check_size(entry.size);
    try {
        return zip.read(name);
    } catch (const UserError& error) {
        // A member that inflates past what it declares, or whose check sum fails.
        qCWarning(lcImport).noquote() << "Member" << name << "of" << run.file() << "unreadable:" << error.message();
        run.refuse(QStringLiteral("Файл «%1» повреждён: часть «%2» не читается.").arg(run.file(), name));
    }
}

}  // namespace import_detail
}  // namespace orvel
