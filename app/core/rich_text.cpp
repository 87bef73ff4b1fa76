#include "app/core/rich_text.h"

#include "app/core/search_pattern.h"

#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>

namespace orvel {

RichTextReplacement replace_rich_text(const QString& html, const QString& query, const QString& replacement,
                                      bool case_sensitive, bool whole_words) {
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    if (!html.isEmpty()) doc.setHtml(html);

    // Document positions and the plain text's offsets are the same numbers: toPlainText only
    // swaps block and line separators for a line feed and a no-break space for a blank, one
    // unit for one unit. Matching there is what makes the counts agree with the preview.
    const SearchPattern pattern(query, case_sensitive, whole_words);
    const QList<TextRange> matches = pattern.find_all(doc.toPlainText());

    if (!matches.isEmpty()) {
        QTextCursor cursor(&doc);
        cursor.beginEditBlock();
        // From the last match back, so the positions of the earlier ones stay valid.
        for (qsizetype i = matches.size() - 1; i >= 0; --i) {
            cursor.setPosition(int(matches[i].start));
            cursor.setPosition(int(matches[i].end), QTextCursor::KeepAnchor);
            const QTextCharFormat format = cursor.charFormat();
            cursor.insertText(replacement, format);
        }
        cursor.endEditBlock();
    }
    return RichTextReplacement{doc.toPlainText(), doc.toHtml(), int(matches.size())};
}

QString html_body(const QString& html) {
    if (html.isEmpty()) return QString();
    static const QRegularExpression open_tag(QStringLiteral("<body(?:\\s[^>]*)?>"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch open = open_tag.match(html);
    if (open.hasMatch()) {
        const qsizetype inner = open.capturedEnd();
        const qsizetype close = html.lastIndexOf(QLatin1String("</body>"), -1, Qt::CaseInsensitive);
        if (close >= inner) return html.mid(inner, close - inner).trimmed();
    }
    return html.trimmed();
}

QString without_body_font(const QString& html) {
    static const QRegularExpression body_tag(QStringLiteral(R"(<body\b[^>]*>)"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression style_attr(QStringLiteral(R"re(\bstyle\s*=\s*("([^"]*)"|'([^']*)'))re"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch body = body_tag.match(html);
    if (!body.hasMatch())
        return html;
    QString tag = body.captured(0);
    const QRegularExpressionMatch style = style_attr.match(tag);
    if (!style.hasMatch())
        return html;
    const bool double_quoted = style.capturedStart(2) >= 0;
    const QString declarations = double_quoted ? style.captured(2) : style.captured(3);
    QStringList kept;
    for (const QString& declaration : declarations.split(u';', Qt::SkipEmptyParts)) {
        const QString name = declaration.section(u':', 0, 0).trimmed().toLower();
        if (name == u"font-family" || name == u"font-size" || name == u"font-weight" || name == u"font-style")
            continue;
        if (!declaration.trimmed().isEmpty())
            kept << declaration.trimmed();
    }
    const QChar quote = double_quoted ? u'"' : u'\'';
    const QString replacement = QStringLiteral("style=") + quote + kept.join(QStringLiteral("; ")) + quote;
    tag.replace(style.capturedStart(0), style.capturedLength(0), replacement);
    QString result = html;
    result.replace(body.capturedStart(0), body.capturedLength(0), tag);
    return result;
}

}  // namespace orvel
