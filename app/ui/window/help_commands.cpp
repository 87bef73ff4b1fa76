/*
 * Adds the help, site, log folder and about commands to the command table and carries them out.
 * Each command's `run` calls one method here, which reaches the author through the prompter of
 * `_context`. The lambdas capture `this`, so the object must live as long as the table can run
 * them.
 */
#include "app/ui/window/help_commands.h"

#include "app/ui/page/command_table.h"
#include "app/ui/page/studio_context.h"

#include "app/core/diagnostics.h"
#include "app/product/product.h"
#include "app/ui/page/prompter.h"
#include "app/ui/window/help_dialog.h"

#include <QDir>
#include <QUrl>

namespace orvel {

// The dialog lives on the stack, so `run_dialog` must be done with it when it returns.
void HelpCommands::_show_help() {
    HelpDialog dialog(_context.dialog_parent());
    _context.prompter().run_dialog(dialog);
}

QString HelpCommands::about_text() {
    // One `arg` call fills both %2 marks, the link's target and its visible text. The values are
    // escaped because they land inside HTML, where a `<` or a quote would break the markup.
    return QStringLiteral(
               "<p><b>ORVEL</b> v%1<br>Автор и правообладатель: Тамберловик</p>"
               "<p>Рабочая среда для книги: текст, персонажи, мир, хронология, сюжетные линии, редактура, обложка и "
               "подготовка к публикации.</p>"
               "<p>Инструменты ИИ запускаются только по команде автора и работают с тем контекстом, который выбран "
               "перед отправкой.</p>"
               "<p>Программа работает локально: книга не покидает компьютер без явной команды автора.</p>"
               "<p>Официальный сайт: <a href=\"%2\">%2</a></p>"
               "<p>F1 — подробная справка. Ctrl+K — палитра всех команд.<br>"
               "В папке программы: лицензия MIT (assets/legal/license.txt), политика конфиденциальности "
               "(assets/legal/privacy.txt) и условия использования (assets/legal/terms.txt).</p>")
        .arg(product::VERSION.toHtmlEscaped(), product::PRODUCT_SITE.toHtmlEscaped());
}

void HelpCommands::_about() {
    _context.prompter().about(_context.dialog_parent(), QStringLiteral("О программе"), about_text());
}

void HelpCommands::_open_product_site() {
    // Only a failed opening shows a box, which spells out the address.
    if (_context.prompter().open_url(QUrl(product::PRODUCT_SITE))) return;
    _context.prompter().information(_context.dialog_parent(), QStringLiteral("Сайт ORVEL"),
                           QStringLiteral("Не удалось открыть сайт в браузере. Откройте адрес вручную:\n") +
                                        product::PRODUCT_SITE);
}

void HelpCommands::_open_logs() {
    const QString folder = diagnostics::log_directory();
    // `mkpath` also returns true for a folder that already exists. It runs first so that the
    // desktop is not asked for a missing folder.
    if (!QDir().mkpath(folder)) {
        _context.prompter().warning(_context.dialog_parent(), QStringLiteral("Диагностика ORVEL"),
                           QStringLiteral("Не удалось создать папку журналов:\n") + QDir::toNativeSeparators(folder));
        return;
    }
    // `fromLocalFile` is needed because a plain QUrl would read a Windows drive letter as a
    // scheme.
    if (_context.prompter().open_url(QUrl::fromLocalFile(folder))) return;
    _context.prompter().warning(_context.dialog_parent(), QStringLiteral("Диагностика ORVEL"),
                       QStringLiteral("Не удалось открыть папку журналов: рабочий стол не ответил. Откройте её вручную:\n") +
                                    QDir::toNativeSeparators(folder));
}

// ---- Commands ------------------------------------------------------------------------------

void HelpCommands::register_commands(CommandTable& table) {
    // Designated initialisers must follow the order in which the fields are declared; a field left
    // out, such as the shortcuts of the other three commands, keeps its default.
    table.add({
        .id = QStringLiteral("help"),
        .title = QStringLiteral("Справка…"),
        .shortcuts = keys("F1"),
        .palette_hint = QStringLiteral("{shortcut} — подробное руководство"),
        .run = [this] { _show_help(); },
    });
    table.add({
        .id = QStringLiteral("product_site"),
        .title = QStringLiteral("Сайт ORVEL"),
        .palette_hint = QStringLiteral("Официальная страница и загрузки"),
        .run = [this] { _open_product_site(); },
    });
    table.add({
        .id = QStringLiteral("open_logs"),
        .title = QStringLiteral("Открыть папку журналов"),
        .run = [this] { _open_logs(); },
    });
    table.add({
        .id = QStringLiteral("about"),
        .title = QStringLiteral("О программе"),
        .run = [this] { _about(); },
    });
}

}  // namespace orvel
