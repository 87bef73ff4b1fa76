/*
 * Runs the studio's AI commands: the settings dialog, a consistency check of the book and one
 * command for each writing tool. A tool or check run first passes _ai_ready, saves the open scene
 * and builds its request from the store; only then does a worker start, holding its own copies of
 * the client and the request. Replies and errors of these runs both end in _ai_done, which clears
 * the status line and posts to the assistant page. The table given to register_commands is kept,
 * so the privacy page can start a command through it.
 */
#include "app/ui/ai/ai_commands.h"

#include "app/ai/ai_client.h"
#include "app/ai/writing_tools.h"
#include "app/config/settings.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/ui/ai/ai_settings_dialog.h"
#include "app/ui/ai/art_studio_panel.h"
#include "app/ui/ai/assistant_panel.h"
#include "app/ui/ai/privacy_panel.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/page/studio_page.h"
#include "app/ui/world/cards_panel.h"
#include "app/ui/world/relations_panel.h"
#include "app/ui/world/timeline_panel.h"

namespace orvel {

namespace {

const QString LOGIC_LABEL = QStringLiteral("Проверка логики");

}  // namespace

AiCommands::AiCommands(StudioContext& context, QObject* parent) : StudioCommands(context, parent) {
    connect(&_context.session(), &BookSession::closing, this, &AiCommands::_interrupt_extractions);
    // The art page offers the book's characters, places and scenes; a hidden one reads them
    // when it is shown.
    connect(&_context.session(), &BookSession::changed, this, [this] {
        if (auto* art = _context.page<ArtStudioPanel>(false); art && art->isVisible()) art->refresh();
    });
}

QWidget* AiCommands::make_privacy_panel(StudioContext& context, QWidget* parent) {
    auto* panel = new PrivacyPanel(context.settings(), parent);
    // The getter captures the context by reference and asks it for the prompter on each call, so
    // the context must outlive the panel. The two factories below follow the same rule.
    panel->set_prompter([&context]() -> Prompter& { return context.prompter(); });
    return panel;
}

QWidget* AiCommands::make_assistant_panel(StudioContext& context, QWidget* parent) {
    auto* panel = new AssistantPanel(parent);
    panel->set_prompter([&context]() -> Prompter& { return context.prompter(); });
    return panel;
}

QWidget* AiCommands::make_art_studio_panel(StudioContext& context, QWidget* parent) {
    auto* panel = new ArtStudioPanel(context.settings(), context.ai(), parent);
    panel->set_prompter([&context]() -> Prompter& { return context.prompter(); });
    return panel;
}

void AiCommands::connect_pages() {
    if (auto* privacy = _context.page<PrivacyPanel>()) {
        connect(privacy, &PrivacyPanel::encrypt_requested, this, [this] {
            // The row is looked up when the signal arrives, not when it is connected, so
            // connect_pages may run before register_commands. Without a table, a row or a run
            // handler the request does nothing.
            const CommandRow* encrypt = _table ? _table->row(QStringLiteral("encrypt_project")) : nullptr;
            if (encrypt && encrypt->run) encrypt->run();
        });
    }
}

void AiCommands::_ai_settings() {
    AIClient& ai = _context.ai();
    AISettingsDialog dialog(_context.settings(), _context.dialog_parent(), ai.endpoints());
    dialog.set_prompter([this]() -> Prompter& { return _context.prompter(); });
    // Any result but Accepted ends here: no page is refreshed and ai_settings_saved is not
    // emitted.
    if (_context.prompter().run_dialog(dialog) != QDialog::Accepted) return;

    // Built pages follow; a page made later reads the new settings when it is bound.
    for (QWidget* page : _context.studio_pages(false)) {
        // The two casts are tested independently, so a page that implements both interfaces gets
        // both updates.
        if (auto* coach = dynamic_cast<WritingCoachPage*>(page)) coach->set_ai_configured(ai.is_configured());
        if (auto* assistant = dynamic_cast<AssistantPage*>(page)) assistant->refresh_context_size();
    }
    // Emitted after the loop, so a directly connected slot finds the built pages already updated.
    emit ai_settings_saved();
    if (auto* privacy = _context.page<PrivacyPanel>(false)) privacy->_load_privacy();

    const QString key_message = _context.settings().key_storage_message();
    if (!key_message.isEmpty()) {
        _context.prompter().warning(_context.dialog_parent(), QStringLiteral("Ключ AI-сервиса"), key_message);
    }
}

// ---- The AI command runner -------------------------------------------------------------------

bool AiCommands::_ai_ready() {
    // The book is checked before the key, so with neither present the user is told only to open a
    // book. Callers use the session's store without a null check and rely on true from here.
    const QString title = QStringLiteral("ИИ");
    if (!_context.session().is_open()) {
        _context.prompter().information(_context.dialog_parent(), title, QStringLiteral("Сначала откройте проект книги."));
        return false;
    }
    // Consent and the local-service rule are the client's own: its refusal reaches the chat.
    if (!_context.ai().is_configured()) {
        _context.prompter().information(_context.dialog_parent(), title,
                                        QStringLiteral("Задайте API-ключ: меню «ИИ → Настройки ИИ…»."));
        return false;
    }
    return true;
}

// Short form for runs whose reply is just shown: success and failure both go to _ai_done under the
// same label, and a failure is told apart only by its prefix.
void AiCommands::_run_ai(Worker::Function fn, const QString& label) {
    _run_ai(
        std::move(fn), label, [this, label](const QString& text) { _ai_done(label, text); },
        [this, label](const QString& message) { _ai_done(label, QStringLiteral("Ошибка: ") + message); });
}

// Sets the status line but does not clear it; callbacks passed here have to do that, as _ai_done
// does.
Worker* AiCommands::_run_ai(Worker::Function fn, const QString& label, std::function<void(const QString&)> on_done,
                            std::function<void(const QString&)> on_failed) {
    _context.show_status(label + QStringLiteral(": ИИ работает, это может занять минуту-другую…"));
    return _context.start_worker(std::move(fn), std::move(on_done), std::move(on_failed));
}

void AiCommands::_ai_done(const QString& label, const QString& text, bool writes_world) {
    _context.show_status(QString());
    if (auto* assistant = _context.page<AssistantPage>()) {
        assistant->add_message(label, text);
        // The current page only: a hidden dock stays hidden and simple mode stays on.
        _context.make_current_page(dynamic_cast<QWidget*>(assistant));
    }
    // Runs that only produce text stop here. After one that wrote to the book's world, the change
    // is announced and the built card, timeline and relations pages are reloaded, since they may
    // show outdated rows.
    if (!writes_world) return;
    _context.session().announce_changed(BookSession::Change::Cast);
    for (QWidget* page : _context.studio_pages(false)) {
        if (!qobject_cast<CardTab*>(page) && !qobject_cast<TimelinePanel*>(page) && !qobject_cast<RelationsPanel*>(page)) {
            continue;
        }
        if (auto* reloadable = dynamic_cast<ReloadablePage*>(page)) reloadable->reload();
    }
}

void AiCommands::_ai_tool(const QString& tool_id) {
    const WritingTool* tool = find_tool(tool_id);
    if (!tool || !_ai_ready()) return;
    const QString title = QString::fromUtf8(tool->title);
    BookSession& session = _context.session();
    // Saved before anything is read, because the prompt is built from the store and would
    // otherwise miss unsaved edits in the editor.
    session.save_open_scene();
    Storage& store = *session.store();

    ToolPrompt prompt;
    try {
        std::optional<StorageRow> scene_row;
        QString chapter_title;
        if (tool->needs_scene) {
            // The row stays empty both when no scene is open and when the store has no row for the
            // open one, so both cases give the same message. A tool that needs no scene passes an
            // empty row and chapter title on to build_prompt.
            if (session.open_scene()) scene_row = store.scene(*session.open_scene());
            if (!scene_row) {
                _context.prompter().information(_context.dialog_parent(), title,
                                                QStringLiteral("Сначала откройте сцену в редакторе."));
                return;
            }
            if (const auto chapter = store.chapter(scene_row->integer(QStringLiteral("chapter_id")))) {
                chapter_title = chapter->text(QStringLiteral("title"));
            }
        }
        prompt = build_prompt(tool_id, store, scene_row, chapter_title);
    } catch (const DatabaseError& error) {
        // A database failure is shown as a warning and a refusal as information; either way no
        // worker starts.
        _context.prompter().warning(_context.dialog_parent(), title, error.message());
        return;
    } catch (const UserError& refusal) {
        _context.prompter().information(_context.dialog_parent(), title, refusal.message());
        return;
    }
    // The lambda captures neither this object nor the store, so the worker depends on no book that
    // is open while it runs.
    _run_ai([client = _context.ai().frozen(), prompt] { return client.ask(prompt.system, prompt.user, TOOL_REPLY_TOKENS); },
            title);
}

void AiCommands::_ai_consistency() {
    if (!_ai_ready()) return;
    BookSession& session = _context.session();
    session.save_open_scene();
    QString request;
    // A false result ends the command here, so the worker never gets a request that was not fully
    // built.
    if (!guarded_store_call(_context.prompter(), _context.dialog_parent(), LOGIC_LABEL,
                            [&] { request = build_report_request(*session.store()); })) {
        return;
    }
    _run_ai([client = _context.ai().frozen(), request] { return build_report(client, request); }, LOGIC_LABEL);
}

// ---- Commands ------------------------------------------------------------------------------

void AiCommands::register_commands(CommandTable& table) {
    // The pointer is kept for the privacy page's request, so the table must live as long as that
    // signal can arrive.
    _table = &table;
    table.add({
        .id = QStringLiteral("ai_settings"),
        .title = QStringLiteral("Настройки ИИ…"),
        .palette_hint = QStringLiteral("Ключ, модель, готовые профили"),
        .run = [this] { _ai_settings(); },
    });
    table.add({
        .id = QStringLiteral("ai_consistency"),
        .title = QStringLiteral("Проверить противоречия"),
        .palette_hint = QStringLiteral("ИИ ищет несостыковки по книге"),
        .palette_section = QStringLiteral("Редактура"),
        .run = [this] { _ai_consistency(); },
    });
    for (const WritingTool& tool : TOOLS) {
        // The prefix belongs to the command id alone: the handler keeps its own copy of the bare
        // id, which is what find_tool looks up.
        const QString id = QString::fromLatin1(tool.id);
        table.add({
            .id = QStringLiteral("ai_tool.") + id,
            .title = QString::fromUtf8(tool.title),
            .palette_hint = QStringLiteral("ИИ-инструмент"),
            .run = [this, id] { _ai_tool(id); },
        });
    }
    _register_extraction_commands(table);
}

}  // namespace orvel
