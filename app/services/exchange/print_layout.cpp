/*
 * Turns a stored book into HTML, lays it out with Qt's rich text engine and writes it as a
 * paginated PDF. Settings arrive as JSON, text or a struct and pass through one normalizer, so the
 * style sheet and the page geometry work from the same bounded numbers. The export loads the HTML
 * into a document, settles the fonts there, paginates by the writer's printable area and draws
 * page by page into a temporary file. That order matters: a font change alters line widths, so it
 * has to come before pagination, and the file is patched before it takes the target's place. Sheet
 * lengths, page size and painter scale share one layout resolution and must keep taking it from
 * the same function.
 */
#include "app/services/exchange/print_layout.h"

#include "app/config/atomic_file.h"
#include "app/config/user_error.h"
#include "app/core/rich_text.h"
#include "app/core/storage.h"
#include "app/services/exchange/pdf_text_map.h"
#include "app/services/exchange/print_fonts.h"
#include "app/services/exchange/xml_text.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>

#include <cmath>
#include <limits>

namespace orvel {

using config::Json;

// The labels double as stored values and are compared by exact text, so rewording one makes
// settings saved with it fall back to the default size. Sizes are width by height in millimetres:
// 6 × 9 inches is 6 · 25.4 = 152.4 by 9 · 25.4 = 228.6.
const QList<PageSize> PAGE_SIZES{
    {QStringLiteral("A5 — обычная книга"), {148.0, 210.0}},
    {QStringLiteral("A4 — рукопись"), {210.0, 297.0}},
    {QStringLiteral("130 × 200 мм"), {130.0, 200.0}},
    {QStringLiteral("145 × 215 мм"), {145.0, 215.0}},
    {QStringLiteral("6 × 9 дюймов"), {152.4, 228.6}},
};

QSizeF page_size_mm(const QString& label) {
    for (const PageSize& size : PAGE_SIZES)
        if (size.label == label) return size.millimetres;
    // An unknown label gets the first entry, so the list must not be empty and its first place is
    // a choice, not chance.
    return PAGE_SIZES.first().millimetres;
}

// The keys must match the ones normalize_print_settings reads. Normalizing a struct goes through
// this object too, so a field left out of either side silently returns to its default on the next
// export.
config::Json PrintSettings::to_dict() const {
    Json out = Json::object();
    out["page_size"] = page_size.toStdString();
    out["margin_top"] = margin_top;
    out["margin_bottom"] = margin_bottom;
    out["margin_inner"] = margin_inner;
    out["margin_outer"] = margin_outer;
    out["font_family"] = font_family.toStdString();
    out["font_size"] = font_size;
    out["line_spacing"] = line_spacing;
    out["paragraph_indent"] = paragraph_indent;
    out["title_page"] = title_page;
    out["table_of_contents"] = table_of_contents;
    out["copyright_page"] = copyright_page;
    out["show_scene_titles"] = show_scene_titles;
    out["chapter_new_page"] = chapter_new_page;
    out["dedication"] = dedication.toStdString();
    out["copyright_text"] = copyright_text.toStdString();
    return out;
}

namespace {

// A number, a yes/no or numeric text; nothing for anything else and for non-finite values.
std::optional<double> number_of(const Json& value) {
    // Starting from NaN lets null, arrays and objects drop through the branches and be refused by
    // the finite check at the end.
    double out = std::numeric_limits<double>::quiet_NaN();
    if (value.is_boolean()) {
        out = value.get<bool>() ? 1.0 : 0.0;
    } else if (value.is_number()) {
        out = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        // Surrounding spaces are allowed, so " 12.5 " gives 12.5. The conversion also accepts
        // words such as "inf" and "nan", which is why text has to pass the finite check as well.
        out = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (!ok) return std::nullopt;
    }
    if (!std::isfinite(out)) return std::nullopt;
    return out;
}

// A missing key or an unusable value leaves the field as it was, which for the normalizer means
// its default. A number out of range is pulled to the nearer bound instead: a margin of 50 with
// bounds 5 and 40 becomes 40.
void read_number(const Json& map, const char* key, double& field, double low, double high) {
    if (!map.contains(key)) return;
    if (const std::optional<double> value = number_of(map.at(key))) field = std::clamp(*value, low, high);
}

// Numbers count as true unless zero, and NaN changes nothing. Text counts only as 1, true, 0 or
// false in either case; other words, "yes" among them, leave the field alone.
void read_flag(const Json& map, const char* key, bool& field) {
    if (!map.contains(key)) return;
    const Json& value = map.at(key);
    if (value.is_boolean()) {
        field = value.get<bool>();
    } else if (value.is_number()) {
        const double number = value.get<double>();
        if (!std::isnan(number)) field = number != 0.0;
    } else if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).toLower();
        if (text == QLatin1String("1") || text == QLatin1String("true")) field = true;
        if (text == QLatin1String("0") || text == QLatin1String("false")) field = false;
    }
}

// The limit counts UTF-16 units, not bytes of the stored text. Values that are not strings are
// ignored rather than converted.
void read_text(const Json& map, const char* key, QString& field, int limit) {
    if (!map.contains(key) || !map.at(key).is_string()) return;
    field = QString::fromStdString(map.at(key).get<std::string>()).left(limit);
}

// & < > " ' as entities, exactly once; the characters XML forbids (controls, U+FFFE…) are
// dropped as in every XML file the studio writes: on paper they are boxes or nothing.
QString escaped(const QString& raw) {
    const QString text = xml_clean(raw);
    QString out;
    out.reserve(text.size() + text.size() / 8);
    // A single pass over the source writes into a separate string, so the ampersand that opens an
    // entity is not met again and escaped twice.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

// Fixed notation with two decimals keeps exponents and the locale's decimal comma out of the style
// sheet: 5 mm at 96 dpi becomes 18.90px.
QString px(double value) { return QString::number(value, 'f', 2) + QLatin1String("px"); }

// The editor stores every paragraph with Qt's own inline block style (all margins and the
// indent 0px), which would beat the sheet's indent. Those defaults are dropped; a paragraph
// the author shaped (a quote's margins, a centred scene break) keeps its whole style.
QString follow_the_sheet(const QString& fragment) {
    // A space or the closing bracket must follow the p, which keeps longer tag names such as pre
    // from matching.
    static const QRegularExpression paragraph(QStringLiteral("<p(\\s[^>]*)?>"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression style(QStringLiteral("\\sstyle=\"([^\"]*)\""),
                                          QRegularExpression::CaseInsensitiveOption);
    // Centring or right alignment given as an attribute marks the paragraph as shaped, even when
    // its margins are all zero.
    static const QRegularExpression aligned(QStringLiteral("\\salign=\"?(center|right)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QStringList block_keys{QStringLiteral("margin-top"),  QStringLiteral("margin-bottom"),
                                        QStringLiteral("margin-left"), QStringLiteral("margin-right"),
                                        QStringLiteral("-qt-block-indent"), QStringLiteral("text-indent")};
    QString out;
    out.reserve(fragment.size());
    // End of the source already copied. A tag that is skipped does not move it, so its text goes
    // out unchanged with the next piece or with the tail after the loop.
    qsizetype done = 0;
    for (auto it = paragraph.globalMatch(fragment); it.hasNext();) {
        const QRegularExpressionMatch tag = it.next();
        const QString attributes = tag.captured(1);
        const QRegularExpressionMatch declared = style.match(attributes);
        if (!declared.hasMatch() || aligned.match(attributes).hasMatch()) continue;
        QStringList kept;
        bool shaped = false;
        for (const QString& declaration : declared.captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
            const QString key = declaration.left(colon).trimmed().toLower();
            // A declaration without a colon has index -1 and is kept as it stands instead of being
            // read as a block key.
            if (colon > 0 && block_keys.contains(key)) {
                QString value = declaration.mid(colon + 1).trimmed().toLower();
                if (value.endsWith(QLatin1String("px"))) value.chop(2);
                bool ok = false;
                const double number = value.toDouble(&ok);
                // Only a plain zero, with or without px, counts as an editor default. A value that
                // does not parse, such as 2em, is treated as the author's shaping, so doubt
                // preserves the style.
                if (!ok || number != 0.0) shaped = true;
                continue;
            }
            if (!declaration.trimmed().isEmpty()) kept << declaration.trimmed();
        }
        // One shaped value keeps the whole tag, zeros included: with a left margin of 40px the
        // zero text-indent stays too and still overrides the sheet's indent.
        if (shaped) continue;
        QString rebuilt = attributes;
        // The match was made on the attributes alone, so its offsets fit this copy and not the
        // fragment. It includes the space before the word style, so nothing is left over when no
        // declaration remains. For example, "margin-top:0px; text-indent:0px; color:red" shrinks
        // to "color:red;".
        rebuilt.replace(declared.capturedStart(), declared.capturedLength(),
                        kept.isEmpty() ? QString() : QStringLiteral(" style=\"%1;\"").arg(kept.join(QStringLiteral("; "))));
        out += QStringView(fragment).mid(done, tag.capturedStart() - done);
        out += QLatin1String("<p") + rebuilt + QLatin1Char('>');
        done = tag.capturedEnd();
    }
    out += QStringView(fragment).mid(done);
    return out;
}

QString style_sheet(const PrintSettings& settings) {
    const double dpi = print_layout_dpi();
    // At 96 dpi a millimetre is 3.78 layout pixels and a point 1.33, so pt(24) below gives
    // 32.00px.
    const double per_mm = dpi / 25.4;
    const double per_pt = dpi / 72.0;
    const QSizeF page = page_size_mm(settings.page_size);
    // Percent margins are taken of the text block's width, as a browser takes them.
    const double body_px = std::max(10.0, page.width() - settings.margin_inner - settings.margin_outer) * per_mm;
    const auto pt = [per_pt](double points) { return px(points * per_pt); };
    QString family = settings.font_family;
    // The name goes into a single-quoted value inside a style element: a quote would end the
    // value, and angle brackets could end the element.
    family.remove(QLatin1Char('\'')).remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    QString sheet;
    sheet += QStringLiteral("body { font-family: '%1'; font-size: %2pt; line-height: %3; color: #111; }\n")
                 .arg(family, QString::number(settings.font_size), QString::number(settings.line_spacing, 'f', 2));
    sheet += QStringLiteral("h1.book { text-align: center; font-size: 28pt; margin-top: %1; }\n").arg(px(body_px * 0.35));
    sheet += QStringLiteral("h2.chapter { text-align: center; font-size: 19pt; margin-top: %1; margin-bottom: %2; "
                            "margin-left: 0px; margin-right: 0px; }\n")
                 .arg(pt(24), pt(28));
    sheet += QStringLiteral("h3.scene { text-align: center; font-size: 12pt; margin-top: %1; margin-bottom: %2; "
                            "margin-left: 0px; margin-right: 0px; }\n")
                 .arg(pt(18), pt(12));
    // This indent reaches a scene's paragraphs only because follow_the_sheet removes their inline
    // zeros; an inline style outranks the sheet.
    sheet += QStringLiteral("p { margin: 0px; text-indent: %1; }\n").arg(px(settings.paragraph_indent * per_mm));
    // An empty block would be dropped: the gap is a blank line of exactly its height.
    sheet += QStringLiteral("p.gap { text-indent: 0px; font-size: 1px; line-height: %1; }\n").arg(pt(8));
    sheet += QStringLiteral(".center { text-align: center; text-indent: 0px; }\n");
    sheet += QStringLiteral(".dedication { margin-top: %1; margin-right: %2; margin-bottom: 0px; margin-left: %3; "
                            "font-style: italic; }\n")
                 .arg(px(body_px * 0.35), px(body_px * 0.08), px(body_px * 0.35));
    sheet += QStringLiteral(".toc-line { margin-top: %1; margin-bottom: %1; }\n").arg(pt(4));
    sheet += QStringLiteral(".new-page { page-break-before: always; }\n");
    sheet += QStringLiteral("p.scene-break { text-align: center; text-indent: 0px; margin-top: %1; margin-bottom: %1; }\n")
                 .arg(pt(10));
    return sheet;
}

}  // namespace

// Starts from the struct's defaults and overwrites only what is present and usable, so damaged or
// partial settings still give a complete result. The export normalizes and build_print_html then
// does so again, so a value already within bounds has to come through unchanged.
PrintSettings normalize_print_settings(const Json& value) {
    PrintSettings out;
    if (!value.is_object()) return out;
    if (value.contains("page_size") && value.at("page_size").is_string()) {
        const QString label = QString::fromStdString(value.at("page_size").get<std::string>());
        for (const PageSize& size : PAGE_SIZES)
            if (size.label == label) out.page_size = label;
    }
    read_text(value, "font_family", out.font_family, 100);
    // A blank family would leave the sheet with an empty font name. A name that is not blank keeps
    // its spaces; trimming serves only the test.
    if (out.font_family.trimmed().isEmpty()) out.font_family = QStringLiteral("Georgia");
    read_text(value, "dedication", out.dedication, 2000);
    read_text(value, "copyright_text", out.copyright_text, 2000);
    read_number(value, "margin_top", out.margin_top, 5.0, 40.0);
    read_number(value, "margin_bottom", out.margin_bottom, 5.0, 40.0);
    read_number(value, "margin_inner", out.margin_inner, 5.0, 40.0);
    read_number(value, "margin_outer", out.margin_outer, 5.0, 40.0);
    double size = out.font_size;
    read_number(value, "font_size", size, 8.0, 18.0);
    // Clamping comes before the conversion, so a huge number cannot overflow the int: 1e300
    // becomes 18. The fraction is cut, not rounded, so 11.9 gives 11.
    out.font_size = int(std::trunc(size));
    read_number(value, "line_spacing", out.line_spacing, 1.0, 2.0);
    read_number(value, "paragraph_indent", out.paragraph_indent, 0.0, 15.0);
    read_flag(value, "title_page", out.title_page);
    read_flag(value, "table_of_contents", out.table_of_contents);
    read_flag(value, "copyright_page", out.copyright_page);
    read_flag(value, "show_scene_titles", out.show_scene_titles);
    read_flag(value, "chapter_new_page", out.chapter_new_page);
    return out;
}

PrintSettings normalize_print_settings(const PrintSettings& value) { return normalize_print_settings(value.to_dict()); }

PrintSettings print_settings_from_text(const QString& stored) {
    // With exceptions turned off, broken or empty text gives a discarded value, which is replaced
    // by an empty object and so ends as the defaults.
    const Json parsed = Json::parse(stored.toStdString(), nullptr, false);
    return normalize_print_settings(parsed.is_discarded() ? Json::object() : parsed);
}

QString print_settings_text(const PrintSettings& settings) {
    // An indent of -1 writes one compact line, and characters outside ASCII stay as they are
    // instead of becoming escapes. The settings are written as given; bounds are applied when they
    // are read back.
    return QString::fromStdString(settings.to_dict().dump(-1, ' ', false));
}

// Lengths in the sheet, the document's page size and the painter's scale all divide or multiply by
// this number. Taking another value in just one of them would change the size of text against the
// page.
double print_layout_dpi() {
    // The engine converts points with the toolkit's default resolution: the primary screen's
    // logical one, or 96 without a screen.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        !QCoreApplication::testAttribute(Qt::AA_Use96Dpi)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) return qRound(screen->logicalDotsPerInchY());
    }
    return 96.0;
}

QString build_print_html(Storage& storage, const PrintSettings& raw) {
    const PrintSettings settings = normalize_print_settings(raw);
    QString title = storage.get_meta(QStringLiteral("title"), QStringLiteral("Книга"));
    QString author = storage.get_meta(QStringLiteral("author")).trimmed();
    if (author.isEmpty()) author = QStringLiteral("Автор не указан");

    QString html;
    html += QLatin1String("<html><head><style>\n") + style_sheet(settings) + QLatin1String("</style></head><body>\n");
    bool anything_before = false;
    const auto page_class = [&anything_before](const char* base) {
        QString classes = QString::fromLatin1(base);
        if (anything_before) classes += QLatin1String(classes.isEmpty() ? "new-page" : " new-page");
        return classes.isEmpty() ? QString() : QStringLiteral(" class=\"%1\"").arg(classes);
    };

    if (settings.title_page) {
        html += QStringLiteral("<h1 class=\"book\">%1</h1>\n").arg(escaped(title));
        html += QStringLiteral("<p class=\"center\">%1</p>\n").arg(escaped(author));
        if (!settings.dedication.trimmed().isEmpty())
            html += QStringLiteral("<div class=\"dedication\">%1</div>\n").arg(escaped(settings.dedication));
        anything_before = true;
    }
    if (settings.copyright_page) {
        QString line = settings.copyright_text.trimmed();
        if (line.isEmpty()) line = QStringLiteral("© ") + author + QStringLiteral(". Все права защищены.");
        // Both values go in with one arg call: a percent sign with a digit in the author's text is
        // then not mistaken for a placeholder, as it could be in chained calls.
        html += QStringLiteral("<div%1><h2>Сведения об издании</h2><p>%2</p></div>\n")
                    .arg(page_class(""), escaped(line));
        anything_before = true;
    }
    const StorageRows chapters = storage.chapters();
    if (settings.table_of_contents) {
        html += QStringLiteral("<div%1><h2>Оглавление</h2>\n").arg(page_class(""));
        for (const StorageRow& chapter : chapters)
            html += QStringLiteral("<div class=\"toc-line\">%1</div>\n").arg(escaped(chapter.text(QStringLiteral("title"))));
        html += QLatin1String("</div>\n");
        anything_before = true;
    }
    for (const StorageRow& chapter : chapters) {
        // A book without front matter starts its first chapter without a break, while the second
        // gets one. With the setting off, the first chapter follows the contents on the same page.
        const bool new_page = settings.chapter_new_page && anything_before;
        html += QStringLiteral("<h2 class=\"%1\">%2</h2>\n")
                    .arg(QLatin1String(new_page ? "chapter new-page" : "chapter"), escaped(chapter.text(QStringLiteral("title"))));
        anything_before = true;
        // The exchange below returns the old value and stores false. The first scene sees true and
        // gets no break, later ones see false and do, so three scenes have two breaks between
        // them.
        bool first_scene = true;
        for (const StorageRow& scene : storage.scenes(chapter.id())) {
            // Without their titles the scenes of a chapter are parted by a centred break.
            if (!settings.show_scene_titles && !std::exchange(first_scene, false))
                html += QLatin1String("<p class=\"scene-break\">* * *</p>\n");
            if (settings.show_scene_titles)
                html += QStringLiteral("<h3 class=\"scene\">%1</h3>\n").arg(escaped(scene.text(QStringLiteral("title"))));
            // Formatted text wins; the plain content is used only when this is blank.
            const QString rich = scene.text(QStringLiteral("content_html"));
            if (!rich.trimmed().isEmpty()) {
                // This is markup already, so it must not go through escaped(), which would print
                // its tags as text. It is only cleaned of forbidden characters and freed of the
                // editor's default block styles.
                html += follow_the_sheet(xml_clean(html_body(rich)));
                html += QLatin1Char('\n');
                continue;
            }
            const QString content = scene.text(QStringLiteral("content"));
            // Empty parts are kept, so a blank line between two paragraphs becomes a gap and a
            // scene with no text yields a single one. Trimming also removes the carriage return of
            // Windows line ends. The views point into content, which must outlive the loop.
            for (QStringView line : QStringView(content).split(QLatin1Char('\n'))) {
                const QStringView trimmed = line.trimmed();
                if (trimmed.isEmpty()) {
                    html += QLatin1String("<p class=\"gap\">&#160;</p>\n");
                } else {
                    html += QLatin1String("<p>") + escaped(trimmed.toString()) + QLatin1String("</p>\n");
                }
            }
        }
    }
    html += QLatin1String("</body></html>\n");
    return html;
}

namespace {

// Judges the result by the file itself: a minimum size, the header at the start and the end marker
// near the end, so output cut off before its trailer is refused. It does not parse what lies
// between.
bool looks_like_pdf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 500) return false;
    if (file.read(5) != "%PDF-") return false;
    // The marker is sought in the last 1024 bytes only. For a file of 700 bytes the offset would
    // be -324, so it is held at 0.
    if (!file.seek(std::max<qint64>(0, file.size() - 1024))) return false;
    return file.readAll().contains("%%EOF");
}

// Qt keeps page sizes in whole points (A5 becomes 420 × 595): the page boxes get the exact
// size, written in as many characters, so every offset of the file stays valid.
void exact_page_boxes(const QString& path, const QSize& rounded_points, const QSizeF& millimetres) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    QByteArray bytes = file.readAll();
    file.close();
    // The replacement works only while this text equals, byte for byte, the page box that Qt
    // writes, six decimals included.
    const auto box = [](double width, double height) {
        return QByteArray("/MediaBox [0 0 ") + QByteArray::number(width, 'f', 6) + ' ' +
               QByteArray::number(height, 'f', 6) + ']';
    };
    // For A5 the search is for 420.000000 by 595.000000, and the replacement is 148 / 25.4 · 72 =
    // 419.527559 by 595.275591, which takes the same number of characters.
    const QByteArray from = box(rounded_points.width(), rounded_points.height());
    const QByteArray to = box(millimetres.width() / 25.4 * 72.0, millimetres.height() / 25.4 * 72.0);
    // If the lengths differ or the box is not found, the file is left with whole-point pages: a
    // slightly rounded size is better than shifted offsets.
    if (from.size() != to.size() || !bytes.contains(from)) return;
    bytes.replace(from, to);
    QFile out(path);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(bytes);
}


// The lines of a paragraph whose tops lie in [from, to), with their backgrounds (the
// paragraph's own and its characters'), as the engine would draw them.
void draw_lines_within(QPainter& painter, const QTextBlock& block, const QPointF& origin, double from, double to) {
    const QTextLayout* layout = block.layout();
    if (!layout) return;
    QList<QTextLine> lines;
    for (int l = 0; l < layout->lineCount(); ++l) {
        const QTextLine line = layout->lineAt(l);
        const double top = origin.y() + line.y();
        // The lower bound is included and the upper is not. One page's upper bound is the next
        // page's lower one, so a line falls on exactly one page.
        if (top >= from && top < to) lines << line;
    }
    const QBrush paragraph = block.blockFormat().background();
    for (const QTextLine& line : lines) {
        const QRectF box = line.rect().translated(origin);
        if (paragraph.style() != Qt::NoBrush) painter.fillRect(QRectF(origin.x(), box.top(), layout->boundingRect().width(), box.height()), paragraph);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().hasProperty(QTextFormat::BackgroundBrush)) continue;
            // Fragments are positioned in the document, lines within their block, so the block's
            // start is subtracted before they are compared. With a block at 100, a fragment over
            // 110 to 130 becomes 10 to 30; on a line holding 20 to 45 the part to fill is 20 to
            // 30.
            const int start = std::max(fragment.position() - block.position(), line.textStart());
            const int end = std::min(fragment.position() + fragment.length() - block.position(), line.textStart() + line.textLength());
            if (start >= end) continue;
            // In right-to-left text the end can lie to the left of the start, hence the smaller x
            // and the absolute width below.
            const double x1 = line.cursorToX(start), x2 = line.cursorToX(end);
            painter.fillRect(QRectF(origin.x() + std::min(x1, x2), box.top(), std::abs(x2 - x1), box.height()),
                             fragment.charFormat().background());
        }
    }
    // Text is drawn after the backgrounds of all these lines, since a later fill would cover glyph
    // parts that reach out of their own line. The pen colours text that has no colour of its own.
    painter.setPen(Qt::black);
    for (const QTextLine& line : lines) line.draw(&painter, origin);
}

// The pages one by one. The toolkit's own print() also hands a page the last line above it
// of a paragraph that runs on from the page before (its text layout draws one line more
// than the clip holds): clipped out of sight, it is still text in the file, found twice by
// search, copy and screen readers. Here such a paragraph draws only its lines on the page,
// and the engine draws what comes after it.
void print_pages(QTextDocument& document, QPdfWriter& writer) {
    QPainter painter(&writer);
    if (!painter.isActive()) return;
    // From here on the painter works in layout pixels, the units of the document's positions. A
    // writer at 1200 dpi with a layout at 96 gives a scale of 12.5.
    const double scale = writer.resolution() / print_layout_dpi();
    painter.scale(scale, scale);
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    const QSizeF page = document.pageSize();
    const int pages = document.pageCount();
    constexpr double edge = 0.5;  // layout pixels; lines are placed in 1/64 of one

    // The book's flow in order: paragraphs with the tops of their first and last lines (a
    // paragraph moved to a new page keeps its place on the page before; its lines moved),
    // and tables with the tops and bottoms of their frames.
    struct Placed {
        QTextBlock block;  // invalid for a table
        double first = 0, last = 0;
    };
    QList<Placed> flow;
    for (auto it = document.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* frame = it.currentFrame()) {
            const QRectF rect = layout->frameBoundingRect(frame);
            // The invalid block keeps a table from being taken for a running paragraph, so the
            // engine draws it on each page it touches.
            flow.append({QTextBlock(), rect.top(), rect.bottom()});
            continue;
        }
        const QTextBlock block = it.currentBlock();
        const QTextLayout* lines = block.isValid() ? block.layout() : nullptr;
        // A block without lines has nothing to draw, and the line lookups below need at least one.
        if (!lines || lines->lineCount() == 0) continue;
        const double y = lines->position().y();
        flow.append({block, y + lines->lineAt(0).y(), y + lines->lineAt(lines->lineCount() - 1).y()});
    }

    // Only moves forward, as pages and flow both run downwards. An item is passed once its last
    // line starts above the page; one that runs on stays current for the next page.
    qsizetype next = 0;
    for (int i = 0; i < pages; ++i) {
        // The writer opens with its first page ready, so a new one is requested only from the
        // second on; asking at once would put a blank page in front.
        if (i > 0 && !writer.newPage()) return;
        const QRectF view(0, i * page.height(), page.width(), page.height());
        // The band is shifted up by half a pixel so that rounding cannot put a page's first line
        // on the page before. With pages of 700, the second covers 699.5 to 1399.5, and a line
        // placed at 699.98 belongs to it.
        const double top = view.top() - edge, bottom = view.bottom() - edge;
        while (next < flow.size() && flow.at(next).last < top) ++next;
        // The paragraph that began on an earlier page and goes on here.
        const bool running = next < flow.size() && flow.at(next).block.isValid() && flow.at(next).first < top;
        painter.save();
        // Moves the page's stretch of the document to the top of the sheet: the third page of
        // height 700 starts at 1400 and is shifted by -1400. The clip is set afterwards because it
        // is given in document coordinates.
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        if (running) {
            // A paragraph's lines stand where its text layout was placed (its margins outside).
            const QTextBlock& block = flow.at(next).block;
            draw_lines_within(painter, block, block.layout()->position(), top, bottom);
        }
        // The engine draws from the first line that begins on this page: no paragraph that
        // it draws has a line above that.
        const qsizetype first = running ? next + 1 : next;
        // When the running paragraph fills the page, the next item starts below it and the engine
        // is not called.
        if (first < flow.size() && flow.at(first).first < bottom) {
            // Starting half a pixel below the first line's top leaves out a line that ends exactly
            // there. An item beginning at 900 gives 900.5. This clip tells the engine what to
            // draw; the painter's own clip is still the full page, so the line itself is not
            // trimmed.
            const double from = std::max(flow.at(first).first, view.top()) + edge;
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = QRectF(view.left(), from, view.width(), bottom - from);
            // The context starts with the application's palette, whose text may be light under a
            // dark theme.
            context.palette.setColor(QPalette::Text, Qt::black);
            layout->draw(&painter, context);
        }
        painter.restore();
    }
}

}  // namespace

// Returns the path on success and an empty string when the caller declines the unprintable
// characters; failures are thrown as UserError. The target is not touched before the final
// replacement.
QString export_print_pdf(Storage& storage, const QString& path, const PrintSettings& raw,
                         const AcceptUnprintable& accept_unprintable) {
    const PrintSettings settings = normalize_print_settings(raw);
    const QString html = build_print_html(storage, settings);
    const QSizeF page = page_size_mm(settings.page_size);

    QTextDocument document;
    document.setUndoRedoEnabled(false);
    document.setDefaultFont(QFont(settings.font_family, settings.font_size));
    document.setHtml(html);
    // The plan needs the loaded document, since it depends on which font each piece of text has.
    const PrintFontPlan fonts = plan_print_fonts(document);
    // Asked before a file is created, so declining leaves nothing to clean up. Without a callback
    // the export goes on and the characters are dropped.
    if (!fonts.missing.isEmpty() && accept_unprintable && !accept_unprintable(fonts.missing)) return {};
    apply_print_fonts(document, fonts);

    const QString temporary = path + QStringLiteral(".tmp");
    // A leftover from an interrupted run could otherwise pass the check below if the writer failed
    // to create its own file.
    QFile::remove(temporary);
    QSize rounded_points;
    {
        // The inner scope destroys the writer, and with it closes the file, before the check and
        // the patches open it by name.
        QPdfWriter writer(temporary);
        writer.setTitle(xml_clean(storage.get_meta(QStringLiteral("title"), QStringLiteral("Книга"))));
        writer.setCreator(QStringLiteral("Кастовир"));
        // An exact match keeps the chosen millimetres from being snapped to a standard size close
        // to them.
        writer.setPageSize(QPageSize(page, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(
            QMarginsF(settings.margin_inner, settings.margin_top, settings.margin_outer, settings.margin_bottom),
            QPageLayout::Millimeter);
        // Taken from the writer itself, because exact_page_boxes must search for the same whole
        // points that end up in the file.
        rounded_points = writer.pageLayout().fullRectPoints().size();

        // Paginated by the document itself: one page is the writer's paint rect in layout
        // pixels, with no frame margin of its own.
        const double scale = print_layout_dpi() / writer.resolution();
        // The writer's width and height are device pixels inside the margins. At 1200 dpi and a
        // layout of 96 the scale is 0.08, so a width of 5000 becomes 400 layout pixels;
        // print_pages applies the inverse when it draws.
        document.setPageSize(QSizeF(writer.width() * scale, writer.height() * scale));
        QTextFrameFormat frame = document.rootFrame()->frameFormat();
        frame.setMargin(0);
        document.rootFrame()->setFrameFormat(frame);
        print_pages(document, writer);
    }
    if (!looks_like_pdf(temporary)) {
        QFile::remove(temporary);
        throw UserError(QStringLiteral("PDF не был создан."));
    }
    // Both patches go to the temporary file, after it has passed the check, so the target receives
    // the finished result in one step.
    exact_page_boxes(temporary, rounded_points, page);
    add_astral_text(temporary, fonts.astral);
    QString why;
    // A failed replacement removes the temporary file too and passes the reason on in the message.
    if (!replace_file(temporary, path, &why)) {
        QFile::remove(temporary);
        throw UserError(QStringLiteral("PDF не был создан: %1").arg(why));
    }
    return path;
}

}  // namespace orvel
