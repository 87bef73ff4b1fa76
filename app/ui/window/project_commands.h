#pragma once

#include "app/ui/page/studio_commands.h"

namespace orvel {

class BookLifecycle;

// The studio's book commands of the start centre and the File menu: the ways to get a book
// (new, open, import, restore, a portable file from another device), its protection by a
// password and the window's quit. Each shows its own refusals; opening and closing are the
// window's lifecycle's, reached through `BookLifecycle`.
class ProjectCommands : public StudioCommands {
public:
    ProjectCommands(StudioContext& context, BookLifecycle& lifecycle, QObject* parent = nullptr);

    void register_commands(CommandTable& table) override;

    // The start centre: the recent books and the ways to get one; the choice runs its command.
    void _welcome();
    void _open_project_dialog();
    void _new_project_dialog();
    // File → "Импортировать рукопись…" and the start centre: reads a manuscript, shows its
    // structure, fills a new project in an empty folder and opens it. The source file and
    // the open book are never changed; a failed write leaves no book.db behind.
    void _import_manuscript();
    // "Восстановить книгу из пакета…": a package or a backup copy unpacked into an empty
    // folder, then opened.
    void _restore_from_package();
    // The start centre's "Открыть с телефона или другого ПК": a portable file merged into a
    // new book in an empty folder, then opened.
    void _open_portable_as_project();
    // "Зашифровать проект (пароль)…": the password asked twice, the book closed, its plain
    // backup copies and book.db encrypted; the next opening asks for the password.
    void _encrypt_project();

private:
    BookLifecycle& _lifecycle;
};

}  // namespace orvel
