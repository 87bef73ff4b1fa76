// Goal arithmetic, its text and the tracker's snapshot, against a real store on a fixed clock.

#include "app/config/clock.h"
#include "app/core/storage.h"
#include "app/services/analysis/statistics.h"
#include "tests/support/storage_test_access.h"

#include <QTemporaryDir>
#include <QTest>

using namespace orvel;

namespace {

// Noon on 10 May 2025: the deadline 2025-06-09 lies 30 days ahead, and 2025-05-01 nine days back.
const QDateTime NOW = QDateTime(QDate(2025, 5, 10), QTime(12, 0));

// An optional field is written just when it holds a value, so an expected string tells a missing
// figure from a zero one: avg=0 and no avg are different results. The total is left out, so goal()
// compares it on its own.
QString summary_line(const GoalSummary& g) {
    QStringList parts{QStringLiteral("goal=%1").arg(g.goal_words)};
    const std::pair<const char*, std::optional<qint64>> fields[] = {
        {"percent", g.percent},   {"remaining", g.remaining},       {"days_left", g.days_left},
        {"need", g.need_per_day}, {"avg", g.avg_day},               {"eta", g.eta_days}};
    for (const auto& [name, value] : fields)
        if (value) parts << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(*value);
    return parts.join(u' ');
}

}  // namespace

class TestStatistics : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so the later clock set in snapshot_counts_the_book
    // cannot carry over into another test.
    void init() { clock::set_for_tests([] { return NOW; }); }
    void cleanup() { clock::set_for_tests({}); }
    void no_store();
    void goal_data();
    void goal();
    void snapshot_counts_the_book();
};

// Without a store the figures come back unbound, and the formatter still gives the text for a goal
// that is not set.
void TestStatistics::no_store() {
    StatsTracker tracker;
    QVERIFY(!tracker.snapshot().bound);
    QVERIFY(!goal_summary(nullptr).bound);
    QCOMPARE(format_goal(goal_summary(nullptr)),
             QStringLiteral("Цель не задана.\nЗадайте объём и срок — появится мягкий прогноз без давления."));
}

void TestStatistics::goal_data() {
    QTest::addColumn<QString>("goal");
    QTest::addColumn<QString>("deadline");
    QTest::addColumn<int>("total");
    QTest::addColumn<QList<int>>("days");  // words written on each recorded day, oldest first
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("text");
    // 60 000 words over 30 days need 2 000 a day; at the pace of (500 + 500) / 2 = 500 they take
    // 60 000 / 500 = 120 days.
    QTest::newRow("goal with deadline and pace")
        << "80000" << "2025-06-09" << 20000 << QList<int>{500, 500}
        << "goal=80000 percent=25 remaining=60000 days_left=30 need=2000 avg=500 eta=120"
        << "Написано 20 000 из 80 000 слов (25%).\nДо срока: 30 дн.\nЧтобы успеть: примерно 2 000 слов в день.\n"
           "Ваш темп за неделю: ~500 слов в день.\nПри этом темпе финиш через ~120 дн.";
    // 1 200 of 1 000 would be 120%, but percent stops at 100 and remaining at 0. days_left is
    // still filled in; the text leaves it out once the goal is met.
    QTest::newRow("goal reached: nothing about the deadline")
        << "1000" << "2025-05-01" << 1200 << QList<int>{}
        << "goal=1000 percent=100 remaining=0 days_left=-9"
        << "Написано 1 200 из 1 000 слов (100%).\nЦель достигнута — поздравляем! Можно ставить следующую.";
    // With no days left the daily need stays unset, as there is nothing to divide by.
    QTest::newRow("deadline today") << "5000" << "2025-05-10" << 1000 << QList<int>{}
                                    << "goal=5000 percent=20 remaining=4000 days_left=0"
                                    << "Написано 1 000 из 5 000 слов (20%).\nСрок — сегодня. Каждое слово в плюс.";
    QTest::newRow("deadline passed") << "5000" << "2025-05-01" << 1000 << QList<int>{}
                                     << "goal=5000 percent=20 remaining=4000 days_left=-9"
                                     << "Написано 1 000 из 5 000 слов (20%).\nСрок прошёл — ничего страшного, просто продолжайте.";
    // A mean of 1.5 gives 2, and in the next row 2.5 gives 2 as well: halves go to the even
    // number. Rounding halves up would give 3 there and change the eta.
    QTest::newRow("pace 1, 2 rounds to 2") << "" << "" << 100 << QList<int>{1, 2} << "goal=0 avg=2"
                                           << "Цель не задана.\nЗадайте объём и срок — появится мягкий прогноз без давления.";
    QTest::newRow("pace 2, 3 rounds to 2") << "100" << "" << 50 << QList<int>{2, 3}
                                           << "goal=100 percent=50 remaining=50 avg=2 eta=25"
                                           << "Написано 50 из 100 слов (50%).\nВаш темп за неделю: ~2 слова в день.\n"
                                              "При этом темпе финиш через ~25 дн.";
    // Recorded days without words give a pace of 0, while no recorded days leave avg unset.
    // Neither gives an eta, as 0 cannot divide the remainder.
    QTest::newRow("days of 0 words give no pace") << "100" << "" << 50 << QList<int>{0, 0}
                                                  << "goal=100 percent=50 remaining=50 avg=0"
                                                  << "Написано 50 из 100 слов (50%).";
    // Text, a number too large, a negative or a zero counts as no goal, and then even the valid
    // deadline gives no days_left. The empty string stands for a key that goal() does not store.
    for (const char* bad : {"abc", "1e5", "99999999999999999999", "-5", "0", ""})
        QTest::newRow(qPrintable(QStringLiteral("goal \"%1\" is no goal").arg(QLatin1String(bad))))
            << bad << "2025-06-09" << 10 << QList<int>{} << "goal=0"
            << "Цель не задана.\nЗадайте объём и срок — появится мягкий прогноз без давления.";
    // The date must be in full ISO form: 2025-3-1 fails for its missing zeros. A bad deadline
    // costs just the deadline figures; percent and remaining stay.
    for (const char* bad : {"31.12.2025", "2025-3-1", "завтра"})
        QTest::newRow(qPrintable(QStringLiteral("deadline \"%1\" gives no deadline lines").arg(QString::fromUtf8(bad))))
            << "100" << bad << 10 << QList<int>{} << "goal=100 percent=10 remaining=90" << "Написано 10 из 100 слов (10%).";
}

void TestStatistics::goal() {
    QFETCH(QString, goal);
    QFETCH(QString, deadline);
    QFETCH(int, total);
    QFETCH(QList<int>, days);
    QFETCH(QString, summary);
    QFETCH(QString, text);
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 scene = store.add_scene(store.add_chapter(QStringLiteral("Глава")), QStringLiteral("Сцена"));
    QStringList many;
    for (int i = 0; i < total; ++i) many << QStringLiteral("слово");
    store.save_scene_content(scene, many.join(u' '));
    // Checked first because the figures below build on this count.
    QCOMPARE(store.total_words(), qint64(total));
    if (!goal.isEmpty()) store.set_meta(QStringLiteral("goal_words"), goal);
    if (!deadline.isEmpty()) store.set_meta(QStringLiteral("goal_deadline"), deadline);
    // Each recorded day starts where the words of the days after it are still to come.
    qint64 start = total;
    // Works back to the total before the first day: 20 000 with days 500, 500 gives 19 000. The
    // loop then stores 19 000 for 9 May and 19 500 for 10 May; a day's words are the gap to the
    // next start or, for today, to the current total.
    for (int written : days) start -= written;
    for (qsizetype i = 0; i < days.size(); ++i) {
        // The last entry falls on today: with two days, i = 0 gives 0 - 2 + 1 = -1, which is
        // yesterday.
        raw_con(store).execute(QStringLiteral("INSERT INTO daily_stats (date, start_words) VALUES (?, ?)"),
                            {NOW.date().addDays(i - days.size() + 1).toString(Qt::ISODate), start});
        start += days[i];
    }

    const GoalSummary g = goal_summary(&store);
    QCOMPARE(summary_line(g), summary);
    QCOMPARE(g.total, qint64(total));
    QCOMPARE(format_goal(g), text);
}

void TestStatistics::snapshot_counts_the_book() {
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
    store.add_chapter(QStringLiteral("Пустая"));
    store.save_scene_content(store.add_scene(chapter, QStringLiteral("Один")), QStringLiteral("Три слова тут."));
    store.add_scene(chapter, QStringLiteral("Два"));
    StatsTracker tracker;
    // Binding must come between the two saves: 3 of the final 6 words are then in the baseline,
    // which leaves 3 for today.
    tracker.bind(&store);
    // The baseline of today is recorded at binding: words written after it count as today's.
    store.save_scene_content(store.iter_scenes().at(1).scene.id(), QStringLiteral("И ещё два."));
    // Moves the clock 150 seconds past the binding, still on the same day. The session reads 2, so
    // two and a half minutes are not rounded up.
    clock::set_for_tests([] { return NOW.addSecs(150); });
    const StatsSnapshot s = tracker.snapshot();
    QVERIFY(s.bound);
    QCOMPARE(s.total, qint64(6));
    QCOMPARE(s.today, qint64(3));
    // The chapter without scenes counts as well.
    QCOMPARE(s.chapters, qint64(2));
    QCOMPARE(s.scenes, qint64(2));
    QCOMPARE(s.session, qint64(2));
    tracker.bind(nullptr);
    QVERIFY(!tracker.snapshot().bound);
}

QTEST_GUILESS_MAIN(TestStatistics)
#include "test_statistics.moc"
