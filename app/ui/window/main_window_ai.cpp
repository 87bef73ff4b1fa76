/*
 * Runs the window's AI requests: a command checks that a book and a configured client exist, saves
 * the open scene, builds its request from the store on the GUI thread and hands it to a worker
 * with a frozen copy of the client. The reply or the failure text comes back through `_ai_done`,
 * which posts it to the assistant page. Saving has to come before building, since the request is
 * read from `storage` and not from the editor. The panel factories and the settings dialog share
 * the window's `Settings` and prompter, and accepted settings are pushed to the pages that already
 * exist.
 */
#include "app/ui/window/main_window.h"
#include "app/ui/page/command_table.h"
#include "app/ui/window/window_context.h"

#include "app/ai/ai_client.h"
#include "app/ai/writing_tools.h"
#include "app/config/settings.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/ui/ai/ai_settings_dialog.h"
#include "app/ui/ai/art_studio_panel.h"
#include "app/ui/ai/assistant_panel.h"
#include "app/ui/ai/privacy_panel.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_page.h"
#include "app/ui/window/studio_tabs.h"

#include <QMenu>
#include <QStatusBar>

namespace orvel {

namespace {

const QString LOGIC_LABEL = QStringLiteral("Проверка логики");

}  // namespace

// The prompter is passed as a lambda and looked up at each call, because `set_prompter` takes a
// new one at any time: a reference taken here could outlive the object it names. The other two
// factories do the same.
QWidget* MainWindow::_make_privacy_panel(StudioContext& context, QWidget* parent) {
    MainWindow& window = window_of(context);
    auto* panel = new PrivacyPanel(window.settings, parent);
    panel->set_prompter([&window]() -> Prompter& { return window.prompter(); });
    return panel;
}

QWidget* MainWindow::_make_assistant_panel(StudioContext& context, QWidget* parent) {
    MainWindow& window = window_of(context);
    auto* panel = new AssistantPanel(parent);
    panel->set_prompter([&window]() -> Prompter& { return window.prompter(); });
    return panel;
}

QWidget* MainWindow::_make_art_studio_panel(StudioContext& context, QWidget* parent) {
    MainWindow& window = window_of(context);
    auto* panel = new ArtStudioPanel(window.settings, *window.ai, parent);
    panel->set_prompter([&window]() -> Prompter& { return window.prompter(); });
    return panel;
}

void MainWindow::_connect_ai_signals() {
    if (auto* privacy = qobject_cast<PrivacyPanel*>(page(QStringLiteral("privacy_panel")))) {
        // Goes through the command's own action, so the panel's request and the command run the
        // same code, and a disabled action ignores the trigger.
        connect(privacy, &PrivacyPanel::encrypt_requested, this,
                [this] { commands().action(QStringLiteral("encrypt_project"))->trigger(); });
    }
}

void MainWindow::_ai_settings() {
    AISettingsDialog dialog(settings, this, ai->endpoints());
    dialog.set_prompter([this]() -> Prompter& { return prompter(); });
    // A dialog that isn't accepted ends here: no page is refreshed and no key message is shown.
    if (prompter().run_dialog(dialog) != QDialog::Accepted) return;

    // Built pages follow; a page made later reads the new settings when it is bound.
    for (const TabEntry& entry : std::as_const(_tab_registry)) {
        // A registry entry whose page isn't made yet holds null, and `dynamic_cast` of null gives
        // null, so such entries are skipped without a separate check.
        if (auto* coach = dynamic_cast<WritingCoachPage*>(entry.page)) coach->set_ai_configured(ai->is_configured());
        if (auto* assistant = dynamic_cast<AssistantPage*>(entry.page)) assistant->refresh_context_size();
    }
    _refresh_writing_context_size();
    if (auto* privacy = qobject_cast<PrivacyPanel*>(built_page(QStringLiteral("privacy_panel")))) {
        privacy->_load_privacy();
    }

    const QString key_message = settings.key_storage_message();
    if (!key_message.isEmpty()) prompter().warning(this, QStringLiteral("Ключ AI-сервиса"), key_message);
}

// ---- The AI command runner -------------------------------------------------------------------

bool MainWindow::_ai_ready() {
    // The book is checked before the key, so with neither present the user is told about the book
    // first. After true, callers may dereference `storage`; after false the user has already been
    // told why, and they just return.
    const QString title = QStringLiteral("ИИ");
    if (!storage) {
        prompter().information(this, title, QStringLiteral("Сначала откройте проект книги."));
        return false;
    }
    // Consent and the local-service rule are the client's own: its refusal reaches the chat.
    if (!ai->is_configured()) {
        prompter().information(this, title, QStringLiteral("Задайте API-ключ: меню «ИИ → Настройки ИИ…»."));
        return false;
    }
    return true;
}

void MainWindow::_run_ai(Worker::Function fn, const QString& label) {
    // Both outcomes end in `_ai_done`, so a failure also clears the status line and lands in the
    // chat: a message "timeout" is posted as "Ошибка: timeout". The label is captured by value
    // because the callbacks run after this call has returned.
    _run_ai(
        std::move(fn), label, [this, label](const QString& text) { _ai_done(label, text); },
        [this, label](const QString& message) { _ai_done(label, QStringLiteral("Ошибка: ") + message); });
}

Worker* MainWindow::_run_ai(Worker::Function fn, const QString& label, std::function<void(const QString&)> on_done,
                            std::function<void(const QString&)> on_failed) {
    // Shown without a timeout, so it stays until something clears or replaces it. `_ai_done` does
    // that; a caller passing its own callbacks has to clear it in both of them.
    statusBar()->showMessage(label + QStringLiteral(": ИИ работает, это может занять минуту-другую…"));
    return _start_worker(std::move(fn), std::move(on_done), std::move(on_failed));
}

void MainWindow::_ai_done(const QString& label, const QString& text, bool writes_world) {
    statusBar()->clearMessage();
    QWidget* assistant_page = page(QStringLiteral("assistant"));
    if (auto* assistant = dynamic_cast<AssistantPage*>(assistant_page)) {
        assistant->add_message(label, text);
        // The current page only: a hidden dock stays hidden and simple mode stays on.
        tabs->setCurrentWidget(assistant_page);
    }
    if (!writes_world) return;
    // A name with no built page, or a page that isn't a `ReloadablePage`, casts to null and is
    // passed over.
    for (const char* attribute : {"characters_tab", "world_tab", "timeline_panel", "relations_panel"}) {
        if (auto* reloadable = dynamic_cast<ReloadablePage*>(built_page(QString::fromLatin1(attribute)))) {
            reloadable->reload();
        }
    }
}

void MainWindow::_ai_tool(const QString& tool_id) {
    const WritingTool* tool = find_tool(tool_id);
    // An unknown id returns silently, and is tested first so that it raises no prompt about the
    // book or the key.
    if (!tool || !_ai_ready()) return;
    const QString title = QString::fromUtf8(tool->title);
    save_current_scene();

    ToolPrompt prompt;
    try {
        std::optional<StorageRow> scene_row;
        QString chapter_title;
        if (tool->needs_scene) {
            // The row stays empty both when no scene is open and when the store has none under
            // that id; the same message covers both.
            if (current_scene_id) scene_row = storage->scene(*current_scene_id);
            if (!scene_row) {
                prompter().information(this, title, QStringLiteral("Сначала откройте сцену в редакторе."));
                return;
            }
            // A scene whose chapter isn't found still goes on, with an empty chapter title.
            if (const auto chapter = storage->chapter(scene_row->integer(QStringLiteral("chapter_id")))) {
                chapter_title = chapter->text(QStringLiteral("title"));
            }
        }
        prompt = build_prompt(tool_id, *storage, scene_row, chapter_title);
    } catch (const DatabaseError& error) {
        prompter().warning(this, title, error.message());
        return;
    } catch (const UserError& refusal) {
        prompter().information(this, title, refusal.message());
        return;
    }
    // The lambda owns the prompt and the frozen client by value and touches neither the window nor
    // the store, so closing the book or changing the settings meanwhile can't pull data from under
    // the worker.
    _run_ai([client = ai->frozen(), prompt] { return client.ask(prompt.system, prompt.user, TOOL_REPLY_TOKENS); },
            title);
}

void MainWindow::_ai_consistency() {
    if (!_ai_ready()) return;
    save_current_scene();
    QString request;
    // The store is read here, inside the guard, and only the finished request travels to the
    // worker; on false no request is started.
    if (!guarded_store_call(prompter(), this, LOGIC_LABEL, [&] { request = build_report_request(*storage); })) return;
    _run_ai([client = ai->frozen(), request] { return build_report(client, request); }, LOGIC_LABEL);
}

// ---- Commands ------------------------------------------------------------------------------

void MainWindow::_register_ai_commands(CommandTable& table) {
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
        // Each tool becomes its own command: an id `abc` is registered as `ai_tool.abc`, while its
        // run passes the bare `abc` that `find_tool` expects. The string is captured by value, as
        // it lives for one loop pass only.
        const QString id = QString::fromLatin1(tool.id);
        table.add({
            .id = QStringLiteral("ai_tool.") + id,
            .title = QString::fromUtf8(tool.title),
            .palette_hint = QStringLiteral("ИИ-инструмент"),
            .run = [this, id] { _ai_tool(id); },
        });
    }
}

}  // namespace orvel
