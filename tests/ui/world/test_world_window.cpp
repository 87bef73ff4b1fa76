#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/ui/window/main_window.h"
#include "app/ui/window/studio_tabs.h"
#include "app/ui/world/cards_panel.h"
#include "app/ui/world/relations_panel.h"
#include "app/ui/world/timeline_panel.h"
#include "ui/support/scripted_prompter.h"

#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orvel;

// The story-world pages inside the window: their registry rows, the bind step and the
// tab-change hook.
class TestWorldWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<config::Settings> settings_;
    std::unique_ptr<MainWindow> window_;
    test::ScriptedPrompter* prompter_ = nullptr;
    QString project_;

    template <class Page>
    Page* page(const char* attribute) {
        return dynamic_cast<Page*>(window_->page(QString::fromLatin1(attribute)));
    }

    static int rows(QListWidget* list) { return list->count(); }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir_->filePath(QStringLiteral("state"))));
        settings_ = std::make_unique<config::Settings>(dir_->filePath(QStringLiteral("settings.json")), QString(),
                                                       std::make_unique<config::MemoryCredentialStore>());
        project_ = dir_->filePath(QStringLiteral("book"));
        QDir().mkpath(project_);
        {
            Storage store(project_);
            store.add_character(QStringLiteral("Анна"));
            store.add_location(QStringLiteral("Дом"));
            store.add_event(QString(), QStringLiteral("Побег"));
            store.add_relation(QStringLiteral("Анна"), QStringLiteral("Борис"), QStringLiteral("любит"));
        }
        window_ = std::make_unique<MainWindow>(*settings_, false);
        auto prompter = std::make_unique<test::ScriptedPrompter>();
        prompter_ = prompter.get();
        window_->set_prompter(std::move(prompter));
    }

    void cleanup() {
        window_.reset();
        settings_.reset();
        dir_.reset();
    }

    void navigator_lists_the_world_pages() {
        window_->_build_studio_pages();
        StudioTabs* tabs = window_->tabs;
        tabs->group_select->setCurrentText(QStringLiteral("Мир"));
        QCOMPARE(tabs->visibleLabels(), (QStringList{"Персонажи", "Места", "Связи"}));
        tabs->group_select->setCurrentText(QStringLiteral("Сюжет"));
        QVERIFY(tabs->visibleLabels().contains(QStringLiteral("Хронология")));
        QVERIFY(page<TimelinePanel>("timeline_panel"));
        QVERIFY(page<RelationsPanel>("relations_panel"));
        auto* characters = page<CardTab>("characters_tab");
        auto* places = page<CardTab>("world_tab");
        QVERIFY(characters && places);
        QCOMPARE(characters->noun(), QStringLiteral("персонажа"));
        QCOMPARE(places->noun(), QStringLiteral("локацию"));
        QCOMPARE(characters->card_edit->placeholderText(),
                 QStringLiteral("Карточка заполняется вручную или автоматически:\n«ИИ → Обновить карточки»."));
        QCOMPARE(places->card_edit->placeholderText(),
                 QStringLiteral("Города, страны, дома, подземелья…\n"
                                "Заполняется вручную или через «ИИ → Обновить карточки»."));
    }

    void pages_are_bound_and_refreshed_only_when_shown() {
        window_->open_project(project_);
        QVERIFY(window_->storage);
        auto* characters = page<CardTab>("characters_tab");
        auto* places = page<CardTab>("world_tab");
        QCOMPARE(rows(characters->list), 1);
        QCOMPARE(rows(places->list), 1);

        // The cards go through the right tables.
        prompter_->answers_text = {QStringLiteral("Борис"), QStringLiteral("Лес")};
        characters->_add();
        places->_add();
        QCOMPARE(window_->storage->characters().size(), 2);
        QCOMPARE(window_->storage->locations().size(), 2);

        // Written elsewhere: nothing re-reads until the page is shown.
        window_->storage->add_character(QStringLiteral("Вера"));
        window_->storage->add_location(QStringLiteral("Море"));
        QCOMPARE(rows(places->list), 2);
        QVERIFY(window_->tabs->currentWidget() != places);
        window_->tabs->setCurrentWidget(places);
        QCOMPARE(rows(places->list), 3);
        QCOMPARE(rows(characters->list), 2);
        window_->tabs->setCurrentWidget(characters);
        QCOMPARE(rows(characters->list), 3);

        auto* timeline = page<TimelinePanel>("timeline_panel");
        auto* relations = page<RelationsPanel>("relations_panel");
        QCOMPARE(rows(timeline->list), 1);
        QCOMPARE(rows(relations->list), 1);
        window_->storage->add_event(QString(), QStringLiteral("Погоня"));
        window_->storage->add_relation(QStringLiteral("Борис"), QStringLiteral("Анна"), QStringLiteral("боится"));
        QCOMPARE(rows(timeline->list), 1);
        window_->tabs->setCurrentWidget(timeline);
        QCOMPARE(rows(timeline->list), 2);
        QCOMPARE(rows(relations->list), 1);
        window_->tabs->setCurrentWidget(relations);
        QCOMPARE(rows(relations->list), 2);

        // Questions go to the window's prompter.
        prompter_->answers_yes_no = {true};
        relations->list->setCurrentRow(0);
        relations->_delete();
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Удалить связь?"));
        QCOMPARE(window_->storage->relations().size(), 1);

        // The series reference reloads its page.
        window_->storage->add_location(QStringLiteral("Горы"));
        window_->_on_series_reference_applied(QStringLiteral("locations"));
        QCOMPARE(rows(places->list), 4);

        // The encrypt command's unbind step clears the card pages.
        window_->_unbind_studio_pages();
        QCOMPARE(rows(characters->list), 0);
        QVERIFY(!characters->selected_id());
        QCOMPARE(rows(timeline->list), 0);
        QCOMPARE(rows(relations->list), 0);
    }
};

QTEST_MAIN(TestWorldWindow)
#include "test_world_window.moc"
