// The studio pages made when the window first needs them: nothing of them at an opening with
// the studio dock hidden, all of them once at the first showing of the dock (whatever shows
// it), at a command that asks for a page, or from the palette, bound then to whatever project
// is open and given the state the window pushed into pages before they existed.

#include "test_project_lifecycle_support.h"

#include "app/ai/ai_client.h"
#include "app/ui/ai/assistant_panel.h"
#include "app/ui/ai/coach_commands.h"
#include "app/ui/ai/writing_coach_panel.h"
#include "app/ui/analysis/stats_panel.h"
#include "app/ui/book/scene_details_panel.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/window/command_palette.h"
#include "app/ui/window/studio_tabs.h"
#include "app/ui/world/cards_panel.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

using namespace orvel;
using test::Studio;

namespace {

// Typing slips the local check finds.
const QString SLIPS = QStringLiteral("Вообщем он он ответил ,что согласен!!");

// A book with one character and two scenes; the first one opens.
void make_book(const QString& folder, const QString& character, const QString& text = SLIPS) {
    QVERIFY(QDir().mkpath(folder));
    Storage store(folder);
    const qint64 chapter = store.add_chapter(QStringLiteral("Глава 1"));
    store.save_scene_content(store.add_scene(chapter, QStringLiteral("Сцена 1")), text);
    store.save_scene_content(store.add_scene(chapter, QStringLiteral("Сцена 2")), QStringLiteral("Вторая."));
    store.add_character(character);
    QVERIFY(store.close().ok);
}

int built_pages(const MainWindow& window) {
    int built = 0;
    for (const MainWindow::TabEntry& entry : window._tab_registry) built += entry.page ? 1 : 0;
    return built;
}

template <class Page>
Page* built(const MainWindow& window, const char* attribute) {
    return dynamic_cast<Page*>(window.built_page(QString::fromLatin1(attribute)));
}

QStringList names_on(const CardTab* cards) {
    QStringList names;
    for (int row = 0; row < cards->list->count(); ++row) names << cards->list->item(row)->text();
    return names;
}

// The live check as a pause in typing runs it: its timer runs out.
void live_check(QMainWindow& window) {
    auto* timer = window.findChild<QTimer*>(QStringLiteral("proofread_timer"));
    QVERIFY(timer);
    timer->start(0);
    QTRY_VERIFY(!timer->isActive());
}

}  // namespace

class TestStudioPages : public QObject {
    Q_OBJECT

private slots:
    void opening_with_the_dock_hidden_builds_no_page();
    void start_with_the_dock_shown_builds_them_data();
    void start_with_the_dock_shown_builds_them();
    void showing_the_dock_builds_them_once_data();
    void showing_the_dock_builds_them_once();
    void pages_made_later_get_the_pushed_state_data();
    void pages_made_later_get_the_pushed_state();
    void a_command_gets_its_page_before_the_dock_was_shown();
    void palette_rows_before_the_pages_exist();
    void project_closed_or_switched_before_the_pages_exist_data();
    void project_closed_or_switched_before_the_pages_exist();
};

void TestStudioPages::opening_with_the_dock_hidden_builds_no_page() {
    Studio studio;
    const QString book = studio.folder("book");
    make_book(book, QStringLiteral("Анна"));
    MainWindow& window = *studio.window;
    QVERIFY(window.right_dock->isHidden());

    window.open_project(book);
    QVERIFY(window.storage);
    QVERIFY(!window.studio_pages_built());
    QCOMPARE(built_pages(window), 0);
    QCOMPARE(window.tabs->count(), 0);
    // The refresh-type steps of the opening and after it leave the pages unbuilt.
    live_check(window);
    window._update_status();
    window._on_structure_changed();
    QVERIFY(!window.studio_pages_built());
    // What the opening did through the publication page still happens: a book without an
    // age label gets one.
    QCOMPARE(window.storage->get_meta(QStringLiteral("age_rating")), QStringLiteral("0+"));
}

void TestStudioPages::start_with_the_dock_shown_builds_them_data() {
    QTest::addColumn<bool>("simple_mode");
    QTest::addColumn<bool>("built");
    QTest::newRow("simple mode on: the dock is hidden") << true << false;
    QTest::newRow("simple mode off: the dock is shown") << false << true;
}

void TestStudioPages::start_with_the_dock_shown_builds_them() {
    QFETCH(bool, simple_mode);
    QFETCH(bool, built);
    Studio studio;
    {
        // The layout stored by a window whose studio dock was on screen.
        studio.settings->data["simple_mode"] = false;
        studio.settings->save();
        studio.make_window();
        studio.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(studio.window.get()));
        QVERIFY(studio.window->right_dock->isVisible());
        studio.settings->data["window_layout"] = QString::fromLatin1(studio.window->saveState(2).toBase64()).toStdString();
    }
    studio.settings->data["simple_mode"] = simple_mode;
    studio.settings->save();
    studio.make_window();
    QCOMPARE(studio.window->studio_pages_built(), built);
    QCOMPARE(studio.window->tabs->count(), built ? 22 : 0);
}

void TestStudioPages::showing_the_dock_builds_them_once_data() {
    QTest::addColumn<QString>("trigger");
    for (const char* trigger : {"simple mode off", "toolbar Студия", "menu Панель студии", "layout reset", "open tab"}) {
        QTest::newRow(trigger) << QString::fromUtf8(trigger);
    }
}

void TestStudioPages::showing_the_dock_builds_them_once() {
    QFETCH(QString, trigger);
    Studio studio;
    const QString book = studio.folder("book");
    make_book(book, QStringLiteral("Анна"));
    MainWindow& window = *studio.window;
    window.open_project(book);
    QVERIFY(!window.studio_pages_built());

    const auto show_dock = [&] {
        if (trigger == "simple mode off") window.simple_action->setChecked(false);
        if (trigger == "toolbar Студия") window._toggle_right_dock();
        if (trigger == "menu Панель студии") window.right_dock_action->trigger();
        if (trigger == "layout reset") window.commands().action(QStringLiteral("reset_panel_layout"))->trigger();
        if (trigger == "open tab") window._open_tab(nullptr);
    };
    show_dock();
    QVERIFY(!window.right_dock->isHidden());
    QVERIFY(window.studio_pages_built());
    QCOMPARE(built_pages(window), 22);
    QCOMPARE(window.tabs->count(), 22);
    QList<QWidget*> pages;
    for (const MainWindow::TabEntry& entry : window._tab_registry) {
        // Made in the navigator's stack, never moved there.
        QCOMPARE(entry.page->parentWidget(), window.tabs->stack);
        QCOMPARE(window.tabs->tabText(window.tabs->indexOf(entry.page)), entry.label);
        pages << entry.page;
    }
    QCOMPARE(names_on(built<CardTab>(window, "characters_tab")), QStringList{QStringLiteral("Анна")});

    // Hidden and shown again: the same pages, none added.
    window.right_dock->hide();
    if (trigger == "simple mode off") window.simple_action->setChecked(true);
    show_dock();
    QCOMPARE(window.tabs->count(), 22);
    for (qsizetype i = 0; i < pages.size(); ++i) QCOMPARE(window._tab_registry[i].page, pages[i]);
}

void TestStudioPages::pages_made_later_get_the_pushed_state_data() {
    QTest::addColumn<QString>("state");
    for (const char* state : {"open book", "loaded scene", "AI configured", "coach findings", "coach request size",
                              "coach busy line", "statistics"}) {
        QTest::newRow(state) << QString::fromUtf8(state);
    }
}

void TestStudioPages::pages_made_later_get_the_pushed_state() {
    QFETCH(QString, state);
    Studio studio;
    const QString book = studio.folder("book");
    make_book(book, QStringLiteral("Анна"));
    if (state == "AI configured") {
        config::Json ai = studio.settings->get_map("ai");
        ai["provider"] = "openai";
        ai["base_url"] = "http://127.0.0.1:9";
        ai["api_key"] = "sk-local";
        studio.settings->set("ai", ai);
    }
    MainWindow& window = *studio.window;
    window.open_project(book);
    QVERIFY(window.current_scene_id);
    const qint64 scene = *window.current_scene_id;
    // What runs at a pause in typing and from a request still under way.
    live_check(window);
    QVERIFY(!window._coach_commands->writing_issues().isEmpty());
    if (state == "coach busy line") {
        window._coach_commands->_coach_requests = 1;
        window._coach_commands->_coach_busy_message = QStringLiteral("ИИ проверяет сцену…");
    }
    QVERIFY(!window.studio_pages_built());

    window._build_studio_pages();
    auto* coach = built<WritingCoachPanel>(window, "writing_coach_panel");
    QVERIFY(coach);
    if (state == "open book") {
        QCOMPARE(names_on(built<CardTab>(window, "characters_tab")), QStringList{QStringLiteral("Анна")});
        QCOMPARE(names_on(built<CardTab>(window, "world_tab")), QStringList{});
    } else if (state == "loaded scene") {
        QCOMPARE(built<SceneDetailsPanel>(window, "scene_details")->scene_id(), std::optional<qint64>(scene));
        QCOMPARE(coach->scene_id(), std::optional<qint64>(scene));
    } else if (state == "AI configured") {
        QVERIFY(window.ai->is_configured());
        QVERIFY(coach->connection_label->text().startsWith(QStringLiteral("ИИ подключён")));
        QVERIFY(coach->review_button->isEnabled());
    } else if (state == "coach findings") {
        QCOMPARE(coach->shown_issues().size(), window._coach_commands->writing_issues().size());
        QCOMPARE(coach->issue_list->count(), window._coach_commands->writing_issues().size());
        QVERIFY(coach->summary_label->text().startsWith(QStringLiteral("Без интернета")));
    } else if (state == "coach request size") {
        QVERIFY2(coach->size_label->text().startsWith(QStringLiteral("ИИ увидит: ")),
                 qPrintable(coach->size_label->text()));
    } else if (state == "coach busy line") {
        QVERIFY(coach->busy());
        QCOMPARE(coach->connection_label->text(), QStringLiteral("ИИ проверяет сцену…"));
    } else if (state == "statistics") {
        auto* stats = built<StatsPanel>(window, "stats_panel");
        QCOMPARE(stats->value_label(QStringLiteral("scenes"))->text(), QStringLiteral("2"));
        QVERIFY(stats->goal_button()->isEnabled());
    }
}

void TestStudioPages::a_command_gets_its_page_before_the_dock_was_shown() {
    Studio studio;
    const QString book = studio.folder("book");
    make_book(book, QStringLiteral("Анна"));
    // A service that is not there: the logic check's answer is its failure.
    config::Json ai = studio.settings->get_map("ai");
    ai["provider"] = "openai";
    ai["base_url"] = "http://127.0.0.1:9";
    ai["api_key"] = "sk-local";
    studio.settings->set("ai", ai);
    MainWindow& window = *studio.window;
    window.open_project(book);
    QVERIFY(!window.studio_pages_built());

    // An answer for the assistant: its page is made, the message is there, the dock stays hidden.
    window.commands().action(QStringLiteral("ai_consistency"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(window._workers.isEmpty(), 5000);
    auto* assistant = built<AssistantPanel>(window, "assistant");
    QVERIFY(assistant);
    QVERIFY(assistant->chat->toPlainText().startsWith(QStringLiteral("— Проверка логики:\nОшибка: ")));
    QCOMPARE(window.tabs->currentWidget(), assistant);
    QVERIFY(window.right_dock->isHidden());
    QCOMPARE(window.tabs->count(), 22);
    QCOMPARE(built<CardTab>(window, "characters_tab")->list->count(), 1);

    // The quick check from the palette opens the coach page with its findings.
    window.commands().action(QStringLiteral("quick_check"))->trigger();
    auto* coach = built<WritingCoachPanel>(window, "writing_coach_panel");
    QVERIFY(!window.right_dock->isHidden());
    QCOMPARE(window.tabs->currentWidget(), coach);
    QCOMPARE(coach->shown_issues().size(), window._coach_commands->writing_issues().size());
    QCOMPARE(window.tabs->count(), 22);
}

void TestStudioPages::palette_rows_before_the_pages_exist() {
    Studio studio;
    const QString book = studio.folder("book");
    make_book(book, QStringLiteral("Анна"));
    MainWindow& window = *studio.window;
    window.open_project(book);

    const QList<PaletteEntry> entries = window._palette_entries();
    QVERIFY(!window.studio_pages_built());
    QStringList page_rows;
    for (const PaletteEntry& entry : entries) {
        if (entry.section == QStringLiteral("Разделы")) page_rows << entry.title;
    }
    QStringList registry;
    for (const MainWindow::TabSpec& spec : MainWindow::TAB_REGISTRY) {
        if (spec.make) registry << QString::fromUtf8(spec.label);
    }
    QCOMPARE(page_rows, registry);

    const auto find = [&](const QString& title, const QString& section) -> const PaletteEntry* {
        for (const PaletteEntry& entry : entries) {
            if (entry.title == title && entry.section == section) return &entry;
        }
        return nullptr;
    };
    // The book's own rows that open a page are listed too.
    const PaletteEntry* character = find(QStringLiteral("Анна"), QStringLiteral("Мир"));
    QVERIFY(character);
    QVERIFY(find(QStringLiteral("Сюжетные обещания"), QStringLiteral("Сюжет")));

    const PaletteEntry* relations = find(QStringLiteral("Связи"), QStringLiteral("Разделы"));
    QVERIFY(relations);
    relations->callback();
    QVERIFY(window.studio_pages_built());
    QVERIFY(!window.right_dock->isHidden());
    QCOMPARE(window.tabs->currentWidget(), window.built_page(QStringLiteral("relations_panel")));
    QCOMPARE(window.tabs->count(), 22);

    character->callback();
    auto* cards = built<CardTab>(window, "characters_tab");
    QCOMPARE(window.tabs->currentWidget(), cards);
    QVERIFY(cards->selected_id());
}

void TestStudioPages::project_closed_or_switched_before_the_pages_exist_data() {
    QTest::addColumn<QString>("step");
    QTest::newRow("closed") << "closed";
    QTest::newRow("another book opened") << "switched";
    QTest::newRow("a failed opening") << "failed";
}

void TestStudioPages::project_closed_or_switched_before_the_pages_exist() {
    QFETCH(QString, step);
    Studio studio;
    const QString first = studio.folder("first");
    const QString second = studio.folder("second");
    make_book(first, QStringLiteral("Анна"));
    make_book(second, QStringLiteral("Борис"), QStringLiteral("Другая книга."));
    MainWindow& window = *studio.window;
    window.open_project(first);
    QVERIFY(window.storage);

    if (step == "closed") {
        QVERIFY(window._close_project());
        window._unbind_ui();
    } else if (step == "switched") {
        window.open_project(second);
    } else {
        QFile db(QDir(second).filePath(QStringLiteral("book.db")));
        QVERIFY(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
        db.close();
        window.open_project(second);
        QCOMPARE(studio.prompter->asked.last().title, QStringLiteral("Не удалось открыть"));
    }
    QVERIFY(!window.studio_pages_built());

    window._build_studio_pages();
    auto* cards = built<CardTab>(window, "characters_tab");
    auto* card = built<SceneDetailsPanel>(window, "scene_details");
    auto* coach = built<WritingCoachPanel>(window, "writing_coach_panel");
    if (step == "switched") {
        QCOMPARE(names_on(cards), QStringList{QStringLiteral("Борис")});
        QCOMPARE(card->scene_id(), window.current_scene_id);
        QVERIFY(window.current_scene_id);
        // The first book's findings are not shown for the second book's scene.
        QVERIFY(coach->shown_issues().isEmpty());
    } else {
        QVERIFY(!window.storage);
        QCOMPARE(names_on(cards), QStringList{});
        QVERIFY(!card->scene_id());
        QVERIFY(!coach->scene_id());
        QVERIFY(coach->shown_issues().isEmpty());
        QVERIFY(!card->save_button()->isEnabled());
    }
}

QTEST_MAIN(TestStudioPages)
#include "test_studio_pages.moc"
