/*
 * Checks word and character counting, text offsets, and the daily writing figures that the store
 * derives from them. The free counting functions are tested first on tables of strings and bytes,
 * and the store is then held to the same results. Daily figures come from rows in daily_stats,
 * each holding a date and the total words at that day's start; the differences between
 * neighbouring rows and the current total give the words written. Time comes from a test clock
 * that is reset before each test, and raw_con reaches the tables directly where a test needs rows
 * or bytes the store would not write itself.
 */
#include "app/config/clock.h"
#include "app/core/count_words.h"
#include "app/core/storage.h"
#include "support/core_support.h"
#include "tests/support/full_disk.h"
#include "tests/support/storage_test_access.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace orvel;
using orvel::test::set_time;

namespace {

// Builds a text of exactly n words, so a test can set the book's total directly. For n = 0 the
// result is empty.
QString words(int n) { return QStringLiteral("слово ").repeated(n).trimmed(); }

}  // namespace

class TestStorageStats : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and each data row, so a test that moves the
    // clock does not affect the next one.
    void init() { set_time(QStringLiteral("2025-06-10 12:00:00")); }
    void cleanupTestCase() { clock::set_for_tests({}); }

    void words_and_offsets_data();
    void words_and_offsets();
    void utf8_counts_follow_the_decoder_data();
    void utf8_counts_follow_the_decoder();
    void offsets_survive_lower_casing();
    void book_totals_are_counted_and_cached();
    void today_written_follows_the_baseline();
    void full_disk_leaves_the_day_without_a_baseline();
    void daily_history_spreads_words_over_recorded_days();
    void daily_history_keeps_the_last_days();
    void writing_streak_data();
    void writing_streak();
    void cursor_position_is_never_negative();
    void scan_hashes();
};

// Sizes are given twice because they differ outside the BMP, where one character takes two UTF-16
// units. Words are runs of letters, digits and underscores; anything else separates them.
void TestStorageStats::words_and_offsets_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("words");
    QTest::addColumn<int>("utf16_units");
    QTest::addColumn<int>("code_points");
    QTest::newRow("empty") << QString() << 0 << 0 << 0;
    QTest::newRow("only blanks") << QStringLiteral(" \t\n ") << 0 << 4 << 4;
    QTest::newRow("Ё and ё") << QStringLiteral("Ёжик и ёлка") << 3 << 11 << 11;
    QTest::newRow("hyphen splits") << QStringLiteral("кто-то") << 2 << 6 << 6;
    QTest::newRow("e-mail") << QStringLiteral("e-mail") << 2 << 6 << 6;
    QTest::newRow("digits") << QStringLiteral("В 2024 году") << 3 << 11 << 11;
    QTest::newRow("letters and digits run") << QStringLiteral("глава12") << 1 << 7 << 7;
    // Fractions, Roman numerals and non-Latin digits are numbers in Unicode, so each counts as a
    // word although none is an ASCII digit.
    QTest::newRow("vulgar fraction") << QStringLiteral("½ пирога") << 2 << 8 << 8;
    QTest::newRow("roman numeral") << QStringLiteral("Ⅻ глава") << 2 << 7 << 7;
    QTest::newRow("arabic-indic digit") << QStringLiteral("٣ дня") << 2 << 5 << 5;
    QTest::newRow("underscore joins") << QStringLiteral("под_чёркнутый snake_case") << 2 << 24 << 24;
    QTest::newRow("lone underscore") << QStringLiteral("_") << 1 << 1 << 1;
    // A combining accent is a mark, not a letter, so it cuts the word into two runs. The
    // precomposed letter in the next row keeps its word whole.
    QTest::newRow("combining accent splits") << QStringLiteral("мо\u0301локо") << 2 << 7 << 7;
    QTest::newRow("precomposed accent") << QStringLiteral("café") << 1 << 4 << 4;
    // The emoji separates the words and takes two units: 6 + 2 + 3 = 11 units, but 6 + 1 + 3 = 10
    // code points.
    QTest::newRow("emoji separates") << QStringLiteral("Привет😀мир") << 2 << 11 << 10;
    QTest::newRow("emoji alone") << QStringLiteral("🎉🎉") << 0 << 4 << 2;
    QTest::newRow("letters beyond the BMP") << QStringLiteral("𝐀𝐁𝐂 да") << 2 << 9 << 6;
    QTest::newRow("dialogue dashes") << QStringLiteral("— Да, — сказал он.") << 3 << 18 << 18;
    QTest::newRow("no-break space") << QStringLiteral("а\u00a0б") << 2 << 3 << 3;
}

// One row runs through three counters, on QString, on UTF-8 bytes and in the store, which must
// agree. A change to the word rule in one of them has to be made in the others.
void TestStorageStats::words_and_offsets() {
    QFETCH(QString, text);
    QFETCH(int, words);
    QFETCH(int, utf16_units);
    QFETCH(int, code_points);
    QCOMPARE(count_words(text), words);
    QCOMPARE(text.size(), utf16_units);
    QCOMPARE(code_point_count(text), code_points);
    const QByteArray utf8 = text.toUtf8();
    QCOMPARE(count_utf8(utf8.constData(), utf8.size()).words, words);
    QCOMPARE(count_utf8(utf8.constData(), utf8.size()).code_points, code_points);

    // The store counts the same way: words by count_words, characters in code points.
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 scene = store.add_scene(store.add_chapter(QStringLiteral("Глава")), QStringLiteral("Сцена"));
    store.save_scene_content(scene, text);
    QCOMPARE(store.text_stats().words, words);
    QCOMPARE(store.text_stats().characters, code_points);
    // Offsets are UTF-16 units: the caret at the end of the text is stored as the text's size.
    store.set_cursor_pos(scene, text.size());
    // For the row with letters beyond the BMP this is 9, not 6. Storing code points here would put
    // the caret too early in the text.
    QCOMPARE(store.scene(scene)->integer("cursor_pos"), utf16_units);
}

void TestStorageStats::utf8_counts_follow_the_decoder_data() {
    // Bytes no save of the studio writes, but a database edited elsewhere may hold.
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("stray continuation byte") << QByteArray("\xd0\xb0\x80\xd0\xb1 \xd0\xb2");
    // The literal is split because a hex escape takes as many hex digits as follow, and the b
    // would otherwise become part of it.
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf" "b c");
    QTest::newRow("cut off at the end") << QByteArray("\xd0\xb0\xd0\xb1 \xe2\x80");
    QTest::newRow("encoded surrogate") << QByteArray("x\xed\xa0\x80y z");
    QTest::newRow("beyond U+10FFFF") << QByteArray("x\xf4\x90\x80\x80y");
    QTest::newRow("invalid lead byte") << QByteArray("\xff\xfe word");
    // The zero byte is appended separately, since a QByteArray built from a literal ends at the
    // first zero.
    QTest::newRow("NUL inside") << QByteArray("два") + QByteArray(1, '\0') + QByteArray("слова");
}

// No expected numbers are listed: Qt's decoder is the reference. The first row, for example,
// decodes to five code points with a replacement character between two letters, which splits them,
// so both counters must give three words.
void TestStorageStats::utf8_counts_follow_the_decoder() {
    QFETCH(QByteArray, bytes);
    const QString decoded = QString::fromUtf8(bytes);
    QCOMPARE(count_utf8(bytes.constData(), bytes.size()).words, count_words(decoded));
    QCOMPARE(count_utf8(bytes.constData(), bytes.size()).code_points, code_point_count(decoded));

    // The store's counting functions see the same bytes as TEXT.
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 scene = store.add_scene(store.add_chapter(QStringLiteral("Глава")), QStringLiteral("Сцена"));
    // Saving takes a QString, which would already have replaced the bad bytes. Binding a blob and
    // casting it to TEXT keeps the bytes as they are.
    raw_con(store).execute(QStringLiteral("UPDATE scenes SET content = CAST(? AS TEXT) WHERE id = ?"), {bytes, scene});
    // The update bypassed the store, so its cached totals know nothing of it and must be dropped
    // before reading.
    StorageTestAccess::invalidate_text_stats(store);
    QCOMPARE(store.text_stats().words, count_words(decoded));
    QCOMPARE(store.text_stats().characters, code_point_count(decoded));
}

// Positions found in lowered text are used in the original, so lowering must not change the
// length. Full lowering turns the first letter here into two units and would move the second word
// from 9 to 10.
void TestStorageStats::offsets_survive_lower_casing() {
    const QString text = QStringLiteral("İstanbul ЁЛКА 𝐀 STRASSE");
    const QString lowered = lower_keeping_offsets(text);
    QCOMPARE(lowered.size(), text.size());
    QCOMPARE(lowered.indexOf(QStringLiteral("ёлка")), text.indexOf(QStringLiteral("ЁЛКА")));
    QCOMPARE(lowered.indexOf(QStringLiteral("strasse")), text.indexOf(QStringLiteral("STRASSE")));
    QVERIFY(text.toLower().size() != text.size());  // why the per-character form exists

    const QString emoji = QStringLiteral("a😀b");
    // In this string the emoji occupies units 1 and 2, so offset 2 falls inside the pair. Snapping
    // goes back to 1 by default and forward to 3 with the flag; an offset past the end is limited
    // to the size, 4.
    QCOMPARE(snap_to_code_point(emoji, 2), 1);
    QCOMPARE(snap_to_code_point(emoji, 2, true), 3);
    QCOMPARE(snap_to_code_point(emoji, 1), 1);
    QCOMPARE(snap_to_code_point(emoji, 99), 4);
    // The cutting functions count code points, so 2 keeps three UTF-16 units here and never leaves
    // half a pair.
    QCOMPARE(cut_text(emoji, 2), QStringLiteral("a😀"));
    QCOMPARE(cut_text(emoji, 0), QString());
    QCOMPARE(cut_text_tail(emoji, 2), QStringLiteral("😀b"));
    QCOMPARE(cut_text_tail(QStringLiteral("😀😀"), 1), QStringLiteral("😀"));
    QCOMPARE(cut_text_tail(emoji, 9), emoji);
    QCOMPARE(cut_text_tail(emoji, 0), QString());
    // Trailing newlines and no-break spaces go as well, while the leading space stays.
    QCOMPARE(trim_end(QStringLiteral(" a \n\u00a0")), QStringLiteral(" a"));
}

void TestStorageStats::book_totals_are_counted_and_cached() {
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
    const qint64 a = store.add_scene(chapter, QStringLiteral("А"));
    const qint64 b = store.add_scene(chapter, QStringLiteral("Б"));
    // The HTML deliberately holds one word more than the plain text. Totals come from the plain
    // text: 2 + 1 words and 9 + 2 characters.
    store.save_scene_content(a, QStringLiteral("Мир тесен"), false, QStringLiteral("<p>Мир <b>тесен</b> очень</p>"));
    store.save_scene_content(b, QStringLiteral("да"));
    QCOMPARE(store.text_stats().words, 3);
    QCOMPARE(store.text_stats().characters, 11);
    QCOMPARE(store.total_words(), 3);
    QCOMPARE(store.total_characters(), 11);
    // Renaming, moving and changing the status leave the text alone, so only the save below
    // changes the total, to 2 + 2. The totals were read before, so a cache that missed the save
    // would still answer 3.
    store.rename_scene(a, QStringLiteral("Новое"));
    store.move_scene(a, 1);
    store.set_scene_status(a, QStringLiteral("Готово"));
    store.save_scene_content(b, QStringLiteral("да нет"));
    QCOMPARE(store.total_words(), 4);
    store.delete_scene(a);
    QCOMPARE(store.total_words(), 2);
    // Deleting the chapter takes its remaining scene along, and the cached totals must follow down
    // to zero.
    store.delete_chapter(chapter);
    QCOMPARE(store.text_stats().words, 0);
    QCOMPARE(store.text_stats().characters, 0);
}

void TestStorageStats::full_disk_leaves_the_day_without_a_baseline() {
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 scene = store.add_scene(store.add_chapter(QStringLiteral("Глава")), QStringLiteral("Сцена"));
    store.save_scene_content(scene, words(1200));
    // The book opens on a disk with no room: the day's baseline is not written, and nothing fails.
    const QString answer = orvel::test::failure_on_a_full_disk(4096, [&] {
        store.ensure_day_baseline();
        if (store.today_written() != 0) throw UserError(QStringLiteral("words written today on a full disk"));
    });
    QCOMPARE(answer, QStringLiteral("<no failure>"));
    QCOMPARE(raw_con(store).scalar(QStringLiteral("SELECT count(*) FROM daily_stats")).toInt(), 0);
    // Once the disk takes it, the day counts from then.
    QCOMPARE(store.today_written(), 0);
    QCOMPARE(raw_con(store).scalar(QStringLiteral("SELECT start_words FROM daily_stats")).toInt(), 1200);
}

// Words written today are the current total minus the day's baseline, but at least 0. The baseline
// is recorded on the first request: 1200 gives 0, then 1350 gives 150, and cutting to 850 gives 0
// rather than -350.
void TestStorageStats::today_written_follows_the_baseline() {
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 scene = store.add_scene(store.add_chapter(QStringLiteral("Глава")), QStringLiteral("Сцена"));
    store.save_scene_content(scene, words(1200));
    QCOMPARE(store.today_written(), 0);
    QCOMPARE(raw_con(store).scalar(QStringLiteral("SELECT start_words FROM daily_stats WHERE date = '2025-06-10'")).toInt(),
             1200);
    store.save_scene_content(scene, words(1350));
    QCOMPARE(store.today_written(), 150);
    store.save_scene_content(scene, words(850));
    QCOMPARE(store.today_written(), 0);
    // Asking again on the same day must keep the existing row; replacing it would lose the
    // progress counted so far.
    store.ensure_day_baseline();
    QCOMPARE(raw_con(store).scalar(QStringLiteral("SELECT count(*) FROM daily_stats")).toInt(), 1);
    // Past midnight the next call records the new day with the total at that moment.
    set_time(QStringLiteral("2025-06-11 00:00:05"));
    QCOMPARE(store.today_written(), 0);
    QCOMPARE(raw_con(store).scalar(QStringLiteral("SELECT start_words FROM daily_stats WHERE date = '2025-06-11'")).toInt(),
             850);
}

void TestStorageStats::daily_history_spreads_words_over_recorded_days() {
    QTemporaryDir dir;
    Storage store(dir.path());
    QVERIFY(store.daily_history().isEmpty());
    const qint64 scene = store.add_scene(store.add_chapter(QStringLiteral("Глава")), QStringLiteral("Сцена"));
    store.save_scene_content(scene, words(1400));
    // Rows go in out of date order, so the history has to sort them. Each day gets the next
    // recorded start minus its own: 1300 - 1000 = 300, then 1250 - 1300 limited to 0. The last day
    // is measured against the current total, 1400 - 1250 = 150.
    raw_con(store).exec_script(QStringLiteral("INSERT INTO daily_stats VALUES ('2025-06-05', 1250), ('2025-06-01', 1000), "
                                           "('2025-06-02', 1300);"));
    const QList<DayWritten> history = store.daily_history();
    // Today has no row, and reading the history must not add one.
    QCOMPARE(history.size(), 3);
    QCOMPARE(history.at(0).date, QStringLiteral("2025-06-01"));
    QCOMPARE(history.at(0).written, 300);
    QCOMPARE(history.at(1).date, QStringLiteral("2025-06-02"));
    QCOMPARE(history.at(1).written, 0);
    QCOMPARE(history.at(2).date, QStringLiteral("2025-06-05"));
    QCOMPARE(history.at(2).written, 150);
}

void TestStorageStats::daily_history_keeps_the_last_days() {
    QTemporaryDir dir;
    Storage store(dir.path());
    for (int day = 1; day <= 20; ++day) {
        // The day is padded to two digits because ISO dates sort correctly as text only at a fixed
        // width.
        raw_con(store).execute(QStringLiteral("INSERT INTO daily_stats VALUES (?, ?)"),
                            {QStringLiteral("2025-05-%1").arg(day, 2, 10, QLatin1Char('0')), day * 10});
    }
    const QList<DayWritten> week = store.daily_history(7);
    QCOMPARE(week.size(), 7);
    QCOMPARE(week.first().date, QStringLiteral("2025-05-14"));
    QCOMPARE(week.last().date, QStringLiteral("2025-05-20"));
    QCOMPARE(week.first().written, 10);
    QCOMPARE(week.last().written, 0);  // the total is 0: deleted words never count negative
    // Without an argument the limit is 14 days, and a limit above the number of rows returns just
    // the 20 that exist.
    QCOMPARE(store.daily_history().size(), 14);
    QCOMPARE(store.daily_history(365).size(), 20);
}

// The clock stands at 2025-06-10. A day counts when its words written are above 0, and the run
// goes back over consecutive dates. An idle today does not break it: in the first row today gives
// 0, the two days before give 200 and 50, and the streak is 2.
void TestStorageStats::writing_streak_data() {
    QTest::addColumn<QString>("rows");  // date=start pairs
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("streak");
    QTest::newRow("today idle, two days before") << "2025-06-08=1000 2025-06-09=1050 2025-06-10=1250" << 1250 << 2;
    QTest::newRow("day before yesterday missing") << "2025-06-09=1050 2025-06-10=1250" << 1250 << 1;
    QTest::newRow("today counts when written") << "2025-06-09=1000 2025-06-10=1100" << 1150 << 2;
    // The 9th gives 100, the 8th gives 0 and stops the count, so the words of the 7th are not
    // reached.
    QTest::newRow("a zero day ends the run") << "2025-06-07=900 2025-06-08=1000 2025-06-09=1000 2025-06-10=1100"
                                             << 1100 << 1;
    QTest::newRow("no rows") << "" << 0 << 0;
}

void TestStorageStats::writing_streak() {
    QFETCH(QString, rows);
    QFETCH(int, total);
    QFETCH(int, streak);
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 scene = store.add_scene(store.add_chapter(QStringLiteral("Глава")), QStringLiteral("Сцена"));
    store.save_scene_content(scene, words(total));
    // Skipping empty parts makes the row without dates yield no pairs; otherwise one empty pair
    // would remain and have no second part to read.
    for (const QString& pair : rows.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = pair.split(u'=');
        raw_con(store).execute(QStringLiteral("INSERT INTO daily_stats VALUES (?, ?)"), {parts[0], parts[1].toInt()});
    }
    QCOMPARE(store.writing_streak(), streak);
}

void TestStorageStats::cursor_position_is_never_negative() {
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 scene = store.add_scene(store.add_chapter(QStringLiteral("Глава")), QStringLiteral("Сцена"));
    // The clock moves on after the scene is made, so a changed updated_at would show. Moving the
    // caret is not an edit and must leave the time alone, and a negative position is stored as 0.
    set_time(QStringLiteral("2025-06-12 08:00:00"));
    store.set_cursor_pos(scene, 42);
    QCOMPARE(store.scene(scene)->integer("cursor_pos"), 42);
    store.set_cursor_pos(scene, -5);
    QCOMPARE(store.scene(scene)->integer("cursor_pos"), 0);
    QCOMPARE(store.scene(scene)->text("updated_at"), QStringLiteral("2025-06-10 12:00:00"));
}

// A scene has at most one hash: setting it again replaces the row. Deleting a scene removes its
// hash without touching that of another scene, and a scene with no hash gives an empty optional.
void TestStorageStats::scan_hashes() {
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
    const qint64 a = store.add_scene(chapter, QStringLiteral("А"));
    const qint64 b = store.add_scene(chapter, QStringLiteral("Б"));
    QVERIFY(!store.scan_hash(a));
    store.set_scan_hash(a, QStringLiteral("first"));
    store.set_scan_hash(a, QStringLiteral("second"));
    store.set_scan_hash(b, QStringLiteral("other"));
    QCOMPARE(*store.scan_hash(a), QStringLiteral("second"));
    QCOMPARE(raw_con(store).scalar(QStringLiteral("SELECT count(*) FROM ai_scans WHERE scene_id = ?"), {a}).toInt(), 1);
    QCOMPARE(raw_con(store).scalar(QStringLiteral("SELECT scanned_at FROM ai_scans WHERE scene_id = ?"), {a}).toString(),
             QStringLiteral("2025-06-10 12:00:00"));
    store.delete_scene(a);
    QVERIFY(!store.scan_hash(a));
    QCOMPARE(*store.scan_hash(b), QStringLiteral("other"));
    store.clear_scan_hashes();
    QVERIFY(!store.scan_hash(b));
}

QTEST_GUILESS_MAIN(TestStorageStats)
#include "test_storage_stats.moc"
