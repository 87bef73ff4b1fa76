/*
 * Runs two card commands, one limited to changed scenes and one over the whole book, through a
 * single shared path. The plan is prepared from the open book's store, the requests go out on a
 * worker that holds only copies, and the reply is merged when that worker reports. The book may
 * change in between, so both callbacks check its identity before they use it. Running workers are
 * remembered so that they can be asked to stop.
 */
#include "app/ui/ai/ai_commands.h"

#include "app/ai/ai_client.h"
#include "app/ai/extractor.h"
#include "app/config/user_error.h"
#include "app/core/storage.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_context.h"

#include <QThread>

namespace orvel {

namespace {

const QString EXTRACT_LABEL = QStringLiteral("Карточки");
const QString RESCAN_LABEL = QStringLiteral("Карточки (всё заново)");
const QString BOOK_CLOSED = QStringLiteral("Книга закрыта до ответа ИИ — карточки не изменены.");

}  // namespace

void AiCommands::_ai_extract() {
    if (!_ai_ready()) return;
    _run_extraction(true, EXTRACT_LABEL);
}

void AiCommands::_ai_rescan() {
    if (!_ai_ready()) return;
    const bool yes = _context.prompter().question(
        _context.dialog_parent(), QStringLiteral("Пересканировать всю книгу?"),
        QStringLiteral("ИИ заново прочитает все сцены (обычно достаточно команды «Обновить карточки», которая берёт "
                       "только изменённое).\nЭто может занять время и потратить больше токенов. Продолжить?"),
        false);
    if (!yes) return;
    _run_extraction(false, RESCAN_LABEL);
}

void AiCommands::_run_extraction(bool only_changed, const QString& label) {
    BookSession& session = _context.session();
    // Typed text goes to the store first, because the plan is prepared from the store and not from
    // the editor.
    session.save_open_scene();
    ExtractionPlan plan;
    if (!guarded_store_call(_context.prompter(), _context.dialog_parent(), label,
                            [&] { plan = Extractor(_context.ai(), *session.store()).prepare(only_changed); })) {
        return;
    }
    // With no scene to send, no worker is started: the merge runs at once on an empty reply, so
    // the command still ends in _ai_done with a report.
    if (plan.scenes.isEmpty()) {
        _ai_done(label, Extractor(_context.ai(), *session.store()).merge_and_report(plan, QString()));
        return;
    }

    // The replies belong to this store of this folder: a book closed, replaced or reopened
    // meanwhile gets none of them.
    const std::weak_ptr<Storage> asked = session.shared_store();
    // The weak pointer lets the book close while the worker runs. Pointer equality then rejects
    // another store opened since, and the folder comparison rejects the same store object if its
    // folder has changed.
    const auto same_book = [this, asked, folder = plan.project_dir] {
        const std::shared_ptr<Storage> book = asked.lock();
        return book && book == _context.session().shared_store() && book->project_dir() == folder;
    };
    // The worker captures a frozen client and its own copy of the scenes, so it needs neither the
    // session nor the store while it runs.
    Worker* worker = _run_ai(
        [client = _context.ai().frozen(), scenes = plan.scenes] {
            return Extractor::send(client, scenes, [] { return QThread::currentThread()->isInterruptionRequested(); });
        },
        label,
        [this, label, plan, same_book](const QString& sent) {
            if (!same_book()) {
                _ai_done(label, BOOK_CLOSED);
                return;
            }
            Extractor extractor(_context.ai(), *_context.session().store());
            QString report;
            try {
                report = extractor.merge_and_report(plan, sent);
            } catch (const UserError& error) {
                // The error text replaces the report, but merged() is still read below, so
                // _ai_done also learns of anything counted before the throw.
                report = QStringLiteral("Ошибка: ") + error.message();
            }
            _ai_done(label, report, extractor.merged() > 0);
        },
        [this, label, same_book](const QString& message) {
            _ai_done(label, same_book() ? QStringLiteral("Ошибка: ") + message : BOOK_CLOSED);
        });
    // A QPointer turns null once its worker is deleted; dropping those entries here keeps the list
    // from growing with each run.
    _extraction_workers.removeAll(nullptr);
    _extraction_workers.append(worker);
}

void AiCommands::_interrupt_extractions() {
    for (const QPointer<Worker>& worker : std::as_const(_extraction_workers)) {
        // This only raises the thread's flag and does not wait. Extractor::send gets a callback
        // that reads the flag, so stopping depends on when it asks.
        if (worker) worker->requestInterruption();
    }
    _extraction_workers.clear();
}

// ---- Commands ------------------------------------------------------------------------------

void AiCommands::_register_extraction_commands(CommandTable& table) {
    table.add({
        .id = QStringLiteral("ai_extract"),
        .title = QStringLiteral("Обновить карточки (только новое)"),
        .palette_hint = QStringLiteral("ИИ читает изменённые сцены"),
        .palette_section = QStringLiteral("Мир"),
        .run = [this] { _ai_extract(); },
    });
    table.add({
        .id = QStringLiteral("ai_rescan"),
        .title = QStringLiteral("Пересканировать всю книгу"),
        .palette_hint = QStringLiteral("ИИ заново читает все сцены"),
        .palette_section = QStringLiteral("Мир"),
        .run = [this] { _ai_rescan(); },
    });
}

}  // namespace orvel
