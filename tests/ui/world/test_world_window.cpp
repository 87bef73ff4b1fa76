/*
 * Opens a small prepared book in a complete studio and checks how the world pages are listed,
 * filled, refreshed and cleared. Each test starts from the same book, written by init() through a
 * short-lived Storage before the studio opens it. Pages are filled on opening; later writes to the
 * store appear when their tab becomes current or when the series page reports a copied card. The
 * plot pages are checked the other way round: their signals must bring a scene into the editor.
 */
#include "app/core/storage.h"
#include "app/ui/release/series_panel.h"
#include "app/ui/window/studio_tabs.h"
#include "app/ui/world/cards_panel.h"
#include "app/ui/world/plotlines_panel.h"
#include "app/ui/world/relations_panel.h"
#include "app/ui/world/story_promises_panel.h"
#include "app/ui/world/storyboard_panel.h"
#include "app/ui/world/timeline_panel.h"
#include "ui/support/studio_fixture.h"

#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QtTest>

#include <memory>

using namespace orvel;

// The story-world pages inside the studio: their registry rows, the bind step and the
// tab-change hook.
class TestWorldWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> state_;
    // Lives inside the directory and environment prepared through state_, so it is built after
    // state_ and released before it.
    std::unique_ptr<test::StudioFixture> studio_;
    QString project_;

    // Looks the widget up in the window's object tree, so it needs a living studio and gives null
    // if there is no such child.
    StudioTabs* tabs() { return studio_->window().findChild<StudioTabs*>(); }
    // The card pages in the order of their tabs: the characters', then the places'.
    QList<CardTab*> card_pages() {
        QList<CardTab*> cards;
        for (QWidget* page : studio_->context().studio_pages(true)) {
            // The cast gives null for pages of other types, which leaves the card pages in their
            // original order.
            if (auto* tab = qobject_cast<CardTab*>(page)) cards.append(tab);
        }
        return cards;
    }

    static int rows(QListWidget* list) { return list->count(); }

private slots:
    void init() {
        state_ = std::make_unique<QTemporaryDir>();
        // Has to be set before the studio is built, so that anything looking up the XDG state
        // directory finds the temporary one and not the user's own.
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_->filePath(QStringLiteral("state"))));
        studio_ = std::make_unique<test::StudioFixture>();
        project_ = studio_->folder(QStringLiteral("book"));
        QDir().mkpath(project_);
        {
            // The inner scope closes this store before a test lets the studio open the same
            // folder.
            Storage store(project_);
            store.add_character(QStringLiteral("Анна"));
            store.add_location(QStringLiteral("Дом"));
            store.add_event(QString(), QStringLiteral("Побег"));
            // One entry of each kind, so each page starts with one row. Борис is only named in the
            // relation and gets no character card from it.
            store.add_relation(QStringLiteral("Анна"), QStringLiteral("Борис"), QStringLiteral("любит"));
        }
    }

    void cleanup() {
        studio_.reset();
        state_.reset();
    }

    void navigator_lists_the_world_pages() {
        const QList<CardTab*> cards = card_pages();
        // The local variable hides the method of the same name, hence this->.
        StudioTabs* tabs = this->tabs();
        QVERIFY(tabs);
        tabs->group_select->setCurrentText(QStringLiteral("Мир"));
        QCOMPARE(tabs->visibleLabels(), (QStringList{"Персонажи", "Места", "Связи"}));
        tabs->group_select->setCurrentText(QStringLiteral("Сюжет"));
        // Only membership is checked here, since other pages share this group; the labels of «Мир»
        // are compared as a full list.
        QVERIFY(tabs->visibleLabels().contains(QStringLiteral("Хронология")));
        QVERIFY(studio_->page<TimelinePanel>());
        QVERIFY(studio_->page<RelationsPanel>());
        QCOMPARE(cards.size(), 2);
        CardTab* characters = cards[0];
        CardTab* places = cards[1];
        QCOMPARE(characters->noun(), QStringLiteral("персонажа"));
        QCOMPARE(places->noun(), QStringLiteral("локацию"));
        QCOMPARE(characters->card_edit->placeholderText(),
                 QStringLiteral("Карточка заполняется вручную или автоматически:\n«ИИ → Обновить карточки»."));
        QCOMPARE(places->card_edit->placeholderText(),
                 QStringLiteral("Города, страны, дома, подземелья…\n"
                                "Заполняется вручную или через «ИИ → Обновить карточки»."));
    }

    void pages_are_bound_and_refreshed_only_when_shown() {
        // No project is open until this call; it binds the pages to the book's storage and fills
        // them, though most are not on screen.
        studio_->studio->open_project(project_);
        Storage* store = studio_->store();
        QVERIFY(store);
        const QList<CardTab*> cards = card_pages();
        QCOMPARE(cards.size(), 2);
        CardTab* characters = cards[0];
        CardTab* places = cards[1];
        QCOMPARE(rows(characters->list), 1);
        QCOMPARE(rows(places->list), 1);

        // The cards go through the right tables.
        studio_->prompter->answers_text = {QStringLiteral("Борис"), QStringLiteral("Лес")};
        characters->_add();
        places->_add();
        QCOMPARE(store->characters().size(), 2);
        QCOMPARE(store->locations().size(), 2);

        // Written elsewhere: nothing re-reads until the page is shown.
        store->add_character(QStringLiteral("Вера"));
        store->add_location(QStringLiteral("Море"));
        QCOMPARE(rows(places->list), 2);
        // A precondition: choosing the tab that is already current emits no change signal, and the
        // refresh would not run.
        QVERIFY(tabs()->currentWidget() != places);
        tabs()->setCurrentWidget(places);
        // Дом, Лес and Море. The characters' page was not shown and stays at two rows until its
        // own turn.
        QCOMPARE(rows(places->list), 3);
        QCOMPARE(rows(characters->list), 2);
        tabs()->setCurrentWidget(characters);
        QCOMPARE(rows(characters->list), 3);

        auto* timeline = studio_->page<TimelinePanel>();
        auto* relations = studio_->page<RelationsPanel>();
        QCOMPARE(rows(timeline->list), 1);
        QCOMPARE(rows(relations->list), 1);
        store->add_event(QString(), QStringLiteral("Погоня"));
        store->add_relation(QStringLiteral("Борис"), QStringLiteral("Анна"), QStringLiteral("боится"));
        QCOMPARE(rows(timeline->list), 1);
        tabs()->setCurrentWidget(timeline);
        QCOMPARE(rows(timeline->list), 2);
        // Showing the timeline must not refresh its neighbour, so the relations still show the old
        // single row.
        QCOMPARE(rows(relations->list), 1);
        tabs()->setCurrentWidget(relations);
        QCOMPARE(rows(relations->list), 2);

        // Questions go to the studio's prompter.
        studio_->prompter->answers_yes_no = {true};
        // _delete() works on the current row, so one has to be chosen first.
        relations->list->setCurrentRow(0);
        relations->_delete();
        QCOMPARE(studio_->prompter->asked.last().text, QStringLiteral("Удалить связь?"));
        QCOMPARE(store->relations().size(), 1);

        // A card the series page copied into the book shows on its page at once, and only there.
        auto* series = studio_->page<SeriesPanel>();
        QVERIFY(series);
        store->add_location(QStringLiteral("Горы"));
        store->add_character(QStringLiteral("Глеб"));
        // The test emits the signal in the series page's place. Places go from 3 to 4 rows at
        // once, while the characters stay at 3 although Глеб is already stored.
        emit series->reference_applied(QStringLiteral("locations"));
        QCOMPARE(rows(places->list), 4);
        QCOMPARE(rows(characters->list), 3);
        emit series->reference_applied(QStringLiteral("characters"));
        QCOMPARE(rows(characters->list), 4);

        // The encrypt command's unbind step clears the card pages.
        studio_->prompter->answers_text = {QStringLiteral("пароль"), QStringLiteral("пароль")};
        studio_->trigger(QStringLiteral("encrypt_project"));
        QCOMPARE(studio_->prompter->asked.last().title, QStringLiteral("Готово"));
        // The studio has let go of its storage, so the local store pointer must not be used from
        // here on.
        QVERIFY(!studio_->store());
        QCOMPARE(rows(characters->list), 0);
        // An emptied list is not enough: a card id left over would point into a book that is no
        // longer open.
        QVERIFY(!characters->selected_id());
        QCOMPARE(rows(timeline->list), 0);
        QCOMPARE(rows(relations->list), 0);
    }

    // The board, the plot lines and the promises open the scene the author asks for.
    void a_plot_page_opens_its_scene_data() {
        QTest::addColumn<QString>("page");
        QTest::newRow("board") << "board";
        QTest::newRow("lines") << "lines";
        QTest::newRow("promises") << "promises";
    }

    void a_plot_page_opens_its_scene() {
        QFETCH(QString, page);
        qint64 second = 0;
        {
            // Adds to the book made by init(), again through a store that is closed before the
            // studio opens the folder.
            Storage store(project_);
            const qint64 chapter = store.add_chapter(QStringLiteral("Глава 1"));
            store.save_scene_content(store.add_scene(chapter, QStringLiteral("Пристань")), QStringLiteral("Раз."));
            second = store.add_scene(chapter, QStringLiteral("Лес"));
            store.save_scene_content(second, QStringLiteral("Два."));
        }
        studio_->studio->open_project(project_);
        // Guards the test against passing by itself: the second scene must not be open yet.
        // Comparing optionals also accepts having no scene open.
        QVERIFY(studio_->session().open_scene() != std::optional<qint64>(second));
        if (page == QLatin1String("board")) emit studio_->page<StoryboardPanel>()->scene_requested(second);
        if (page == QLatin1String("lines")) emit studio_->page<PlotlinesPanel>()->scene_requested(second);
        if (page == QLatin1String("promises")) emit studio_->page<StoryPromisesPanel>()->scene_requested(second);
        // The session's scene id and the editor's text are checked separately, so a scene that is
        // marked open but not loaded would fail.
        QCOMPARE(studio_->session().open_scene(), std::optional<qint64>(second));
        QCOMPARE(studio_->editor().toPlainText(), QStringLiteral("Два."));
    }
};

QTEST_MAIN(TestWorldWindow)
#include "test_world_window.moc"
