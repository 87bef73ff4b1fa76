/*
 * Checks the release plan and its export as an iCalendar file, from single content lines up to a
 * whole file read back by two independent parsers. Task rows are built by hand or taken from a
 * temporary storage, turned into calendar text, and unfolded again before their lines are
 * compared. A fixed moment and a fixed book id make the text repeatable. The last test runs
 * external programs, so it needs Python with its reader script, and the libical reader named by an
 * environment variable.
 */
#include "app/config/user_error.h"
#include "app/core/storage.h"
#include "app/services/release/publication_calendar.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orvel;
using namespace orvel::release;

namespace {

// Passed as the creation moment, so that DTSTAMP is predictable: 20250203T040506Z. It is in UTC,
// which the final Z stands for.
const QDateTime MOMENT(QDate(2025, 2, 3), QTime(4, 5, 6), Qt::UTC);
// The book's part of each UID. Task ids start over in every book, so without it two books could
// produce equal UIDs.
const QString BOOK = QStringLiteral("0123456789abcdef0123456789abcdef");

// Builds a task row as the storage would return it. An invalid QVariant as category leaves the
// field out altogether, which is not the same as an empty one.
StorageRow row(qint64 id, const QString& title, const QString& due, const QVariant& category, int reminder,
               const QString& note, int done) {
    QList<QPair<QString, QVariant>> pairs{{"id", id}, {"title", title}, {"due_date", due}};
    if (category.isValid()) pairs.append({"category", category});
    pairs.append({{"reminder_days", reminder}, {"note", note}, {"done", done}});
    return StorageRow::from_pairs(pairs);
}

// The unfolded content lines of one event (continuations joined).
QStringList lines_of_event(const QString& text, int index = 0) {
    QString unfolded = text;
    // Must come before the split: a line break followed by a space marks a continuation, and
    // splitting first would leave long lines in pieces.
    unfolded.replace(QStringLiteral("\r\n "), QString());
    const QStringList lines = unfolded.split(QStringLiteral("\r\n"));
    QStringList out;
    int seen = -1;
    bool inside = false;
    for (const QString& line : lines) {
        // Counts the event, then compares: with index 0 the first BEGIN gives seen = 0 and opens
        // the block, the second gives 1 and does not. An index past the last event returns an
        // empty list.
        if (line == "BEGIN:VEVENT") inside = ++seen == index;
        // Placed before the END test so that the closing line is included. The BEGIN line is
        // included too, so element 1 is the first property of the event.
        if (inside) out << line;
        if (line == "END:VEVENT") inside = false;
    }
    return out;
}

// Returns the standard output of a program. If it cannot start or runs longer than 60 seconds, the
// result is empty and exit_code keeps the caller's value.
QByteArray run(const QString& program, const QStringList& args, int* exit_code = nullptr) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000)) return {};
    if (exit_code) *exit_code = process.exitCode();
    // A failing program still returns its output; its error text goes to the test log so that the
    // cause can be seen there.
    if (process.exitCode() != 0) qWarning().noquote() << process.readAllStandardError();
    return process.readAllStandardOutput();
}

}  // namespace

class TestPublicationCalendar : public QObject {
    Q_OBJECT

private slots:
    // The plan is laid out around the release date: for 2025-03-01 it opens 42 days before, on 18
    // January, has its sixth task on the day itself, and closes 30 days after.
    void release_plan_dates() {
        const QList<PublicationTask> plan = build_release_plan(QStringLiteral("2025-03-01"));
        QCOMPARE(plan.size(), 9);
        QCOMPARE(plan.first().due_date, QStringLiteral("2025-01-18"));
        QCOMPARE(plan.first().title, QStringLiteral("Закрыть рукопись для финальной вычитки"));
        QCOMPARE(plan.first().reminder_days, 3);
        QCOMPARE(plan[5].due_date, QStringLiteral("2025-03-01"));
        QCOMPARE(plan[5].category, QStringLiteral("Контроль"));
        QCOMPARE(plan.last().due_date, QStringLiteral("2025-03-31"));
        // A date in day-first order is refused, not guessed at.
        QVERIFY_THROWS_EXCEPTION(UserError, build_release_plan(QStringLiteral("01.03.2025")));
    }

    // Each row gives one task with lines that must occur in its event and lines that must not.
    // Whole lines are compared, after unfolding, and their order is not checked.
    void event_lines_data() {
        QTest::addColumn<StorageRow>("task");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // Zero days still gives an alarm, with the offset -PT0M. DTEND is the following day
        // because the end of an all-day event is exclusive.
        QTest::newRow("open, reminder 0")
            << row(1, "Выход", "2025-03-01", "Контроль", 0, "", 0)
            << QStringList{"UID:publication-1-" + BOOK + "@orvel.local", "DTSTAMP:20250203T040506Z",
                           "DTSTART;VALUE=DATE:20250301", "DTEND;VALUE=DATE:20250302", "SUMMARY:Выход",
                           "DESCRIPTION:Контроль", "CATEGORIES:Контроль", "STATUS:CONFIRMED", "TRANSP:TRANSPARENT",
                           "BEGIN:VALARM", "TRIGGER:-PT0M", "ACTION:DISPLAY", "DESCRIPTION:ORVEL: Выход", "END:VALARM"}
            << QStringList{};
        QTest::newRow("reminder 3") << row(2, "А", "2025-03-01", "Контроль", 3, "", 0) << QStringList{"TRIGGER:-P3D"}
                                    << QStringList{};
        // A negative reminder would put the alarm after the start, so it is treated as zero.
        QTest::newRow("negative reminder") << row(2, "А", "2025-03-01", "Контроль", -4, "", 0)
                                           << QStringList{"TRIGGER:-PT0M"} << QStringList{};
        // A finished task is marked by the tick in its title. The status stays CONFIRMED, and the
        // alarm is left out although a reminder of 2 days is set.
        QTest::newRow("done: confirmed, ticked, no alarm")
            << row(3, "Загрузить", "2025-03-01", "Публикация", 2, "", 1)
            << QStringList{"SUMMARY:✓ Загрузить", "STATUS:CONFIRMED"}
            << QStringList{"BEGIN:VALARM", "STATUS:COMPLETED", "TRIGGER:-P2D"};
        // The exclusive end must carry into the next year: 20251231 is followed by 20260101.
        QTest::newRow("31 December") << row(4, "Год", "2025-12-31", "Продажи", 1, "", 0)
                                     << QStringList{"DTSTART;VALUE=DATE:20251231", "DTEND;VALUE=DATE:20260101"}
                                     << QStringList{};
        // The title holds one backslash, doubled here only by C++ quoting. In the file it becomes
        // two, and the comma and semicolon each gain one.
        QTest::newRow("comma, semicolon, backslash")
            << row(5, "Цена, обложка; C:\\путь", "2025-03-01", "Контроль", 1, "", 0)
            << QStringList{"SUMMARY:Цена\\, обложка\\; C:\\\\путь"} << QStringList{};
        // CR LF, a lone CR and a lone LF each become one "\n" escape. Handling CR and LF
        // separately would give two for the first break.
        QTest::newRow("two-line note, CR LF and lone CR")
            << row(6, "Т", "2025-03-01", "Оформление", 1, "первая\r\nвторая\rтретья\nчетвёртая", 0)
            << QStringList{"DESCRIPTION:Оформление\\nпервая\\nвторая\\nтретья\\nчетвёртая"} << QStringList{};
        // U+0001, U+001F, U+007F and U+0085 disappear, while the tab stays.
        QTest::newRow("controls dropped, tab kept")
            << row(7, QStringLiteral("А\x01Б\x1f\tВ") + QChar(0x7f) + QChar(0x85), "2025-03-01", "Контроль", 1, "", 0)
            << QStringList{"SUMMARY:АБ\tВ"} << QStringList{};
        // With no category field the stage falls back to "Подготовка", both in the description and
        // in CATEGORIES.
        QTest::newRow("no stage field") << row(8, "Т", "2025-03-01", QVariant(), 1, "заметка", 0)
                                        << QStringList{"DESCRIPTION:Подготовка\\nзаметка", "CATEGORIES:Подготовка"}
                                        << QStringList{};
        // The trimmed title must reach the alarm text as well as the summary.
        QTest::newRow("title trimmed") << row(9, "  Т  ", "2025-03-01", "Контроль", 1, "", 0)
                                       << QStringList{"SUMMARY:Т", "DESCRIPTION:ORVEL: Т"} << QStringList{};
    }
    void event_lines() {
        QFETCH(StorageRow, task);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const QStringList lines = lines_of_event(calendar_text(StorageRows{task}, BOOK, DEFAULT_CALENDAR_NAME, MOMENT));
        for (const QString& line : present) QVERIFY2(lines.contains(line), qPrintable(line + "\n" + lines.join('\n')));
        for (const QString& line : absent) QVERIFY2(!lines.contains(line), qPrintable(line));
    }

    // A UID must stay the same between exports, so that a calendar program updates an event
    // instead of adding it again, and must differ between books.
    void uids_of_plan_tasks_and_of_two_books() {
        const QList<PublicationTask> plan = build_release_plan(QDate(2025, 3, 1));
        const QString text = calendar_text(plan, BOOK, DEFAULT_CALENDAR_NAME, MOMENT);
        // Plan tasks carry no id, so their UID uses the first 20 hex digits of a SHA-256 over
        // "date|title". Changing either of them therefore gives a new UID.
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray("2025-01-18|Закрыть рукопись для финальной вычитки"),
                                     QCryptographicHash::Sha256)
                .toHex()
                .left(20);
        QVERIFY(lines_of_event(text).contains("UID:publication-" + QString::fromLatin1(digest) + "-" + BOOK + "@orvel.local"));
        QCOMPARE(calendar_text(plan, BOOK, DEFAULT_CALENDAR_NAME, MOMENT), text);  // the same UIDs every time

        // Task 1 of two books: two events in one calendar program.
        const StorageRows one{row(1, "Выход", "2025-03-01", "Контроль", 0, "", 0)};
        // Same row, different book id: the first property of the two events must differ.
        const QString other = calendar_text(one, QStringLiteral("ffffffffffffffffffffffffffffffff"));
        QVERIFY(lines_of_event(other)[1] != lines_of_event(calendar_text(one, BOOK))[1]);
    }

    // Lines are limited to 75 octets of UTF-8, not 75 characters, and a continuation begins with
    // one space.
    void folding_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("expected");
        const QString a75(75, 'a');
        QTest::newRow("75 octets stay whole") << a75 << QStringList{a75};
        QTest::newRow("76 octets make two") << a75 + "b" << QStringList{a75, " b"};
        // 73 ASCII + a two-octet letter = 75; one more letter does not fit.
        const QString ascii73(73, 'x');
        QTest::newRow("Cyrillic at the edge") << ascii73 + "жж" << QStringList{ascii73 + "ж", " ж"};
        // An emoji (4 octets) is never split and does not fit after 72 octets.
        const QString ascii72(72, 'x');
        // 72 + 4 = 76 octets, one too many, so the whole emoji moves on and the first line ends at
        // 72.
        QTest::newRow("emoji at the edge") << ascii72 + "😀" << QStringList{ascii72, " 😀"};
        // An empty line yields one empty piece, not an empty list.
        QTest::newRow("empty") << QString() << QStringList{QString()};
    }
    void folding() {
        QFETCH(QString, line);
        QFETCH(QStringList, expected);
        QCOMPARE(_fold(line), expected);
    }

    void long_cyrillic_note_folds_between_characters() {
        // 300 two-octet letters, three emoji of four octets each and 50 more letters force many
        // folds, some of them near the surrogate pairs.
        const QString note = QString(300, QChar(0x0436)) + "😀😀😀" + QString(50, QChar(0x0451));
        const QString text = calendar_text(StorageRows{row(1, "Т", "2025-03-01", "Контроль", 1, note, 0)}, BOOK);
        for (const QString& physical : text.split("\r\n", Qt::SkipEmptyParts)) {
            // The count includes the leading space of a continuation, so at most 74 octets of text
            // fit after it.
            QVERIFY(physical.toUtf8().size() <= 75);
            // The note contains no spaces, so a second one at the start could come only from the
            // folding.
            QVERIFY(!physical.startsWith("  "));
            // A low surrogate at the start, or right after the folding space, would mean that an
            // emoji was cut in half.
            QVERIFY(!physical.at(0).isLowSurrogate() && !(physical.size() > 1 && physical.at(1).isLowSurrogate()));
        }
        QVERIFY(lines_of_event(text).contains("DESCRIPTION:Контроль\\n" + note));
    }

    // A calendar without tasks is still complete, and its name is escaped like any other text. The
    // last line ends in CR LF as well.
    void empty_calendar_has_the_seven_lines() {
        QCOMPARE(calendar_text(StorageRows{}, BOOK, QStringLiteral("ORVEL — Тень, часть; 1"), MOMENT),
                 QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//ORVEL//Publication Calendar//RU\r\n"
                                "CALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\nX-WR-CALNAME:ORVEL — Тень\\, часть\\; 1\r\n"
                                "END:VCALENDAR\r\n"));
    }

    // The stored tasks of a book through export_calendar, read back by python3-icalendar and
    // by libical; a task with an unreadable date leaves the old file as it was.
    void exported_file_read_by_two_readers() {
        QTemporaryDir dir;
        Storage store(dir.path());
        store.add_publication_plan(build_release_plan(QDate(2025, 3, 1)));
        // Added to the nine plan tasks to make ten. It combines the awkward cases: a comma and
        // semicolon, reminder 0, the end of the year, an emoji, and a long note with CR LF.
        const qint64 note_task = store.add_publication_task(
            "Проверить карточку, цену; обложку", "2025-12-31", "Контроль", 0,
            QString("Длинная заметка про карточку книги на площадке, ") + "с эмодзи 😀 и второй строкой\r\nвот она");
        store.set_publication_task_done(store.publication_tasks().first().id(), true);
        const StorageRows tasks = store.publication_tasks();
        QCOMPARE(tasks.size(), 10);

        const QString path = dir.filePath("выпуск.ics");
        QCOMPARE(export_calendar(path, tasks, BOOK, "ORVEL — Тень"), path);
        const QJsonObject read = QJsonDocument::fromJson(
                                     run("/usr/bin/python3", {ORVEL_SOURCE_DIR "/tests/services/release/read_ics.py", path}))
                                     .object();
        // If the script fails, its output is empty and so is this object. Missing fields then read
        // as false or 0, which would satisfy several checks below, so this test must come first.
        QVERIFY(!read.isEmpty());
        QCOMPARE(read.value("name").toString(), QStringLiteral("ORVEL — Тень"));
        QVERIFY(!read.value("bom").toBool());
        QCOMPARE(read.value("bare_lf").toInt(), 0);
        QCOMPARE(read.value("bare_cr").toInt(), 0);
        QVERIFY(read.value("ends_crlf").toBool());
        QVERIFY(read.value("longest_line").toInt() <= 75);
        const QJsonArray events = read.value("events").toArray();
        QCOMPARE(events.size(), 10);
        for (int i = 0; i < events.size(); ++i) {
            const QJsonObject event = events[i].toObject();
            const StorageRow& task = tasks[i];
            const bool done = task.integer("done") != 0;
            QCOMPARE(event.value("summary").toString(), (done ? QStringLiteral("✓ ") : QString()) + task.text("title"));
            QCOMPARE(event.value("start").toString(), task.text("due_date"));
            // The reader reports the exclusive end, hence one day after the due date.
            QCOMPARE(event.value("end").toString(), parse_iso_date(task.text("due_date")).addDays(1).toString(Qt::ISODate));
            const QString note = task.text("note");
            QCOMPARE(event.value("description").toString(),
                     task.text("category") + (note.isEmpty() ? QString() : "\n" + QString(note).replace("\r\n", "\n")));
            QCOMPARE(event.value("categories").toArray(), QJsonArray{task.text("category")});
            // Stored tasks have an id, and the UID is built from it instead of the digest used for
            // plan tasks.
            QCOMPARE(event.value("uid").toString(), QStringLiteral("publication-%1-%2@orvel.local").arg(task.id()).arg(BOOK));
            // Given in days; a reminder of 3 is expected back as -259200 seconds, and a finished
            // task has no alarm at all.
            const qint64 reminder = task.integer("reminder_days");
            // The alarm's offset before the start, in seconds as the reader computes it.
            const QJsonArray expected_alarm = done ? QJsonArray{} : QJsonArray{-reminder * 86400};
            QCOMPARE(event.value("alarms").toArray(), expected_alarm);
            if (task.id() == note_task) QVERIFY(event.value("summary").toString().contains("цену; обложку"));
        }

        // Stays -1 if the reader does not start or times out, so the check for 0 below fails in
        // that case too.
        int code = -1;
        const QString reader = qEnvironmentVariable("ORVEL_ICAL_READER");
        QVERIFY2(QFile::exists(reader), "the libical reader was not built: install libical-dev (scripts/setup.sh --tests)");
        // The reader prints line breaks inside texts as "\n" escapes, so one output line is one
        // event even for the note with two lines.
        const QStringList lines = QString::fromUtf8(run(reader, {path}, &code)).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(code, 0);
        QCOMPARE(lines.size(), 10);
        for (int i = 0; i < lines.size(); ++i) {
            const QStringList f = lines[i].split('\t');
            QCOMPARE(f.size(), 7);
            QCOMPARE(f[1], events[i].toObject().value("summary").toString());
            QCOMPARE(f[2], parse_iso_date(tasks[i].text("due_date")).toString("yyyyMMdd"));
            QCOMPARE(f[4], QStringLiteral("CONFIRMED"));
            const QJsonArray alarms = events[i].toObject().value("alarms").toArray();
            // The reader prints "-" when an event has no alarm, which must agree with the empty
            // list from the other parser.
            QCOMPARE(f[5] == "-", alarms.isEmpty());
            QCOMPARE(f[6], events[i].toObject().value("description").toString().replace("\n", "\\n"));
        }

        // A task that cannot be read: refused before the file is touched.
        const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        // The bad row comes after ten good ones, so an export that wrote while still reading tasks
        // would already have changed the file.
        StorageRows broken = tasks;
        broken << row(99, "Сломанная", "31.02.2025", "Контроль", 1, "", 0);
        QVERIFY_THROWS_EXCEPTION(UserError, export_calendar(path, broken, BOOK));
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
        // The refused export must not leave a temporary file beside the calendar either.
        QVERIFY(!QFile::exists(path + ".tmp"));
    }
};

// A core application is enough here, as the tests use files, a storage and child processes but no
// windows.
QTEST_GUILESS_MAIN(TestPublicationCalendar)
#include "test_publication_calendar.moc"
