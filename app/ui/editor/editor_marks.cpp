// The review layer: anchors of the selection, the three kinds of painted marks, moving
// the selection to a mark, and anchored replacements. Marks are extra selections, so
// they never enter the document, its undo history or the stored HTML.

#include "app/ui/editor/editor.h"
#include "app/ui/editor/editor_internal.h"

#include <QTextDocument>

#include <algorithm>

namespace orvel {

namespace {

const QColor kCommentColour(QStringLiteral("#d6a84f"));
const QColor kSuggestionColour(QStringLiteral("#e06f63"));

QColor finding_colour(const QString& kind) {
    if (kind == u"spelling")
        return QColor(QStringLiteral("#ff5d73"));
    if (kind == u"grammar")
        return QColor(QStringLiteral("#f0a04b"));
    if (kind == u"logic")
        return QColor(QStringLiteral("#78a9ff"));
    // Unknown kinds end up here too, among them the "style" that `set_ai_issue_ranges` puts in for
    // an empty kind.
    return QColor(QStringLiteral("#b59cff"));
}

// The alpha goes only to a copy used as the background; the underline keeps the colour as given,
// so it stays distinct against its own tint.
QTextCharFormat review_format(const QColor& colour, int alpha, QTextCharFormat::UnderlineStyle underline) {
    QTextCharFormat format;
    QColor background = colour;
    background.setAlpha(alpha);
    format.setBackground(background);
    format.setUnderlineStyle(underline);
    format.setUnderlineColor(colour);
    return format;
}

}  // namespace

// Trims whitespace off both ends of the selection and moves the offsets with it, so `end - start`
// equals the length of the quote. Selecting two spaces, "word" and one space at 10..17 yields
// "word" with 12..16. Nothing is returned for an empty or all-whitespace selection.
std::optional<SelectionAnchor> SceneEditor::selected_anchor() const {
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return std::nullopt;
    // The quote comes from the plain text, not from selectedText(): the latter keeps
    // no-break spaces and line separators, and a quote that differs from the plain text
    // at its own offsets would never re-anchor.
    const int selection_start = cursor.selectionStart();
    const int selection_end = cursor.selectionEnd();
    const QString text = toPlainText().mid(selection_start, selection_end - selection_start);
    int leading = 0;
    while (leading < text.size() && text.at(leading).isSpace())
        ++leading;
    int trailing = 0;
    // Stopping at `leading` keeps the two counts from overlapping: for three selected spaces
    // `leading` is 3, this loop never runs, and the quote comes out empty rather than with a
    // negative length.
    while (trailing < text.size() - leading && text.at(text.size() - 1 - trailing).isSpace())
        ++trailing;
    const QString quote = text.mid(leading, text.size() - leading - trailing);
    if (quote.isEmpty())
        return std::nullopt;
    return SelectionAnchor{quote, selection_start + leading, selection_end - trailing};
}

// With nothing but whitespace selected there is no anchor, and no signal goes out.
void SceneEditor::request_comment() {
    if (const auto anchor = selected_anchor())
        emit comment_requested(anchor->quote, anchor->start, anchor->end);
}

void SceneEditor::request_suggestion() {
    if (const auto anchor = selected_anchor())
        emit suggestion_requested(anchor->quote, anchor->start, anchor->end);
}

// Turns stored offsets into live cursors, which then move with later edits. Ids become strings so
// that review marks and findings, whose ids are already strings, share `PaintedRange` and
// `select_painted`.
QList<SceneEditor::PaintedRange> SceneEditor::painted_review_ranges(const QList<ReviewMarkRow>& rows) const {
    // `characterCount` includes the final paragraph separator, so the last valid cursor position
    // is one less. An empty document gives a limit of 0, and every row is then skipped.
    const qint64 limit = std::max(0, document()->characterCount() - 1);
    QList<PaintedRange> ranges;
    for (const ReviewMarkRow& row : rows) {
        const qint64 start = std::clamp<qint64>(row.anchor_start, 0, limit);
        // Using `start` as the lower bound makes an inverted range empty instead of backwards.
        // With a limit of 100, 90..140 becomes 90..100, while 120..140 collapses to 100..100 and
        // is dropped.
        const qint64 end = std::clamp<qint64>(row.anchor_end, start, limit);
        if (end <= start)
            continue;
        QTextCursor range(document());
        // Narrowing to int loses nothing here, because both values were clamped to a limit that
        // came from an int.
        range.setPosition(int(start));
        range.setPosition(int(end), QTextCursor::KeepAnchor);
        ranges << PaintedRange{QString::number(row.id), range, QString()};
    }
    return ranges;
}

void SceneEditor::set_comment_ranges(const QList<ReviewMarkRow>& comments) {
    comment_ranges_ = painted_review_ranges(comments);
    paint_review_ranges();
}

void SceneEditor::set_suggestion_ranges(const QList<ReviewMarkRow>& suggestions) {
    suggestion_ranges_ = painted_review_ranges(suggestions);
    paint_review_ranges();
}

void SceneEditor::set_ai_issue_ranges(const QList<IssueMarkRow>& issues) {
    const qint64 limit = std::max(0, document()->characterCount() - 1);
    QList<PaintedRange> ranges;
    for (const IssueMarkRow& issue : issues) {
        // A negative start drops the finding, where review rows are clamped: -1..5 would otherwise
        // mark the first five characters.
        if (issue.start < 0)
            continue;
        const qint64 start = std::clamp<qint64>(issue.start, 0, limit);
        const qint64 end = std::clamp<qint64>(issue.end, start, limit);
        if (end <= start)
            continue;
        QTextCursor range(document());
        range.setPosition(int(start));
        range.setPosition(int(end), QTextCursor::KeepAnchor);
        ranges << PaintedRange{issue.id, range, issue.kind.isEmpty() ? QStringLiteral("style") : issue.kind};
    }
    finding_ranges_ = ranges;
    paint_review_ranges();
}

// `setExtraSelections` replaces the whole set, so a change to one kind has to repaint all three
// from their stored lists.
void SceneEditor::paint_review_ranges() {
    static const QTextCharFormat comment = review_format(kCommentColour, 86, QTextCharFormat::SingleUnderline);
    static const QTextCharFormat suggestion = review_format(kSuggestionColour, 68, QTextCharFormat::DashUnderline);
    QList<QTextEdit::ExtraSelection> selections;
    selections.reserve(comment_ranges_.size() + suggestion_ranges_.size() + finding_ranges_.size());
    // Later kinds are drawn over earlier ones where they overlap.
    for (const PaintedRange& range : comment_ranges_)
        if (range.range.hasSelection())
            selections << QTextEdit::ExtraSelection{range.range, comment};
    for (const PaintedRange& range : suggestion_ranges_)
        if (range.range.hasSelection())
            selections << QTextEdit::ExtraSelection{range.range, suggestion};
    for (const PaintedRange& range : finding_ranges_) {
        // A cursor collapses when the text it covered is deleted. Such a range stays in its list
        // but is not painted.
        if (!range.range.hasSelection())
            continue;
        QTextCharFormat finding;
        finding.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        finding.setUnderlineColor(finding_colour(range.kind));
        selections << QTextEdit::ExtraSelection{range.range, finding};
    }
    setExtraSelections(selections);
}

// The first entry with the id decides the result; if its text is gone the answer is false and the
// selection stays where it was.
bool SceneEditor::select_painted(const QList<PaintedRange>& list, const QString& id) {
    for (const PaintedRange& range : list) {
        if (range.id != id)
            continue;
        // The painted range follows the text typed since it was set, so it still covers
        // the words it was set on.
        if (!range.range.hasSelection())
            return false;
        return focus_text_range(range.range.selectionStart(), range.range.selectionEnd());
    }
    return false;
}

bool SceneEditor::focus_comment(qint64 comment_id) {
    return select_painted(comment_ranges_, QString::number(comment_id));
}

bool SceneEditor::focus_suggestion(qint64 suggestion_id) {
    return select_painted(suggestion_ranges_, QString::number(suggestion_id));
}

bool SceneEditor::focus_ai_issue(const QString& issue_id) { return select_painted(finding_ranges_, issue_id); }

// Clamps to the document, then selects with the caret at `end`. An empty range returns false
// before the current selection is touched.
bool SceneEditor::focus_text_range(int start, int end) {
    const int length = document()->characterCount() - 1;
    start = std::clamp(start, 0, std::max(0, length));
    end = std::clamp(end, start, std::max(0, length));
    if (end <= start)
        return false;
    QTextCursor cursor(document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
}

// Does no clamping of its own: callers must pass a non-empty range already inside the document.
bool SceneEditor::replace_range_keeping_format(int start, int end, const QString& replacement) {
    QTextCursor cursor(document());
    cursor.setPosition(start);
    // At a paragraph start this reports the paragraph's first character, otherwise the
    // character before: a replacement right after bold text is bold.
    const QTextCharFormat format = cursor.charFormat();
    // From here the cursor's position is `end`, and `charFormat` follows the position, so the
    // format has to be read before this step.
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.insertText(replacement, format);
    cursor.endEditBlock();
    // Inserting leaves the cursor behind the new text with nothing selected. The replacement is
    // selected again by its own length: 10..14 replaced with "evening" ends as 10..17, and an
    // empty replacement leaves a plain caret at `start`.
    cursor.setPosition(start, QTextCursor::MoveAnchor);
    cursor.setPosition(start + int(replacement.size()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
}

bool SceneEditor::apply_suggestion(qint64 suggestion_id, const QString& replacement) {
    const QString id = QString::number(suggestion_id);
    for (const PaintedRange& range : suggestion_ranges_) {
        if (range.id != id)
            continue;
        if (!range.range.hasSelection())
            return false;
        // Offsets come from the live cursor, not the stored row, so text typed earlier in the
        // scene has already shifted them.
        return replace_range_keeping_format(range.range.selectionStart(), range.range.selectionEnd(), replacement);
    }
    return false;
}

// Replaces only if the plain text at the offsets still equals `expected`, the same form in which
// `selected_anchor` takes its quotes. On a mismatch the document is left untouched.
bool SceneEditor::replace_text_range(int start, int end, const QString& expected, const QString& replacement) {
    const QString plain = toPlainText();
    const int length = int(plain.size());
    start = std::clamp(start, 0, length);
    end = std::clamp(end, start, length);
    // Clamping cannot produce a false match, since a shortened range no longer equals the full
    // text: "cat" expected at 8..11 in a text of length 10 is compared with two characters and
    // refused.
    if (end <= start || plain.mid(start, end - start) != expected)
        return false;
    return replace_range_keeping_format(start, end, replacement);
}

}  // namespace orvel
