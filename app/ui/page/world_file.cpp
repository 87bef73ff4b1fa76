/*
 * Settles whether and where a file is written, in steps the author can stop: the open scene is
 * saved first, then a target name is chosen and given its ending. The target file itself is not
 * written here; a false or an empty optional tells the caller to give up. Both yes/no questions
 * have No as the default button, so a stray Enter replaces nothing.
 */
#include "app/ui/page/world_file.h"

#include "app/core/storage.h"
#include "app/services/exchange/file_names.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_context.h"

#include <QFileInfo>

namespace orvel {

bool scene_saved_or_accepted(StudioContext& context, const QString& title, const QString& target) {
    // A failed save is no reason to stop, but the author decides whether a file without the
    // latest words is wanted.
    BookSession& session = context.session();
    // The order matters: with no scene open nothing is saved, and the question appears only after
    // a failed save.
    return !session.open_scene() || session.save_open_scene(true) ||
           context.prompter().question(context.dialog_parent(), title,
                                       QStringLiteral("Открытая сцена не сохранена: в %1 попадёт её последний "
                                                      "сохранённый текст. Продолжить?")
                                           .arg(target),
                                       false);
}

std::optional<QString> path_with_suffix(StudioContext& context, QString path, const QString& suffix,
                                        const QString& title) {
    // Only the path is lowered, so `suffix` must come in lower case: with ".txt", "Book.TXT"
    // passes unchanged and "Book" becomes "Book.txt".
    if (path.toLower().endsWith(suffix)) return path;
    path += suffix;
    if (QFileInfo::exists(path) &&
        !context.prompter().question(
            context.dialog_parent(), title,
            QStringLiteral("Файл «%1» уже существует. Заменить его?").arg(QFileInfo(path).fileName()), false)) {
        return std::nullopt;
    }
    return path;
}

std::optional<QString> ask_target_file(StudioContext& context, const QString& title, const QString& caption,
                                       const QString& ending, const QString& filter, const QString& suffix) {
    BookSession& session = context.session();
    const QString proposed =
        default_book_file_path(*session.folder(), session.store()->get_meta(QStringLiteral("title")), ending);
    const std::optional<QString> chosen = context.prompter().save_file(context.dialog_parent(), caption, proposed, filter);
    // An empty name counts as a cancel; otherwise the suffix alone would become the file name.
    if (!chosen || chosen->isEmpty()) return std::nullopt;
    return path_with_suffix(context, *chosen, suffix, title);
}

}  // namespace orvel
