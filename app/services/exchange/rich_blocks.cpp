/*
 * Parses the editor's HTML into a flat list of paragraphs and turns those into text for the book
 * writers. rich_blocks loads the HTML into a QTextDocument and merges its fragments into runs; the
 * other functions work on those runs and blocks alone. A line break stays inside a run as a line
 * separator, which rich_xml passes through as text, so a writer that needs separate lines calls
 * rich_lines first.
 */
#include "app/services/exchange/rich_blocks.h"

#include "app/core/rich_text.h"
#include "app/services/exchange/exporter.h"
#include "app/services/exchange/xml_text.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

namespace orvel {

QString RichBlock::text() const {
    QString out;
    for (const RichRun& run : runs) out += run.text;
    return out;
}

// True for no runs at all; line separators and no-break spaces count as white space too.
bool RichBlock::blank() const {
    for (const RichRun& run : runs)
        for (const QChar c : run.text)
            if (!c.isSpace()) return false;
    return true;
}

namespace {

// The fragment's text as the writers take it: XML's forbidden characters dropped, every
// line end (a vertical tab among them) a line separator, pictures (the object character)
// left out.
QString run_text(const QString& fragment) {
    // Cleaning comes first because it turns a vertical tab into a newline, which the loop then
    // makes a separator.
    QString text = xml_clean(fragment);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\n' || c == u'\r') text[i] = QChar::LineSeparator;
    }
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

}  // namespace

QList<RichBlock> rich_blocks(const QString& content_html) {
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    document.setHtml(without_body_font(content_html));
    QList<RichBlock> blocks;
    // The count follows the blocks, not the list objects: two numbered lists side by side run on
    // 1, 2, 3, while a bullet or plain paragraph between them restarts at 1.
    int counter = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        RichBlock out;
        const QTextList* list = block.textList();
        if (list && is_numbered_list(list->format().style())) {
            out.list = RichBlock::List::Numbered;
            out.number = ++counter;
            out.marker = list->itemText(block);
        } else {
            counter = 0;
            if (list)
                out.list = RichBlock::List::Bullet;
            else
                out.heading_level = block.blockFormat().headingLevel();
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            const QTextCharFormat format = fragment.charFormat();
            const RichMarks marks{format.fontWeight() >= 700, format.fontItalic(), format.fontUnderline(),
                                  format.fontStrikeOut()};
            const QString text = run_text(fragment.text());
            if (text.isEmpty()) continue;
            // Qt also splits fragments on formats not kept here, such as colour, so equal
            // neighbours are joined. Empty text was skipped above, so runs on both sides of a
            // picture join as well.
            if (!out.runs.isEmpty() && out.runs.last().marks == marks)
                out.runs.last().text += text;
            else
                out.runs.append({text, marks});
        }
        blocks.append(std::move(out));
    }
    return blocks;
}

QString rich_xml(const QList<RichRun>& runs, const RichTags& tags) {
    QString out;
    for (const RichRun& run : runs) {
        QStringList open;
        if (run.marks.bold && !tags.bold.isEmpty()) open << tags.bold;
        if (run.marks.italic && !tags.italic.isEmpty()) open << tags.italic;
        if (run.marks.underline && !tags.underline.isEmpty()) open << tags.underline;
        if (run.marks.strike && !tags.strike.isEmpty()) open << tags.strike;
        for (const QString& tag : open) out += QLatin1Char('<') + tag + QLatin1Char('>');
        out += xml_text(run.text);
        // Closing in reverse order keeps the elements properly nested: opened bold, italic; closed
        // italic, bold.
        for (qsizetype i = open.size() - 1; i >= 0; --i) out += QStringLiteral("</") + open.at(i) + QLatin1Char('>');
    }
    return out;
}

QString rich_list_prefix(const RichBlock& block) {
    switch (block.list) {
    case RichBlock::List::Numbered:
        return (block.marker.isEmpty() ? QString::number(block.number) + QLatin1Char('.') : block.marker) + QLatin1Char(' ');
    case RichBlock::List::Bullet: return QStringLiteral("• ");
    case RichBlock::List::None: break;
    }
    return {};
}

QList<QList<RichRun>> rich_lines(const QList<RichRun>& runs) {
    // Starts with one empty line, so no runs still give one line, and two breaks in a row give an
    // empty line between.
    QList<QList<RichRun>> lines{{}};
    for (const RichRun& run : runs) {
        const QStringList pieces = run.text.split(QChar::LineSeparator);
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0) lines.append(QList<RichRun>());
            if (!pieces.at(i).isEmpty()) lines.last().append(RichRun{pieces.at(i), run.marks});
        }
    }
    return lines;
}

}  // namespace orvel
