// Markdown of the export outline. The rules beyond the plain mapping exist because a
// Markdown reader would otherwise change the text: paragraphs need a blank line between
// them (one line feed joins them into one), emphasis marks must touch the words they
// wrap, and a line that starts like a heading, quote or list item must be escaped.

#include "app/core/rich_text.h"
#include "app/services/exchange/exporter.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

namespace orvel {

namespace {

struct Marks {
    bool strike = false;
    bool italic = false;
    bool bold = false;
    bool operator==(const Marks&) const = default;
    bool any() const { return strike || italic || bold; }
};

// A backslash before a line-initial character that would start a heading, a quote, a
// list item or an ordered list item.
QString escape_line_start(const QString& line) {
    static const QRegularExpression ordered(QStringLiteral("^(\\d{1,9})([.)])"));
    if (line.isEmpty()) return line;
    const QChar first = line.at(0);
    if (first == u'#' || first == u'>' || first == u'-' || first == u'+') return QLatin1Char('\\') + line;
    const QRegularExpressionMatch match = ordered.match(line);
    if (match.hasMatch()) return match.captured(1) + QLatin1Char('\\') + line.mid(match.capturedStart(2));
    return line;
}

QString escaped_stars(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('*'), QLatin1String("\\*"));
    return out;
}

QString wrapped(const QString& text, const Marks& marks) {
    if (!marks.any()) return text;
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).isSpace()) ++begin;
    while (end > begin && text.at(end - 1).isSpace()) --end;
    if (begin == end) return text;
    QString core = text.mid(begin, end - begin);
    if (marks.strike) core = QStringLiteral("~~") + core + QStringLiteral("~~");
    if (marks.italic) core = QLatin1Char('*') + core + QLatin1Char('*');
    if (marks.bold) core = QStringLiteral("**") + core + QStringLiteral("**");
    return text.left(begin) + core + text.mid(end);
}

// The block's text with its marks; line separators become hard line breaks, and every
// line it makes is escaped at its start.
QString block_markdown(const QTextBlock& block) {
    QList<QPair<Marks, QString>> runs;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        const QTextCharFormat format = fragment.charFormat();
        const Marks marks{format.fontStrikeOut(), format.fontItalic(), format.fontWeight() >= 700};
        const QString text = escaped_stars(fragment.text());
        if (!runs.isEmpty() && runs.last().first == marks)
            runs.last().second += text;
        else
            runs.append({marks, text});
    }
    QString text;
    for (const auto& run : runs) {
        // Marks close before a line break and open again after it.
        const QStringList pieces = run.second.split(QChar::LineSeparator);
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0) text += QChar::LineSeparator;
            text += wrapped(pieces.at(i), run.first);
        }
    }
    QStringList lines;
    for (const QString& line : text.split(QChar::LineSeparator)) lines << escape_line_start(line.trimmed());
    return lines.join(QStringLiteral("\\\n"));
}

QString plain_markdown(const QString& content) {
    QStringList paragraphs;
    for (const QString& line : content.split(QLatin1Char('\n'))) {
        const QString kept = line.trimmed();
        if (!kept.isEmpty()) paragraphs << escape_line_start(escaped_stars(kept));
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

}  // namespace

QString _markdown_from_html(const QString& content_html) {
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    document.setHtml(without_body_font(content_html));
    QString out;
    int counter = 0;
    bool previous_in_list = false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString prefix;
        const QTextList* list = block.textList();
        if (list && is_numbered_list(list->format().style())) {
            prefix = QString::number(++counter) + QStringLiteral(". ");
        } else {
            counter = 0;
            if (list)
                prefix = QStringLiteral("- ");
            else if (block.blockFormat().headingLevel() == 1)
                prefix = QStringLiteral("#### ");
            else if (block.blockFormat().headingLevel() == 2)
                prefix = QStringLiteral("##### ");
        }
        const QString text = block_markdown(block);
        if (text.isEmpty() && !list) {
            previous_in_list = false;
            continue;
        }
        // Items of one list stay a tight list; every other paragraph needs a blank line.
        if (!out.isEmpty()) out += list && previous_in_list ? QStringLiteral("\n") : QStringLiteral("\n\n");
        out += prefix + text;
        previous_in_list = list != nullptr;
    }
    return out.trimmed();
}

QString markdown_document(const ExportOutline& outline) {
    QStringList lines{QStringLiteral("# ") + outline.title, QString()};
    for (const ExportChapter& chapter : outline.chapters) {
        lines << QStringLiteral("## ") + chapter.title << QString();
        for (const ExportScene& scene : chapter.scenes) {
            lines << QStringLiteral("### ") + scene.title << QString();
            lines << (scene.content_html.isEmpty() ? plain_markdown(scene.content) : _markdown_from_html(scene.content_html));
            lines << QString();
        }
    }
    return export_lines_text(lines);
}

}  // namespace orvel
