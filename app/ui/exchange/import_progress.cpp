/*
 * Runs the manuscript reader on a worker while the calling GUI thread sits in a local event loop,
 * so the call looks synchronous to its caller yet the window keeps painting. The two sides meet
 * only in `ImportShared`: progress and the outcome come from the worker, the wish to cancel comes
 * from the dialog. A timer polls that state, moves the progress bar and ends the loop once
 * `finished` is seen; after that the outcome is rethrown or returned.
 */
#include "app/ui/exchange/import_progress.h"

#include "app/config/user_error.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

Q_LOGGING_CATEGORY(lcImportProgress, "app.ui.import")

namespace orvel {

namespace {

// Shared by the worker and the GUI thread. The worker writes the outcome fields before it
// sets `finished` (release); the GUI thread reads them only after seeing it (acquire).
struct ImportShared {
    // Thousandths, matching the dialog's 0 to 1000 range: 250 shows a quarter of the bar.
    std::atomic<int> permille{0};
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    std::optional<ImportedBook> book;
    QString failure;
};

}  // namespace

std::optional<ImportedBook> read_manuscript_with_progress(QWidget* parent, const QString& path,
                                                          const std::function<Worker*(Worker::Function)>& start_worker) {
    auto shared = std::make_shared<ImportShared>();
    // The closure holds its own reference to `shared`, so the state lives as long as the worker's
    // function, even if the caller's frame goes first.
    start_worker([shared, path]() -> QVariant {
        try {
            shared->book = import_manuscript(path, [shared](int permille) {
                shared->permille.store(permille, std::memory_order_relaxed);
                // The callback's result tells the reader whether to go on: false after «Отменить»
                // or after an interruption request to the worker's thread.
                return !shared->cancel.load(std::memory_order_relaxed) &&
                       !QThread::currentThread()->isInterruptionRequested();
            });
        } catch (const ImportCancelled&) {
            shared->book.reset();
        } catch (const UserError& error) {
            shared->failure = error.message();
        } catch (const std::exception& error) {
            // Not the reader's own sentence (memory ran out, a library threw): the log keeps
            // its English text.
            qCWarning(lcImportProgress).noquote() << "Import of" << path << "failed:" << error.what();
            shared->failure = QStringLiteral("Не удалось прочитать рукопись «%1»: непредвиденная ошибка, подробности "
                                             "в журнале программы.")
                                  .arg(QFileInfo(path).fileName());
        }
        // Comes after the handlers, so success, cancellation and a caught failure alike release
        // the waiting GUI thread.
        shared->finished.store(true, std::memory_order_release);
        return QVariant();
    });

    QProgressDialog progress(QStringLiteral("Чтение рукописи «%1»…").arg(QFileInfo(path).fileName()),
                             QStringLiteral("Отменить"), 0, 1000, parent);
    progress.setWindowTitle(QStringLiteral("Импорт рукописи"));
    progress.setWindowModality(Qt::WindowModal);
    // Without these two the dialog would hide and reset itself on reaching 1000, though the worker
    // may still be busy.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(import_progress_delay_ms);
    progress.setValue(0);
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&] {
        shared->cancel.store(true);
        progress.setLabelText(QStringLiteral("Импорт отменяется…"));
    });
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(25);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (shared->finished.load(std::memory_order_acquire)) {
            loop.quit();
            return;
        }
        // A cancelled dialog has already reset itself, so later figures from the worker are kept
        // out of it.
        if (!progress.wasCanceled()) progress.setValue(shared->permille.load(std::memory_order_relaxed));
    });
    poll.start();
    // A worker that is already done skips the loop; otherwise the first poll after its end, some
    // 25 ms later at most on an idle thread, quits it.
    if (!shared->finished.load(std::memory_order_acquire)) loop.exec();
    poll.stop();
    progress.close();
    if (!shared->failure.isEmpty()) throw UserError(shared->failure);
    // Moving out is free of races: `finished` was the worker's last write to the shared state.
    return std::move(shared->book);
}

}  // namespace orvel
