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

}  // namespace orvel
