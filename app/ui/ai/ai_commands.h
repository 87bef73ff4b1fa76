#pragma once

#include "app/ui/page/studio_commands.h"
#include "app/ui/page/worker.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace orvel {

// The AI menu's commands: the service's settings, the writing tools, the whole-book logic
// check and the card extraction, all answering in the assistant's chat; and the AI pages
// (privacy, assistant, art studio).
class AiCommands : public StudioCommands {
    Q_OBJECT

public:
    explicit AiCommands(StudioContext& context, QObject* parent = nullptr);

    void register_commands(CommandTable& table) override;
    void connect_pages() override;

    // Factories of the AI rows of the tab registry.
    static QWidget* make_privacy_panel(StudioContext& context, QWidget* parent);
    static QWidget* make_assistant_panel(StudioContext& context, QWidget* parent);
    // The art studio («Арты») draws through the shared AI client.
    static QWidget* make_art_studio_panel(StudioContext& context, QWidget* parent);

    // The AI settings dialog over the studio's settings; after Save the pages that show AI
    // state follow, and a key the credential store could not keep is reported.
    void _ai_settings();
    // The gate of every AI command: a project open and a service key set; otherwise an
    // information box "ИИ" and false.
    bool _ai_ready();

signals:
    // The AI settings were saved: what depends on them reads them again.
    void ai_settings_saved();

private:
    // Sends one prepared request on a worker of the studio's. `fn` holds finished texts and a
    // frozen client only: it never touches the store or a widget. Its answer, or "Ошибка: "
    // and the failure, is posted to the assistant's chat under `label`.
    void _run_ai(Worker::Function fn, const QString& label);
    // The same worker with the busy line, its result handed to the caller's own handlers
    // (which end in `_ai_done`).
    Worker* _run_ai(Worker::Function fn, const QString& label, std::function<void(const QString&)> on_done,
                    std::function<void(const QString&)> on_failed);
    // Posts one answer to the assistant's chat and makes the assistant the current studio
    // page (the dock is not shown). Only a command that wrote cards, events or relations
    // (`writes_world`: card extraction, after its merge) reloads the story-world pages: a
    // reload would refill a card the author is typing in with its stored text.
    void _ai_done(const QString& label, const QString& text, bool writes_world = false);
    // One writing tool of TOOLS: the open scene saved, the request read from the store.
    void _ai_tool(const QString& tool_id);
    // The whole-book logic check.
    void _ai_consistency();

    // ---- Card extraction (extraction_commands.cpp) ----------------------------------------
    // "ИИ → Обновить карточки (только новое)": the scenes changed since their last extraction.
    void _ai_extract();
    // "ИИ → Пересканировать всю книгу": every scene, after a question answered No by default.
    void _ai_rescan();
    // The open scene saved, the scenes chosen, one worker sending them; the replies are
    // merged only into the book they were asked for.
    void _run_extraction(bool only_changed, const QString& label);
    // A closing project: its extraction workers send no further scene.
    void _interrupt_extractions();
    void _register_extraction_commands(CommandTable& table);
    QList<QPointer<Worker>> _extraction_workers;

    // The table the rows went into: a page's request runs another feature's command by id.
    CommandTable* _table = nullptr;
};

}  // namespace orvel
