/*
 * Checks how an edits file, plain JSON or zipped, is read into a ReviewFeedback, and how loosely
 * typed values become whole numbers and texts. initTestCase has a Python script fill a temporary
 * folder once, and the reading tests then open those files by name, so they depend on that step
 * having succeeded. The table-driven tests come in pairs: a slot ending in _data lists the rows,
 * and Qt Test runs the slot it is named after once for each row. The number and text tests call
 * _as_int and _as_text directly and need no file.
 */
#include "app/config/user_error.h"
#include "app/services/review/review_import.h"
#include "app/services/review/review_package.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace orvel;
using namespace orvel::review;

// The folder in files_ is shared by the reading tests, which only read from it, so their order
// doesn't matter. It is removed when the test object is destroyed.
class TestReviewFeedback : public QObject {
    Q_OBJECT

    QTemporaryDir files_;

    // Only joins the path and doesn't look whether the file exists; the test for missing files
    // relies on that.
    QString file(const QString& name) const { return files_.filePath(name); }

private slots:
    // Qt Test calls this slot once before the others. When a check fails here, the remaining tests
    // are not run, so a missing interpreter shows up as one failure and not as a wrong result in
    // every reading row.
    void initTestCase() {
        QVERIFY(files_.isValid());
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(ORVEL_SOURCE_DIR "/tests/services/review/make_feedback_files.py"),
                      files_.path()});
        // Gives the script two minutes (120 000 ms). The wait also returns false when the process
        // could not start, so the exit code below is looked at only after a finished run.
        QVERIFY(python.waitForFinished(120000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    }

    // Every file was written by Python's json and zipfile (make_feedback_files.py).
    void reader_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("comments");
        QTest::addColumn<int>("suggestions");
        QTest::addColumn<QString>("reviewer");

        // An empty error column means the file must be read. In the rows with a message the counts
        // and the name are placeholders, since reader() compares them only after a successful
        // read.
        const QString ok;
        const QString damaged = QStringLiteral("Файл правок повреждён.");
        const QString too_large = QStringLiteral("Файл правок слишком большой.");
        const QString not_found = QStringLiteral("В ZIP не найден JSON-файл правок.");
        QTest::newRow("page's file") << "ORVEL-правки.json" << ok << 1 << 0 << "Анна";
        QTest::newRow("byte-order mark") << "bom.json" << ok << 1 << 0 << "Анна";
        // The size bound is inclusive: 10 * 1024 * 1024 = 10 485 760 bytes are read, and the next
        // row's 10 485 761 are refused. The two zip rows about a member's size set the same bound
        // for the unpacked JSON.
        QTest::newRow("exactly 10 MiB") << "exact.json" << ok << 1 << 0 << "Анна";
        QTest::newRow("one byte more") << "over.json" << too_large << 0 << 0 << "";
        QTest::newRow("not UTF-8") << "bad-utf8.json" << damaged << 0 << 0 << "";
        QTest::newRow("syntax error") << "syntax.json" << damaged << 0 << 0 << "";
        QTest::newRow("top-level list") << "list.json" << damaged << 0 << 0 << "";
        QTest::newRow("no format") << "no-format.json" << "Это не файл правок ORVEL." << 0 << 0 << "";
        QTest::newRow("other format") << "other-format.json" << "Это не файл правок ORVEL." << 0 << 0 << "";
        QTest::newRow("comments an object") << "comments-object.json" << "Поле comments должно быть списком." << 0
                                            << 0 << "";
        QTest::newRow("suggestions a text") << "suggestions-text.json" << "Поле suggestions должно быть списком."
                                            << 0 << 0 << "";
        // The limit of 10 000 holds for each list by itself, so a file with 20 000 items in total
        // still passes.
        QTest::newRow("10 000 of each") << "twice-10000.json" << ok << 10000 << 10000 << "Анна";
        QTest::newRow("10 001 comments") << "10001.json" << "В одном файле не может быть больше 10 000 правок."
                                         << 0 << 0 << "";
        // Entries that are not objects are left out without an error; only the proper comment is
        // counted.
        QTest::newRow("non-objects dropped") << "non-objects.json" << ok << 1 << 0 << "Анна";
        QTest::newRow("reviewer as text") << "reviewer-text.json" << ok << 1 << 0 << "Анна Петровна";
        QTest::newRow("reviewer as number") << "reviewer-number.json" << ok << 1 << 0 << "";
        QTest::newRow("older format") << "v1.json" << ok << 1 << 0 << "";
        QTest::newRow("zip") << "правки.zip" << ok << 1 << 0 << "Анна";
        QTest::newRow("zip without a fitting name") << "data-only.zip" << not_found << 0 << 0 << "";
        QTest::newRow(".ZIP, .JSON in capitals") << "upper.ZIP" << ok << 1 << 0 << "Анна";
        // Several members may fit, and the reviewer's name tells which one was taken.
        QTest::newRow("first fitting member in archive order") << "two.zip" << ok << 1 << 0 << "Первый";
        QTest::newRow("member of exactly 10 MiB") << "member-exact.zip" << ok << 1 << 0 << "Анна";
        QTest::newRow("member one byte more") << "member-over.zip" << too_large << 0 << 0 << "";
        QTest::newRow("not an archive") << "not-a-zip.zip" << damaged << 0 << 0 << "";
        QTest::newRow("truncated archive") << "truncated.zip" << damaged << 0 << 0 << "";
        QTest::newRow("check sum fails") << "crc.zip" << damaged << 0 << 0 << "";
        QTest::newRow("encrypted member") << "encrypted.zip" << damaged << 0 << 0 << "";
        QTest::newRow("inflates past its size") << "inflates-more.zip" << damaged << 0 << 0 << "";
    }

    // Both outcomes go through one body: a file read although a message was expected fails on the
    // first check, and a refusal lands in the catch.
    void reader() {
        QFETCH(QString, name);
        QFETCH(QString, error);
        QFETCH(int, comments);
        QFETCH(int, suggestions);
        QFETCH(QString, reviewer);
        try {
            const ReviewFeedback feedback = read_review_feedback(file(name));
            QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("read, expected: ") + error));
            QCOMPARE(feedback.comments.size(), comments);
            QCOMPARE(feedback.suggestions.size(), suggestions);
            QCOMPARE(feedback.reviewer.name, reviewer);
        } catch (const UserError& e) {
            // This also catches a refusal in an "ok" row, because the message then differs from
            // the empty expected text.
            QCOMPARE(e.message(), error);
        }
    }

    void fields_of_both_formats() {
        const ReviewFeedback current = read_review_feedback(file(QStringLiteral("ORVEL-правки.json")));
        QCOMPARE(current.format, REVIEW_FORMAT_V2);
        QCOMPARE(current.project_id, QStringLiteral("p1"));
        QCOMPARE(current.package_id, QStringLiteral("k1"));
        // The outer parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(current.reviewer, (ReviewerInfo{QStringLiteral("Анна"), QStringLiteral("сюжет")}));
        // Items come read into their fields.
        const ReviewFeedbackItem item = current.comments.value(0);
        // value(0) gives a default item when the list is empty, so a lost comment ends in a failed
        // comparison and not in an access out of range.
        QCOMPARE(item.external_id, QStringLiteral("review-0"));
        QCOMPARE(item.scene_id, 1);
        QCOMPARE(item.anchor_start, -1);
        QCOMPARE(item.comment, QStringLiteral("Хорошо"));
        QCOMPARE(item.author, QStringLiteral("Анна"));

        const ReviewFeedback older = read_review_feedback(file(QStringLiteral("v1.json")));
        QCOMPARE(older.format, REVIEW_FORMAT_V1);
        QVERIFY(older.project_id.isEmpty() && older.package_id.isEmpty());
        QCOMPARE(older.reviewer, ReviewerInfo{});
        // Reads the same file again through read_review_comments, so the shorter entry point is
        // covered as well.
        const ReviewFeedbackItem old_item = read_review_comments(file(QStringLiteral("v1.json"))).value(0);
        QCOMPARE(old_item.comment, QStringLiteral("старый"));
        // Without an author and a reviewer, the editor.
        QCOMPARE(old_item.author, QStringLiteral("Редактор"));
    }

    void unreadable_file_is_the_file_systems_sentence() {
        for (const QString& name : {QStringLiteral("нет.json"), QStringLiteral("нет.zip")}) {
            try {
                read_review_feedback(file(name));
                QFAIL("read a missing file");
            } catch (const UserError& e) {
                // Only the beginning with the file's name is fixed; whatever follows it in the
                // message is left open.
                QVERIFY2(e.message().startsWith(QStringLiteral("Не удалось прочитать файл правок «") + name),
                         qPrintable(e.message()));
            }
        }
    }

    // The fallback passed in whole_numbers() is -7, a number that no row has as its input, so an
    // expected -7 means that the value was rejected.
    void whole_numbers_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("integer") << QVariant(qint64(12)) << qint64(12);
        QTest::newRow("negative") << QVariant(-1) << qint64(-1);
        QTest::newRow("fraction cut toward zero") << QVariant(12.9) << qint64(12);
        QTest::newRow("negative fraction") << QVariant(-12.9) << qint64(-12);
        QTest::newRow("decimal text") << QVariant(QStringLiteral("12")) << qint64(12);
        QTest::newRow("text with blanks") << QVariant(QStringLiteral(" 12\t")) << qint64(12);
        QTest::newRow("signed text") << QVariant(QStringLiteral("-3")) << qint64(-3);
        QTest::newRow("word") << QVariant(QStringLiteral("abc")) << qint64(-7);
        // Text must be a whole number as it stands, while a real number is cut: 12.9 gives 12, but
        // "12.5" gives the fallback.
        QTest::newRow("fraction as text") << QVariant(QStringLiteral("12.5")) << qint64(-7);
        QTest::newRow("blank text") << QVariant(QStringLiteral("  ")) << qint64(-7);
        QTest::newRow("flag") << QVariant(true) << qint64(-7);
        QTest::newRow("null") << QVariant::fromValue(nullptr) << qint64(-7);
        QTest::newRow("missing") << QVariant() << qint64(-7);
        QTest::newRow("list") << QVariant(QVariantList{1}) << qint64(-7);
        // 9 000 000 000 000 000 lies below 2^53 = 9 007 199 254 740 992, so the double holds it
        // exactly and the comparison with the integer is fair.
        QTest::newRow("at the store's bound") << QVariant(9.0e15) << qint64(9'000'000'000'000'000);
        QTest::newRow("past the store's bound") << QVariant(9.5e15) << qint64(-7);
        QTest::newRow("huge") << QVariant(1e300) << qint64(-7);
        QTest::newRow("not finite") << QVariant(std::numeric_limits<double>::infinity()) << qint64(-7);
        // The largest unsigned value, 18 446 744 073 709 551 615, would turn into -1 if it were
        // simply converted to qint64, and -1 is a valid result in another row.
        QTest::newRow("unsigned past 64 bits") << QVariant(std::numeric_limits<qulonglong>::max()) << qint64(-7);
    }

    void whole_numbers() {
        QFETCH(QVariant, value);
        QFETCH(qint64, expected);
        QCOMPARE(_as_int(value, -7), expected);
    }

    void texts_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        // Blanks at the ends survive here; trimming is left to the analysis, which turns "
        // Проверить " into "Проверить".
        QTest::newRow("text untouched") << QVariant(QStringLiteral(" да ")) << " да ";
        QTest::newRow("null") << QVariant::fromValue(nullptr) << "";
        QTest::newRow("missing") << QVariant() << "";
        QTest::newRow("integer") << QVariant(qint64(42)) << "42";
        QTest::newRow("fraction") << QVariant(1.5) << "1.5";
        QTest::newRow("large number") << QVariant(1e20) << "1e+20";
        QTest::newRow("true") << QVariant(true) << "true";
        QTest::newRow("false") << QVariant(false) << "false";
        // Objects and lists have no text form and become empty, so a comment given as an object
        // later counts as an empty comment.
        QTest::newRow("object") << QVariant(QVariantMap{{QStringLiteral("a"), 1}}) << "";
        QTest::newRow("list") << QVariant(QVariantList{1, 2}) << "";
    }

    void texts() {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QCOMPARE(_as_text(value), expected);
    }
};

// The guiless main creates only a QCoreApplication, so no display is needed. The moc file has to
// be included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestReviewFeedback)
#include "test_review_feedback.moc"
