// word/document.xml and word/numbering.xml of the DOCX export: the scenes' rich text as
// WordprocessingML paragraphs and runs, with the review comments' range marks at their
// plain-text offsets (document positions and plain-text offsets count the same UTF-16
// units, so one number serves both).

#include "app/core/rich_text.h"
#include "app/services/exchange/docx_export.h"
#include "app/services/exchange/xml_text.h"

#include <QMap>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// Turns an export outline and its comments into two XML strings, the document body and the list
// numbering. Titles become plain styled paragraphs, while each scene is loaded into a temporary
// text document and walked block by block and fragment by fragment. Fragments are cut wherever a
// comment starts or ends, so that the range marks fall between runs. Numbered lists receive their
// ids while the body is written, so the numbering part must be built afterwards from the final
// count.
constexpr int kBulletNum = 1;
// All bullet lists share number 1, so numbered lists take ids from 2 upwards, one each.
constexpr int kFirstNumberedNum = 2;
// WordprocessingML allows nine list levels, 0 to 8; both the clamp in `paragraph` and the
// definitions in `numbering_xml` depend on this value.
constexpr int kLevels = 9;

QString attribute(const QString& value) { return xml_text(value); }

// The run's text: line separators (and a vertical tab or line feed in a plain scene)
// become w:br between w:t elements.
void append_text(QString& xml, const QString& text) {
    qsizetype from = 0;
    // The loop goes one step past the last character so that the final piece is written too.
    // "a\nb" gives a text element, a break and a text element; an empty text still gives one empty
    // element. The caller must have opened a `w:r`.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (!end) {
            const char16_t c = text.at(i).unicode();
            if (c != QChar::LineSeparator && c != u'\v' && c != u'\n') continue;
        }
        // Without `xml:space="preserve"` a reader may drop spaces at the edges of a piece, and
        // words in neighbouring runs would join.
        xml += QStringLiteral("<w:t xml:space=\"preserve\">") + xml_text(text.mid(from, i - from)) +
               QStringLiteral("</w:t>");
        if (!end) xml += QStringLiteral("<w:br/>");
        from = i + 1;
    }
}

// `text` is escaped on its way through `append_text`, but `style` goes into the attribute as it
// is, so it must be a plain style id.
void plain_paragraph(QString& xml, const QString& text, const QString& style = {}) {
    xml += QStringLiteral("<w:p>");
    if (!style.isEmpty()) xml += QStringLiteral("<w:pPr><w:pStyle w:val=\"%1\"/></w:pPr>").arg(style);
    xml += QStringLiteral("<w:r>");
    append_text(xml, text);
    xml += QStringLiteral("</w:r></w:p>");
}

// `w:sz` counts half points: 10.5 pt gives 21. Under the default rounding mode ties go to the even
// number, so 10.25 pt gives 20.
qint64 half_points(double points) { return qint64(std::nearbyint(points * 2)); }

// The schema fixes the order of these elements inside `w:rPr`, so a new property has to go in at
// its proper place rather than at the end. Properties that are not set are left out and come from
// the style.
QString run_properties(const QTextCharFormat& format) {
    QString props;
    const QString family = format.fontFamilies().toStringList().value(0);
    if (!family.isEmpty()) {
        const QString name = attribute(family);
        props += QStringLiteral("<w:rFonts w:ascii=\"%1\" w:hAnsi=\"%1\" w:cs=\"%1\"/>").arg(name);
    }
    // Only weights from 700 upwards become bold; a weight of 600 is written as normal text.
    if (format.fontWeight() >= 700) props += QStringLiteral("<w:b/>");
    if (format.fontItalic()) props += QStringLiteral("<w:i/>");
    if (format.fontStrikeOut()) props += QStringLiteral("<w:strike/>");
    // `name()` gives "#ff0000", while the attribute wants "FF0000", hence the cut and the upper
    // case. Transparency is lost in this form.
    if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush)
        props += QStringLiteral("<w:color w:val=\"%1\"/>")
                     .arg(format.foreground().color().name(QColor::HexRgb).mid(1).toUpper());
    // The size is 0 when the format sets none in points, and then the style's size applies.
    if (format.fontPointSize() > 0) props += QStringLiteral("<w:sz w:val=\"%1\"/>").arg(half_points(format.fontPointSize()));
    if (format.fontUnderline()) props += QStringLiteral("<w:u w:val=\"single\"/>");
    return props;
}

void rich_run(QString& xml, const QString& text, const QTextCharFormat& format) {
    xml += QStringLiteral("<w:r>");
    const QString props = run_properties(format);
    if (!props.isEmpty()) xml += QStringLiteral("<w:rPr>") + props + QStringLiteral("</w:rPr>");
    append_text(xml, text);
    xml += QStringLiteral("</w:r>");
}

// The comment marks of one scene: which ids start and end at an offset, and which were
// written already (each id opens and closes once, maybe in different paragraphs).
struct Marks {
    QMap<qint64, QList<int>> starts;
    QMap<qint64, QList<int>> ends;
    QSet<int> started;
    QSet<int> ended;

    // May be called again for the same offset, as happens where one fragment ends and the next
    // begins, because the two sets let each mark out once. Ends are written before starts, so a
    // comment that ends at 10 closes before another that starts at 10 opens.
    void at(QString& xml, qint64 position) {
        for (const int id : ends.value(position)) {
            if (ended.contains(id)) continue;
            ended.insert(id);
            // The range end is followed by a run holding the reference, which ties the comment's
            // entry to this place in the text.
            xml += QStringLiteral("<w:commentRangeEnd w:id=\"%1\"/><w:r><w:rPr><w:rStyle w:val=\"CommentReference\"/>"
                                  "</w:rPr><w:commentReference w:id=\"%1\"/></w:r>")
                       .arg(id);
        }
        for (const int id : starts.value(position)) {
            if (started.contains(id)) continue;
            started.insert(id);
            xml += QStringLiteral("<w:commentRangeStart w:id=\"%1\"/>").arg(id);
        }
    }
};

// Collects the body of the whole book in one string. `scene` is called once per scene in book
// order; `xml` and `next_num` carry over between calls, while the list map is emptied each time.
class BodyWriter {
public:
    QString xml;
    // The numbered lists of the current scene's document, each with its own numbering
    // instance; instance numbers run on over the whole book.
    QHash<const QTextList*, int> list_nums;
    int next_num = kFirstNumberedNum;

    void scene(const ExportScene& scene, const QList<const DocxComment*>& comments) {
        QTextDocument document;
        // The document is only read and then dropped, so no undo history needs to be kept while it
        // loads.
        document.setUndoRedoEnabled(false);
        if (!scene.content_html.isEmpty())
            document.setHtml(without_body_font(scene.content_html));
        else
            document.setPlainText(scene.content);
        list_nums.clear();  // the pointers belong to this scene's document

        // An anchor the loaded document does not reach (rich and plain text disagreeing)
        // goes to the end with the unanchored ones rather than leaving an open range.
        const qint64 length = document.characterCount() - 1;
        Marks marks;
        QList<const DocxComment*> unanchored;
        for (const DocxComment* comment : comments) {
            // `characterCount` includes the separator of the last block, hence the minus one
            // above: "abc" gives 4 - 1 = 3, and a comment ending at 3 still fits.
            if (comment->anchored && comment->end <= length) {
                marks.starts[comment->start].append(comment->docx_id);
                marks.ends[comment->end].append(comment->docx_id);
            } else {
                unanchored.append(comment);
            }
        }
        // The marks must be complete before this loop, since the blocks are written once, from
        // first to last.
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) paragraph(block, marks);
        // Each of these comments gets its own paragraph with a short fixed text, so that its range
        // has something to enclose. It opens and closes right here, without `Marks`.
        for (const DocxComment* comment : unanchored) {
            const int id = comment->docx_id;
            xml += QStringLiteral("<w:p><w:commentRangeStart w:id=\"%1\"/><w:r>").arg(id);
            append_text(xml, QStringLiteral("Комментарий к сцене"));
            xml += QStringLiteral("</w:r><w:commentRangeEnd w:id=\"%1\"/><w:r><w:rPr><w:rStyle w:val=\"CommentReference\"/>"
                                  "</w:rPr><w:commentReference w:id=\"%1\"/></w:r></w:p>")
                       .arg(id);
        }
    }

    // The number of ids given out so far: with `next_num` at 5, three lists hold the ids 2, 3 and
    // 4.
    int numbering_count() const { return next_num - kFirstNumberedNum; }

private:
    // The properties are written first and in the order the schema demands: style, page break,
    // numbering, spacing, indents, alignment. The runs follow, cut at the comment marks.
    void paragraph(const QTextBlock& block, Marks& marks) {
        const QTextBlockFormat format = block.blockFormat();
        xml += QStringLiteral("<w:p><w:pPr>");
        // Heading1 and Heading2 are taken by chapter and scene titles, so headings inside a scene
        // start two levels lower. Deeper levels become ordinary paragraphs.
        if (format.headingLevel() == 1)
            xml += QStringLiteral("<w:pStyle w:val=\"Heading3\"/>");
        else if (format.headingLevel() == 2)
            xml += QStringLiteral("<w:pStyle w:val=\"Heading4\"/>");
        if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            xml += QStringLiteral("<w:pageBreakBefore/>");
        if (QTextList* list = block.textList()) {
            // Qt counts list indents from 1 and WordprocessingML from 0. Indent 3 gives level 2,
            // and indent 12 is held at 8, the last level defined.
            const int level = std::clamp(list->format().indent() - 1, 0, kLevels - 1);
            int num = kBulletNum;
            if (is_numbered_list(list->format().style())) {
                // All blocks of one list share the same `QTextList`, so they find the same id and
                // the count runs on. A list met for the first time takes the next free id.
                auto it = list_nums.find(list);
                if (it == list_nums.end()) it = list_nums.insert(list, next_num++);
                num = it.value();
            }
            xml += QStringLiteral("<w:numPr><w:ilvl w:val=\"%1\"/><w:numId w:val=\"%2\"/></w:numPr>").arg(level).arg(num);
        }
        const qint64 before = _twips(format.topMargin());
        const qint64 after = _twips(format.bottomMargin());
        // `_twips` turns negative values into 0, so the element appears only when a side is
        // positive, and a zero side is left to the style.
        if (before > 0 || after > 0) {
            xml += QStringLiteral("<w:spacing");
            if (before > 0) xml += QStringLiteral(" w:before=\"%1\"").arg(before);
            if (after > 0) xml += QStringLiteral(" w:after=\"%1\"").arg(after);
            xml += QStringLiteral("/>");
        }
        const qint64 left = _twips(format.leftMargin());
        const qint64 right = _twips(format.rightMargin());
        const qint64 first = _twips(format.textIndent());
        if (left > 0 || right > 0 || first > 0) {
            xml += QStringLiteral("<w:ind");
            if (left > 0) xml += QStringLiteral(" w:left=\"%1\"").arg(left);
            if (right > 0) xml += QStringLiteral(" w:right=\"%1\"").arg(right);
            if (first > 0) xml += QStringLiteral(" w:firstLine=\"%1\"").arg(first);
            xml += QStringLiteral("/>");
        }
        const Qt::Alignment align = format.alignment();
        // Left alignment writes nothing, as it is the default.
        if (align & Qt::AlignJustify)
            xml += QStringLiteral("<w:jc w:val=\"both\"/>");
        else if (align & Qt::AlignHCenter)
            xml += QStringLiteral("<w:jc w:val=\"center\"/>");
        else if (align & Qt::AlignRight)
            xml += QStringLiteral("<w:jc w:val=\"right\"/>");
        xml += QStringLiteral("</w:pPr>");

        bool any_run = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            const qint64 p = fragment.position();
            const QString text = fragment.text();
            const qint64 n = text.size();
            // Marks at the fragment's first position go out before its text; the searches below
            // therefore begin strictly after `p`.
            marks.at(xml, p);
            QList<qint64> cuts;
            for (auto s = marks.starts.upperBound(p); s != marks.starts.end() && s.key() <= p + n; ++s) cuts << s.key();
            for (auto e = marks.ends.upperBound(p); e != marks.ends.end() && e.key() <= p + n; ++e) cuts << e.key();
            // Both maps feed this list, and `unique` removes only neighbouring duplicates, so
            // sorting has to come first.
            std::sort(cuts.begin(), cuts.end());
            cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
            // The fragment's end is added as the last cut so that the text behind the final mark
            // is written. With p = 10, n = 8 and a comment from 12 to 15, the cuts 12, 15, 18 give
            // runs of 2, 3 and 3 characters.
            if (cuts.isEmpty() || cuts.last() != p + n) cuts << p + n;
            qint64 from = p;
            for (const qint64 cut : cuts) {
                if (cut > from) {
                    // Cuts are document positions, while `mid` needs an offset within the
                    // fragment, hence the subtraction of `p`.
                    rich_run(xml, text.mid(from - p, cut - from), fragment.charFormat());
                    any_run = true;
                }
                marks.at(xml, cut);
                from = cut;
            }
        }
        // This is the position of the block's separator. In an empty block no fragment has visited
        // it, so its marks would be missing without this call; marks already written are skipped.
        marks.at(xml, block.position() + block.length() - 1);
        // An empty paragraph still gets an empty run carrying its character format, so that its
        // font settings are not lost.
        if (!any_run) rich_run(xml, QString(), block.charFormat());
        xml += QStringLiteral("</w:p>");
    }
};

QString numbering_xml(int numbered_lists) {
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                 "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">");
    // Every level an editor's nested list can reach is defined, so a deeper item is never
    // left pointing at nothing.
    for (int abstract = 0; abstract < 2; ++abstract) {
        xml += QStringLiteral("<w:abstractNum w:abstractNumId=\"%1\"><w:multiLevelType w:val=\"hybridMultilevel\"/>").arg(abstract);
        for (int level = 0; level < kLevels; ++level) {
            // Each level moves in by 720 twips, half an inch: level 0 sits at 720, level 2 at
            // 2160.
            const int indent = 720 * (level + 1);
            // All four values go into one `arg` call on purpose. The label for level 2 is the
            // literal "%3.", and chained calls would take it for a placeholder and fill it in.
            xml += QStringLiteral("<w:lvl w:ilvl=\"%1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"%2\"/>"
                                  "<w:lvlText w:val=\"%3\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:tabs>"
                                  "<w:tab w:val=\"num\" w:pos=\"%4\"/></w:tabs><w:ind w:left=\"%4\" w:hanging=\"360\"/>"
                                  "</w:pPr></w:lvl>")
                       .arg(QString::number(level), abstract == 0 ? QStringLiteral("bullet") : QStringLiteral("decimal"),
                            abstract == 0 ? QStringLiteral("•") : QLatin1Char('%') + QString::number(level + 1) + QLatin1Char('.'),
                            QString::number(indent));
        }
        xml += QStringLiteral("</w:abstractNum>");
    }
    // Every `w:num` has to come after all `w:abstractNum` elements, so this cannot move into the
    // loop above.
    xml += QStringLiteral("<w:num w:numId=\"%1\"><w:abstractNumId w:val=\"0\"/></w:num>").arg(kBulletNum);
    // One instance per numbered list, restarting every level at 1.
    for (int i = 0; i < std::max(1, numbered_lists); ++i) {
        xml += QStringLiteral("<w:num w:numId=\"%1\"><w:abstractNumId w:val=\"1\"/>").arg(kFirstNumberedNum + i);
        for (int level = 0; level < kLevels; ++level)
            xml += QStringLiteral("<w:lvlOverride w:ilvl=\"%1\"><w:startOverride w:val=\"1\"/></w:lvlOverride>").arg(level);
        xml += QStringLiteral("</w:num>");
    }
    return xml + QStringLiteral("</w:numbering>");
}

}  // namespace

// A twip is a twentieth of a point: 12 pt gives 240. Negative values become 0, which callers read
// as nothing to write.
qint64 _twips(double points) { return std::max<qint64>(0, qint64(std::nearbyint(points * 20))); }

DocxBody _document_xml(const ExportOutline& outline, const DocxComments& comments) {
    BodyWriter writer;
    writer.xml.reserve(4096);
    writer.xml += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                 "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                 "<w:body>");
    plain_paragraph(writer.xml, outline.title, QStringLiteral("Title"));
    for (const ExportChapter& chapter : outline.chapters) {
        plain_paragraph(writer.xml, chapter.title, QStringLiteral("Heading1"));
        for (const ExportScene& scene : chapter.scenes) {
            plain_paragraph(writer.xml, scene.title, QStringLiteral("Heading2"));
            QList<const DocxComment*> own;
            // The pointers lead into `comments`, which outlives the call to `scene`. A scene
            // without comments yields an empty list.
            for (const int id : comments.by_scene.value(scene.id)) own.append(&comments.items.at(id));
            writer.scene(scene, own);
        }
    }
    // The section properties must be the last child of the body. The page is A4 in twips, with
    // margins of 1440, one inch.
    writer.xml += QStringLiteral("<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
                                 "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\"/>"
                                 "</w:sectPr></w:body></w:document>");
    // `numbering_count` is final only now that every scene is written; read earlier, it would
    // leave later lists without a definition.
    return {writer.xml, numbering_xml(writer.numbering_count())};
}

}  // namespace orvel
