// The studio pages made when the window first needs them: nothing of them at an opening with
// the studio dock hidden, all of them once at the first showing of the dock (whatever shows
// it), at a command that asks for a page, or from the palette, bound then to whatever project
// is open and given the state the window pushed into pages before they existed.

#include "ui/support/book_files.h"

#include "app/ai/ai_client.h"
#include "app/ui/ai/assistant_panel.h"
#include "app/ui/ai/coach_commands.h"
#include "app/ui/ai/writing_coach_panel.h"
#include "app/ui/analysis/stats_panel.h"
#include "app/ui/book/scene_details_panel.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/window/book_lifecycle.h"
#include "app/ui/window/command_palette.h"
#include "app/ui/window/palette_commands.h"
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
using test::StudioFixture;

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

int built_pages(StudioFixture& studio) {
    int built = 0;
    for (const StudioWindow::TabRow& row : studio.studio->tab_rows()) built += row.page ? 1 : 0;
    return built;
}

bool pages_built(StudioFixture& studio) { return built_pages(studio) > 0; }

template <class Page>
Page* built(StudioFixture& studio, const char* attribute) {
    for (const StudioWindow::TabRow& row : studio.studio->tab_rows()) {
        if (row.attribute == QLatin1String(attribute)) return dynamic_cast<Page*>(row.page);
    }
    return nullptr;
}

QStringList names_on(const CardTab* cards) {
    QStringList names;
    for (int row = 0; row < cards->list->count(); ++row) names << cards->list->item(row)->text();
    return names;
}

// The live check as a pause in typing runs it: its timer runs out.
void live_check(StudioFixture& studio) {
    auto* timer = studio.window().findChild<QTimer*>(QStringLiteral("proofread_timer"));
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
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString book = studio.folder("book");
    make_book(book, QStringLiteral("Анна"));
    QVERIFY(studio.studio_dock()->isHidden());

    studio.studio->open_project(book);
    QVERIFY(studio.store());
    QVERIFY(!pages_built(studio));
    QCOMPARE(built_pages(studio), 0);
    QCOMPARE(studio.tabs()->count(), 0);
    // The refresh-type steps of the opening and after it leave the pages unbuilt.
    live_check(studio);
    studio.context().update_status();
    studio.context().structure_changed();
    QVERIFY(!pages_built(studio));
    // What the opening did through the publication page still happens: a book without an
    // age label gets one.
    QCOMPARE(studio.store()->get_meta(QStringLiteral("age_rating")), QStringLiteral("0+"));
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
    StudioFixture studio({.simple_mode = std::nullopt});
    {
        // The layout stored by a window whose studio dock was on screen.
        studio.settings->data["simple_mode"] = false;
        studio.settings->save();
        studio.make_window({.simple_mode = std::nullopt});
        studio.window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio.window()));
        QVERIFY(studio.studio_dock()->isVisible());
        studio.settings->data["window_layout"] = QString::fromLatin1(studio.window().saveState(2).toBase64()).toStdString();
    }
    studio.settings->data["simple_mode"] = simple_mode;
    studio.settings->save();
    studio.make_window({.simple_mode = std::nullopt});
    QCOMPARE(pages_built(studio), built);
    QCOMPARE(studio.tabs()->count(), built ? 22 : 0);
}

void TestStudioPages::showing_the_dock_builds_them_once_data() {
    QTest::addColumn<QString>("trigger");
    for (const char* trigger : {"simple mode off", "toolbar Студия", "menu Панель студии", "layout reset", "open tab"}) {
        QTest::newRow(trigger) << QString::fromUtf8(trigger);
    }
}

void TestStudioPages::showing_the_dock_builds_them_once() {
    QFETCH(QString, trigger);
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString book = studio.folder("book");
    make_book(book, QStringLiteral("Анна"));
    studio.studio->open_project(book);
    QVERIFY(!pages_built(studio));

    const auto show_dock = [&] {
        if (trigger == "simple mode off") studio.action("simple_mode")->setChecked(false);
        if (trigger == "toolbar Студия") studio.trigger("toggle_studio_dock");
        if (trigger == "menu Панель студии") studio.menu_action(QStringLiteral("Вид"), QStringLiteral("Панель студии"))->trigger();
        if (trigger == "layout reset") studio.commands().action(QStringLiteral("reset_panel_layout"))->trigger();
        if (trigger == "open tab") studio.context().open_tab(nullptr);
    };
    show_dock();
    QVERIFY(!studio.studio_dock()->isHidden());
    QVERIFY(pages_built(studio));
    QCOMPARE(built_pages(studio), 22);
    QCOMPARE(studio.tabs()->count(), 22);
    QList<QWidget*> pages;
    for (const StudioWindow::TabRow& entry : studio.studio->tab_rows()) {
        // Held in the navigator's stack, each page in its own scrolling holder.
        QVERIFY(studio.tabs()->stack->isAncestorOf(entry.page));
        QCOMPARE(studio.tabs()->tabText(studio.tabs()->indexOf(entry.page)), entry.label);
        pages << entry.page;
    }
    QCOMPARE(names_on(built<CardTab>(studio, "characters_tab")), QStringList{QStringLiteral("Анна")});

    // Hidden and shown again: the same pages, none added.
    studio.studio_dock()->hide();
    if (trigger == "simple mode off") studio.action("simple_mode")->setChecked(true);
    show_dock();
    QCOMPARE(studio.tabs()->count(), 22);
    for (qsizetype i = 0; i < pages.size(); ++i) QCOMPARE(studio.studio->tab_rows()[i].page, pages[i]);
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
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString book = studio.folder("book");
    make_book(book, QStringLiteral("Анна"));
    if (state == "AI configured") {
        config::Json ai = studio.settings->get_map("ai");
        ai["provider"] = "openai";
        ai["base_url"] = "http://127.0.0.1:9";
        ai["api_key"] = "sk-local";
        studio.settings->set("ai", ai);
    }
    studio.studio->open_project(book);
    QVERIFY(studio.session().open_scene());
    const qint64 scene = *studio.session().open_scene();
    // What runs at a pause in typing and from a request still under way.
    live_check(studio);
    QVERIFY(!studio.controller<CoachCommands>()->writing_issues().isEmpty());
    if (state == "coach busy line") {
        studio.controller<CoachCommands>()->_coach_requests = 1;
        studio.controller<CoachCommands>()->_coach_busy_message = QStringLiteral("ИИ проверяет сцену…");
    }
    QVERIFY(!pages_built(studio));

    studio.context().studio_pages(true);
    auto* coach = built<WritingCoachPanel>(studio, "writing_coach_panel");
    QVERIFY(coach);
    if (state == "open book") {
        QCOMPARE(names_on(built<CardTab>(studio, "characters_tab")), QStringList{QStringLiteral("Анна")});
        QCOMPARE(names_on(built<CardTab>(studio, "world_tab")), QStringList{});
    } else if (state == "loaded scene") {
        QCOMPARE(built<SceneDetailsPanel>(studio, "scene_details")->scene_id(), std::optional<qint64>(scene));
        QCOMPARE(coach->scene_id(), std::optional<qint64>(scene));
    } else if (state == "AI configured") {
        QVERIFY(studio.context().ai().is_configured());
        QVERIFY(coach->connection_label->text().startsWith(QStringLiteral("ИИ подключён")));
        QVERIFY(coach->review_button->isEnabled());
    } else if (state == "coach findings") {
        QCOMPARE(coach->shown_issues().size(), studio.controller<CoachCommands>()->writing_issues().size());
        QCOMPARE(coach->issue_list->count(), studio.controller<CoachCommands>()->writing_issues().size());
        QVERIFY(coach->summary_label->text().startsWith(QStringLiteral("Без интернета")));
    } else if (state == "coach request size") {
        QVERIFY2(coach->size_label->text().startsWith(QStringLiteral("ИИ увидит: ")),
                 qPrintable(coach->size_label->text()));
    } else if (state == "coach busy line") {
        QVERIFY(coach->busy());
        QCOMPARE(coach->connection_label->text(), QStringLiteral("ИИ проверяет сцену…"));
    } else if (state == "statistics") {
        auto* stats = built<StatsPanel>(studio, "stats_panel");
        QCOMPARE(stats->value_label(QStringLiteral("scenes"))->text(), QStringLiteral("2"));
        QVERIFY(stats->goal_button()->isEnabled());
    }
}

void TestStudioPages::a_command_gets_its_page_before_the_dock_was_shown() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString book = studio.folder("book");
    make_book(book, QStringLiteral("Анна"));
    // A service that is not there: the logic check's answer is its failure.
    config::Json ai = studio.settings->get_map("ai");
    ai["provider"] = "openai";
    ai["base_url"] = "http://127.0.0.1:9";
    ai["api_key"] = "sk-local";
    studio.settings->set("ai", ai);
    studio.studio->open_project(book);
    QVERIFY(!pages_built(studio));

    // An answer for the assistant: its page is made, the message is there, the dock stays hidden.
    studio.commands().action(QStringLiteral("ai_consistency"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT((studio.studio->running_workers() == 0), 5000);
    auto* assistant = built<AssistantPanel>(studio, "assistant");
    QVERIFY(assistant);
    QVERIFY(assistant->chat->toPlainText().startsWith(QStringLiteral("— Проверка логики:\nОшибка: ")));
    QCOMPARE(studio.tabs()->currentWidget(), assistant);
    QVERIFY(studio.studio_dock()->isHidden());
    QCOMPARE(studio.tabs()->count(), 22);
    QCOMPARE(built<CardTab>(studio, "characters_tab")->list->count(), 1);

    // The quick check from the palette opens the coach page with its findings.
    studio.commands().action(QStringLiteral("quick_check"))->trigger();
    auto* coach = built<WritingCoachPanel>(studio, "writing_coach_panel");
    QVERIFY(!studio.studio_dock()->isHidden());
    QCOMPARE(studio.tabs()->currentWidget(), coach);
    QCOMPARE(coach->shown_issues().size(), studio.controller<CoachCommands>()->writing_issues().size());
    QCOMPARE(studio.tabs()->count(), 22);
}

void TestStudioPages::palette_rows_before_the_pages_exist() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString book = studio.folder("book");
    make_book(book, QStringLiteral("Анна"));
    studio.studio->open_project(book);

    const QList<PaletteEntry> entries = studio.controller<PaletteCommands>()->_palette_entries();
    QVERIFY(!pages_built(studio));
    QStringList page_rows;
    for (const PaletteEntry& entry : entries) {
        if (entry.section == QStringLiteral("Разделы")) page_rows << entry.title;
    }
    QStringList registry;
    for (const StudioWindow::TabRow& row : studio.studio->tab_rows()) registry << row.label;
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
    QVERIFY(pages_built(studio));
    QVERIFY(!studio.studio_dock()->isHidden());
    QCOMPARE(studio.tabs()->currentWidget(), built<QWidget>(studio, "relations_panel"));
    QCOMPARE(studio.tabs()->count(), 22);

    character->callback();
    auto* cards = built<CardTab>(studio, "characters_tab");
    QCOMPARE(studio.tabs()->currentWidget(), cards);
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
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString first = studio.folder("first");
    const QString second = studio.folder("second");
    make_book(first, QStringLiteral("Анна"));
    make_book(second, QStringLiteral("Борис"), QStringLiteral("Другая книга."));
    studio.studio->open_project(first);
    QVERIFY(studio.store());

    if (step == "closed") {
        QVERIFY(studio.studio->close_project());
        // What the window shows once no book is left open.
        dynamic_cast<BookLifecycle&>(*studio.studio).show_no_project();
    } else if (step == "switched") {
        studio.studio->open_project(second);
    } else {
        QFile db(QDir(second).filePath(QStringLiteral("book.db")));
        QVERIFY(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
        db.close();
        studio.studio->open_project(second);
        QCOMPARE(studio.prompter->asked.last().title, QStringLiteral("Не удалось открыть"));
    }
    QVERIFY(!pages_built(studio));

    studio.context().studio_pages(true);
    auto* cards = built<CardTab>(studio, "characters_tab");
    auto* card = built<SceneDetailsPanel>(studio, "scene_details");
    auto* coach = built<WritingCoachPanel>(studio, "writing_coach_panel");
    if (step == "switched") {
        QCOMPARE(names_on(cards), QStringList{QStringLiteral("Борис")});
        QCOMPARE(card->scene_id(), studio.session().open_scene());
        QVERIFY(studio.session().open_scene());
        // The first book's findings are not shown for the second book's scene.
        QVERIFY(coach->shown_issues().isEmpty());
    } else {
        QVERIFY(!studio.store());
        QCOMPARE(names_on(cards), QStringList{});
        QVERIFY(!card->scene_id());
        QVERIFY(!coach->scene_id());
        QVERIFY(coach->shown_issues().isEmpty());
        QVERIFY(!card->save_button()->isEnabled());
    }
}

QTEST_MAIN(TestStudioPages)
#include "test_studio_pages.moc"
