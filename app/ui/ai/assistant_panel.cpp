/*
 * Runs a question-and-answer chat about the open book. A question becomes one request text, built
 * by a Secretary from the store and the four context checkboxes, and a worker thread sends it, so
 * the window stays responsive while the service answers. The answer or the error returns by signal
 * to the GUI thread, where it is added to the chat. The preview builds its request through the
 * same calls but shows it in a dialog instead of sending it. set_context supplies the client,
 * store and settings; until there is a store, questions are refused with a message.
 */
#include "app/ui/ai/assistant_panel.h"

#include "app/ai/ai_client.h"
#include "app/config/settings.h"
#include "app/config/user_error.h"
#include "app/core/count_words.h"
#include "app/core/number_format.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/worker.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

// The two captions of the ask button: _ask sets THINKING_TEXT while a request runs and _finish
// puts ASK_TEXT back.
const QString ASK_TEXT = QStringLiteral("Спросить");
const QString THINKING_TEXT = QStringLiteral("Думаю…");
const QString SYSTEM_WHO = QStringLiteral("Система");
const QString NO_PROJECT = QStringLiteral("Сначала откройте или создайте проект книги.");

}  // namespace

// The order is a contract: context_actions is filled by this index, and both set_context and
// context_flags address the boxes by position (0 structure, 1 cards, 2 timeline, 3 excerpts).
// Reordering or inserting a part means changing all three places together, or a box would switch
// the wrong part.
const std::array<AssistantPanel::ContextPart, 4> AssistantPanel::CONTEXT_PARTS{{
    {"structure", "Структура"},
    {"cards", "Карточки"},
    {"timeline", "Хронология"},
    {"excerpts", "Фрагменты"},
}};

AssistantPanel::AssistantPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    // Plain text only: answers come from a service and must never be read as markup.
    chat = new QPlainTextEdit(this);
    // Stops typing by the user only; add_message still writes, because it edits the document
    // through a cursor of its own.
    chat->setReadOnly(true);
    chat->setPlaceholderText(QStringLiteral(
        "Ассистент отвечает по выбранным материалам книги.\n\nПримеры вопросов:\n— Когда впервые появился Иван?\n"
        "— Какого цвета глаза у Алёны?\n— Что произошло в третьей главе?\n\nИнструменты (пересказ, стиль, "
        "имена…) — в меню «ИИ → Инструменты»."));
    layout->addWidget(chat, 1);

    auto* context_row = new QHBoxLayout();
    context_button = new QToolButton(this);
    context_button->setText(QStringLiteral("Контекст книги ▾"));
    context_button->setPopupMode(QToolButton::InstantPopup);
    context_button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(context_button);
    for (std::size_t i = 0; i < CONTEXT_PARTS.size(); ++i) {
        QAction* action = menu->addAction(QString::fromUtf8(CONTEXT_PARTS[i].label));
        action->setCheckable(true);
        // Set before the signal is connected, so building the menu does not trigger a save. Every
        // part stays on until set_context loads the stored flags.
        action->setChecked(true);
        connect(action, &QAction::toggled, this, &AssistantPanel::_save_context_flags);
        context_actions[i] = action;
    }
    context_button->setMenu(menu);
    context_row->addWidget(context_button);
    context_hint = new QLabel(this);
    context_hint->setObjectName(object_names::contextHint);
    context_hint->setTextFormat(Qt::PlainText);
    // Wrapped: the size after a question is long, and the page must fit the narrowest dock.
    context_hint->setWordWrap(true);
    context_row->addWidget(context_hint, 1);
    layout->addLayout(context_row);

    // The question takes a row of its own, the page's whole width: beside two buttons in a
    // narrow dock it would shrink to a few letters.
    question_edit = new QLineEdit(this);
    question_edit->setPlaceholderText(QStringLiteral("Спросите о книге…"));
    keep_placeholder_readable(question_edit);
    question_edit->setAccessibleName(QStringLiteral("Вопрос о книге"));
    // Return calls _ask directly rather than through the button, so it also works while the button
    // is disabled. A second question can therefore start before the first is answered, which is
    // why the workers are kept in a list.
    connect(question_edit, &QLineEdit::returnPressed, this, &AssistantPanel::_ask);
    layout->addWidget(question_edit);
    auto* question_row = new QHBoxLayout();
    preview_button = new QPushButton(this);
    preview_button->setIcon(icon("eye-light"));
    preview_button->setFixedWidth(38);
    preview_button->setToolTip(QStringLiteral("Что увидит ИИ? — точный текст запроса до отправки"));
    preview_button->setAccessibleName(QStringLiteral("Что увидит ИИ?"));
    connect(preview_button, &QPushButton::clicked, this, &AssistantPanel::_preview_context);
    question_row->addWidget(preview_button);
    question_row->addStretch(1);
    // Shows its icon alone in the narrowest dock rather than a cut word.
    ask_button = new CompactButton(icon("chat-circle-text-light"), ASK_TEXT, this);
    connect(ask_button, &QPushButton::clicked, this, &AssistantPanel::_ask);
    question_row->addWidget(ask_button);
    layout->addLayout(question_row);

    // Comes last because it writes to context_hint, which must exist by now.
    refresh_context_size();
}

AssistantPanel::~AssistantPanel() {
    // The workers are children of the panel, and Qt would delete them with it; destroying a
    // QThread that is still running aborts the program. Each one left is therefore handed over to
    // end by itself. The list is emptied first, so _cleanup can no longer find and delete a worker
    // released here.
    for (Worker* worker : std::exchange(_workers, {})) worker->release_when_finished();
}

// Client and store are replaced even by null, while null settings leave the earlier settings and
// checkboxes in place.
void AssistantPanel::set_context(AIClient* client, Storage* storage, config::Settings* settings) {
    _client = client;
    _storage = storage;
    if (settings) {
        _settings = settings;
        const ContextFlags flags = ContextFlags::from_json(config::json_member(settings->get_map("ai"), "context"));
        const bool values[] = {flags.structure, flags.cards, flags.timeline, flags.excerpts};
        for (std::size_t i = 0; i < context_actions.size(); ++i) {
            // Without the blocker each changed box would run _save_context_flags halfway through
            // loading. With cards and timeline both stored as off, unchecking cards would write
            // timeline back as on, since its box had not been set yet.
            const QSignalBlocker blocker(context_actions[i]);
            context_actions[i]->setChecked(values[i]);
        }
    }
    refresh_context_size();
}

// The boxes themselves are the current state, so a change counts for the next question even if
// saving it failed.
ContextFlags AssistantPanel::context_flags() const {
    ContextFlags flags;
    flags.structure = context_actions[0]->isChecked();
    flags.cards = context_actions[1]->isChecked();
    flags.timeline = context_actions[2]->isChecked();
    flags.excerpts = context_actions[3]->isChecked();
    return flags;
}

// Appends at the document's end wherever the user last clicked, then moves the visible cursor
// there to scroll the new message into view. The closing line break makes the next message start
// on its own line.
void AssistantPanel::add_message(const QString& who, const QString& text) {
    QTextCursor cursor(chat->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("— ") + who + QStringLiteral(":\n") + with_short_runs(text) + u'\n');
    chat->moveCursor(QTextCursor::End);
    chat->ensureCursorVisible();
}

void AssistantPanel::refresh_context_size() {
    // The number stays on one line when the narrow hint wraps.
    context_hint->setText(_storage ? QStringLiteral("Лимит %1 знаков").arg(grouped(_context_limit()).replace(u' ', QChar(0x00A0)))
                                   : QString());
}

void AssistantPanel::_save_context_flags() {
    if (!_settings) return;
    // The map as it is now: an AI settings Save made since the last bind stays.
    config::Json ai = _settings->get_map("ai");
    // Replaces this one key and writes the whole map back, so the other AI settings survive.
    ai["context"] = context_flags().to_json();
    try {
        _settings->set("ai", ai);
    } catch (const UserError& error) {
        _prompter->warning(this, QStringLiteral("Настройки не сохранены"), error.message());
    }
    refresh_context_size();
}

// Read from the settings on every call, so a changed limit applies to the next question without
// binding again.
int AssistantPanel::_context_limit() const {
    if (!_settings) return DEFAULT_CONTEXT_LIMIT;
    return context_limit_from(_settings->get_map("ai"));
}

// Dereferences _storage, so callers must check it first. _client may be null here, because the
// preview does not require one. A new Secretary for each request picks up the current flags and
// limit.
std::unique_ptr<Secretary> AssistantPanel::_secretary() const {
    return std::make_unique<Secretary>(_client, *_storage, context_flags(), _context_limit());
}

// Estimates one token per four characters, rounded down but never below one: 4000 characters give
// 1000 tokens, and 3 give 1 rather than 0.
QString AssistantPanel::_size_text(qsizetype length) {
    return QStringLiteral("≈%1 (~%2)").arg(plural_count(length, u"знак", u"знака", u"знаков"),
                                           plural_count(std::max<qsizetype>(1, length / 4), u"токен", u"токена", u"токенов"));
}

void AssistantPanel::_ask() {
    const QString question = question_edit->text().trimmed();
    if (question.isEmpty()) return;
    // A refused question is still shown above the reason, so the chat reads as a dialogue; the
    // field keeps it for a second try.
    if (!_storage) {
        add_message(QStringLiteral("Вы"), question);
        add_message(SYSTEM_WHO, NO_PROJECT);
        return;
    }
    if (!_client || !_client->is_configured()) {
        add_message(QStringLiteral("Вы"), question);
        add_message(SYSTEM_WHO, QStringLiteral("API-ключ не задан: меню «ИИ → Настройки ИИ…»."));
        return;
    }
    const std::unique_ptr<Secretary> secretary = _secretary();
    const QString context = secretary->context_for(question);
    const QString request = secretary->user_prompt(question, context);
    // Counts the system instruction together with the request, in code points, so an emoji stored
    // as two UTF-16 units counts once. The text stays beside the answer until another question, a
    // preview, a changed flag or a new binding replaces it.
    context_hint->setText(QStringLiteral("Отправлено ") +
                          _size_text(code_point_count(Secretary::SYSTEM) + code_point_count(request)) +
                          QStringLiteral(" · лимит ") + grouped(secretary->max_chars()));

    // Cleared only after the checks above have passed; the request already holds its own copy of
    // the question.
    question_edit->clear();
    add_message(QStringLiteral("Вы"), question);
    ask_button->setEnabled(false);
    ask_button->set_full_text(THINKING_TEXT);

    // The lambda owns the frozen client and the finished request text. It captures neither the
    // panel nor the store, so the worker thread touches no widgets or book data.
    auto* worker = new Worker([client = _client->frozen(), request]() -> QVariant {
        return client.ask(Secretary::SYSTEM, request, Secretary::REPLY_TOKENS);
    }, this);
    connect(worker, &Worker::done, this, [this](const QString& answer) { _finish(QStringLiteral("Секретарь"), answer); });
    connect(worker, &Worker::failed, this, [this](const QString& message) { _finish(QStringLiteral("Ошибка"), message); });
    connect(worker, &QThread::finished, this, [this, worker] { _cleanup(worker); });
    _workers.append(worker);
    worker->start();
}

// Shared end of success and failure, so the button comes back either way.
void AssistantPanel::_finish(const QString& who, const QString& text) {
    add_message(who, text);
    ask_button->setEnabled(true);
    ask_button->set_full_text(ASK_TEXT);
}

void AssistantPanel::_cleanup(Worker* worker) {
    // Deletes only a worker still in the list, and through the event loop, since this runs from a
    // signal of that same worker.
    if (_workers.removeOne(worker)) worker->deleteLater();
}

// Needs a question and a store but no configured client, so the request can be read before a key
// is set. The question stays in the field, ready to be sent.
void AssistantPanel::_preview_context() {
    const QString question = question_edit->text().trimmed();
    if (question.isEmpty()) {
        add_message(SYSTEM_WHO, QStringLiteral("Сначала напишите вопрос, затем нажмите «Что увидит ИИ?». "));
        return;
    }
    if (!_storage) {
        add_message(SYSTEM_WHO, NO_PROJECT);
        return;
    }
    const std::unique_ptr<Secretary> secretary = _secretary();
    const QString context = secretary->context_for(question);
    const QString request = secretary->user_prompt(question, context);
    const QString size = _size_text(code_point_count(Secretary::SYSTEM) + code_point_count(request));
    const QString limit = grouped(secretary->max_chars());
    context_hint->setText(QStringLiteral("Будет отправлено ") + size + QStringLiteral(" · лимит ") + limit);

    // Lives on the stack, so run_dialog must be finished with it before this method returns.
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Что будет отправлено ИИ"));
    dialog.resize(820, 620);
    auto* layout = new QVBoxLayout(&dialog);
    // The two numbers differ on purpose: the first includes the system instruction, the second is
    // the request alone, set against the limit. An instruction of 1000 characters and a request of
    // 5000 show as 6000 and 5000.
    auto* summary = new QLabel(QStringLiteral("Будет отправлено %1; пользовательский контекст %2 из %3 знаков. API-ключ "
                                              "и резервные копии сюда не входят. Флажки «Контекст» убирают лишние части.")
                                   .arg(size, grouped(code_point_count(request)), limit),
                               &dialog);
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    layout->addWidget(summary);
    auto* text = new QPlainTextEdit(&dialog);
    text->setReadOnly(true);
    text->setPlainText(QStringLiteral("СИСТЕМНАЯ ИНСТРУКЦИЯ:\n") + Secretary::SYSTEM + QStringLiteral("\n\nЗАПРОС:\n") +
                       request);
    layout->addWidget(text, 1);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    _prompter->run_dialog(dialog);
}

}  // namespace orvel
