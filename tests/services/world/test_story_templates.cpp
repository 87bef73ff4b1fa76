/*
 * Checks apply_template, which appends a ready skeleton of chapters and scene cards to a book, and
 * the order of the TEMPLATES table. Each test gets a new Storage in its own temporary folder;
 * those that apply a template then read the database file through the sqlite3 shell, so the result
 * is judged by what reached the file. The cases cover a book with text of its own, a second
 * application, an unknown id and a database failure halfway.
 */
#include "app/config/user_error.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/services/world/story_templates.h"
#include "core/test_storage_support.h"
#include "tests/support/storage_test_access.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orvel;

class TestStoryTemplates : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Storage> store_;

    // The whole book as the sqlite3 shell reads it: chapters, scenes with their cards.
    QString book() {
        // Ordering by id makes two readings of an unchanged book equal as text, which is how the
        // tests below show that nothing was written.
        return test::sqlite3_shell(store_->db_path(),
                                   "SELECT id, title, position FROM chapters ORDER BY id;\n"
                                   "SELECT * FROM scenes ORDER BY id;\n");
    }

private slots:
    // QTest runs this before each test and before each data row, so no row sees the chapters of
    // another.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        store_ = std::make_unique<Storage>(dir_->path());
    }

    void cleanup() {
        // The store goes first, since its database file lies in the folder that the next line
        // removes.
        store_.reset();
        dir_.reset();
    }

    void lists_the_templates_in_dialog_order() {
        QStringList ids;
        for (const StoryTemplate& story : TEMPLATES) ids << QString::fromLatin1(story.id);
        QCOMPARE(ids, (QStringList{"three_acts", "hero_journey", "detective"}));
    }

    void appends_chapters_and_filled_cards_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("chapters");
        QTest::addColumn<int>("scenes");
        QTest::addColumn<QStringList>("chapter_titles");
        QTest::addColumn<QString>("last_scene");
        QTest::newRow("three acts") << "three_acts" << 3 << 10
                                    << QStringList{"Акт I. Завязка", "Акт II. Противостояние", "Акт III. Развязка"}
                                    << "Новый мир|Чем всё закончилось и как изменился герой.|"
                                       "Дать читателю выдохнуть и закрыть все нити.";
        QTest::newRow("hero's journey") << "hero_journey" << 3 << 12
                                        << QStringList{"Уход", "Инициация", "Возвращение"}
                                        << "Возвращение с эликсиром|Герой приносит в обычный мир нечто ценное.|"
                                           "Показать смысл всего пути.";
        QTest::newRow("detective") << "detective" << 3 << 9
                                   << QStringList{"Преступление", "Расследование", "Разоблачение"}
                                   << "После бури|Что стало с героями, когда правда открылась.|"
                                      "Закрыть эмоциональные счета.";
    }

    // Onto a book that already has a chapter with a written scene: that stays first and untouched.
    void appends_chapters_and_filled_cards() {
        QFETCH(QString, id);
        QFETCH(int, chapters);
        QFETCH(int, scenes);
        QFETCH(QStringList, chapter_titles);
        QFETCH(QString, last_scene);
        const qint64 own_chapter = store_->add_chapter("Моя глава");
        const qint64 own_scene = store_->add_scene(own_chapter, "Черновик");
        store_->save_scene_content(own_scene, "Уже написано.");
        // Taken while the table holds the author's scene alone, so the whole table is that one
        // row.
        const QString before = test::sqlite3_shell(store_->db_path(), "SELECT * FROM scenes;\n");

        const TemplateCounts counts = apply_template(*store_, id);
        QCOMPARE(counts.chapters, chapters);
        QCOMPARE(counts.scenes, scenes);

        const QString shell = test::sqlite3_shell(
            store_->db_path(), "SELECT group_concat(title, '|') FROM (SELECT title FROM chapters ORDER BY position, id);\n"
                               "SELECT count(*) FROM scenes WHERE id <> " + QString::number(own_scene) +
                                   " AND content = '' AND status = 'Задумка' AND summary <> '' AND goal <> ''"
                                   " AND conflict = '' AND location = '' AND time_label = '' AND pov = '';\n"
                                   "SELECT title || '|' || summary || '|' || goal FROM scenes ORDER BY position DESC, id DESC LIMIT 1;\n"
                                   "SELECT * FROM scenes WHERE id = " + QString::number(own_scene) + ";\n");
        const QStringList lines = shell.split('\n');
        QCOMPARE(lines.value(0), (QStringList{"Моя глава"} + chapter_titles).join('|'));
        QCOMPARE(lines.value(1).toInt(), scenes);
        QCOMPARE(lines.value(2), last_scene);
        // split took the newline off, while the reading kept in before still ends with it.
        QCOMPARE(lines.value(3) + '\n', before);
    }

    void applying_twice_appends_a_second_skeleton() {
        apply_template(*store_, "detective");
        apply_template(*store_, "detective");
        const QString shell = test::sqlite3_shell(
            store_->db_path(), "SELECT count(*) FROM chapters WHERE title = 'Разоблачение';\n"
                               "SELECT count(*) FROM scenes WHERE title = 'Разоблачение';\n");
        QCOMPARE(shell, QStringLiteral("2\n2\n"));  // the chapter and the scene named like it, twice each
    }

    void unknown_id_writes_nothing() {
        const QString before = book();
        QVERIFY_THROWS_EXCEPTION(UserError, apply_template(*store_, "four_acts"));
        QCOMPARE(book(), before);
    }

    // The fifth scene is refused by the database: the four before it and their chapters go too.
    void failure_midway_leaves_the_book_as_it_was() {
        store_->add_chapter("Пролог");
        const QString before = book();
        // A temporary trigger belongs to the connection that made it, so it has to be set on the
        // store's own one for apply_template to meet it. It counts before the insert: the book has
        // no scenes yet, so four go in and the fifth finds four and aborts.
        raw_con_at(store_).execute(
            "CREATE TEMP TRIGGER refuse_fifth BEFORE INSERT ON main.scenes "
            "WHEN (SELECT count(*) FROM main.scenes) >= 4 BEGIN SELECT RAISE(ABORT, 'нет места'); END");
        try {
            apply_template(*store_, "three_acts");
            QFAIL("expected a failure");
        } catch (const DatabaseError& e) {
            // The low byte of an extended SQLite code is its primary code: a trigger's RAISE gives
            // 1811, and 1811 & 0xff is 19, a constraint failure.
            QCOMPARE(e.code() & 0xff, 19);
        }
        QCOMPARE(book(), before);
        // The store stays usable afterwards.
        raw_con_at(store_).execute("DROP TRIGGER temp.refuse_fifth");
        QCOMPARE(apply_template(*store_, "three_acts").scenes, 10);
    }
};

QTEST_GUILESS_MAIN(TestStoryTemplates)
#include "test_story_templates.moc"
