/*
 * Builds the rows of the command palette and runs the one the author picks. The list is made anew
 * at each opening: window commands first, with writing tools, themes and sounds among them, then
 * the studio tabs, then, if a book is open, rows read from its store. A row carries its action as
 * a closure; the dialog hands the chosen one back in `selected`, and it is called after the dialog
 * has returned. Closures outlive the loops that make them, so they hold copied ids and strings,
 * not references to rows. Pages are looked up when a row is run, not when it is listed.
 */
#include "app/ui/window/main_window.h"

#include "app/ai/writing_tools.h"
#include "app/config/settings.h"
#include "app/core/count_words.h"
#include "app/core/storage.h"
#include "app/core/storage_outline.h"
#include "app/services/project/appearance_profiles.h"
#include "app/services/project/atmosphere.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/editor/editor.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_page.h"
#include "app/ui/window/command_palette.h"
#include "app/ui/window/studio_tabs.h"
#include "app/ui/world/story_promises_panel.h"

#include <QAction>
#include <QRegularExpression>

namespace orvel {

// Makes one line of free text: simplified() trims the ends and turns each run of whitespace, line
// breaks included, into one space, so a card with "Анна," and "сестра" on separate lines reads
// "Анна, сестра". Text that is empty or only whitespace gives the fallback, which is returned
// uncut. The cut is given limit - 1 beside limit, leaving room for the one-character ellipsis: 59
// for a limit of 60.
QString MainWindow::_palette_preview(const QString& value, const QString& fallback, int limit) {
    const QString line = value.simplified();
    if (line.isEmpty()) return fallback;
    return cut_preview(line, limit, limit - 1, u"…", Tail::Trimmed);
}

void MainWindow::_open_palette() {
    CommandPalette palette(_palette_entries(), this);
    // Acceptance alone is not enough: if the dialog was accepted without a choice, `selected` is
    // empty and there is nothing to call.
    if (prompter().run_dialog(palette) != QDialog::Accepted || !palette.selected) return;
    // Runs once the palette has closed: a command may open a dialog of its own.
    palette.selected();
}

// Opens the tab before selecting, so the selection is made on the page now in front. A page that
// does not implement SelectablePage is just opened, and the id is dropped.
void MainWindow::_open_card(QWidget* panel, qint64 item_id) {
    _open_tab(panel);
    if (auto* selectable = dynamic_cast<SelectablePage*>(panel)) selectable->select_id(item_id);
}

void MainWindow::_open_research_item(qint64 item_id) {
    // The page is asked for only when the row is run; if there is none, nothing opens.
    // _open_story_promise keeps the same rule.
    if (QWidget* research = page(QStringLiteral("research_panel"))) _open_card(research, item_id);
}

void MainWindow::_open_story_promise(qint64 item_id) {
    if (QWidget* panel = page(QStringLiteral("story_promises_panel"))) _open_card(panel, item_id);
}

// Rows keep the order in which they are added here. Store queries run on each call, so the list
// matches the book as it is at that moment, and their cost is paid at every opening of the
// palette.
QList<PaletteEntry> MainWindow::_palette_entries() {
    QList<PaletteEntry> entries;
    // Captures by reference because it is used only inside this call. The closures passed to it as
    // `run` are kept in the entries and called after this function has returned, so those must
    // capture by value.
    const auto add = [&](const QString& title, const QString& hint, const QString& section, std::function<void()> run,
                         const QString& keywords = {}, const QString& badge = {}) {
        // The entry is filled by position, and its order differs from the parameters above: the
        // action comes before the section. Reordering the fields of PaletteEntry means changing
        // this line too.
        entries.append({title, hint, std::move(run), section, keywords, badge, {}});
    };
    const QString actions = QStringLiteral("Действия");
    const QString manuscript = QStringLiteral("Рукопись");
    const QString world = QStringLiteral("Мир");
    const QString review = QStringLiteral("Редактура");
    const QString plot = QStringLiteral("Сюжет");
    const QString release = QStringLiteral("Выпуск");
    // A page row opens its page, making the studio pages first when they are not made yet.
    const auto open_page = [this](const char* attribute) {
        // The inner closure keeps the bare pointer, not a copy of the text, so open_page may be
        // given string literals only; a pointer into a temporary string would dangle by the time
        // the row is run.
        return [this, attribute] { _open_tab(page(QString::fromLatin1(attribute))); };
    };

    // The window's commands, in the order the author learns them. Only commands that exist.
    add("Новая книга", "Ctrl+N — профиль и первая сцена за один шаг", actions, [this] { _new_project_dialog(); });
    add("Стартовый экран", "Последние книги, импорт и восстановление", actions, [this] { _welcome(); });
    add("Сохранить", "Ctrl+S — снимок в историю версий", manuscript, [this] { _manual_save(); });
    add("Поисковый центр рукописи", "Ctrl+Shift+F · точные вхождения и смысловой поиск", manuscript,
        [this] { _search_book(); });
    add("Замена по всей книге", "Ctrl+Shift+H — с предпросмотром и копией", manuscript, [this] { _replace_book(); });
    add("Комментарий к выделению", "Ctrl+Alt+M — заметка без изменения текста", review,
        [this] { editor->request_comment(); });
    add("Предложить замену", "Ctrl+Alt+R — вариант для принятия или отклонения", review,
        [this] { editor->request_suggestion(); });
    add("Новая глава", "Добавить главу в конец книги", manuscript, [this] { book_tree->add_chapter_dialog(); });
    add("Новая сцена", "Добавить сцену в текущую главу", manuscript, [this] { book_tree->add_scene_dialog(); });
    add("История версий сцены", "До 100 снимков текущей сцены", manuscript, [this] { _show_history(); });
    add("Цель книги", "Объём и срок с мягким прогнозом", manuscript, [this] { _edit_goal(); });
    add("Название и автор книги", "Для заголовка и экспорта", manuscript, [this] { _edit_book_info(); });
    add("Готовность рукописи", "Оценка 0–100 и конкретные шаги до выпуска", release, [this] { _manuscript_readiness(); });
    add("Карта появлений героев", "Кто в каких главах упоминается", world, [this] { _show_appearance_map(); });
    add("Вставить структуру сюжета", "Три акта, путь героя или детектив — скелет книги", manuscript,
        [this] { _insert_story_template(); });
    // Without the page the row is left out, so the palette offers nothing that could not open.
    // This row opens the whole panel; the single promises get rows of their own further down,
    // behind the same check.
    if (has_page(QStringLiteral("story_promises_panel"))) {
        add("Сюжетные обещания", "Завязки, вопросы и сцены-развязки", plot, open_page("story_promises_panel"));
    }
    add("Прослушать сцену", "Озвучка системным голосом, без интернета", manuscript, [this] { _speak_scene(); });
    add("Остановить озвучку", QString(), manuscript, [this] { _stop_speaking(); });
    add("Спринт письма", "Таймер на 15–45 минут со счётом слов", manuscript, [this] { _start_sprint(); });
    add("Что мне делать дальше?", "Короткие подсказки по проекту", actions, [this] { _what_next(); });
    add("Экспортировать книгу", "DOCX, EPUB, FB2, Markdown или TXT", release, [this] { _export_book(); });
    add("Передать книгу на другое устройство", "Один проект ORVEL для ПК и Android", manuscript,
        [this] { _export_portable_project(); });
    add("Обновить книгу с другого устройства", "Применить изменения без дублирования сцен", manuscript,
        [this] { _import_portable_project(); });
    add("Создать пакет для редактора", "Офлайн-HTML для комментариев и замен", review, [this] { _create_review_package(); });
    add("Импортировать правки редактора", "Комментарии и предложения из JSON", review,
        [this] { _import_review_comments(); });
    add("История редакторских раундов", "Редактор, источник и состав каждого импорта", review,
        [this] { _show_review_import_history(); });
    add("Создать пакет для передачи", "Один проверенный ZIP", release, [this] { _create_transfer_package(); });
    add("Восстановить книгу из пакета", "Из ZIP или файла копии", release, [this] { _restore_from_package(); });
    add("Резервная копия сейчас", "Копия базы в папку backups", actions, [this] { _backup_now(); });
    add("Восстановить резервную копию", "С аварийной копией текущего состояния", actions, [this] { _restore_backup(); });
    add("Здоровье проекта", "База, копии, место на диске", actions, [this] { _project_health(); });
    add("Зашифровать проект", "Пароль на всю книгу", actions, [this] { _encrypt_project(); });
    add("Настройки программы", "Темы, цвета, типографика, сохранение и атмосфера", actions, [this] { _program_settings(); });
    add("Настройки ИИ", "Ключ, модель, готовые профили", actions, [this] { _ai_settings(); });
    add("Обновить карточки (только новое)", "ИИ читает изменённые сцены", world, [this] { _ai_extract(); });
    add("Пересканировать всю книгу", "ИИ заново читает все сцены", world, [this] { _ai_rescan(); });
    add("Проверить противоречия", "ИИ ищет несостыковки по книге", review, [this] { _ai_consistency(); });
    add("Быстрая проверка сцены", "Орфография и пунктуация без интернета", review,
        [this] { _run_local_writing_check(true); });
    add("ИИ-проверка открытой сцены", "Орфография, стиль и логика с выделением", review,
        [this] { _run_ai_scene_review(); });
    add("Что написать дальше", "Три направления продолжения от ИИ", review, [this] { _run_ai_continuations(); });
    for (const WritingTool& tool : TOOLS) {
        // Copied into a string of its own, which the closure then owns. The id is read as Latin-1,
        // while the title is read as UTF-8 so that Cyrillic letters come through.
        const QString id = QString::fromLatin1(tool.id);
        add(QString::fromUtf8(tool.title), "ИИ-инструмент", actions, [this, id] { _ai_tool(id); });
    }

    // The row flips the mode through its action, so choosing it a second time leaves the mode
    // again, and the checked state of the action stays in step. The full-screen row below works
    // the same way.
    add("Основной режим", "F10 — книга и редактор без профессиональной панели", actions,
        [this] { simple_action->toggle(); });
    add("Режим «Не отвлекать»", "F11 — полный экран", actions, [this] { focus_action->toggle(); });
    for (const ThemeProfile& profile : THEME_PROFILES) {
        // toString() gives the closure its own copy of the id; the loop variable is gone by the
        // time the theme is chosen.
        const QString id = profile.id.toString();
        add("Тема: " + profile.label.toString(), "Цветовой профиль студии", actions, [this, id] { _set_theme(id); });
    }
    add("Справка", "F1 — подробное руководство", actions, [this] { _show_help(); });
    add("Сайт ORVEL", "Официальная страница и загрузки", actions, [this] { _open_product_site(); });
    add("Атмосфера: тишина", "Выключить фоновый звук", actions, [this] { _atmosphere_off(); });
    for (const Atmosphere::Mode& mode : Atmosphere::MODES) {
        // The label is both the text shown and the value handed to _atmosphere_on, so renaming a
        // mode also changes what that method receives.
        const QString label = QString::fromUtf8(mode.label);
        add("Атмосфера: " + label, "Фоновый звук", actions, [this, label] { _atmosphere_on(label); });
    }
    add("Атмосфера: свой звук", "Выбрать аудиофайл и повторять по кругу", actions, [this] { _atmosphere_custom(); });

    // From the registry rows, built or not: opening one makes the pages.
    for (const TabEntry& tab : std::as_const(_tab_registry)) {
        if (!has_page(tab.attribute)) continue;
        // Kept for a tab whose group is not among GROUPS or has no description there; otherwise
        // the description of the group replaces it.
        QString hint = QStringLiteral("Панель студии справа");
        for (const StudioTabs::Group& group : StudioTabs::GROUPS) {
            if (QString::fromUtf8(group.name) == tab.group && group.description) hint = QString::fromUtf8(group.description);
        }
        // The tab's attribute is a string owned by the registry, so it is copied for the closure;
        // open_page, which keeps a bare pointer, would not do here.
        const QString attribute = tab.attribute;
        add(tab.label, hint, QStringLiteral("Разделы"), [this, attribute] { _open_tab(page(attribute)); },
            QStringLiteral("открыть вкладку панель студия ") + tab.group, tab.group);
    }

    // The rows above need no open book and are offered without one. Those below read the store, so
    // a new row that depends on the book belongs after this line.
    if (!storage) return entries;
    Storage& store = *storage;
    // The outline carries titles and statuses only, never the texts of the scenes.
    const BookOutline outline = store.outline();
    for (const OutlineChapter& chapter : outline.chapters) {
        for (const OutlineScene& scene : chapter.scenes) {
            // A scene without a status still gets a readable hint: in the chapter "Мост" it shows
            // "Мост · Без этапа". The same word goes into the keywords.
            const QString status = scene.status.isEmpty() ? QStringLiteral("Без этапа") : scene.status;
            const qint64 id = scene.id;
            add(scene.title, chapter.title + QStringLiteral(" · ") + status, manuscript,
                [this, id] { _open_scene_from_board(id); },
                QStringLiteral("сцена глава ") + chapter.title + QLatin1Char(' ') + status, QStringLiteral("Сцена"));
        }
    }
    // One line per kind of card, with the store query held as a pointer to a member function. A
    // further kind fits if its rows have the "id", "name" and "card" columns read below. The
    // keywords end in a space because the card text is joined straight on; without it the last
    // keyword and the first word of the card would run together.
    const struct {
        const char* attribute;
        StorageRows (Storage::*rows)();
        const char* fallback;
        const char* keywords;
        const char* badge;
    } cards[] = {
        {"characters_tab", &Storage::characters, "Карточка персонажа", "персонаж герой ", "Персонаж"},
        {"world_tab", &Storage::locations, "Карточка места", "место локация мир ", "Место"},
    };
    for (const auto& kind : cards) {
        const QString attribute = QString::fromLatin1(kind.attribute);
        // Skipping here also saves the query: cards are not read when no page could show them.
        if (!has_page(attribute)) continue;
        // The inner parentheses are required: a call binds tighter than .*, so without them the
        // expression would not compile.
        for (const StorageRow& row : (store.*kind.rows)()) {
            const qint64 id = row.integer("id");
            const QString card = row.text("card");
            // The hint gets a shortened card, while the keywords get its whole text, including the
            // words the preview cuts off.
            add(row.text("name"), _palette_preview(card, QString::fromUtf8(kind.fallback)), world,
                [this, attribute, id] { _open_card(page(attribute), id); }, QString::fromUtf8(kind.keywords) + card,
                QString::fromUtf8(kind.badge));
        }
    }
    if (has_page(QStringLiteral("plotlines_panel"))) {
        for (const StorageRow& line : store.plotlines()) {
            const QString description = line.text("description");
            // Opens the panel of plotlines without selecting the line, unlike the rows for
            // characters and places, which pass their id on.
            add(line.text("name"), _palette_preview(description, QStringLiteral("Сюжетная линия")), plot,
                open_page("plotlines_panel"), QStringLiteral("сюжет линия арка ") + description,
                QStringLiteral("Линия"));
        }
    }
    if (has_page(QStringLiteral("story_promises_panel"))) {
        for (const StorageRow& promise : store.story_promises()) {
            const qint64 id = promise.id();
            // Starts as the stored status and is replaced by its label when STATUS_LABELS has one.
            // A status missing from that table is shown as stored, so the row does not lose it.
            QString state = promise.text("status");
            for (const auto& label : StoryPromisesPanel::STATUS_LABELS)
                if (state == QLatin1String(label.status)) state = QString::fromUtf8(label.label);
            add(promise.text("title"), promise.text("kind") + QStringLiteral(" · ") + state, plot,
                [this, id] { _open_story_promise(id); },
                QStringLiteral("обещание загадка развязка завязка ") + promise.text("note"), QStringLiteral("Обещание"));
        }
    }
    if (has_page(QStringLiteral("research_panel"))) {
        for (const StorageRow& record : store.research_items()) {
            const qint64 id = record.id();
            const QString source = record.text(QStringLiteral("source"));
            const QString note = record.text(QStringLiteral("note"));
            const QString kind = record.text(QStringLiteral("kind"));
            // The hint prefers the source, then the note, then "Без источника". The source is
            // tested with trimmed() first because a blank one passed on alone would give the
            // fallback and the note would never be tried: a source of two spaces with the note
            // "Письма" shows "Письма".
            add(record.text(QStringLiteral("title")),
                kind + QStringLiteral(" · ") +
                    _palette_preview(source.trimmed().isEmpty() ? note : source, QStringLiteral("Без источника")),
                QStringLiteral("Оформление"), [this, id] { _open_research_item(id); },
                QStringLiteral("исследование архив источник ") + source + QLatin1Char(' ') + note, kind);
        }
    }
    if (has_page(QStringLiteral("art_studio_panel"))) {
        for (const StorageRow& asset : store.art_assets(QString(), 0, 100)) {
            const QString prompt = asset.text("prompt");
            // The prompt serves twice, shortened in the hint and whole in the keywords. The row
            // opens the studio panel and selects no asset.
            add(asset.text("title"), _palette_preview(prompt, QStringLiteral("Материал арт-студии")),
                QStringLiteral("Оформление"), open_page("art_studio_panel"),
                QStringLiteral("арт изображение референс ") + prompt, QStringLiteral("Арт"));
        }
    }
    if (has_page(QStringLiteral("favorites_panel"))) {
        for (const StorageRow& fragment : store.favorites()) {
            const QString content = fragment.text(QStringLiteral("content"));
            const QString kind = fragment.text(QStringLiteral("kind"));
            // The row takes its title from the start of its text. The kind is shown with one
            // capital whatever its stored case, so "ЦИТАТА" becomes "Цитата"; an empty kind stays
            // empty, since left() and mid() accept an empty string.
            add(_palette_preview(content, QStringLiteral("Заметка")), kind.left(1).toUpper() + kind.mid(1).toLower(),
                review, open_page("favorites_panel"), QStringLiteral("заметка цитата избранное ") + content,
                QStringLiteral("Заметка"));
        }
    }
    // No page check here: these rows open the history through a method of the window, not through
    // a studio page.
    for (const StorageRow& round : store.review_imports()) {
        const QString label = round.text(QStringLiteral("round_label"));
        const QString reviewer = round.text(QStringLiteral("reviewer"));
        const QString source = round.text(QStringLiteral("source_file"));
        add(label.isEmpty() ? QStringLiteral("Редакторский раунд") : label,
            (reviewer.isEmpty() ? QStringLiteral("Редактор не указан") : reviewer) + QStringLiteral(" · ") +
                (source.isEmpty() ? QStringLiteral("Источник не указан") : source),
            review, [this] { _show_review_import_history(); },
            QStringLiteral("история импорт правки редактор раунд"), QStringLiteral("Раунд"));
    }
    if (has_page(QStringLiteral("release_monitor_panel"))) {
        for (const StorageRow& task : store.publication_tasks(QStringLiteral("all"), {}, 100)) {
            const QString category = task.text("category");
            // A finished task shows "Готово" in place of its date, so one in the category
            // "Обложка" reads "Обложка · Готово"; an open one shows the due date as stored.
            const QString when = task.integer("done") ? QStringLiteral("Готово") : task.text("due_date");
            add(task.text("title"), category + QStringLiteral(" · ") + when, release, open_page("release_monitor_panel"),
                QStringLiteral("календарь релиз задача ") + category + QLatin1Char(' ') + task.text("note"),
                QStringLiteral("Задача"));
        }
    }
    return entries;
}

}  // namespace orvel
