/*
 * Tests the series file, a JSON object that links several books and keeps a shared reference of
 * characters and locations, and the summary read from a book's own database. Loading, saving and
 * path handling work on real files, while merging and searching the reference work on a JSON
 * object in memory that must be normalised first. Python and the sqlite3 tool read some results
 * back as independent witnesses. Tests that need files use a temporary folder of their own, so
 * their order does not matter.
 */
#include "app/config/user_error.h"
#include "app/core/storage.h"
#include "app/services/release/series.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using orvel::SeriesCard;
using orvel::SeriesJson;
using orvel::SeriesSyncCounts;
using orvel::Storage;

namespace {

// The missing parent folders are created too; several tests name a folder here that does not exist
// yet.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A call that does not throw gives an empty string, which matches no expected message. Only
// UserError is caught, so another exception type fails the test.
QString failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const orvel::UserError& error) {
        return error.message();
    }
    return {};
}

// The entries come in stored order, so comparisons also check sorting and merging. The data is
// const and a missing section is not created by indexing, so callers pass a series that was loaded
// or normalised.
QStringList names(const SeriesJson& data, const char* kind) {
    QStringList result;
    for (const auto& entry : data["reference"][kind]) result.append(QString::fromStdString(entry["name"].get<std::string>()));
    return result;
}

// What Debian's own Python reads from the file: the top-level keys in order and the name.
QString python_reads(const QString& path) {
    QProcess python;
    // The last printed field looks at the raw text: it is True only if the file opens with a
    // two-space indent and the version first, which the parsed object could not show.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys\n"
                                 "raw=open(sys.argv[1],encoding='utf-8').read()\n"
                                 "d=json.loads(raw)\n"
                                 "print(','.join(d.keys()), d['name'], d['version'], raw.startswith('{\\n  \"version\"'), sep='|')"),
                  path});
    // The result is not checked here: if Python fails, its standard output is empty and the
    // caller's comparison fails.
    python.waitForFinished(20000);
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

}  // namespace

class TestSeries : public QObject {
    Q_OBJECT

private slots:
    void new_series_round_trip();
    void version_survives_data();
    void version_survives();
    void refusals_data();
    void refusals();
    void reading_normalises();
    void book_paths_data();
    void book_paths();
    void sync_merges_cards();
    void find_and_remove();
    void summary_of_another_book_reads_only();
    void summary_without_a_readable_database();
};

void TestSeries::new_series_round_trip() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Сага/series.json"));
    // The folder Сага does not exist yet, so creating the series has to create it. The spaces
    // around the name must not reach the file.
    orvel::new_series(path, QStringLiteral("  Северная сага  "));
    // The temporary file used for saving must not remain beside the finished one.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Сага/.series.json.tmp"))));
    const SeriesJson read = orvel::load_series(path);
    QCOMPARE(read["version"].get<int>(), 2);
    QCOMPARE(read["name"].get<std::string>(), std::string("Северная сага"));
    QCOMPARE(read["notes"].get<std::string>(), std::string());
    QVERIFY(read["books"].empty());
    QVERIFY(read["reference"]["characters"].empty() && read["reference"]["locations"].empty());
    QCOMPARE(python_reads(path), QStringLiteral("version,name,notes,books,reference|Северная сага|2|True"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("\"Северная сага\""));  // raw UTF-8, not escaped
}

void TestSeries::version_survives_data() {
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<int>("saved");
    // A whole number above the current version 2 is kept, so saving here does not mark a newer
    // file as older. Lower numbers, words and fractions become 2, even 3.5, which is larger but
    // not whole.
    QTest::newRow("newer") << QByteArray("5") << 5;
    QTest::newRow("a word") << QByteArray("\"пять\"") << 2;
    QTest::newRow("older") << QByteArray("1") << 2;
    QTest::newRow("fraction") << QByteArray("3.5") << 2;
}

void TestSeries::version_survives() {
    QFETCH(QByteArray, version);
    QFETCH(int, saved);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("series.json"));
    // Only two keys are written, so loading must also cope with the missing notes, books and
    // reference.
    write(path, "{\"version\": " + version + ", \"name\": \"С\"}");
    SeriesJson data = orvel::load_series(path);
    orvel::save_series(path, data);
    QCOMPARE(orvel::load_series(path)["version"].get<int>(), saved);
}

void TestSeries::refusals_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("a list") << QByteArray("[1, 2]") << "Файл серии должен содержать объект JSON.";
    // The column counts characters, not bytes: two spaces, "name" with its colon and a space reach
    // column 10, "Сага" in quotes ends at 16, the first comma is 17 and the faulty one 18. In
    // bytes it would be 22.
    QTest::newRow("broken") << QByteArray("{\n  \"name\": \"Сага\",,\n}")
                            << "Файл серии не читается как JSON: ошибка разметки, строка 2, столбец 18.";
    // The byte 0xcf announces a two-byte UTF-8 character, but 0xf0 cannot continue it.
    QTest::newRow("not utf-8") << QByteArray("{\"name\": \"\xcf\xf0\xe8\"}") << "Файл серии записан не в кодировке UTF-8.";
    // {path} stands for the file's own path.
    QTest::newRow("number past a double") << QByteArray(R"({"name": "Сага", "notes": 1e400})")
                                          << "Файл серии «{path}» повреждён: в нём число за пределами допустимого.";
    // The brackets are balanced, so depth is the only reason to refuse the file. Recursion without
    // a limit could exhaust the stack here.
    QTest::newRow("lists 100,000 deep")
        << QByteArray(R"({"books": )") + QByteArray(100'000, '[') + QByteArray(100'000, ']') + "}"
        << "Файл серии «{path}» повреждён: списки и разделы в нём вложены слишком глубоко.";
    // Each brace becomes the start of a nested map and none is closed. The depth must be reported
    // before the parser reaches the missing ends.
    QTest::newRow("maps 100,000 deep, unclosed") << QByteArray(100'000, '{').replace("{", R"({"a":)")
                                                 << "Файл серии «{path}» повреждён: списки и разделы в нём вложены слишком глубоко.";
}

void TestSeries::refusals() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("series.json"));
    write(path, bytes);
    // The message is a local copy, so replace may change it in place; rows without {path} pass
    // through unchanged.
    QCOMPARE(failure_of([&] { orvel::load_series(path); }), message.replace(QStringLiteral("{path}"), QDir::toNativeSeparators(path)));
    // A missing file must also end in a UserError; only the start of the message is fixed here.
    QVERIFY(failure_of([&] { orvel::load_series(dir.filePath(QStringLiteral("missing.json"))); })
                .startsWith(QStringLiteral("Файл «")));
}

void TestSeries::reading_normalises() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Книги/series.json"));
    // The input mixes damage of several kinds: a blank name, books that are not objects, a
    // nameless card, two spellings of one name and a section that is not a list. Loading must
    // repair it without refusing the file.
    write(path, R"({"extra": {"b": 1}, "name": "  ", "books": [{"path": "A", "note": "x"}, 7, "B"],
                    "reference": {"characters": [{"name": "Анна", "card": " первая ", "x": 1}, {"name": " "},
                                                 {"name": "борис"}, {"name": "анна", "card": "вторая"}],
                                  "locations": "не список", "items": []},
                    "tail": true})");
    SeriesJson data = orvel::load_series(path);
    // A blank name is replaced by the name of the folder that holds the file.
    QCOMPARE(data["name"].get<std::string>(), std::string("Книги"));
    QStringList keys;
    for (const auto& item : data.items()) keys.append(QString::fromStdString(item.key()));
    // Known keys come first in a fixed order, whatever the file had; unknown ones follow in their
    // original order and are not lost.
    QCOMPARE(keys, QStringList({"version", "name", "notes", "books", "reference", "extra", "tail"}));
    // The number 7 and the bare string "B" are dropped, and the extra note of the remaining book
    // survives.
    QCOMPARE(data["books"].size(), std::size_t(1));
    QCOMPARE(data["books"][0]["note"].get<std::string>(), std::string("x"));
    // Анна and анна are one character: the later entry keeps the place of the first but brings its
    // own spelling and card. The entry with the blank name disappears.
    QCOMPARE(names(data, "characters"), QStringList({"анна", "борис"}));
    QCOMPARE(data["reference"]["characters"][0]["card"].get<std::string>(), std::string("вторая"));
    // This entry had only a name in the file and is filled up to four fields, so later code can
    // read them without checking.
    QCOMPARE(data["reference"]["characters"][1].size(), std::size_t(4));
    QVERIFY(data["reference"]["locations"].empty());
    // Unlike unknown keys at the top level, an unknown section inside the reference is removed.
    QVERIFY(!data["reference"].contains("items"));
    // The folder's name is kept at the next save.
    orvel::save_series(path, data);
    QCOMPARE(python_reads(path).section(QLatin1Char('|'), 1, 1), QStringLiteral("Книги"));
}

void TestSeries::book_paths_data() {
    QTest::addColumn<QString>("book");
    QTest::addColumn<QString>("stored");
    QTest::newRow("inside") << "s/Book1" << "Book1";
    // Stored paths are relative to the folder of the series file, not to the file, so a book
    // beside that folder needs one step up.
    QTest::newRow("beside") << "Other/Book2" << "../Other/Book2";
    QTest::newRow("the series folder") << "s" << ".";
}

void TestSeries::book_paths() {
    QFETCH(QString, book);
    QFETCH(QString, stored);
    QTemporaryDir dir;
    const QString series = dir.filePath(QStringLiteral("s/series.json"));
    // Both folders must exist, because canonicalFilePath returns an empty string for a missing
    // path.
    QDir().mkpath(dir.filePath(book));
    QDir().mkpath(dir.filePath(QStringLiteral("s")));
    QCOMPARE(orvel::portable_book_path(series, dir.filePath(book)), stored);
    QCOMPARE(orvel::resolve_book_path(series, stored), QFileInfo(dir.filePath(book)).canonicalFilePath());
    // An empty stored path means the series folder itself, the same as ".".
    QCOMPARE(orvel::resolve_book_path(series, QString()), QFileInfo(dir.filePath(QStringLiteral("s"))).canonicalFilePath());
    // An absolute path comes back unchanged, even though no such folder was created.
    QCOMPARE(orvel::resolve_book_path(series, QStringLiteral("/abs/book")), QStringLiteral("/abs/book"));
}

void TestSeries::sync_merges_cards() {
    SeriesJson data = SeriesJson::object();
    // A bare object has no reference sections; normalising creates them before anything is merged.
    orvel::normalise_series(data);
    // The zone is three hours ahead of UTC, so 12:30 here must be stored as 09:30.
    const QDateTime first(QDate(2025, 3, 1), QTime(12, 30), QTimeZone(3 * 3600));
    // Анна, Борис and Маяк are added and the blank name is skipped. The second анна has the same
    // card once the spaces are trimmed, so only its spelling makes it an update.
    SeriesSyncCounts counts = orvel::sync_series_reference(
        data, {{QStringLiteral("Анна"), QStringLiteral(" Смотритель маяка ")}, {QStringLiteral("  "), {}},
               {QStringLiteral("Борис"), {}}, {QStringLiteral("анна"), QStringLiteral("Смотритель маяка")}},
        {{QStringLiteral("Маяк"), QStringLiteral("На скале")}}, QStringLiteral(" Book1 "), first);
    // The later "анна" meets the entry just added and takes its spelling.
    QCOMPARE(counts.added, 3);
    QCOMPARE(counts.updated, 1);
    QCOMPARE(counts.unchanged, 0);
    QCOMPARE(counts.skipped, 1);
    QCOMPARE(names(data, "characters"), QStringList({"анна", "Борис"}));
    // This reference points into data and serves only until the next sync; the checks after that
    // index again, since a merge may move the entries.
    const SeriesJson& anna = data["reference"]["characters"][0];
    QCOMPARE(anna["card"].get<std::string>(), std::string("Смотритель маяка"));
    QCOMPARE(anna["source"].get<std::string>(), std::string("Book1"));
    QCOMPARE(anna["updated_at"].get<std::string>(), std::string("2025-03-01T09:30:00+00:00"));

    // An empty card never erases a written one; the same card and spelling is unchanged.
    counts = orvel::sync_series_reference(data, {{QStringLiteral("анна"), QString()}, {QStringLiteral("Борис"), {}}}, {},
                                          QStringLiteral("../Other/Book2"), first.addDays(1));
    QCOMPARE(counts.unchanged, 2);
    QCOMPARE(counts.updated, 0);
    // An unchanged entry keeps its old source, although this sync came from another book.
    QCOMPARE(data["reference"]["characters"][0]["source"].get<std::string>(), std::string("Book1"));
    // The card is the same and only the capital letter differs. That alone counts as an update and
    // renews the time stamp by the added day.
    counts = orvel::sync_series_reference(data, {{QStringLiteral("Анна"), QStringLiteral("Смотритель маяка")}}, {},
                                          QStringLiteral("../Other/Book2"), first.addDays(1));
    QCOMPARE(counts.updated, 1);
    QCOMPARE(data["reference"]["characters"][0]["name"].get<std::string>(), std::string("Анна"));
    QCOMPARE(data["reference"]["characters"][0]["updated_at"].get<std::string>(),
             std::string("2025-03-02T09:30:00+00:00"));
}

void TestSeries::find_and_remove() {
    SeriesJson data = SeriesJson::object();
    orvel::normalise_series(data);
    // The source and the time are left out, as the searches below need neither.
    orvel::sync_series_reference(data, {{QStringLiteral("Анна"), QStringLiteral("маяк")}},
                                 {{QStringLiteral("Маяк"), QStringLiteral("скала")}});
    // The search ignores case and surrounding spaces, by the same rule that merges spellings in a
    // sync.
    QVERIFY(orvel::find_series_reference(data, QStringLiteral("characters"), QStringLiteral("  АННА ")));
    // A name is sought only in the section asked for.
    QVERIFY(!orvel::find_series_reference(data, QStringLiteral("locations"), QStringLiteral("Анна")));
    // Without a section both are returned, characters first, as pairs of section and entry.
    QCOMPARE(orvel::series_reference(data).size(), 2);
    QCOMPARE(orvel::series_reference(data).first().first, QStringLiteral("characters"));
    QCOMPARE(orvel::series_reference(data, QStringLiteral("locations")).size(), 1);
    // An unknown section is an error, not an empty result, so a mistyped name cannot pass as an
    // empty reference.
    QCOMPARE(failure_of([&] { orvel::series_reference(data, QStringLiteral("events")); }),
             QStringLiteral("Неизвестный раздел справочника серии."));
    QCOMPARE(failure_of([&] { orvel::remove_series_reference(data, QStringLiteral("events"), QStringLiteral("x")); }),
             QStringLiteral("Неизвестный раздел справочника серии."));
    QVERIFY(orvel::remove_series_reference(data, QStringLiteral("characters"), QStringLiteral("анна")));
    // Removing a name that is already gone returns false and leaves the rest alone.
    QVERIFY(!orvel::remove_series_reference(data, QStringLiteral("characters"), QStringLiteral("анна")));
    QCOMPARE(orvel::series_reference(data).size(), 1);
}

void TestSeries::summary_of_another_book_reads_only() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Book2"));
    QDir().mkpath(folder);
    {
        // The storage is closed before the file is hashed, so a later difference can come only
        // from reading the summary.
        Storage other(folder);
        other.set_meta(QStringLiteral("title"), QStringLiteral("Вторая книга"));
        const qint64 chapter = other.add_chapter(QStringLiteral("Глава"));
        // Words are split at white space: Раз, / два / — / три / четыре make five. The dash counts
        // as one, and the double space adds none.
        other.save_scene_content(other.add_scene(chapter, QStringLiteral("С")), QStringLiteral("Раз, два —  три\nчетыре"));
        // Яна is added before Анна, so the expected order shows that the summary sorts the names.
        other.add_character(QStringLiteral("Яна"));
        other.add_character(QStringLiteral("Анна"));
        other.add_location(QStringLiteral("Маяк"));
        other.close();
    }
    const QString db = QDir(folder).filePath(QStringLiteral("book.db"));
    QFile file(db);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    file.close();
    // The hash catches changed content; the time also catches a rewrite with the same bytes.
    const QDateTime modified = QFileInfo(db).lastModified();

    const orvel::BookSummary summary = orvel::book_summary(folder);
    QCOMPARE(summary.title, QStringLiteral("Вторая книга"));
    QCOMPARE(summary.words, 5);
    QCOMPARE(summary.characters, QStringList({"Анна", "Яна"}));
    QCOMPARE(summary.locations, QStringList{"Маяк"});
    QVERIFY(summary.readable);

    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256), before);
    QCOMPARE(QFileInfo(db).lastModified(), modified);
    // SQLite puts these files next to a database while it works on it. One left behind would show
    // that reading had touched the book's folder.
    for (const char* sidecar : {"-journal", "-wal", "-shm"}) QVERIFY(!QFile::exists(db + QLatin1String(sidecar)));
    QProcess sqlite;
    // The sqlite3 tool must be on the path. It prints a single ok when it finds no damage.
    sqlite.start(QStringLiteral("sqlite3"), {db, QStringLiteral("PRAGMA integrity_check;")});
    QVERIFY(sqlite.waitForFinished(20000));
    QCOMPARE(QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed(), QStringLiteral("ok"));
}

void TestSeries::summary_without_a_readable_database() {
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("Закрытая"));
    QDir().mkpath(empty);
    // There is no book.db, only the encrypted file. That is not damage: the folder lends its name
    // as the title, the counts are zero and the book still counts as readable.
    write(QDir(empty).filePath(QStringLiteral("book.db.enc")), "gAAAA");
    orvel::BookSummary summary = orvel::book_summary(empty);
    QCOMPARE(summary.title, QStringLiteral("Закрытая"));
    QCOMPARE(summary.words, 0);
    QVERIFY(summary.readable);

    const QString damaged = dir.filePath(QStringLiteral("Битая"));
    // Here book.db exists but is no database. The summary must not throw: it still takes the title
    // from the folder and reports the failure through readable.
    write(QDir(damaged).filePath(QStringLiteral("book.db")), "это не база данных, а просто текст");
    summary = orvel::book_summary(damaged);
    QCOMPARE(summary.title, QStringLiteral("Битая"));
    QVERIFY(!summary.readable);
}

QTEST_MAIN(TestSeries)
#include "test_series.moc"
