// Formatting commands of the scene editor and its context menu. Every command edits
// through a cursor, so the editor signals a text change and the window's save path
// takes over.

#include "app/ui/editor/editor.h"
#include "app/ui/editor/editor_internal.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <memory>

namespace orvel {

namespace {

struct BlockStyleValues {
    int heading = 0;
    qreal left = 0;
    qreal right = 0;
    qreal top = 0;
    std::optional<qreal> bottom;  // empty: the editor's paragraph spacing
    Qt::Alignment alignment = Qt::AlignLeft;
    bool merge_character = false;
    bool italic = false;
};

std::optional<BlockStyleValues> block_style_values(const QString& id) {
    if (id == u"body")
        return BlockStyleValues{0, 0, 0, 0, std::nullopt, Qt::AlignLeft, true, false};
    if (id == u"heading")
        return BlockStyleValues{1, 0, 0, 18, 8, Qt::AlignLeft, false, false};
    if (id == u"subheading")
        return BlockStyleValues{2, 0, 0, 12, 6, Qt::AlignLeft, false, false};
    if (id == u"quote")
        return BlockStyleValues{0, 28, 18, 8, 8, Qt::AlignLeft, true, true};
    if (id == u"epigraph")
        return BlockStyleValues{0, 90, 0, 12, 12, Qt::AlignRight, true, true};
    if (id == u"letter")
        return BlockStyleValues{0, 34, 34, 8, 8, Qt::AlignLeft, false, false};
    return std::nullopt;
}

// The paragraphs a command acts on: the caret's, or every one the selection touches.
std::pair<QTextBlock, QTextBlock> selected_blocks(const QTextCursor& cursor) {
    QTextDocument* doc = cursor.document();
    return {doc->findBlock(cursor.selectionStart()), doc->findBlock(cursor.selectionEnd())};
}

}  // namespace

namespace {

void merge_everywhere(QTextEdit* editor, const QTextCharFormat& format) {
    QTextCursor cursor = editor->textCursor();
    if (cursor.hasSelection())
        cursor.mergeCharFormat(format);
    editor->mergeCurrentCharFormat(format);
}

}  // namespace

void SceneEditor::set_bold(bool enabled) {
    QTextCharFormat format;
    format.setFontWeight(enabled ? 700 : 400);
    merge_everywhere(this, format);
}

void SceneEditor::set_italic(bool enabled) {
    QTextCharFormat format;
    format.setFontItalic(enabled);
    merge_everywhere(this, format);
}

void SceneEditor::set_underline(bool enabled) {
    QTextCharFormat format;
    format.setFontUnderline(enabled);
    merge_everywhere(this, format);
}

void SceneEditor::set_strike(bool enabled) {
    QTextCharFormat format;
    format.setFontStrikeOut(enabled);
    merge_everywhere(this, format);
}

void SceneEditor::set_font_family(const QString& family) {
    QTextCharFormat format;
    format.setFontFamilies(QStringList{family});
    merge_everywhere(this, format);
}

void SceneEditor::set_font_size(double points) {
    QTextCharFormat format;
    format.setFontPointSize(points);
    // A size the author chose inside a heading is the author's, not the display's.
    format.setProperty(kDisplayHeadingProperty, false);
    merge_everywhere(this, format);
}

void SceneEditor::set_text_color(const QColor& color) {
    QTextCharFormat format;
    format.setForeground(color);
    merge_everywhere(this, format);
}

void SceneEditor::clear_character_formatting() {
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    if (!cursor.hasSelection()) {
        setCurrentCharFormat(QTextCharFormat());
        return;
    }
    cursor.beginEditBlock();
    // An empty format, not the studio font: text without a family or size of its own
    // follows the document's default font, which is the studio font on screen and the
    // storage font in the stored HTML. Writing the display font in would pin it forever.
    cursor.setCharFormat(QTextCharFormat());
    QTextCursor display(document());
    const auto [first, last] = selected_blocks(cursor);
    apply_display_format(display, first, last);
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void SceneEditor::set_alignment(Qt::Alignment alignment) {
    QTextBlockFormat format;
    format.setAlignment(alignment);
    textCursor().mergeBlockFormat(format);
}

void SceneEditor::change_indent(int step) {
    QTextCursor cursor = textCursor();
    // Only the indent level travels to the other selected paragraphs: merging the whole
    // format of the caret's paragraph would turn them all into copies of it.
    QTextBlockFormat format;
    format.setIndent(std::max(0, cursor.blockFormat().indent() + step));
    cursor.mergeBlockFormat(format);
}

void SceneEditor::toggle_list(bool ordered) {
    QTextCursor cursor = textCursor();
    if (cursor.currentList()) {
        cursor.beginEditBlock();
        const auto [first, last] = selected_blocks(cursor);
        QTextCursor edit(document());
        for (QTextBlock block = first; block.isValid(); block = block.next()) {
            QTextBlockFormat format = block.blockFormat();
            if (block.textList()) {
                format.setObjectIndex(-1);
                edit.setPosition(block.position());
                edit.setBlockFormat(format);
            }
            if (block == last)
                break;
        }
        apply_display_format(edit, first, last);
        cursor.endEditBlock();
        return;
    }
    QTextListFormat list;
    list.setIndent(std::max(1, cursor.blockFormat().indent() + 1));
    list.setStyle(ordered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
    cursor.beginEditBlock();
    cursor.createList(list);
    QTextCursor edit(document());
    const auto [first, last] = selected_blocks(cursor);
    apply_display_format(edit, first, last);
    cursor.endEditBlock();
}

void SceneEditor::apply_block_style(const QString& style_id) {
    const auto values = block_style_values(style_id);
    QTextBlockFormat block;
    block.setHeadingLevel(values ? values->heading : 0);
    block.setLeftMargin(values ? values->left : 0);
    block.setRightMargin(values ? values->right : 0);
    block.setTopMargin(values ? values->top : 0);
    block.setBottomMargin(values && values->bottom ? *values->bottom : paragraph_spacing_);
    block.setAlignment(values ? values->alignment : Qt::AlignLeft);

    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.mergeBlockFormat(block);
    if (values && values->merge_character) {
        QTextCharFormat character;
        character.setFontWeight(400);
        character.setFontItalic(values->italic);
        // The block character format alone only reaches an empty paragraph; the words
        // already in the paragraph take the style's weight and slant too.
        cursor.mergeBlockCharFormat(character);
        const auto [first, last] = selected_blocks(cursor);
        QTextCursor words(document());
        words.setPosition(first.position());
        words.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
        words.mergeCharFormat(character);
    }
    QTextCursor display(document());
    const auto [first, last] = selected_blocks(cursor);
    apply_display_format(display, first, last);
    cursor.endEditBlock();
}

void SceneEditor::insert_scene_break() {
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    cursor.beginEditBlock();
    if (!cursor.atBlockStart())
        cursor.insertBlock();
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.setBlockFormat(centred);
    cursor.insertText(QStringLiteral("* * *"));
    const QTextBlock break_block = cursor.block();
    cursor.insertBlock(QTextBlockFormat());
    QTextCursor display(document());
    apply_display_format(display, break_block, cursor.block());
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void SceneEditor::insert_page_break() {
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    cursor.beginEditBlock();
    if (!cursor.atBlockStart())
        cursor.insertBlock();
    // Merged, not set: a page break before a heading or a quote must leave it one.
    QTextBlockFormat page_break;
    page_break.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor.mergeBlockFormat(page_break);
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void SceneEditor::insert_text_at_caret(const QString& text) {
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
}

QMenu* SceneEditor::build_context_menu(const QPoint& position) {
    QMenu* menu = createStandardContextMenu(position);
    QString selection = textCursor().selectedText();
    selection.replace(QChar::ParagraphSeparator, u'\n');
    if (!selection.trimmed().isEmpty()) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Добавить комментарий"), this, &SceneEditor::request_comment);
        menu->addAction(QStringLiteral("Предложить замену"), this, &SceneEditor::request_suggestion);
        menu->addAction(QStringLiteral("Добавить в избранное"), this,
                        [this, selection] { emit favorite_requested(selection); });
    }
    return menu;
}

void SceneEditor::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(build_context_menu(event->pos()));
    menu->exec(event->globalPos());
}

}  // namespace orvel
