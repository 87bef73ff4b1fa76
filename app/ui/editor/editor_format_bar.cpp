/*
 * Builds the two-row formatting toolbar of the scene editor and keeps its controls in step with
 * the text at the caret. A control sends its command straight to the editor. The way back runs
 * through the editor's signals into the sync methods, which read the current formats and write
 * them into the controls. Those writes happen with the control's signals blocked, because
 * otherwise merely showing a format would apply it to the manuscript. One shared flag,
 * applying_size_, keeps the size field from being rewritten while its own text is being applied.
 */
#include "app/ui/editor/editor_format_bar.h"

#include "app/ui/editor/editor.h"
#include "app/ui/editor/font_family_chooser.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"

#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

// The accessible name is cut from the tooltip: "Курсив (Ctrl+I)" gives "Курсив", and a tooltip
// without " (" is used whole. A new tooltip should therefore keep any shortcut in brackets at its
// end.
QToolButton* make_button(QWidget* parent, icons::IconName name, const QString& tooltip, bool checkable = false) {
    auto* button = new QToolButton(parent);
    // The buttons share this object name, and the rule written by set_color_swatch selects by it,
    // so the two must stay equal.
    button->setObjectName(object_names::formatButton);
    button->setIcon(icon(name));
    button->setIconSize(QSize(17, 17));
    button->setToolTip(tooltip);
    const qsizetype hint = tooltip.indexOf(QStringLiteral(" ("));
    button->setAccessibleName(hint < 0 ? tooltip : tooltip.left(hint));
    button->setCheckable(checkable);
    button->setAutoRaise(true);
    return button;
}

QFrame* make_separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(object_names::formatSeparator);
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(9);
    line->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    return line;
}

// Whole sizes are written without a decimal part and others with up to six significant digits:
// 12.0 gives "12", 10.5 gives "10.5".
QString size_text(double points) {
    if (points == double(qint64(points)))
        return QString::number(qint64(points));
    return QString::number(points, 'g', 6);
}

}  // namespace

// The editor must not be null: it is used here without a check and has to outlive the bar's use of
// it. Controls are created and filled first and connected afterwards.
EditorFormatBar::EditorFormatBar(SceneEditor* editor, QWidget* parent) : QFrame(parent), editor_(editor) {
    setObjectName(object_names::editorFormatBar);

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(7, 6, 7, 6);
    rows->setSpacing(4);
    auto* first = new QHBoxLayout;
    first->setContentsMargins(0, 0, 0, 0);
    first->setSpacing(2);
    auto* second = new QHBoxLayout;
    second->setContentsMargins(0, 0, 0, 0);
    second->setSpacing(2);
    rows->addLayout(first);
    rows->addLayout(second);

    block_style_ = new QComboBox(this);
    block_style_->setObjectName(object_names::blockStyleSelect);
    block_style_->setToolTip(QStringLiteral("Стиль текущего абзаца"));
    // The id travels as item data, so apply_block_style receives it and sync_block_state finds the
    // row by it; the label is only shown.
    for (const BlockStyle& style : BLOCK_STYLES)
        block_style_->addItem(QString::fromUtf8(style.label), QString::fromUtf8(style.id));
    first->addWidget(block_style_, 2);

    font_ = new FontFamilyChooser(this);
    font_->setObjectName(object_names::documentFontSelect);
    font_->setToolTip(QStringLiteral("Шрифт выделенного текста"));
    first->addWidget(font_, 2);

    size_ = new QComboBox(this);
    size_->setObjectName(object_names::documentSizeSelect);
    size_->setToolTip(QStringLiteral("Размер выделенного текста"));
    size_->setEditable(true);
    // A typed size such as 13 is applied without being added to the list. The list is only a set
    // of offers; the limits are those in apply_size_text.
    size_->setInsertPolicy(QComboBox::NoInsert);
    size_->setMaximumWidth(64);
    for (int points : {9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36})
        size_->addItem(QString::number(points));
    first->addWidget(size_);

    color_ = make_button(this, "palette-light", QStringLiteral("Цвет текста"));
    first->addWidget(color_);
    QToolButton* clear = make_button(this, "eraser-light", QStringLiteral("Очистить оформление выделения"));
    first->addWidget(clear);

    // These four are checkable, so their clicked signal carries the new on/off state that the
    // matching editor setter takes as its argument.
    bold_ = make_button(this, "text-bolder-light", QStringLiteral("Полужирный (Ctrl+B)"), true);
    italic_ = make_button(this, "text-italic-light", QStringLiteral("Курсив (Ctrl+I)"), true);
    underline_ = make_button(this, "text-underline-light", QStringLiteral("Подчёркивание (Ctrl+U)"), true);
    strike_ = make_button(this, "text-strikethrough-light", QStringLiteral("Зачёркивание"), true);
    for (QToolButton* toggle : {bold_, italic_, underline_, strike_})
        second->addWidget(toggle);
    second->addWidget(make_separator(this));

    // The alignment buttons are plain commands without a checked state, so the bar does not show
    // the alignment of the current paragraph.
    QToolButton* left = make_button(this, "text-align-left-light", QStringLiteral("По левому краю"));
    QToolButton* centre = make_button(this, "text-align-center-light", QStringLiteral("По центру"));
    QToolButton* right = make_button(this, "text-align-right-light", QStringLiteral("По правому краю"));
    QToolButton* justify = make_button(this, "text-align-justify-light", QStringLiteral("По ширине"));
    for (QToolButton* button : {left, centre, right, justify})
        second->addWidget(button);
    second->addWidget(make_separator(this));

    QToolButton* bullets = make_button(this, "list-bullets-light", QStringLiteral("Маркированный список"));
    QToolButton* numbers = make_button(this, "list-numbers-light", QStringLiteral("Нумерованный список"));
    QToolButton* indent_more = make_button(this, "arrow-line-right-light", QStringLiteral("Увеличить отступ"));
    QToolButton* indent_less = make_button(this, "arrow-line-left-light", QStringLiteral("Уменьшить отступ"));
    QToolButton* insert = make_button(this, "plus-circle-light", QStringLiteral("Вставить"));
    QToolButton* comment =
        make_button(this, "chat-circle-text-light", QStringLiteral("Комментарий к выделению (Ctrl+Alt+M)"));
    QToolButton* suggestion =
        make_button(this, "arrows-left-right-light", QStringLiteral("Предложить замену (Ctrl+Alt+R)"));
    for (QToolButton* button : {bullets, numbers, indent_more, indent_less, insert, comment, suggestion})
        second->addWidget(button);
    second->addStretch(1);

    auto* insert_menu = new QMenu(insert);
    insert_menu->addAction(QStringLiteral("Разделитель сцены"), editor_, &SceneEditor::insert_scene_break);
    insert_menu->addAction(QStringLiteral("Разрыв страницы"), editor_, &SceneEditor::insert_page_break);
    insert_menu->addSeparator();
    insert_menu->addAction(QStringLiteral("Длинное тире —"), editor_,
                           [this] { editor_->insert_text_at_caret(QStringLiteral("\u2014")); });
    insert_menu->addAction(QStringLiteral("Неразрывный пробел"), editor_,
                           [this] { editor_->insert_text_at_caret(QStringLiteral("\u00a0")); });
    insert_menu->addAction(QStringLiteral("Кавычки «»"), editor_,
                           [this] { editor_->insert_text_at_caret(QStringLiteral("«»")); });
    insert->setMenu(insert_menu);
    // A press opens the menu at once; the button has no action of its own.
    insert->setPopupMode(QToolButton::InstantPopup);

    // Connecting must follow the filling of the boxes: the first item added to an empty box moves
    // its index from -1 to 0, and a connection made earlier would restyle the current paragraph
    // during construction.
    connect(block_style_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            editor_->apply_block_style(block_style_->itemData(index).toString());
    });
    connect(font_, &FontFamilyChooser::currentFontChanged, this,
            [this](const QFont& font) { editor_->set_font_family(font.family()); });
    // The signal comes with each keystroke, not only on Enter. Typing "12" first delivers "1",
    // which is below the lower limit and ignored, then "12"; typing "96" applies 9 for a moment
    // before 96.
    connect(size_, &QComboBox::currentTextChanged, this, &EditorFormatBar::apply_size_text);
    connect(color_, &QToolButton::clicked, this, &EditorFormatBar::choose_color);
    connect(clear, &QToolButton::clicked, editor_, &SceneEditor::clear_character_formatting);
    connect(bold_, &QToolButton::clicked, editor_, &SceneEditor::set_bold);
    connect(italic_, &QToolButton::clicked, editor_, &SceneEditor::set_italic);
    connect(underline_, &QToolButton::clicked, editor_, &SceneEditor::set_underline);
    connect(strike_, &QToolButton::clicked, editor_, &SceneEditor::set_strike);
    connect(left, &QToolButton::clicked, editor_, [this] { editor_->set_alignment(Qt::AlignLeft); });
    connect(centre, &QToolButton::clicked, editor_, [this] { editor_->set_alignment(Qt::AlignHCenter); });
    connect(right, &QToolButton::clicked, editor_, [this] { editor_->set_alignment(Qt::AlignRight); });
    connect(justify, &QToolButton::clicked, editor_, [this] { editor_->set_alignment(Qt::AlignJustify); });
    connect(bullets, &QToolButton::clicked, editor_, [this] { editor_->toggle_list(false); });
    connect(numbers, &QToolButton::clicked, editor_, [this] { editor_->toggle_list(true); });
    connect(indent_more, &QToolButton::clicked, editor_, [this] { editor_->change_indent(1); });
    connect(indent_less, &QToolButton::clicked, editor_, [this] { editor_->change_indent(-1); });
    connect(comment, &QToolButton::clicked, editor_, &SceneEditor::request_comment);
    connect(suggestion, &QToolButton::clicked, editor_, &SceneEditor::request_suggestion);

    // The shortcuts live on the editor surface, so Ctrl+B typed in a search field or a
    // card never formats the manuscript behind it.
    const std::pair<QKeyCombination, QToolButton*> shortcuts[] = {
        {Qt::CTRL | Qt::Key_B, bold_}, {Qt::CTRL | Qt::Key_I, italic_}, {Qt::CTRL | Qt::Key_U, underline_}};
    for (const auto& [keys, button] : shortcuts) {
        auto* shortcut = new QShortcut(QKeySequence(keys), editor_);
        shortcut->setContext(Qt::WidgetShortcut);
        // The shortcut belongs to the editor, so disabling the bar leaves it active and the slot
        // looks at the bar's state. Going through click() flips the button and emits clicked, the
        // same path as the mouse takes.
        connect(shortcut, &QShortcut::activated, button, [this, button] {
            if (isEnabled())
                button->click();
        });
    }

    connect(editor_, &QTextEdit::currentCharFormatChanged, this, &EditorFormatBar::sync_character_state);
    // Every caret move, not only a change of the format the editor reports: after a switch of
    // scenes (or a caret put back where the author left it) that report compares against the
    // text shown before, and the buttons would keep the previous scene's state.
    connect(editor_, &QTextEdit::cursorPositionChanged, this, &EditorFormatBar::refresh);
    connect(editor_, &SceneEditor::scene_shown, this, &EditorFormatBar::refresh);
    // A new display font can change only the family and size shown for the text, so the paragraph
    // style is not read again.
    connect(editor_, &SceneEditor::display_font_changed, this,
            [this] { sync_character_state(editor_->currentCharFormat()); });
    // The bar starts disabled, its child controls with it, until setEnabled(true) is called from
    // outside.
    setEnabled(false);
}

void EditorFormatBar::refresh() {
    sync_character_state(editor_->currentCharFormat());
    sync_block_state();
}

// Accepts a decimal comma as well as a point: "10,5" becomes 10.5. Text that is not a number, or a
// value below 6 or above 96, leaves the manuscript unchanged and stays in the field.
void EditorFormatBar::apply_size_text(const QString& text) {
    QString number = text.trimmed();
    number.replace(u',', u'.');
    bool ok = false;
    const double points = number.toDouble(&ok);
    if (!ok || points < 6 || points > 96)
        return;
    // The author is still typing in the field: the sync that follows must not rewrite
    // "12," into "12" under the caret.
    applying_size_ = true;
    editor_->set_font_size(points);
    // Reset straight after the call, so the flag covers only a sync that runs inside
    // set_font_size; the next caret move may tidy the field again.
    applying_size_ = false;
}

void EditorFormatBar::sync_character_state(const QTextCharFormat& format) {
    // Bold counts from weight 700, so semi-bold text at 600 leaves the button unchecked.
    const std::pair<QToolButton*, bool> toggles[] = {{bold_, format.fontWeight() >= 700},
                                                     {italic_, format.fontItalic()},
                                                     {underline_, format.fontUnderline()},
                                                     {strike_, format.fontStrikeOut()}};
    for (const auto& [button, state] : toggles) {
        const QSignalBlocker blocker(button);
        button->setChecked(state);
    }
    // Text without a family or size of its own (all stored text: the stored form leaves
    // the display font out) shows the document's default font, the one on the page.
    const QFont shown = editor_->document()->defaultFont();
    const QStringList families = format.fontFamilies().toStringList();
    const QString family = families.isEmpty() ? shown.family() : families.first();
    // The chooser is touched only when the family differs, so ordinary caret moves within one font
    // cost nothing here.
    if (font_->currentFont().family() != family) {
        // Only shown: the list of installed families is made when the author first opens it.
        const QSignalBlocker blocker(font_);
        font_->setCurrentFont(QFont(family));
    }
    if (!applying_size_) {
        // A point size of 0 means the format sets none. The default font reports -1 when it is
        // sized in pixels, and then the field is left empty.
        const double points = format.fontPointSize() > 0 ? format.fontPointSize() : shown.pointSizeF();
        // Unblocked, this write would reach apply_size_text and give the text an explicit size
        // just because the caret passed over it.
        const QSignalBlocker blocker(size_);
        size_->setEditText(points > 0 ? size_text(points) : QString());
    }
    // Without a foreground of its own the format would still return a default brush, so the
    // property is tested first. An invalid colour then tells set_color_swatch to show no stripe.
    const bool has_colour =
        format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush;
    set_color_swatch(has_colour ? format.foreground().color() : QColor());
}

void EditorFormatBar::sync_block_state() {
    const QString id = recognize_block_style(editor_->textCursor().blockFormat());
    const int index = block_style_->findData(id);
    // Unblocked, moving the caret into a paragraph of another style would apply that style to it
    // again.
    const QSignalBlocker blocker(block_style_);
    // An id that is not in the list gives -1 and is shown as the first row, the body style.
    block_style_->setCurrentIndex(index < 0 ? 0 : index);
}

// Draws the colour as a stripe under the button; an invalid colour removes it. The name is written
// as #RRGGBB, so transparency is not shown.
void EditorFormatBar::set_color_swatch(const QColor& color) {
    if (color.isValid())
        color_->setStyleSheet(QStringLiteral("QToolButton#formatButton { border-bottom: 3px solid %1; }")
                                  .arg(color.name(QColor::HexRgb)));
    else
        color_->setStyleSheet(QString());
}

void EditorFormatBar::choose_color() {
    const QTextCharFormat format = editor_->currentCharFormat();
    const bool has_colour =
        format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush;
    // Text without its own colour opens the dialog on a fixed light grey, which is a starting
    // point only and reaches the text only if confirmed.
    const QColor start = has_colour ? format.foreground().color() : QColor(QStringLiteral("#d9ded9"));
    const QColor chosen = QColorDialog::getColor(start, this, QStringLiteral("Цвет текста"));
    // Cancelling the dialog returns an invalid colour, and both text and swatch stay as they were.
    if (!chosen.isValid())
        return;
    editor_->set_text_color(chosen);
    set_color_swatch(chosen);
}

}  // namespace orvel
