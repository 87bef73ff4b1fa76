/*
 * Packs the open book into a zip for an outside editor and tells the author how the answer comes
 * back. The command is a chain of early exits: a project must be open, a path chosen and the scene
 * settled before anything is written. A failure ends in a critical message, so the closing
 * instructions appear only after a finished package.
 */
#include "app/ui/window/main_window.h"

#include "app/config/user_error.h"
#include "app/core/storage.h"
#include "app/services/exchange/file_names.h"
#include "app/services/review/review_package.h"
#include "app/ui/window/prompter.h"

#include <exception>

namespace orvel {

namespace {

const QString PACKAGE_TITLE = QStringLiteral("Пакет редактора");

}  // namespace

void MainWindow::_create_review_package() {
    if (!storage || !project_dir) {
        prompter().information(this, PACKAGE_TITLE, QStringLiteral("Сначала откройте проект."));
        return;
    }
    const QString proposed =
        default_book_file_path(*project_dir, storage->get_meta(QStringLiteral("title")), QStringLiteral("_для_редактора.zip"));
    const std::optional<QString> chosen = prompter().save_file(
        this, QStringLiteral("Сохранить пакет для редактора"), proposed, QStringLiteral("Пакет редактора (*.zip)"));
    // No value and an empty path both count as a cancelled choice and end the command silently.
    if (!chosen || chosen->isEmpty()) return;
    const std::optional<QString> path = _path_with_suffix(*chosen, QStringLiteral(".zip"), PACKAGE_TITLE);
    // The package is built from the storage, so the scene question must come before the writing.
    if (!path || !_scene_saved_or_accepted(PACKAGE_TITLE)) return;

    QString written;
    try {
        written = review::create_review_package(*storage, *path);
    } catch (const UserError& failure) {
        prompter().critical(this, QStringLiteral("Пакет не создан"), failure.message());
        return;
    } catch (const std::exception& failure) {
        prompter().critical(this, QStringLiteral("Пакет не создан"), QString::fromUtf8(failure.what()));
        return;
    }
    prompter().information(
        this, QStringLiteral("Пакет редактора готов"),
        QStringLiteral("Редактор открывает HTML в браузере, выделяет фразы, оставляет комментарии или предлагает "
                       "замены, указывает имя и раунд проверки, а затем возвращает вам один JSON-файл.\n\nПакет: ") +
            written);
}

}  // namespace orvel
