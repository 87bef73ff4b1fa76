/*
 * Checks the statistics page, its writing chart and the goal dialog with the clock held at one
 * fixed moment. The page gets its numbers from provider functions passed to bind(), so those tests
 * need no book; the goal dialog reads and writes two meta values in a temporary store. The chart
 * is tested by its pixels: set_data() fills it, grab() draws it at a fixed size, and rows_in() and
 * columns_in() find where a theme colour landed. The expected positions follow from that size and
 * from the chart's margins, so a change to either moves the numbers in many of the tests.
 */
#include "app/config/clock.h"
#include "app/core/storage.h"
#include "app/services/analysis/statistics.h"
#include "app/ui/analysis/stats_panel.h"
#include "app/ui/theme/theme.h"
#include "ui/support/failing_store.h"
#include "ui/support/page_fixture.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvel;

namespace {

// A fixed date keeps the history, the bar drawn as today and the proposed deadline the same on
// whichever day the tests run.
const QDateTime kNow(QDate(2025, 3, 26), QTime(12, 0));

// The last value belongs to today and the ones before it to the days leading up to it. Three
// values get the offsets -2, -1 and 0, so 24, 25 and 26 March. The subtraction relies on qsizetype
// being signed.
QList<DayWritten> days_ending_today(const QList<qint64>& written) {
    QList<DayWritten> days;
    for (qsizetype i = 0; i < written.size(); ++i) {
        days.append({kNow.date().addDays(i - written.size() + 1).toString(Qt::ISODate), written.at(i)});
    }
    return days;
}

// The chart's colours come from the theme in force.
QColor bar_colour() { return QColor(current_theme_colors().chart_bar); }
// Looked up at the call and not kept in a constant, so the tests compare with the same theme the
// chart is drawn in.
QColor today_colour() { return QColor(current_theme_colors().chart_today); }
QColor goal_colour() { return QColor(current_theme_colors().chart_goal); }

// The pixel numbers in the tests come from this size: at 110 px high the baseline, 14 px above the
// bottom, is row 96. RGB32 has no alpha, so a pixel compares equal to an opaque theme colour.
QImage grab(WritingChart& chart) {
    chart.resize(210, 110);
    return chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The rows of column x painted in `color`, top to bottom.
QList<int> rows_in(const QImage& image, int x, const QColor& color) {
    // Equality is exact, so blended edge pixels do not count. Without a match the list is empty,
    // and a test that calls first() or last() on it needs at least one hit.
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(x, y) == color) rows << y;
    return rows;
}

// The columns of row y painted in `color`.
QList<int> columns_in(const QImage& image, int y, const QColor& color) {
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) == color) columns << x;
    return columns;
}

}  // namespace

class TestStatsPanel : public QObject {
    Q_OBJECT

private slots:
    // Set before each test builds its widgets, as the chart and the goal dialog work out today's
    // date for themselves.
    void init() { clock::set_for_tests([] { return kNow; }); }
    // An empty function takes the fixed time away again, so it does not outlast the test.
    void cleanup() { clock::set_for_tests({}); }

    void unbound_page_shows_dashes() {
        StatsPanel panel;
        // isVisible() is false for a child of a window that is not shown. Without this call the
        // check that the goal bar is hidden would pass whatever the page did.
        panel.show();
        for (const StatsPanel::Field& field : StatsPanel::FIELDS) {
            QCOMPARE(panel.value_label(QString::fromLatin1(field.key))->text(), QStringLiteral("—"));
        }
        // The label has to read like an empty summary put through the same formatter, so the
        // wording is not repeated here.
        QCOMPARE(panel.goal_label()->text(), format_goal(GoalSummary{}));
        QVERIFY(!panel.goal_bar()->isVisible());
        QVERIFY(!panel.goal_button()->isEnabled());
        QVERIFY(panel.chart()->days().isEmpty());
        QCOMPARE(panel.chart()->toolTip(), QStringLiteral("Начните писать — здесь появится ваш ритм по дням."));
    }

    void bound_page_reads_its_providers() {
        StatsPanel panel;
        panel.show();
        int goal_edits = 0;
        int asked = 0;
        StatsProviders providers;
        // Counts its calls, so that the refresh button can be shown to read the provider again and
        // not just repaint old values.
        providers.provider = [&asked] {
            ++asked;
            // The field for characters is not set here, and the page must then show its default as
            // 0, not as a dash: a dash is for a page without a book.
            StatsSnapshot snapshot;
            snapshot.bound = true;
            snapshot.total = 1234567;
            snapshot.today = 1200;
            snapshot.session = 42;
            snapshot.events = 3;
            return snapshot;
        };
        providers.goal_provider = [] {
            GoalSummary goal;
            goal.bound = true;
            goal.goal_words = 2000000;
            goal.total = 1234567;
            goal.percent = 61;
            // This value becomes the chart's target line, which is checked below as 800.
            goal.need_per_day = 800;
            return goal;
        };
        providers.edit_goal = [&goal_edits] { ++goal_edits; };
        providers.history_provider = [] { return days_ending_today({100, 0, 900}); };
        panel.bind(providers);

        QCOMPARE(panel.value_label("total")->text(), QStringLiteral("1 234 567"));
        QCOMPARE(panel.value_label("today")->text(), QStringLiteral("1 200"));
        QCOMPARE(panel.value_label("session")->text(), QStringLiteral("42"));
        QCOMPARE(panel.value_label("characters")->text(), QStringLiteral("0"));
        QCOMPARE(panel.value_label("events")->text(), QStringLiteral("3"));
        QVERIFY(panel.goal_bar()->isVisible());
        // The bar takes the provider's percent as it stands; nothing on the page divides the total
        // by the goal again.
        QCOMPARE(panel.goal_bar()->value(), 61);
        QCOMPARE(panel.chart()->days().size(), 3);
        QCOMPARE(panel.chart()->target(), 800);
        QCOMPARE(panel.chart()->toolTip(), QStringLiteral("Максимум за период: 900 слов в день"));
        orvel::test::click(panel.goal_button());
        QCOMPARE(goal_edits, 1);
        // Binding may read the provider more than once, so only the difference made by one refresh
        // is checked.
        const int before = asked;
        orvel::test::click(panel.refresh_button());
        QCOMPARE(asked, before + 1);

        // Empty providers unbind the page: the dashes come back and the goal controls go off
        // again.
        panel.bind({});
        QCOMPARE(panel.value_label("total")->text(), QStringLiteral("—"));
        QVERIFY(!panel.goal_bar()->isVisible());
        QVERIFY(!panel.goal_button()->isEnabled());
    }

    void chart_date_label_is_day_first() {
        QCOMPARE(WritingChart::date_label(QStringLiteral("2025-03-05")), QStringLiteral("05.03"));
        QCOMPARE(WritingChart::date_label(QStringLiteral("2025-12-31")), QStringLiteral("31.12"));
        // Text that is not an ISO date is returned unchanged instead of giving an empty label.
        QCOMPARE(WritingChart::date_label(QStringLiteral("вчера")), QStringLiteral("вчера"));
    }

    void chart_one_day_fills_the_width() {
        WritingChart chart;
        chart.set_data(days_ending_today({500}));
        const QImage image = grab(chart);
        const int baseline = image.height() - 14;
        // The bar runs from x = 1 over the width minus 3 px, from 6 px below the top to the baseline.
        const QList<int> row = columns_in(image, baseline - 1, today_colour());
        // Columns 1 to 207 of 210. The count of 207 equals the span, so the bar has no gap in it.
        QCOMPARE(row.first(), 1);
        QCOMPARE(row.last(), image.width() - 3);
        QCOMPARE(row.size(), image.width() - 3);
        // Column 100 lies inside the bar. Its rows run from 6 to 95, the full 90 px, since the
        // only day is also the largest.
        const QList<int> column = rows_in(image, 100, today_colour());
        QCOMPARE(column.first(), 6);
        QCOMPARE(column.last(), baseline - 1);
        // Today's bar has a colour of its own, and the plain one must not show through anywhere in
        // this column.
        QVERIFY(rows_in(image, 100, bar_colour()).isEmpty());
    }

    // The date labels under the bars: «сегодня» whole inside the chart at any text size, and
    // the first day's date only when that day is not today.
    void chart_day_labels_data() {
        QTest::addColumn<QList<qint64>>("written");
        QTest::addColumn<bool>("first_date");
        // The flag says whether a date is expected at the left: with a single day that day is
        // today, and its own label is enough.
        QTest::newRow("today only") << QList<qint64>{500} << false;
        QTest::newRow("a week") << QList<qint64>{100, 0, 300, 200, 0, 50, 500} << true;
    }

    void chart_day_labels() {
        QFETCH(QList<qint64>, written);
        QFETCH(bool, first_date);
        WritingChart chart;
        QFont large = chart.font();
        // A larger font than usual makes the label wide enough to run over the edge if the chart
        // did not keep it inside.
        large.setPointSize(16);
        chart.setFont(large);
        chart.set_data(days_ending_today(written));
        const QImage image = grab(chart);
        const QColor background = image.pixelColor(0, 0);
        // Ink in the band of the labels, below the bars.
        QList<int> inked;
        for (int x = 0; x < image.width(); ++x) {
            // The last 12 rows start at row 98, below the baseline at 96, so the bars themselves
            // are not taken for ink.
            for (int y = image.height() - 12; y < image.height(); ++y) {
                if (image.pixelColor(x, y) != background) {
                    inked << x;
                    break;
                }
            }
        }
        QVERIFY(!inked.isEmpty());
        // At a width of 210 the ink may reach column 208. The free last column shows that the
        // label was not cut off at the edge.
        QVERIFY2(inked.last() <= image.width() - 2, qPrintable(QString::number(inked.last())));
        // The first day's date starts in the left third, before column 70; with today's label
        // alone the first ink lies to the right of that.
        const bool left_ink = inked.first() < image.width() / 3;
        QCOMPARE(left_ink, first_date);
    }

    void chart_target_above_every_day() {
        WritingChart chart;
        // The target is larger than both days, so it sets the scale: 1000 words take the full 90
        // px between row 6 and the baseline.
        chart.set_data(days_ending_today({100, 200}), 1000);
        const QImage image = grab(chart);
        // The dashed line lies 6 px below the top: some of that row, and nothing of the rows
        // next to it, in the target colour (beside the label).
        const int dashes = columns_in(image, 6, goal_colour()).size();
        QVERIFY2(dashes > image.width() / 3 && dashes < image.width(), qPrintable(QString::number(dashes)));
        const int baseline = image.height() - 14;
        // Day 0 (not today) is drawn in the plain colour, a fifth of the way up.
        const QList<int> first = rows_in(image, 20, bar_colour());
        QCOMPARE(first.last(), baseline - 1);
        // 90 * 100 / 1000 gives 9 rows. Column 20 is in the first of two slots of 105 px.
        QCOMPARE(first.size(), (baseline - 6) * 100 / 1000);
        const QList<int> second = rows_in(image, 150, today_colour());
        // Twice the words give twice the height, 18 rows; column 150 falls in the second slot.
        QCOMPARE(second.size(), (baseline - 6) * 200 / 1000);
    }

    void chart_goal_label_is_clear_of_its_line_data() {
        QTest::addColumn<QList<qint64>>("written");
        QTest::addColumn<qint64>("target");
        QTest::newRow("line halfway up: the label above it") << QList<qint64>{1000, 1000} << qint64(500);
        QTest::newRow("line at the top: the label below it") << QList<qint64>{100, 200} << qint64(1000);
        // A tenth of the largest day puts the line only about 9 px above the baseline, where there
        // is little room under it.
        QTest::newRow("line low: the label above it") << QList<qint64>{4000, 3000} << qint64(400);
    }

    // Finds the line in the picture, asks the chart where the label for that row belongs, and then
    // checks that pixels near the target's colour lie in one or the other.
    void chart_goal_label_is_clear_of_its_line() {
        QFETCH(QList<qint64>, written);
        QFETCH(qint64, target);
        WritingChart chart;
        chart.set_data(days_ending_today(written), target);
        const QImage image = grab(chart);
        // The dashed line: the row with the most of the target's colour.
        int line = 0, most = 0;
        for (int y = 0; y < image.height(); ++y) {
            const int count = int(columns_in(image, y, QColor(current_theme_colors().chart_goal)).size());
            // The strict comparison keeps the topmost row on a tie. Label text cannot win easily,
            // as the dashes run across the chart.
            if (count > most) {
                most = count;
                line = y;
            }
        }
        const QRect label = chart.target_label_rect(line);
        // bottom() is the last row inside the rectangle, so at least two rows stay free between
        // the label and the line on either side.
        QVERIFY2(label.bottom() < line - 2 || label.top() > line + 2, qPrintable(QString::number(line)));
        QVERIFY(QRect(QPoint(0, 0), image.size()).contains(label));
        // Everything near the target's colour (the text is smoothed) is the line or the
        // label's text, and there is text.
        const QColor gold = QColor(current_theme_colors().chart_goal);
        // Smoothed letters blend into what lies behind them, so each channel may be up to 47 away
        // from the colour.
        const auto goldish = [&gold](const QColor& c) {
            return qAbs(c.red() - gold.red()) < 48 && qAbs(c.green() - gold.green()) < 48 &&
                   qAbs(c.blue() - gold.blue()) < 48;
        };
        int text = 0;
        for (int y = 0; y < image.height(); ++y) {
            if (y == line) continue;
            for (int x = 0; x < image.width(); ++x) {
                if (!goldish(image.pixelColor(x, y))) continue;
                QVERIFY2(label.contains(x, y), qPrintable(QStringLiteral("%1,%2 line %3").arg(x).arg(y).arg(line)));
                ++text;
            }
        }
        // Without this the loop would also pass for a chart that draws no label at all.
        QVERIFY(text > 10);
    }

    void chart_is_tall_enough_to_read_on_its_page() {
        StatsPanel panel;
        panel.resize(350, 900);
        panel.show();
        // The height comes from the page's layout, which is settled once the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY2(panel.chart()->height() >= 200, qPrintable(QString::number(panel.chart()->height())));
    }

    void chart_silent_days_are_lines_and_old_days_drop() {
        WritingChart chart;
        // Four days more than the chart keeps. The first one left is 20 days before today, 6
        // March, which makes 21 with today.
        QList<qint64> written(25, 0);
        chart.set_data(days_ending_today(written));
        QCOMPARE(chart.days().size(), WritingChart::MAX_DAYS);
        QCOMPARE(chart.days().first().date, kNow.date().addDays(-20).toString(Qt::ISODate));
        // A history of nothing but zeros gets the same hint as a chart without days, and no
        // maximum of 0.
        QCOMPARE(chart.toolTip(), QStringLiteral("Начните писать — здесь появится ваш ритм по дням."));
        const QImage image = grab(chart);
        const int baseline = image.height() - 14;
        // Every day is one line just above the baseline: 21 slots of 10 px, bars 7 px wide.
        const int plain = columns_in(image, baseline - 1, bar_colour()).size();
        const int today = columns_in(image, baseline - 1, today_colour()).size();
        // Twenty past days of 7 px make 140 columns, and today adds 7 in its own colour.
        QCOMPARE(plain, 20 * 7);
        QCOMPARE(today, 7);
        QVERIFY(columns_in(image, baseline - 2, bar_colour()).isEmpty());
    }

    void goal_dialog_reads_what_is_stored_data() {
        QTest::addColumn<QString>("goal");
        QTest::addColumn<QString>("deadline");
        QTest::addColumn<int>("words");
        QTest::addColumn<bool>("no_deadline");
        QTest::addColumn<QDate>("date");
        // The date offered when none is stored, 90 days after the fixed today: 24 June 2025.
        const QDate later = kNow.date().addDays(90);
        QTest::newRow("stored") << "80000" << "2025-09-01" << 80000 << false << QDate(2025, 9, 1);
        // Neither value can be read, as there is no month 13. The dialog falls back to 0 words and
        // no deadline and does not fail.
        QTest::newRow("unreadable") << "abc" << "2025-13-01" << 0 << true << later;
        // The box limits the stored number to its own maximum of 2000000.
        QTest::newRow("past the range") << "3000000" << "" << 2000000 << true << later;
    }

    void goal_dialog_reads_what_is_stored() {
        QFETCH(QString, goal);
        QFETCH(QString, deadline);
        QFETCH(int, words);
        QFETCH(bool, no_deadline);
        QFETCH(QDate, date);
        QTemporaryDir dir;
        Storage store(dir.path());
        // Written before the dialog is built, as the values are expected in its fields right after
        // construction.
        store.set_meta("goal_words", goal);
        store.set_meta("goal_deadline", deadline);
        GoalDialog dialog(store);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Цель книги"));
        QCOMPARE(dialog.words_box()->value(), words);
        QCOMPARE(dialog.words_box()->singleStep(), 5000);
        QCOMPARE(dialog.no_deadline_box()->isChecked(), no_deadline);
        QCOMPARE(dialog.deadline_edit()->date(), date);
        QCOMPARE(dialog.deadline_edit()->isEnabled(), !no_deadline);
        // Toggling swaps the state, so the date field must now be enabled exactly when the box was
        // ticked at first.
        dialog.no_deadline_box()->toggle();
        QCOMPARE(dialog.deadline_edit()->isEnabled(), no_deadline);
    }

    void goal_dialog_saves_data() {
        QTest::addColumn<int>("words");
        QTest::addColumn<bool>("no_deadline");
        QTest::addColumn<QString>("goal");
        QTest::addColumn<QString>("deadline");
        QTest::newRow("goal and date") << 90000 << false << "90000" << "2025-10-02";
        // Zero words are stored as an empty value, not as "0"; the date is kept on its own.
        QTest::newRow("no words") << 0 << false << "" << "2025-10-02";
        // The date is set in the field as well, but the ticked box wins and an empty deadline is
        // stored.
        QTest::newRow("no deadline") << 50000 << true << "50000" << "";
    }

    void goal_dialog_saves() {
        QFETCH(int, words);
        QFETCH(bool, no_deadline);
        QFETCH(QString, goal);
        QFETCH(QString, deadline);
        QTemporaryDir dir;
        Storage store(dir.path());
        // Old values are there first, so a save that skipped an emptied field would leave them to
        // be found below.
        store.set_meta("goal_words", "80000");
        store.set_meta("goal_deadline", "2025-09-01");
        GoalDialog dialog(store);
        dialog.words_box()->setValue(words);
        dialog.deadline_edit()->setDate(QDate(2025, 10, 2));
        dialog.no_deadline_box()->setChecked(no_deadline);
        orvel::test::click(dialog.save_button());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The fallback "absent" tells a value stored as empty from a key that is not there.
        QCOMPARE(store.get_meta("goal_words", "absent"), goal);
        QCOMPARE(store.get_meta("goal_deadline", "absent"), deadline);
    }

    void goal_dialog_cancel_and_refused_write() {
        QTemporaryDir dir;
        Storage store(dir.path());
        store.set_meta("goal_words", "80000");
        {
            GoalDialog dialog(store);
            dialog.words_box()->setValue(5000);
            dialog.reject();
            QCOMPARE(store.get_meta("goal_words"), QStringLiteral("80000"));
        }
        test::ScriptedPrompter prompter;
        GoalDialog dialog(store);
        // The dialog gets its prompter through this function. The prompter is declared first, so
        // it outlives the dialog that refers to it.
        dialog.set_prompter([&prompter]() -> Prompter& { return prompter; });
        dialog.words_box()->setValue(10000);
        {
            test::FailingStore failing(store, QStringLiteral("database locked"));
            orvel::test::click(dialog.save_button());
        }
        // Rejected is also the result a dialog starts with, so this says that the refused save did
        // not accept it.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(prompter.kinds(), QStringList{QStringLiteral("warning")});
        QCOMPARE(prompter.asked.first().title, QStringLiteral("Цель не сохранена"));
        QCOMPARE(store.get_meta("goal_words"), QStringLiteral("80000"));
        // The typed number stays in the box, so the user can try again after the warning.
        QCOMPARE(dialog.words_box()->value(), 10000);
    }
};

// Gives the tests an application object, which the widgets and the chart drawing need.
QTEST_MAIN(TestStatsPanel)
#include "test_stats_panel.moc"
