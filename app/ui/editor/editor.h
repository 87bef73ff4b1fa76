#pragma once

#include "app/core/rich_text.h"

// The one rich-text editor of the open scene. The window loads text into it and saves
// text out of it; the editor itself never touches the store.
//
// Display typography (studio font, line height, first-line indent, paragraph spacing,
// heading sizes) lives only in the live document. `storage_html` strips it again, so a
// stored scene always follows the author's current settings when it is loaded back.
//
// Offsets everywhere are positions in the plain text (UTF-16 code units); a position in
// the document equals that offset because a paragraph break counts as one character in
// both.

#include "app/ui/editor/editor_completion.h"
#include "app/ui/editor/scene_document.h"

#include <QList>
#include <QString>
#include <QTextCursor>
#include <QTextEdit>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QCompleter;
class QMenu;
class QStringListModel;
class QTextBlock;
class QTimer;

namespace orvel {

struct BlockStyle {
    const char* label;  // UTF-8, shown to the author
    const char* id;
};

// The paragraph styles of the formatting bar, in the order it offers them.
inline constexpr std::array<BlockStyle, 6> BLOCK_STYLES{{
    {"Обычный текст", "body"},
    {"Заголовок", "heading"},
    {"Подзаголовок", "subheading"},
    {"Цитата", "quote"},
    {"Эпиграф", "epigraph"},
    {"Письмо", "letter"},
}};

// The studio typography, as the `editor_style` settings describe it. Values are clamped
// by `apply_style`, not here.
struct EditorStyle {
    QString family = QStringLiteral("Georgia");
    int size = 18;
    int line_spacing = 130;
    int max_width = 0;
    int paragraph_indent = 0;
    int paragraph_spacing = 0;
    int side_padding = 28;
    QString background = QStringLiteral("#111714");
    QString foreground = QStringLiteral("#edebe2");
    QString selection = QStringLiteral("#315c45");
};

// A review comment or proposed replacement to paint: the store's review row reduced to
// what the editor reads (`id`, `anchor_start`, `anchor_end`).
struct ReviewMarkRow {
    qint64 id = 0;
    qint64 anchor_start = -1;
    qint64 anchor_end = -1;
};

// A finding of the proofreader or the writing coach to paint.
struct IssueMarkRow {
    QString id;
    qint64 start = -1;
    qint64 end = -1;
    QString kind;  // spelling, grammar, logic, style; anything else is drawn as style
};

// The anchor of a selection: the trimmed quote and its plain-text bounds.
struct SelectionAnchor {
    QString quote;
    int start = 0;
    int end = 0;
};

class SceneEditor : public QTextEdit {
    Q_OBJECT

public:
    explicit SceneEditor(QWidget* parent = nullptr);
    ~SceneEditor() override;

    // Seconds since the epoch of the last key press; the pet reads it to measure idling.
    double last_activity = 0;

    void set_completion_provider(CompletionProvider provider, bool enabled = true);
    void set_completion_enabled(bool enabled);
    void set_typewriter(bool enabled);
    void apply_style(const EditorStyle& style);
    // std::nullopt shows the empty read-only editor; otherwise the rich text wins over
    // the plain text whenever it is not empty. Each load gives the editor a new
    // QTextDocument: hold on to the editor, not to its document().
    void set_scene(const std::optional<QString>& text, const QString& rich_html = QString());

    // Prepared documents, so that going back to a recent scene costs no reading.
    // Hands the shown scene's document (display formats and undo history included) to the
    // caller and shows the empty read-only editor; nullptr when no scene document is shown.
    std::unique_ptr<QTextDocument> release_scene_document();
    // Shows a document that release_scene_document gave out while display_key() was the same,
    // with the caret at its start and the view where it was when the document left.
    void show_scene_document(std::unique_ptr<QTextDocument> document);
    // Puts the caret back where the author left it (clamped to the document). A view that
    // already shows that place stays; otherwise the caret's line comes to the middle of the
    // view, not to its lower edge.
    void restore_caret(qint64 position);
    // What the display formats of a prepared document depend on (paragraph layout, font).
    QString display_key() const;
    // The same as values, for a document made ready away from the editor (build_scene_document).
    SceneDisplay scene_display() const;
    // Changes whenever another document is shown and whenever the shown one changes in any way,
    // also while the editor's own signals are blocked; equal serials mean the same content.
    quint64 document_serial() const { return document_serial_; }

    int line_spacing() const { return line_spacing_; }
    int paragraph_indent() const { return paragraph_indent_; }
    int paragraph_spacing() const { return paragraph_spacing_; }
    bool typewriter() const { return typewriter_; }
    bool completion_popup_visible() const;
    QStringList completion_rows() const;
    int completion_popup_width() const;
    // Where the suggestions stand on the screen (global coordinates).
    QRect completion_popup_geometry() const;

    // Review layer.
    std::optional<SelectionAnchor> selected_anchor() const;
    void request_comment();
    void request_suggestion();
    void set_comment_ranges(const QList<ReviewMarkRow>& comments);
    void set_suggestion_ranges(const QList<ReviewMarkRow>& suggestions);
    void set_ai_issue_ranges(const QList<IssueMarkRow>& issues);
    bool focus_comment(qint64 comment_id);
    bool focus_suggestion(qint64 suggestion_id);
    bool focus_ai_issue(const QString& issue_id);
    bool focus_text_range(int start, int end);
    bool apply_suggestion(qint64 suggestion_id, const QString& replacement);
    bool replace_text_range(int start, int end, const QString& expected, const QString& replacement);
    // The scene's stored form: the display typography taken out. Remembered per document
    // until the document next changes, so a save of unchanged text (the snapshot at a switch)
    // costs nothing the second time; it never lays the document out.
    QString storage_html() const;
    // The same form in two steps, for a save on another thread: a copy of the document is made
    // and cleaned now; the function writes its HTML, on any thread, once. The function must be
    // destroyed on this thread.
    std::function<QString()> storage_html_later() const;

    // Formatting commands.
    void set_bold(bool enabled);
    void set_italic(bool enabled);
    void set_underline(bool enabled);
    void set_strike(bool enabled);
    void set_font_family(const QString& family);
    void set_font_size(double points);
    void set_text_color(const QColor& color);
    void clear_character_formatting();
    void set_alignment(Qt::Alignment alignment);
    void change_indent(int step);
    void toggle_list(bool ordered = false);
    void apply_block_style(const QString& style_id);
    void insert_scene_break();
    void insert_page_break();
    void insert_text_at_caret(const QString& text);
    // The context menu for a click at `position` (viewport coordinates); the caller owns it.
    QMenu* build_context_menu(const QPoint& position);

signals:
    void favorite_requested(const QString& text);
    void comment_requested(const QString& quote, int start, int end);
    void suggestion_requested(const QString& quote, int start, int end);
    void zoom_requested(int step);
    // The display font (family or size) changed: text without a font of its own now shows it.
    void display_font_changed();
    // Another scene's text is shown (or none): what follows the caret reads it anew.
    void scene_shown();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct PaintedRange {
        QString id;  // whole-number ids of comments and suggestions are kept as text too
        QTextCursor range;  // follows the text while the author types
        QString kind;
    };

    void update_completion();
    // Puts the suggestions under the caret's line, or above it where the screen has no room.
    void place_completion();
    // The plain text before the caret, from far enough back to hold the word being typed and
    // the two words before it (or from the start of the scene).
    QString text_before_caret() const;
    void insert_completion(const QString& text);
    void hide_completion();
    void keep_cursor_centered();
    void apply_document_style_sheet();

    // Display typography pass over the paragraphs from `first` to `last` (inclusive);
    // `cursor` carries the edit, so it joins whatever edit block the caller opened.
    void apply_display_format(QTextCursor& cursor, const QTextBlock& first, const QTextBlock& last) const;
    void apply_display_format_everywhere();
    QTextDocument* displayed_copy(QTextDocument* doc) const;
    void install_document(QTextDocument* fresh);
    QString document_style_sheet(const QTextDocument* doc) const;

    QList<PaintedRange> painted_review_ranges(const QList<ReviewMarkRow>& rows) const;
    void paint_review_ranges();
    bool select_painted(const QList<PaintedRange>& list, const QString& id);
    bool replace_range_keeping_format(int start, int end, const QString& replacement);

    void note_document_change() { ++document_serial_; }
    // What belongs to the shown scene and not to its document: completion, painted marks.
    void forget_shown_scene();

    // The vertical scroll bar stays while the editor passes from one scene's document to the
    // next: hidden for the empty one between them, it would change the width twice, and each
    // width change lays the next document out again.
    void hold_scroll_bar();
    void release_scroll_bar();

    bool scene_shown_ = false;
    bool scroll_bar_held_ = false;
    quint64 document_serial_ = 0;
    QMetaObject::Connection serial_connection_;
    int line_spacing_ = 130;
    int paragraph_indent_ = 0;
    int paragraph_spacing_ = 0;
    bool typewriter_ = false;
    bool style_applied_ = false;

    QList<PaintedRange> comment_ranges_;
    QList<PaintedRange> suggestion_ranges_;
    QList<PaintedRange> finding_ranges_;

    CompletionProvider completion_provider_;
    bool completion_enabled_ = true;
    QString completion_prefix_;
    // The author moved through the rows with Up or Down: only then does Enter take one.
    bool completion_row_chosen_ = false;
    QStringListModel* completion_model_ = nullptr;
    QCompleter* completer_ = nullptr;
    QTimer* completion_timer_ = nullptr;
};

}  // namespace orvel
