// Every file of tests/fuzz/corpus/<reader>/ (and the large crafted inputs made at run time)
// goes through its reader in a child process of its own: each gives a success or the
// reader's UserError with a Russian sentence, within a second and 200 MB. Files dropped into
// a reader's folder join the replay without a change here; the table below pins the message
// of the crafted inputs whose fault is known.

#include "support/readers.h"

#include "app/config/user_error.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <exception>

#include <sys/resource.h>

namespace {

// The parent sets both variables for a child; main takes the presence of the first as the sign
// that it is the child.
constexpr char kChildReader[] = "ORVEL_READER_CHILD";
constexpr char kChildPath[] = "ORVEL_READER_PATH";
constexpr qint64 kMaxMilliseconds = 1000;
// 204800 kilobytes, the unit peak_kilobytes returns; a peak must stay below this figure, not reach
// it.
constexpr qint64 kMaxPeakKilobytes = 200 * 1024;

// The figure is the high-water mark of the whole process, Qt's own start included, and it does not
// fall again. Two files read in one process would share it, which is why each gets its own child.
qint64 peak_kilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // kilobytes on Linux
}

// The child: one reader over one file, its outcome as one line of JSON.
int run_child() {
    const QString name = qEnvironmentVariable(kChildReader);
    const QString path = qEnvironmentVariable(kChildPath);
    const orvel::fuzz::Reader* reader = orvel::fuzz::reader_named(name);
    QJsonObject seen;
    if (!reader) {
        // The child still exits with 0 here; the parent fails the row because this outcome is
        // neither "read" nor "refused".
        seen[QStringLiteral("outcome")] = QStringLiteral("no such reader");
    } else {
        QElapsedTimer clock;
        // Started after the application object exists, so the time covers the reader and not the
        // start of the process.
        clock.start();
        try {
            reader->read(path);
            seen[QStringLiteral("outcome")] = QStringLiteral("read");
        } catch (const orvel::UserError& error) {
            // Handlers are tried in order, so a UserError is taken as a refusal before the broader
            // handler below could call it an escape.
            seen[QStringLiteral("outcome")] = QStringLiteral("refused");
            seen[QStringLiteral("message")] = error.message();
        } catch (const std::exception& error) {
            seen[QStringLiteral("outcome")] = QStringLiteral("escaped");
            seen[QStringLiteral("message")] = QString::fromLocal8Bit(error.what());
        } catch (...) {
            seen[QStringLiteral("outcome")] = QStringLiteral("escaped");
        }
        seen[QStringLiteral("ms")] = double(clock.elapsed());
    }
    seen[QStringLiteral("peak_kb")] = double(peak_kilobytes());
    // Standard output is the channel to the parent, which parses all of it as one JSON object; any
    // other text printed there would spoil the result.
    std::fputs(QJsonDocument(seen).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fflush(stdout);
    return 0;
}

// What the crafted inputs must say. {name} stands for the file's name, {path} for its path;
// a trailing "*" makes the rest of the message free. A file without a row may read or give
// any Russian sentence.
const QHash<QString, QString>& expected_messages() {
    // Keys are paths relative to a corpus root, reader folder first. An empty text means that the
    // file must be read without a refusal.
    static const QHash<QString, QString> table{
        {"zip/bzip2-cut.zip", "Архив «{name}» повреждён: файл «word/document.xml» сжат способом, который ORVEL не читает."},
        {"zip/lzma.zip", "Архив «{name}» повреждён: файл «a.txt» сжат способом, который ORVEL не читает."},
        {"zip/unsafe-path.zip", "Архив «{name}» содержит небезопасный путь: «../evil.txt»."},
        {"zip/crc-damaged.zip", "Архив «{name}» повреждён: контрольная сумма файла «a.txt» не сходится."},
        {"zip/not-a-zip.zip", "Файл «{name}» повреждён или не является ZIP-архивом."},
        {"transfer/manifest-500-mb.zip", "Пакет слишком велик или повреждён."},
        {"transfer/manifest-deep.zip", "Неизвестный формат пакета книги."},
        {"transfer/manifest-number-1e400.zip", "Неизвестный формат пакета книги."},
        {"transfer/manifest-bzip2.zip", "Архив «{name}» повреждён: файл «manifest.json» сжат способом, который ORVEL не читает."},
        {"settings/deep-100000.json", "Файл настроек «{path}» повреждён: он слишком большой или слишком глубоко вложен. Он "
                                      "отложен под именем «*"},
        {"settings/deep-2000.json", "Файл настроек «{path}» повреждён: он слишком большой или слишком глубоко вложен. Он "
                                    "отложен под именем «*"},
        {"settings/over-16-mb.json", "Файл настроек «{path}» повреждён: он слишком большой или слишком глубоко вложен. Он "
                                     "отложен под именем «*"},
        {"series/number-1e400.json", "Файл серии «{path}» повреждён: в нём число за пределами допустимого."},
        {"series/deep-2000.json", "Файл серии «{path}» повреждён: списки и разделы в нём вложены слишком глубоко."},
        {"series/deep-100000.json", "Файл серии «{path}» повреждён: списки и разделы в нём вложены слишком глубоко."},
        {"series/not-an-object.json", "Файл серии должен содержать объект JSON."},
        {"series/reference-5000.json", ""},
        {"portable/deep-2000.orvel.json", "Файл проекта «{name}» повреждён: данные в нём вложены слишком глубоко."},
        {"portable/deep-100000.orvel.json", "Файл проекта «{name}» повреждён: данные в нём вложены слишком глубоко."},
        {"portable/number-1e400.orvel.json", "Файл проекта повреждён или имеет неверный формат."},
        {"feedback/deep-2000.json", "Файл правок повреждён."},
        {"feedback/deep-100000.json", "Файл правок повреждён."},
        {"feedback/feedback-bzip2.zip", "Файл правок повреждён."},
        {"feedback/not-utf8.json", "Файл правок повреждён."},
        {"settings/ordinary.json", ""},
        {"settings/null-sections.json", ""},
        {"series/small.json", ""},
        {"portable/small.orvel.json", ""},
        {"transfer/small.zip", ""},
        {"feedback/small.json", ""},
        {"zip/stored-and-deflated.zip", ""},
    };
    return table;
}

// English words a parser or a library would put in its own message.
const QRegularExpression& foreign_text() {
    // Whole words in any letter case: "Parse error" is caught, while a name such as JSON in a
    // Russian sentence passes.
    static const QRegularExpression words(
        QStringLiteral("\\b(error|parse|syntax|unexpected|invalid|exception|failed|overflow|what\\(\\))\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return words;
}

// One letter from U+0400 to U+04FF is enough, so file names and Latin terms may stand in the
// message.
bool has_cyrillic(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) return true;
    return false;
}

}  // namespace

// Qt Test runs initTestCase before the other slots, and replay_data depends on that: it lists the
// folder that initTestCase fills.
class TestCorpusReplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void every_reader_has_seeds();
    void replay_data();
    void replay();

private:
    // Lives as long as the test object, because the rows hold paths into it; the folder is removed
    // with it.
    QTemporaryDir generated_;
};

void TestCorpusReplay::initTestCase() {
    // A failure in this slot makes Qt Test skip the rest, so no replay runs over half a corpus.
    QVERIFY(generated_.isValid());
    // The large crafted inputs are written anew at every run; only small files are kept.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ORVEL_SOURCE_DIR "/tests/fuzz/make_corpus.py"), QStringLiteral("--large"),
                  generated_.path()});
    // Also false when the interpreter could not be started, so a machine without it fails here and
    // not later on absent files.
    QVERIFY(python.waitForFinished(120000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
}

void TestCorpusReplay::every_reader_has_seeds() {
    for (const orvel::fuzz::Reader& reader : orvel::fuzz::readers()) {
        const QDir folder(QStringLiteral(ORVEL_SOURCE_DIR "/tests/fuzz/corpus/") + reader.name);
        // A missing folder lists as empty too. Without this check a reader with no files would add
        // no rows and its absence would go unnoticed.
        QVERIFY2(!folder.entryList(QDir::Files).isEmpty(), qPrintable(reader.name));
    }
}

void TestCorpusReplay::replay_data() {
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("key");
    QSet<QString> seen;
    // Both roots have the same layout, so a kept file and a generated one get keys of the same
    // form.
    for (const QString& root : {QStringLiteral(ORVEL_SOURCE_DIR "/tests/fuzz/corpus"), generated_.path()}) {
        const QDir base(root);
        QDirIterator walk(root, QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (walk.hasNext()) files << walk.next();
        // QDirIterator promises no order; sorting keeps the rows in the same order from run to
        // run.
        files.sort();
        for (const QString& file : std::as_const(files)) {
            const QString relative = base.relativeFilePath(file);
            // For "zip/lzma.zip" the reader is "zip" and the whole relative path is the key. A
            // file lying directly in the root would give its own name as the reader and fail in
            // replay.
            const QString reader = relative.section(QLatin1Char('/'), 0, 0);
            QTest::newRow(qPrintable(relative)) << reader << file << relative;
            seen.insert(relative);
        }
    }
    // Every pinned row is there: a crafted input that went missing would pass unseen.
    for (auto it = expected_messages().cbegin(); it != expected_messages().cend(); ++it)
        if (!seen.contains(it.key())) qFatal("the corpus lacks %s", qPrintable(it.key()));
}

void TestCorpusReplay::replay() {
    QFETCH(QString, reader);
    QFETCH(QString, file);
    QFETCH(QString, key);
    // A folder whose name matches no reader fails here, before a process is spent on it.
    QVERIFY2(orvel::fuzz::reader_named(reader), qPrintable(QStringLiteral("no reader for the folder ") + reader));

    // A copy: some readers rename or replace what they read (the settings set theirs aside).
    QTemporaryDir scratch;
    // The copy keeps its name, since the ending can choose the format and the expected messages
    // quote the name through {name}.
    const QString name = QFileInfo(file).fileName();
    const QString copy = scratch.filePath(name);
    QVERIFY(QFile::copy(file, copy));

    QProcess child;
    // Starts from the parent's environment, so the child finds its libraries as the parent did;
    // the lines below add to it or override it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildReader), reader);
    env.insert(QString::fromLatin1(kChildPath), copy);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Configuration and state go inside the scratch folder, so a reader does not meet the user's
    // own files or those of another row, and they vanish with the folder.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), scratch.filePath(QStringLiteral("state")));
    child.setProcessEnvironment(env);
    // The child is this same executable without arguments; the variables set above turn it into a
    // reader in main.
    child.start(QCoreApplication::applicationFilePath(), {});
    // Far past the second a reader may take: a reader that hangs fails here, not the suite.
    if (!child.waitForFinished(30000)) {
        child.kill();
        // Waits for the killed process to end before QFAIL leaves the function and the QProcess is
        // destroyed.
        child.waitForFinished();
        QFAIL("the reader did not finish within 30 s");
    }
    const QByteArray out = child.readAllStandardOutput();
    // run_child returns 0 for a refusal and for an escaped exception alike, so anything else means
    // that the process itself broke, for example by a stack overflow on deep nesting.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(QStringLiteral("the reader's process died: ") + QString::fromUtf8(child.readAllStandardError())));
    // Output that is not JSON gives an empty object, hence an empty outcome, and the check below
    // fails the row.
    const QJsonObject seen = QJsonDocument::fromJson(out).object();
    const QString outcome = seen.value(QStringLiteral("outcome")).toString();
    const QString message = seen.value(QStringLiteral("message")).toString();
    QVERIFY2(outcome == QLatin1String("read") || outcome == QLatin1String("refused"),
             qPrintable(outcome + QStringLiteral(": ") + message));
    if (outcome == QLatin1String("refused")) {
        // Holds for every refusal, pinned or not: a library's own message passed on to the author
        // fails even inside a Russian sentence.
        QVERIFY2(has_cyrillic(message) && !foreign_text().match(message).hasMatch(), qPrintable(message));
    }
    if (expected_messages().contains(key)) {
        QString wanted = expected_messages().value(key);
        // {path} becomes the path of the copy, since that is the file the reader was given, not
        // the one in the corpus.
        wanted.replace(QStringLiteral("{name}"), name).replace(QStringLiteral("{path}"), QDir::toNativeSeparators(copy));
        if (wanted.isEmpty()) {
            QVERIFY2(outcome == QLatin1String("read"), qPrintable(message));
        } else if (wanted.endsWith(QLatin1Char('*'))) {
            // chopped(1) drops the star, so the text must match up to the opening quote and the
            // name given to the set-aside file is left free.
            QVERIFY2(message.startsWith(wanted.chopped(1)), qPrintable(message));
        } else {
            QCOMPARE(message, wanted);
        }
    }
    // JSON carries numbers as doubles, which hold whole milliseconds and kilobytes of this size
    // exactly.
    const qint64 ms = qint64(seen.value(QStringLiteral("ms")).toDouble());
    const qint64 peak = qint64(seen.value(QStringLiteral("peak_kb")).toDouble());
    // The table's line for the log: file, outcome, time, peak.
    qInfo("%s | %s | %lld ms | %lld MB", qPrintable(key),
          qPrintable(outcome == QLatin1String("read") ? outcome : message), ms, peak / 1024);
    // The limits come after the log line, so a slow or large file still leaves its figures there.
    // A reading of exactly 1000 ms fails.
    QVERIFY2(ms < kMaxMilliseconds, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    QVERIFY2(peak < kMaxPeakKilobytes, qPrintable(QStringLiteral("%1 MB at the peak").arg(peak / 1024)));
}

int main(int argc, char** argv) {
    // This test has to come first: a child that went on to the suite would replay the corpus
    // itself and start children of its own without end.
    if (qEnvironmentVariableIsSet(kChildReader)) {
        // The rich text reader lays out a QTextDocument, which needs the fonts of a GUI
        // application; the parent gets by with the core one.
        QGuiApplication app(argc, argv);
        return run_child();
    }
    QCoreApplication app(argc, argv);
    TestCorpusReplay test;
    // Tells Qt Test where the sources lie, which its ready-made main macros would otherwise do.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_corpus_replay.moc"
