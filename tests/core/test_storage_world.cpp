// Story-world operations of the store, run against a real project database.

#include "app/config/clock.h"
#include "app/config/user_error.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "tests/support/storage_test_access.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace orvel;

namespace {

// Keeps the rows in the order the store returned them, so comparing the result with a list checks
// contents and order together. A missing or extra row shows up as a different length.
QStringList column_texts(const StorageRows& rows, const QString& column) {
    QStringList out;
    for (const StorageRow& row : rows) out << row.text(column);
    return out;
}

// Counts through the raw connection, so the number doesn't depend on how the store's own reads
// join or filter. The table name is pasted into the SQL as text: pass only literal names.
qint64 count_rows(Storage& store, const QString& table) {
    return raw_con(store).scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong();
}

}  // namespace

// QtTest calls init before and cleanup after each test function, and for data-driven tests around
// every data row. So each case starts with an empty project in its own directory and the clock
// back at the same second, and a test may rely on row counts and exact stamps.
class TestStorageWorld : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Storage> store_;
    // The time the store sees. The clock lambda reads this field at every call, so changing it is
    // enough to move time; nothing has to be registered again.
    QDateTime now_;

    // Moves the store's clock on by one second, so that stamps order the records.
    void tick() { now_ = now_.addSecs(1); }

private slots:
    void init() {
        // The expected stamps in the tests are literals counted from this moment: 2025-03-02
        // 10:00:00 at the start, 10:00:01 after one tick.
        now_ = QDateTime(QDate(2025, 3, 2), QTime(10, 0, 0));
        // Set before the store is opened, so that whatever is stamped while opening also gets test
        // time. The lambda holds this, so it must not stay in use after the object is gone.
        clock::set_for_tests([this] { return now_; });
        dir_ = std::make_unique<QTemporaryDir>();
        // A failed check leaves init at once, so no store is opened on an unusable path, and
        // QtTest then doesn't run the test function.
        QVERIFY(dir_->isValid());
        store_ = std::make_unique<Storage>(dir_->path());
    }

    void cleanup() {
        // The store goes before the directory because its database lies inside: removing files
        // that are still open fails on some platforms.
        store_.reset();
        dir_.reset();
        // Hands over an empty function in place of the lambda, which points at this object.
        clock::set_for_tests({});
    }

    // Names sort by code point (upper case before lower case); look-ups fold Cyrillic case.
    void card_order_and_case_insensitive_lookup() {
        Storage& s = *store_;
        // Two cards whose names differ only in case are allowed. Both are needed below to show
        // which one a look-up picks.
        const qint64 anna = s.add_character(QStringLiteral("Анна"), QStringLiteral("- сестра"));
        s.add_character(QStringLiteral("Борис"));
        const qint64 small_anna = s.add_character(QStringLiteral("анна"));
        // By code point А is U+0410, Б is U+0411 and а is U+0430, so the lower-case name comes
        // after Борис. An alphabetical order that ignores case would put the two Annas side by
        // side.
        QCOMPARE(column_texts(s.characters(), QStringLiteral("name")),
                 (QStringList{QStringLiteral("Анна"), QStringLiteral("Борис"), QStringLiteral("анна")}));

        // Both queries match both cards. The query "анна" is exactly the second card's name, yet
        // the first card is expected: an exact match gets no preference over a lower id.
        for (const QString& query : {QStringLiteral("анна"), QStringLiteral("АННА")}) {
            const auto found = s.find_character(query);
            QVERIFY(found);
            QCOMPARE(found->id(), anna);  // the first in id order
        }
        // With the first match gone, the same query falls through to the remaining card.
        s.delete_character(anna);
        QCOMPARE(s.find_character(QStringLiteral("АННА"))->id(), small_anna);
        // The whole name has to match; a prefix finds nothing.
        QVERIFY(!s.find_character(QStringLiteral("Анн")));
        // Nothing has ticked, so the stamp is still the starting time.
        QCOMPARE(s.character(small_anna)->text(QStringLiteral("updated_at")),
                 QStringLiteral("2025-03-02 10:00:00"));

        const qint64 town = s.add_location(QStringLiteral("Старый Ёлкин"));
        // Ё lies outside the А–Я block: Ё to ё is a step of 80 code points, while А to а is 32.
        // Folding that only shifts the main block would miss this name.
        QCOMPARE(s.find_location(QStringLiteral("старый ёлкин"))->id(), town);
        // Location rows have no such column, which is why append_facts checks the stamp for
        // characters only.
        QVERIFY(!s.location(town)->contains(QStringLiteral("updated_at")));

        // A record that is not there: reads give nothing, writes change nothing.
        QVERIFY(!s.character(9999));
        s.update_character(9999, QStringLiteral("Никто"), QString());
        s.delete_location(9999);
        // Three characters were added and one deleted. A count of 2 also shows that updating the
        // unknown id did not insert a card.
        QCOMPARE(s.characters().size(), 2);
        QCOMPARE(s.locations().size(), 1);
    }

    // QtTest pairs this with append_facts by the _data suffix. The types named here must be the
    // ones QFETCH asks for there, and each row gives its values in this column order.
    void append_facts_data() {
        QTest::addColumn<bool>("location");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("added");
        QTest::addColumn<QString>("result");

        // Facts carry their source in brackets, and that text takes part in the comparison with
        // the card.
        const QStringList two{QStringLiteral("- рыжая (Глава 1, Сцена 2)"),
                              QStringLiteral("- боится воды (Глава 2, Сцена 1)")};
        // No newline after the last fact, so the expected cards below end without one too.
        const QString joined = two.join(QLatin1Char('\n'));
        // Three newlines at the end of the card shrink to the single one that separates it from
        // the first fact: no gap is left between old and new lines.
        QTest::newRow("trailing empty lines dropped")
            << false << QStringLiteral("- сестра\n\n\n") << two << 2 << QStringLiteral("- сестра\n") + joined;
        // The result is the card exactly as it was: a fact already there is not repeated and the
        // count is 0.
        QTest::newRow("line already in card")
            << false << QStringLiteral("- сестра\n") + joined << QStringList{two.first()} << 0
            << QStringLiteral("- сестра\n") + joined;
        // Presence means that the card contains the fact's text anywhere, not that a whole line
        // equals it. Here the fact is only the beginning of a longer line, and it is still
        // skipped.
        QTest::newRow("substring counts as present")
            << false << QStringLiteral("- рыжая (Глава 1, Сцена 2), веснушки") << QStringList{two.first()}
            << 0 << QStringLiteral("- рыжая (Глава 1, Сцена 2), веснушки");
        QTest::newRow("empty card") << false << QString() << two << 2 << joined;
        // A card of white space alone is treated like an empty one: the result starts with the
        // first fact, without the old blanks or a leading newline.
        QTest::newRow("blank card") << false << QStringLiteral(" \n\t") << two << 2 << joined;
        // Empty and blank facts are neither written nor counted, so the card gets no empty lines.
        QTest::newRow("blank lines ignored")
            << false << QStringLiteral("- сестра") << QStringList{QStringLiteral("  "), QString()} << 0
            << QStringLiteral("- сестра");
        // Unlike name look-ups, this comparison does not fold case: Рыжая and рыжая are different
        // facts.
        QTest::newRow("case matters")
            << false << QStringLiteral("- Рыжая") << QStringList{QStringLiteral("- рыжая")} << 1
            << QStringLiteral("- Рыжая\n- рыжая");
        // Runs the location version on a card with a trailing newline, to hold both functions to
        // the same rules.
        QTest::newRow("location twin")
            << true << QStringLiteral("Порт\n") << two << 2 << QStringLiteral("Порт\n") + joined;
    }

    void append_facts() {
        QFETCH(bool, location);
        QFETCH(QString, card);
        QFETCH(QStringList, lines);
        QFETCH(int, added);
        QFETCH(QString, result);
        Storage& s = *store_;
        const qint64 id = location ? s.add_location(QStringLiteral("Порт"), card)
                                   : s.add_character(QStringLiteral("Анна"), card);
        // Separates the time of creation from the time of the append; without it the stamp check
        // below could not tell a write from no write.
        tick();
        const int got = location ? s.append_location_facts(id, lines) : s.append_character_facts(id, lines);
        QCOMPARE(got, added);
        const StorageRow row = location ? *s.location(id) : *s.character(id);
        QCOMPARE(row.text(QStringLiteral("card")), result);
        if (!location) {
            // The stamp moves only when the card was written.
            QCOMPARE(row.text(QStringLiteral("updated_at")),
                     added ? QStringLiteral("2025-03-02 10:00:01") : QStringLiteral("2025-03-02 10:00:00"));
        }
        // An unknown id gives 0 rather than an exception, even for rows whose facts would have
        // been added to a real card.
        QCOMPARE(s.append_character_facts(9999, lines), 0);
        QCOMPARE(s.append_location_facts(9999, lines), 0);
    }

    // New items go last, after every remaining one; moves exchange two neighbours' places.
    void timeline_and_plan_positions() {
        Storage& s = *store_;
        const qint64 first = s.add_event(QStringLiteral("утро"), QStringLiteral("Встреча"));
        // Positions count from 1, not 0.
        QCOMPARE(s.events().first().integer(QStringLiteral("position")), 1);
        const qint64 second = s.add_event(QStringLiteral("день"), QStringLiteral("Ссора"));
        const qint64 third =
            s.add_event(QStringLiteral("вечер"), QStringLiteral("Побег"), QStringLiteral("ночью"));
        // The deleted event held position 3, leaving 1 and 2. The next one therefore gets 3 again,
        // not 4: a place freed at the end is reused.
        s.delete_event(third);
        const qint64 fourth = s.add_event(QString(), QStringLiteral("Погоня"));
        QCOMPARE(s.events().last().integer(QStringLiteral("position")), 3);

        // A step past either end, or an unknown id, is ignored without an error, so the order
        // below is the order of adding.
        s.move_event(first, -1);   // already first
        s.move_event(fourth, +1);  // already last
        s.move_event(9999, +1);
        QCOMPARE(column_texts(s.events(), QStringLiteral("title")),
                 (QStringList{QStringLiteral("Встреча"), QStringLiteral("Ссора"), QStringLiteral("Погоня")}));
        // From the first place, +2 leads to the third: Встреча and Погоня trade positions and
        // Ссора keeps the second. Shifting the items in between would have given Ссора, Погоня,
        // Встреча.
        s.move_event(first, +2);  // exchanges with the item two places on; the middle stays
        QCOMPARE(column_texts(s.events(), QStringLiteral("title")),
                 (QStringList{QStringLiteral("Погоня"), QStringLiteral("Ссора"), QStringLiteral("Встреча")}));
        // Ссора is in the middle after the exchange, so one step back puts it in front of Погоня.
        s.move_event(second, -1);
        QCOMPARE(column_texts(s.events(), QStringLiteral("title")),
                 (QStringList{QStringLiteral("Ссора"), QStringLiteral("Погоня"), QStringLiteral("Встреча")}));

        s.update_event(second, QStringLiteral("полдень"), QStringLiteral("Большая ссора"),
                       QStringLiteral("крик"));
        // The event is still first: an update changes its texts but not its position.
        const StorageRow updated = s.events().first();
        QCOMPARE(updated.text(QStringLiteral("title")), QStringLiteral("Большая ссора"));
        QCOMPARE(updated.text(QStringLiteral("description")), QStringLiteral("крик"));
        // The title is compared whole and without regard to case. The old title is refused below
        // although, case aside, it is part of the new one.
        QVERIFY(s.event_exists(QStringLiteral("БОЛЬШАЯ ССОРА")));
        QVERIFY(!s.event_exists(QStringLiteral("Ссора")));

        const qint64 a = s.add_plan(QStringLiteral("Дописать финал"));
        // The plan numbers its items on its own: it starts at 1 although three events exist by
        // now.
        QCOMPARE(s.plan().first().integer(QStringLiteral("position")), 1);
        QCOMPARE(s.plan().first().integer(QStringLiteral("done")), 0);
        const qint64 b = s.add_plan(QStringLiteral("Вычитка"));
        // As with events, deleting the last item frees its position, and the next item gets 2
        // again.
        s.delete_plan(b);
        s.add_plan(QStringLiteral("Обложка"));
        QCOMPARE(s.plan().last().integer(QStringLiteral("position")), 2);
        // The caller passes the state to end in: true is stored as 1, false as 0.
        s.toggle_plan(a, true);
        QCOMPARE(s.plan().first().integer(QStringLiteral("done")), 1);
        s.toggle_plan(a, false);
        QCOMPARE(s.plan().first().integer(QStringLiteral("done")), 0);
    }

    void relations_and_favorites() {
        Storage& s = *store_;
        s.add_relation(QStringLiteral("отец"), QStringLiteral("Сын"), QStringLiteral("любит"),
                       QStringLiteral("молча"));
        s.add_relation(QStringLiteral("Анна"), QStringLiteral("Борис"), QStringLiteral("дружит"));
        // Case is folded in all three parts: source, target and kind.
        QVERIFY(s.has_relation(QStringLiteral("Отец"), QStringLiteral("сын"), QStringLiteral("ЛЮБИТ")));
        // A relation has a direction, so swapping the two people does not match.
        QVERIFY(!s.has_relation(QStringLiteral("Сын"), QStringLiteral("отец"), QStringLiteral("любит")));
        // The description молча is a separate field and is not part of the kind that is compared.
        QVERIFY(
            !s.has_relation(QStringLiteral("отец"), QStringLiteral("Сын"), QStringLiteral("любит молча")));
        // This is the order of adding. By name Анна would come first, since А has a lower code
        // point than о.
        QCOMPARE(column_texts(s.relations(), QStringLiteral("source")),
                 (QStringList{QStringLiteral("отец"), QStringLiteral("Анна")}));
        // Renaming a card leaves relations as they are: they name people by text.
        const qint64 anna = s.add_character(QStringLiteral("Анна"));
        s.update_character(anna, QStringLiteral("Аня"), QString());
        // The card is now called Аня, yet the relation is still found under the old name.
        QVERIFY(s.has_relation(QStringLiteral("анна"), QStringLiteral("борис"), QStringLiteral("дружит")));
        s.delete_relation(s.relations().first().id());
        QCOMPARE(s.relations().size(), 1);

        s.add_favorite(QStringLiteral("Первая цитата"));
        // Favorites are listed newest first, and the tick gives the two records different stamps
        // to sort by.
        tick();
        s.add_favorite(QStringLiteral("Мысль"), QStringLiteral("заметка"));
        const StorageRows favorites = s.favorites();
        QCOMPARE(column_texts(favorites, QStringLiteral("content")),
                 (QStringList{QStringLiteral("Мысль"), QStringLiteral("Первая цитата")}));
        // This one was added without a kind, so it shows the default.
        QCOMPARE(favorites.last().text(QStringLiteral("kind")), QStringLiteral("цитата"));
        QCOMPARE(favorites.first().text(QStringLiteral("kind")), QStringLiteral("заметка"));
        QCOMPARE(favorites.first().text(QStringLiteral("created_at")), QStringLiteral("2025-03-02 10:00:01"));
        s.delete_favorite(favorites.first().id());
        QCOMPARE(s.favorites().size(), 1);
    }

    void plotlines_and_scene_links() {
        Storage& s = *store_;
        const qint64 ch1 = s.add_chapter(QStringLiteral("Первая"));
        const qint64 ch2 = s.add_chapter(QStringLiteral("Вторая"));
        // The scene of the second chapter is created first, so ids run against the order of the
        // story. The lists below can only come out right if they sort by chapter, not by id.
        const qint64 late = s.add_scene(ch2, QStringLiteral("Поздняя"));
        const qint64 early = s.add_scene(ch1, QStringLiteral("Ранняя"));
        const qint64 line = s.add_plotline(QStringLiteral("Любовь"));
        const qint64 other =
            s.add_plotline(QStringLiteral("Тайна"), QStringLiteral("#aa0000"), QStringLiteral("кто убийца"));
        // The colour used when the caller gives none.
        QCOMPARE(s.plotlines().first().text(QStringLiteral("color")), QStringLiteral("#71826a"));

        // Linking the same pair twice keeps one row, and the later note replaces the earlier one.
        // The four calls therefore leave three rows: late with line, early with line, late with
        // other.
        s.set_scene_plotline(late, line, true, QStringLiteral("первая записка"));
        s.set_scene_plotline(late, line, true, QStringLiteral("вторая записка"));
        s.set_scene_plotline(early, line, true);
        s.set_scene_plotline(late, other, true, QStringLiteral("улика"));
        QCOMPARE(count_rows(s, QStringLiteral("scene_plotlines")), 3);

        const StorageRows scenes = s.plotline_scenes(line);
        QCOMPARE(column_texts(scenes, QStringLiteral("title")),
                 (QStringList{QStringLiteral("Ранняя"), QStringLiteral("Поздняя")}));
        QCOMPARE(scenes.last().text(QStringLiteral("chapter_title")), QStringLiteral("Вторая"));
        QCOMPARE(scenes.last().text(QStringLiteral("note")), QStringLiteral("вторая записка"));
        QVERIFY(scenes.last().contains(QStringLiteral("content")));
        // The text-free links: every line's scenes in the same order, one line's alone.
        const StorageRows all_links = s.plotline_links();
        // Поздняя appears twice because it belongs to two plotlines. Its two rows follow the order
        // of the plotlines, so the link to other comes last.
        QCOMPARE(column_texts(all_links, QStringLiteral("title")),
                 (QStringList{QStringLiteral("Ранняя"), QStringLiteral("Поздняя"), QStringLiteral("Поздняя")}));
        QCOMPARE(all_links.last().integer(QStringLiteral("plotline_id")), other);
        QCOMPARE(all_links.first().text(QStringLiteral("chapter_title")), QStringLiteral("Первая"));
        QVERIFY(!all_links.first().contains(QStringLiteral("content")));
        // Restricting the links to one plotline must give the same scenes in the same order as
        // plotline_scenes.
        QCOMPARE(column_texts(s.plotline_links(line), QStringLiteral("title")), column_texts(scenes, QStringLiteral("title")));

        const StorageRows links = s.scene_plotlines(late);
        QCOMPARE(column_texts(links, QStringLiteral("name")),
                 (QStringList{QStringLiteral("Любовь"), QStringLiteral("Тайна")}));
        // The note belongs to the link between scene and plotline, the description to the plotline
        // itself; one row carries both.
        QCOMPARE(links.last().text(QStringLiteral("note")), QStringLiteral("улика"));
        QCOMPARE(links.last().text(QStringLiteral("description")), QStringLiteral("кто убийца"));

        s.set_scene_plotline(late, line, false);
        s.set_scene_plotline(late, line, false);  // no link: nothing happens
        // Only the link to late was removed; early is still linked.
        QCOMPARE(s.plotline_scenes(line).size(), 1);

        // A link to a scene or plotline that is not there is refused by the database.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, s.set_scene_plotline(9999, line, true));
        // The scene exists here, so the unknown plotline alone causes the refusal.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, s.set_scene_plotline(late, 9999, true));

        s.update_plotline(other, QStringLiteral("Загадка"), QStringLiteral("#000000"), QString());
        QCOMPARE(s.plotlines().last().text(QStringLiteral("name")), QStringLiteral("Загадка"));
        // The link from late to line was removed earlier, so after this deletion the scene has no
        // plotlines at all.
        s.delete_plotline(other);
        QVERIFY(s.scene_plotlines(late).isEmpty());
        // This was the last scene on the line. Deleting it leaves the plotline itself with an
        // empty scene list.
        s.delete_scene(early);
        QVERIFY(s.plotline_scenes(line).isEmpty());
    }

    void promise_validation_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        // The scene columns are QVariant because a row may give nothing, a number or a text for
        // the same argument.
        QTest::addColumn<QVariant>("setup");
        QTest::addColumn<QVariant>("payoff");
        QTest::addColumn<QString>("message");

        // The messages are compared word for word, so changing a sentence in the store means
        // changing it here.
        const QString no_title = QStringLiteral("Укажите, что история обещает читателю.");
        const QString bad_status = QStringLiteral("Неизвестный статус сюжетного обещания.");
        const QString gone = QStringLiteral("Выбранная сцена больше не существует.");
        const QString no_payoff = QStringLiteral("Для статуса «Раскрыто» укажите сцену-развязку.");
        // -1 below stands for "a scene that was deleted".
        QTest::newRow("blank title") << QStringLiteral("  \t") << QStringLiteral("open") << QVariant()
                                     << QVariant() << no_title;
        // Title and status are both wrong; getting the title's message shows that the title is
        // checked first.
        QTest::newRow("title before status")
            << QString() << QStringLiteral("closed") << QVariant() << QVariant() << no_title;
        QTest::newRow("unknown status") << QStringLiteral("Кто убийца?") << QStringLiteral("closed")
                                        << QVariant() << QVariant() << bad_status;
        QTest::newRow("status is case-sensitive") << QStringLiteral("Кто убийца?") << QStringLiteral("Open")
                                                  << QVariant() << QVariant() << bad_status;
        QTest::newRow("deleted setup") << QStringLiteral("Кто убийца?") << QStringLiteral("open")
                                       << QVariant(qint64(-1)) << QVariant() << gone;
        // The same missing scene, but its id arrives as text. It must be recognised as well as the
        // numeric form.
        QTest::newRow("deleted payoff as text") << QStringLiteral("Кто убийца?") << QStringLiteral("planned")
                                                << QVariant() << QVariant(QStringLiteral("-1")) << gone;
        // Text that cannot be read as an id is answered like a scene that no longer exists, not
        // taken as "no scene".
        QTest::newRow("setup that is not a number")
            << QStringLiteral("Кто убийца?") << QStringLiteral("open") << QVariant(QStringLiteral("сцена"))
            << QVariant() << gone;
        // 0 means no scene, so the complaint is that the payoff is missing, not that the scene is
        // gone.
        QTest::newRow("paid without payoff") << QStringLiteral("Кто убийца?") << QStringLiteral("paid")
                                             << QVariant() << QVariant(0) << no_payoff;
        // The counterpart of the row above: a payoff is given, so the message is about the scene
        // that no longer exists.
        QTest::newRow("paid with deleted payoff") << QStringLiteral("Кто убийца?") << QStringLiteral("paid")
                                                  << QVariant() << QVariant(qint64(-1)) << gone;
    }

    // Each rule refuses with its sentence and writes nothing, on add and on update alike.
    void promise_validation() {
        QFETCH(QString, title);
        QFETCH(QString, status);
        QFETCH(QVariant, setup);
        QFETCH(QVariant, payoff);
        QFETCH(QString, message);
        Storage& s = *store_;
        const qint64 chapter = s.add_chapter(QStringLiteral("Глава"));
        // Creating and then deleting a scene gives an id that was once real, which a made-up
        // number would not.
        const qint64 deleted = s.add_scene(chapter, QStringLiteral("Удалённая"));
        s.delete_scene(deleted);
        // Swaps the -1 marker for the deleted scene's id and keeps the type: text stays text, a
        // number stays a number. Both forms of the marker read "-1" through toString, so one
        // comparison finds them; other values pass unchanged.
        const auto resolve = [deleted](QVariant v) {
            if (v.toString() == QLatin1String("-1")) {
                return v.metaType().id() == QMetaType::QString ? QVariant(QString::number(deleted))
                                                               : QVariant(deleted);
            }
            return v;
        };
        // A valid promise for the update round to aim at, and the one record that must survive
        // unchanged.
        const qint64 kept = s.add_story_promise(QStringLiteral("Старое"));
        const StorageRow before = *s.story_promise(kept);
        // If a refused update wrote anything, its stamp would now differ from the one in before.
        tick();

        // Round 0 adds and round 1 updates with the same values, so both paths have to give the
        // same message.
        for (int round = 0; round < 2; ++round) {
            try {
                if (round == 0) {
                    s.add_story_promise(title, QStringLiteral("Тайна"), status, resolve(setup),
                                        resolve(payoff));
                } else {
                    s.update_story_promise(kept, title, QStringLiteral("Тайна"), status, resolve(setup),
                                           resolve(payoff));
                }
                QFAIL("the promise was accepted");
            } catch (const DatabaseError&) {
                // This handler stands before the one for UserError, since handlers are tried in
                // order: a failure from the database must not pass for a validation message.
                QFAIL("a database failure instead of the validation message");
            } catch (const UserError& e) {
                QCOMPARE(e.message(), message);
            }
        }
        // Only kept is there, so the refused add left no row behind.
        QCOMPARE(count_rows(s, QStringLiteral("story_promises")), 1);
        // Compares the whole row, stamps included.
        QCOMPARE(*s.story_promise(kept), before);
    }

    void promise_storage_and_scene_references() {
        Storage& s = *store_;
        const qint64 chapter = s.add_chapter(QStringLiteral("Глава 1"));
        const qint64 setup = s.add_scene(chapter, QStringLiteral("Завязка"));
        const qint64 payoff = s.add_scene(chapter, QStringLiteral("Развязка"));

        // Nothing, the empty text, 0 and "0" all mean no scene.
        for (const QVariant& none :
             {QVariant(), QVariant(QString()), QVariant(0), QVariant(QStringLiteral("0"))}) {
            const qint64 id = s.add_story_promise(QStringLiteral("Без сцен"), QStringLiteral("Мир"),
                                                  QStringLiteral("open"), none, none);
            // With no scene stored, the joined scene title is null too, not an empty text.
            const StorageRow row = *s.story_promise(id);
            QVERIFY(row.is_null(QStringLiteral("setup_scene_id")));
            QVERIFY(row.is_null(QStringLiteral("setup_scene_title")));
            QVERIFY(row.is_null(QStringLiteral("payoff_scene_id")));
        }

        // The arguments are untidy on purpose: title, status and note lose their outer white
        // space, the blank kind becomes the default Тайна, and the setup id comes as text while
        // the payoff id is a number.
        const qint64 id = s.add_story_promise(QStringLiteral("  Кто убийца?  "), QStringLiteral("   "),
                                              QStringLiteral(" paid "), QString::number(setup), payoff,
                                              QStringLiteral("  подсказка в письме \n"));
        StorageRow row = *s.story_promise(id);
        QCOMPARE(row.text(QStringLiteral("title")), QStringLiteral("Кто убийца?"));
        QCOMPARE(row.text(QStringLiteral("kind")), QStringLiteral("Тайна"));
        QCOMPARE(row.text(QStringLiteral("status")), QStringLiteral("paid"));
        QCOMPARE(row.text(QStringLiteral("note")), QStringLiteral("подсказка в письме"));
        QCOMPARE(row.integer(QStringLiteral("setup_scene_id")), setup);
        QCOMPARE(row.text(QStringLiteral("setup_scene_title")), QStringLiteral("Завязка"));
        QCOMPARE(row.text(QStringLiteral("setup_chapter_title")), QStringLiteral("Глава 1"));
        QCOMPARE(row.text(QStringLiteral("payoff_scene_title")), QStringLiteral("Развязка"));
        QCOMPARE(row.text(QStringLiteral("payoff_chapter_title")), QStringLiteral("Глава 1"));
        QCOMPARE(row.text(QStringLiteral("created_at")), QStringLiteral("2025-03-02 10:00:00"));

        tick();
        // The note is left out of this call. An update writes all the fields, so the old note is
        // replaced by an empty one instead of being kept.
        s.update_story_promise(id, QStringLiteral("Кто убийца?"), QStringLiteral("Тайна"),
                               QStringLiteral("planned"), setup, payoff);
        row = *s.story_promise(id);
        QCOMPARE(row.text(QStringLiteral("created_at")), QStringLiteral("2025-03-02 10:00:00"));
        QCOMPARE(row.text(QStringLiteral("updated_at")), QStringLiteral("2025-03-02 10:00:01"));
        QCOMPARE(row.text(QStringLiteral("note")), QString());

        // Deleting a scene empties the references; the promise stays.
        s.delete_scene(setup);
        row = *s.story_promise(id);
        QVERIFY(row.is_null(QStringLiteral("setup_scene_id")));
        QVERIFY(row.is_null(QStringLiteral("setup_scene_title")));
        QVERIFY(row.is_null(QStringLiteral("setup_chapter_title")));
        // Only the reference to the deleted scene was emptied; the payoff is untouched.
        QCOMPARE(row.integer(QStringLiteral("payoff_scene_id")), payoff);

        s.delete_story_promise(id);
        QVERIFY(!s.story_promise(id));
        // Deleting a promise that is already gone is not an error.
        s.delete_story_promise(id);
    }

    void promise_filters_order_and_summary() {
        Storage& s = *store_;
        // An empty project still gives all four keys with 0, so callers need not test for missing
        // ones.
        const QVariantMap zero{{QStringLiteral("total"), 0},
                               {QStringLiteral("unresolved"), 0},
                               {QStringLiteral("without_payoff"), 0},
                               {QStringLiteral("paid"), 0}};
        // Turns the values into qint64 first, so that the comparison is about numbers and not
        // about which integer type a QVariant holds.
        const auto as_ints = [](const QVariantMap& m) {
            QMap<QString, qint64> out;
            for (auto it = m.cbegin(); it != m.cend(); ++it) out.insert(it.key(), it.value().toLongLong());
            return out;
        };
        QCOMPARE(as_ints(s.story_promise_summary()), as_ints(zero));

        const qint64 chapter = s.add_chapter(QStringLiteral("Глава"));
        const qint64 scene = s.add_scene(chapter, QStringLiteral("Сцена"));
        // The promises are created in an order unlike the expected one, a second apart. The one
        // made first, dropped, has to come last in the full list.
        const qint64 dropped =
            s.add_story_promise(QStringLiteral("Снятое"), QString(), QStringLiteral("dropped"));
        tick();
        const qint64 planned_old = s.add_story_promise(QStringLiteral("Намеченное старое"), QString(),
                                                       QStringLiteral("planned"), QVariant(), scene);
        tick();
        const qint64 paid = s.add_story_promise(QStringLiteral("Раскрытое"), QString(),
                                                QStringLiteral("paid"), QVariant(), scene);
        tick();
        const qint64 open_old = s.add_story_promise(QStringLiteral("Открытое старое"));
        tick();
        const qint64 planned_new =
            s.add_story_promise(QStringLiteral("Намеченное новое"), QString(), QStringLiteral("planned"));
        tick();
        const qint64 open_new = s.add_story_promise(QStringLiteral("Открытое новое"));

        const auto ids = [](const StorageRows& rows) {
            QList<qint64> out;
            for (const StorageRow& row : rows) out << row.id();
            return out;
        };
        // Status decides first: open, planned, paid, dropped. Within a status the latest stamp
        // leads: open_new was written at second 5, open_old at 3, planned_new at 4 and planned_old
        // at 1.
        QCOMPARE(ids(s.story_promises()),
                 (QList<qint64>{open_new, open_old, planned_new, planned_old, paid, dropped}));
        // "unresolved" is a filter word, not a stored status: it takes open and planned together.
        QCOMPARE(ids(s.story_promises(QStringLiteral("unresolved"))),
                 (QList<qint64>{open_new, open_old, planned_new, planned_old}));
        QCOMPARE(ids(s.story_promises(QStringLiteral("planned"))), (QList<qint64>{planned_new, planned_old}));
        QCOMPARE(ids(s.story_promises(QStringLiteral("paid"))), (QList<qint64>{paid}));
        QCOMPARE(ids(s.story_promises(QStringLiteral("dropped"))), (QList<qint64>{dropped}));

        // A touched promise moves to the front of its status.
        tick();
        // Written at second 6, open_old now passes open_new, which was written at 5.
        s.update_story_promise(open_old, QStringLiteral("Открытое старое"), QString(),
                               QStringLiteral("open"));
        QCOMPARE(ids(s.story_promises(QStringLiteral("open"))), (QList<qint64>{open_old, open_new}));

        const QVariantMap summary = s.story_promise_summary();
        QCOMPARE(summary.value(QStringLiteral("total")).toLongLong(), 6);
        QCOMPARE(summary.value(QStringLiteral("unresolved")).toLongLong(), 4);
        // Counts unresolved promises only: open_old, open_new and planned_new. planned_old has a
        // payoff scene; dropped has none but is no longer unresolved, otherwise this would be 4.
        QCOMPARE(summary.value(QStringLiteral("without_payoff")).toLongLong(), 3);
        QCOMPARE(summary.value(QStringLiteral("paid")).toLongLong(), 1);

        // The filter word never reaches the query: anything outside the fixed list is refused.
        for (const QString& word : {QStringLiteral("closed"), QStringLiteral("Open"), QString(),
                                    QStringLiteral("open' OR 1=1 --")}) {
            try {
                // The empty word is refused too, although calling without an argument lists
                // everything. "Open" fails because the words are case-sensitive.
                s.story_promises(word);
                QFAIL(qPrintable(QStringLiteral("accepted filter ") + word));
            } catch (const UserError& e) {
                QCOMPARE(e.message(), QStringLiteral("Неизвестный фильтр сюжетных обещаний."));
            }
        }
    }

    void research_items_keep_relative_paths() {
        Storage& s = *store_;
        QDir(dir_->path()).mkpath(QStringLiteral("research"));
        const QString file = dir_->filePath(QStringLiteral("research/20250302_100000_письмо.txt"));
        {
            // The inner block closes the file, so its contents are on disk before the store is
            // given the path.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("letter");
        }
        // The path passed in is the full one; the store keeps only the part below the project
        // directory, with forward slashes.
        const qint64 first = s.add_research_item(QStringLiteral("Письмо"), QStringLiteral("Документ"),
                                                 QStringLiteral("архив"), QStringLiteral("важно"), file);
        tick();
        const qint64 second = s.add_research_item(QStringLiteral("Карта"));
        const StorageRows items = s.research_items();
        // The newest item comes first. It was added with a title alone, so it also shows the
        // defaults: the kind Заметка and an empty path.
        QCOMPARE(items.first().id(), second);
        QCOMPARE(items.first().text(QStringLiteral("kind")), QStringLiteral("Заметка"));
        QCOMPARE(items.first().text(QStringLiteral("file_path")), QString());
        QCOMPARE(items.last().text(QStringLiteral("file_path")),
                 QStringLiteral("research/20250302_100000_письмо.txt"));
        QCOMPARE(items.last().text(QStringLiteral("created_at")), QStringLiteral("2025-03-02 10:00:00"));

        tick();
        // On Windows this path has backslashes, elsewhere it is unchanged; the stored form must be
        // the same relative path either way.
        s.update_research_item(first, QStringLiteral("Письмо отца"), QString(), QString(), QString(),
                               QDir::toNativeSeparators(file));
        // The item is still last after the update: the list goes by creation time, not by the last
        // change.
        const StorageRow updated = s.research_items().last();
        QCOMPARE(updated.text(QStringLiteral("title")), QStringLiteral("Письмо отца"));
        // The default kind applies only when the argument is left out on adding; an empty kind in
        // an update is stored as it is.
        QCOMPARE(updated.text(QStringLiteral("kind")), QString());
        QCOMPARE(updated.text(QStringLiteral("file_path")),
                 QStringLiteral("research/20250302_100000_письмо.txt"));
        QCOMPARE(updated.text(QStringLiteral("created_at")), QStringLiteral("2025-03-02 10:00:00"));

        s.delete_research_item(first);
        QCOMPARE(s.research_items().size(), 1);
        // Deleting an item removes its record only; the file stays in the project directory.
        QVERIFY(QFile::exists(file));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStorageWorld)
#include "test_storage_world.moc"
