#include "app/ui/editor/editor.h"

#include "app/config/clock.h"
#include "app/core/rich_text.h"
#include "app/core/text_rules.h"
#include "app/ui/editor/editor_internal.h"
#include "app/ui/theme/object_names.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPalette>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcEditor, "app.ui.editor")

namespace orvel {

namespace {

constexpr int kCompletionDelayMs = 55;
constexpr int kCompletionRows = 6;
constexpr int kPopupMinWidth = 220;
constexpr int kPopupExtraWidth = 28;

const char* const kEmptyPlaceholder = "Выберите или создайте сцену в дереве книги слева…";

// A character of the word the suggestions complete: the predictor's own word rule.
bool is_completion_char(QChar ch) { return text_rules::is_local_word_char(ch.unicode()); }

// Marks after which a sentence is over.
bool ends_sentence(QChar ch) {
    return ch == u'.' || ch == u'!' || ch == u'?' || ch == u'…';
}

// Marks that a following word is written apart from.
bool needs_space_after(QChar ch) {
    switch (ch.unicode()) {
    case u',':
    case u'.':
    case u';':
    case u':':
    case u'!':
    case u'?':
    case u'…':
    case u')':
    case u']':
    case u'}':
    case u'»':
        return true;
    default:
        return false;
    }
}

// Characters after which an accepted suggestion needs no space of its own: white space, a
// line end of the plain text, and the marks a following word is written apart from.
bool ends_word_naturally(QChar ch) {
    return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n' || ch == QChar::ParagraphSeparator ||
           ch == QChar::LineSeparator || needs_space_after(ch);
}

// The studio's one clock, so the pet's idle time follows a clock that tests set.
double now_seconds() { return double(clock::now().toMSecsSinceEpoch()) / 1000.0; }

// The plain text of a paragraph (or of a part of one) as QTextDocument::toPlainText writes it.
QString plain_form(QString text) {
    for (QChar& ch : text) {
        if (ch == QChar::Nbsp)
            ch = u' ';
        else if (ch == QChar::LineSeparator)
            ch = u'\n';
    }
    return text;
}

// Whether `text` holds at least `wanted` words, counting only runs that begin with a letter.
bool holds_words(const QString& text, int wanted) {
    int found = 0;
    bool in_word = false;
    for (const QChar ch : text) {
        const bool word_char = is_completion_char(ch);
        if (word_char && !in_word && ch != u'-') {
            if (++found >= wanted)
                return true;
            in_word = true;
        } else if (!word_char) {
            in_word = false;
        }
    }
    return false;
}

bool produced_text(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    return std::none_of(text.begin(), text.end(), [](QChar ch) { return ch.category() == QChar::Other_Control; });
}

}  // namespace

QString completion_prefix(const QString& text_before_caret) {
    qsizetype start = text_before_caret.size();
    while (start > 0) {
        const QChar ch = text_before_caret.at(start - 1);
        if (!is_completion_char(ch))
            break;
        --start;
    }
    // The run must begin with a letter: leading hyphens belong to no word.
    while (start < text_before_caret.size() && text_before_caret.at(start) == u'-')
        ++start;
    return text_before_caret.mid(start);
}

SceneEditor::SceneEditor(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(true);
    last_activity = now_seconds();

    completion_model_ = new QStringListModel(this);
    completer_ = new QCompleter(completion_model_, this);
    completer_->setWidget(this);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->setCompletionMode(QCompleter::PopupCompletion);
    completer_->setMaxVisibleItems(kCompletionRows);
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& text) { insert_completion(text); });
    // The suggestions float over the text without taking the mouse or the keys: a grabbing
    // popup would spend the author's next click (on the book tree, elsewhere in the text) on
    // closing itself. The editor keeps the keys and hands the list's own to it.
    completer_->popup()->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);

    completion_timer_ = new QTimer(this);
    completion_timer_->setSingleShot(true);
    completion_timer_->setInterval(kCompletionDelayMs);
    connect(completion_timer_, &QTimer::timeout, this, &SceneEditor::update_completion);
    connect(this, &QTextEdit::cursorPositionChanged, this, &SceneEditor::keep_cursor_centered);

    QFont start_font(QStringLiteral("Georgia"));
    start_font.setPointSizeF(15.5);
    start_font.setStyleStrategy(kSceneFontStrategy);
    setFont(start_font);
    setObjectName(object_names::manuscriptEditor);
    setPlaceholderText(QString::fromUtf8(kEmptyPlaceholder));
    setReadOnly(true);
}

SceneEditor::~SceneEditor() = default;

void SceneEditor::set_completion_provider(CompletionProvider provider, bool enabled) {
    completion_provider_ = std::move(provider);
    completion_enabled_ = enabled;
    if (!enabled)
        hide_completion();
}

void SceneEditor::set_completion_enabled(bool enabled) {
    completion_enabled_ = enabled;
    if (!enabled)
        hide_completion();
}

void SceneEditor::set_typewriter(bool enabled) {
    typewriter_ = enabled;
    if (enabled)
        keep_cursor_centered();
}

bool SceneEditor::completion_popup_visible() const { return completer_->popup()->isVisible(); }

QRect SceneEditor::completion_popup_geometry() const { return completer_->popup()->geometry(); }

int SceneEditor::completion_popup_width() const { return completer_->popup()->width(); }

QStringList SceneEditor::completion_rows() const {
    QStringList rows;
    QAbstractItemModel* model = completer_->completionModel();
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, 0).data().toString();
    return rows;
}

bool SceneEditor::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Ctrl+B, Ctrl+I and Ctrl+U belong to the formatting bar, Ctrl+K to the command
        // palette. The text control would claim Ctrl+U and, on X11, Ctrl+K for deleting text;
        // letting the override pass keeps these shortcuts alike on every platform.
        auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::ControlModifier &&
            (key->key() == Qt::Key_B || key->key() == Qt::Key_I || key->key() == Qt::Key_U ||
             key->key() == Qt::Key_K)) {
            event->ignore();
            return false;
        }
    }
    return QTextEdit::event(event);
}

void SceneEditor::keyPressEvent(QKeyEvent* event) {
    last_activity = now_seconds();
    QAbstractItemView* popup = completer_->popup();
    if (popup->isVisible()) {
        const int key = event->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (enter && !completion_row_chosen_) {
            // A suggestion the author did not pick never eats the end of his paragraph:
            // Enter closes the list and starts the paragraph he meant.
            hide_completion();
        } else if (key == Qt::Key_Tab || enter) {
            QAbstractItemModel* model = completer_->completionModel();
            if (model->rowCount() > 0) {
                QModelIndex index = popup->currentIndex();
                if (!index.isValid())
                    index = model->index(0, 0);
                insert_completion(index.data().toString());
                event->accept();
                return;
            }
        } else if (key == Qt::Key_Escape) {
            hide_completion();
            event->accept();
            return;
        } else if (key == Qt::Key_Up || key == Qt::Key_Down) {
            QAbstractItemModel* model = completer_->completionModel();
            const int rows = model->rowCount();
            if (rows > 0) {
                const int current = popup->currentIndex().isValid() ? popup->currentIndex().row() : -1;
                int next = key == Qt::Key_Down ? current + 1 : current - 1;
                next = std::clamp(next, 0, rows - 1);
                popup->setCurrentIndex(model->index(next, 0));
                completion_row_chosen_ = true;
            }
            event->accept();
            return;
        } else if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home || key == Qt::Key_End ||
                   key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            // The caret leaves the word the suggestions were for.
            hide_completion();
        } else if (const QString typed = event->text();
                   produced_text(event) &&
                   std::any_of(typed.begin(), typed.end(), [](QChar ch) { return !is_completion_char(ch); })) {
            // A space or a mark ends the word the suggestions were for; the next pause asks anew.
            hide_completion();
        }
    }

    QTextEdit::keyPressEvent(event);

    // The list stays under the line while the author goes on typing the word it is for.
    if (popup->isVisible())
        place_completion();

    if (completion_enabled_ && completion_provider_ &&
        (produced_text(event) || event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete))
        completion_timer_->start();
}

void SceneEditor::focusOutEvent(QFocusEvent* event) {
    // Opening the popup window itself moves focus away with the popup reason; hiding
    // it then would close it before the author ever sees it.
    if (event->reason() != Qt::PopupFocusReason)
        hide_completion();
    QTextEdit::focusOutEvent(event);
}

void SceneEditor::mousePressEvent(QMouseEvent* event) {
    // The suggestions do not take the mouse (they would spend the click on closing): a click
    // in the text moves the caret away from the word they were for.
    hide_completion();
    QTextEdit::mousePressEvent(event);
}

void SceneEditor::hide_completion() {
    completion_timer_->stop();
    completer_->popup()->hide();
    completion_row_chosen_ = false;
}

QString SceneEditor::text_before_caret() const {
    const QTextCursor caret = textCursor();
    QTextBlock block = caret.block();
    QString tail = plain_form(block.text().left(caret.position() - block.position()));
    // The suggestions depend on the word being typed and the two words before it; a longer
    // context changes nothing but the time it takes, so the walk stops once it holds three.
    while (!holds_words(tail, 3)) {
        block = block.previous();
        if (!block.isValid())
            break;
        tail.prepend(plain_form(block.text()) + u'\n');
    }
    return tail;
}

void SceneEditor::update_completion() {
    if (!completion_enabled_ || !completion_provider_ || isReadOnly() || textCursor().hasSelection()) {
        hide_completion();
        return;
    }
    const QString before = text_before_caret();
    if (before.trimmed().isEmpty()) {
        hide_completion();
        return;
    }
    const QString prefix = completion_prefix(before);
    if (prefix.size() == 1) {
        hide_completion();
        return;
    }
    // Right after a full stop the author is about to end the paragraph or type a space;
    // a list there would only stand in the way of his Enter.
    if (prefix.isEmpty() && ends_sentence(before.back())) {
        hide_completion();
        return;
    }

    QStringList answer;
    try {
        answer = completion_provider_(before.left(before.size() - prefix.size()), prefix);
    } catch (const std::exception& error) {
        // A failing predictor must never cost the author a keystroke.
        qCWarning(lcEditor) << "Completion provider failed:" << error.what();
        hide_completion();
        return;
    }

    const QString folded_prefix = prefix.toCaseFolded();
    QStringList suggestions;
    for (const QString& value : answer) {
        if (value.trimmed().isEmpty() || value.toCaseFolded() == folded_prefix)
            continue;
        suggestions << value;
        if (suggestions.size() == kCompletionRows)
            break;
    }
    if (suggestions.isEmpty()) {
        hide_completion();
        return;
    }

    completion_prefix_ = prefix;
    completion_row_chosen_ = false;
    completion_model_->setStringList(suggestions);
    completer_->setCompletionPrefix(prefix);
    QAbstractItemView* popup = completer_->popup();
    if (completer_->completionCount() == 0) {
        hide_completion();
        return;
    }
    popup->setCurrentIndex(completer_->completionModel()->index(0, 0));
    place_completion();
    popup->show();
    popup->setCurrentIndex(completer_->completionModel()->index(0, 0));
}

void SceneEditor::place_completion() {
    QAbstractItemView* popup = completer_->popup();
    const int rows = std::min(kCompletionRows, completer_->completionCount());
    const int width = std::max(kPopupMinWidth, popup->sizeHintForColumn(0) + kPopupExtraWidth);
    int height = std::max(popup->sizeHintForRow(0) * rows + 6, popup->minimumHeight());

    // The caret rectangle is the whole height of its line, in viewport coordinates; the
    // viewport sits inside the editor's padding.
    const QRect caret = cursorRect();
    const QPoint line_top = viewport()->mapToGlobal(caret.topLeft());
    const int line_bottom = line_top.y() + caret.height();  // first row under the line
    const QScreen* shown_on = screen();
    const QRect room = shown_on ? shown_on->availableGeometry() : QRect(line_top - QPoint(0, 4096), QSize(8192, 8192));

    // Under the line, unless the list does not fit there and there is more room above it.
    const int below = room.bottom() + 1 - line_bottom;
    const int above = line_top.y() - room.top();
    int top = line_bottom;
    if (height > below) {
        if (above > below) {
            height = std::min(height, above);
            top = line_top.y() - height;
        } else {
            height = std::max(1, below);
        }
    }
    int left = line_top.x();
    const int shown_width = std::min(width, room.width());
    left = std::clamp(left, room.left(), std::max(room.left(), room.right() + 1 - shown_width));
    popup->setGeometry(left, top, shown_width, height);
}

void SceneEditor::insert_completion(const QString& text) {
    const QString suggestion = text.trimmed();
    if (suggestion.isEmpty())
        return;
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    // The fragment at the caret now, not the one the list was made for: letters typed since
    // the list opened belong to the word it replaces.
    const QString prefix = completion_prefix(cursor.block().text().left(cursor.positionInBlock()));
    cursor.beginEditBlock();
    if (!prefix.isEmpty())
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, int(prefix.size()));
    // A word offered after a mark (",", ".", "»") gets its own space: it never sticks to it.
    const int start = cursor.selectionStart();
    if (start > 0 && needs_space_after(document()->characterAt(start - 1)))
        cursor.insertText(QStringLiteral(" "));
    cursor.insertText(suggestion);
    const int end_of_text = document()->characterCount() - 1;
    if (cursor.position() >= end_of_text || !ends_word_naturally(document()->characterAt(cursor.position())))
        cursor.insertText(QStringLiteral(" "));
    cursor.endEditBlock();
    setTextCursor(cursor);
    hide_completion();
    completion_prefix_.clear();
}

void SceneEditor::keep_cursor_centered() {
    if (!typewriter_ || isReadOnly())
        return;
    QScrollBar* bar = verticalScrollBar();
    const int delta = cursorRect().center().y() - viewport()->height() / 2;
    bar->setValue(bar->value() + delta);
}

void SceneEditor::wheelEvent(QWheelEvent* event) {
    hide_completion();
    if (event->modifiers() & Qt::ControlModifier) {
        const int delta = event->angleDelta().y();
        // A purely sideways turn says nothing about the size.
        if (delta != 0)
            emit zoom_requested(delta > 0 ? 1 : -1);
        event->accept();
        return;
    }
    QTextEdit::wheelEvent(event);
}

// ---- Paste ----

void SceneEditor::insertFromMimeData(const QMimeData* source) {
    if (!source)
        return;
    QString html;
    QString markdown;
    if (source->hasHtml())
        html = clean_pasted_html(source->html());
    else if (source->hasFormat(QStringLiteral("application/x-qrichtext")))
        html = clean_pasted_html(QString::fromUtf8(source->data(QStringLiteral("application/x-qrichtext"))));
    else if (source->hasFormat(QStringLiteral("text/markdown")))
        markdown = QString::fromUtf8(source->data(QStringLiteral("text/markdown")));
    else {
        QTextEdit::insertFromMimeData(source);
        return;
    }

    // The fragment is built in a document of its own that is never laid out, so nothing
    // it names (pictures, background images) is ever loaded from disk or the network.
    QTextDocument staging;
    staging.setDefaultStyleSheet(document()->defaultStyleSheet());
    if (!markdown.isNull())
        staging.setMarkdown(markdown);
    else
        staging.setHtml(html);
    sanitize_pasted_document(staging);

    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    const int start = cursor.selectionStart();
    cursor.insertFragment(QTextDocumentFragment(&staging));
    const int end = cursor.position();
    QTextCursor display(document());
    apply_display_format(display, document()->findBlock(start), document()->findBlock(end));
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

}  // namespace orvel
