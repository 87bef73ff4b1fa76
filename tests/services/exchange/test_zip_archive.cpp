/*
 * Exercises the ZIP writer, the ZIP reader and the path check they depend on for member names,
 * using Python's zipfile as the other side and archives whose bytes are altered by hand. Writer
 * tests look at the finished bytes and at what is left in the folder after a failure. Reader tests
 * open an archive from a path or from memory and compare exact messages: bad names, foreign
 * compression methods and non-ZIP data are refused on opening, while damaged content shows up when
 * a member is read or tested.
 */
#include "app/config/user_error.h"
#include "app/services/exchange/zip_archive.h"
#include "support/peer.h"
#include "tests/support/full_disk.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

using namespace orvel;
using namespace orvel::test;

namespace {

// Python's zipfile writes the archives the reader must refuse.
void python_zip(const QString& path, const QString& body) {
    // The body runs between opening and closing the archive; the close writes the ZIP directory,
    // without which no reader could open the file. Members are deflated unless the body names
    // another method.
    const auto result = run_python(
        QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n") + body +
            QStringLiteral("\nz.close()\n"),
        {path});
    QVERIFY2(result.ok(), result.err.constData());
}

}  // namespace

class TestZipArchive : public QObject {
    Q_OBJECT

private slots:
    void written_archive_reads_back_in_another_reader();
    void written_archive_has_no_data_descriptors();
    void failed_check_keeps_the_old_file();
    void unwritable_target_fails_cleanly();
    void full_disk_names_the_cause();
    void safe_paths_data();
    void safe_paths();
    void reader_refuses_an_unsafe_member();
    void reader_limits_data();
    void reader_limits();
    void reader_catches_damage();
    void reader_refuses_other_methods_data();
    void reader_refuses_other_methods();
    void small_member_has_its_own_bound();
    void member_read_is_bounded_in_time();
    void reader_catches_a_member_larger_than_declared();
    void reader_extracts_to_a_file();
};

// Writes one archive with stored, deflated, Cyrillic-named and file-backed members, then has both
// Python and ZipReader read it back.
void TestZipArchive::written_archive_reads_back_in_another_reader() {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("big.bin"));
    QByteArray big;
    // The pattern repeats every 23 bytes, which doesn't divide a power-of-two block size, so
    // swapped or repeated blocks would break it and show in the comparison.
    for (int i = 0; i < 300000; ++i) big.append(char('a' + i % 23));
    write_file(source, big);
    const QString path = dir.filePath(QStringLiteral("book.zip"));
    // An entry gives the name, the bytes, the method and a source file. The last one has no bytes
    // and takes its content from the file. The mimetype comes first and uncompressed, as EPUB
    // demands.
    write_zip_atomically(path, {{QStringLiteral("mimetype"), "application/epub+zip", ZipCompression::Stored, {}},
                                {QStringLiteral("META-INF/container.xml"), "<x/>", ZipCompression::Deflated, {}},
                                {QStringLiteral("Пакет/ПРОЧТИ_МЕНЯ.txt"), QStringLiteral("Привет").toUtf8(),
                                 ZipCompression::Deflated, {}},
                                {QStringLiteral("media/big.bin"), {}, ZipCompression::Deflated, source}});
    QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));

    const auto result = run_python(QStringLiteral(R"(
import sys, zipfile, json
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(json.dumps([[i.filename, i.compress_type, bool(i.flag_bits & 0x800), len(z.read(i))] for i in z.infolist()]))
)"),
                                   {path});
    QVERIFY2(result.ok(), result.err.constData());
    const QJsonArray rows = QJsonDocument::fromJson(result.out).array();
    QCOMPARE(rows.size(), 4);
    const QStringList names{QStringLiteral("mimetype"), QStringLiteral("META-INF/container.xml"),
                            QStringLiteral("Пакет/ПРОЧТИ_МЕНЯ.txt"), QStringLiteral("media/big.bin")};
    // ZIP method numbers: 0 is stored, 8 is deflated.
    const QList<int> methods{0, 8, 8, 8};
    for (int i = 0; i < 4; ++i) {
        const QJsonArray row = rows.at(i).toArray();
        QCOMPARE(row.at(0).toString(), names.at(i));
        QCOMPARE(row.at(1).toInt(), methods.at(i));
        QVERIFY2(row.at(2).toBool(), "a Cyrillic name makes every name UTF-8 flagged");
    }
    QCOMPARE(rows.at(3).toArray().at(3).toInt(), big.size());

    // Our own reader agrees, and the stored member stands right after the first header.
    ZipReader reader(path);
    QCOMPARE(reader.names(), names);
    reader.test();
    QCOMPARE(reader.read(QStringLiteral("media/big.bin")), big);
    // A local header is 30 bytes long, followed by the name. "mimetype" has 8 letters and the
    // media type 20, so these 28 bytes show that no extra field stands between them.
    QCOMPARE(read_file(path).mid(30, 28), QByteArray("mimetypeapplication/epub+zip"));
}

// Word processing files are checked for plain local headers, with sizes known up front and not
// appended after the data.
void TestZipArchive::written_archive_has_no_data_descriptors() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.docx"));
    write_zip_atomically(path, {{QStringLiteral("[Content_Types].xml"), QByteArray(5000, 'x'), ZipCompression::Deflated, {}},
                                {QStringLiteral("word/document.xml"), "<w/>", ZipCompression::Deflated, {}}});
    const QByteArray bytes = read_file(path);
    int headers = 0;
    // Walks the raw bytes from one local header signature to the next. The flags are two bytes at
    // offset 6, low byte first; the quint8 casts stop a byte above 127 from turning negative
    // before the two are joined.
    for (qsizetype at = bytes.indexOf("PK\x03\x04"); at >= 0; at = bytes.indexOf("PK\x03\x04", at + 4)) {
        const quint16 flags = quint8(bytes.at(at + 6)) | (quint8(bytes.at(at + 7)) << 8);
        QVERIFY2(!(flags & 0x08), "a local header announces a data descriptor");
        QVERIFY2(!(flags & 0x800), "ASCII names need no UTF-8 flag");
        ++headers;
    }
    // Guards the loop above: with no header found, its checks would pass without having looked at
    // anything.
    QCOMPARE(headers, 2);
    QVERIFY(!bytes.contains("PK\x07\x08"));
}

// The third argument is a check that runs on the finished temporary file before it replaces the
// target. If it throws, the error reaches the caller unchanged, the old file stays and the
// temporary one is removed.
void TestZipArchive::failed_check_keeps_the_old_file() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.epub"));
    write_file(path, "old");
    QString seen;
    const QString error = error_of([&] {
        write_zip_atomically(path, {{QStringLiteral("a.txt"), "new", ZipCompression::Deflated, {}}},
                             [&](const QString& temporary) {
                                 seen = temporary;
                                 // The archive must already be complete and readable at this
                                 // point. QVERIFY returns from the lambda only, so on failure
                                 // nothing is thrown and the comparison of the error text fails as
                                 // well. The reader lives for this one statement, so it no longer
                                 // holds the file when the writer removes it.
                                 QVERIFY(ZipReader(temporary).contains(QStringLiteral("a.txt")));
                                 throw UserError(QStringLiteral("Созданный EPUB повреждён."));
                             });
    });
    QCOMPARE(error, QStringLiteral("Созданный EPUB повреждён."));
    QCOMPARE(seen, path + QStringLiteral(".tmp"));
    QCOMPARE(read_file(path), QByteArray("old"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("book.epub")});
}

// A disk that fills up under an archive says so, in Russian: the file's own text is empty after
// a short write ("Неизвестная ошибка") or English. The limit on file sizes plays the full disk in
// a child process.
void TestZipArchive::full_disk_names_the_cause() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("e05.docx"));
    // "Глава. " takes 12 bytes in UTF-8, so 40000 repeats make 480000 bytes against a limit of
    // 16384. The member is stored because such repetitive text would deflate to well under the
    // limit and the write would succeed.
    const QString message = failure_on_a_full_disk(16 * 1024, [&] {
        write_zip_atomically(path, {{QStringLiteral("word/document.xml"), QByteArray("Глава. ").repeated(40000),
                                     ZipCompression::Stored, {}}});
    });
    QCOMPARE(message, QStringLiteral("Не удалось записать файл «e05.docx»: на диске не хватает места."));
    // The half-written temporary file must be gone too, although the failure happened in the child
    // process.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{});
}

void TestZipArchive::unwritable_target_fails_cleanly() {
    // The tests may run as root, for whom folder rights mean nothing: a folder that is a
    // file and a target that is a folder fail for everyone.
    QTemporaryDir dir;
    write_file(dir.filePath(QStringLiteral("not-a-folder")), "x");
    QString error = error_of([&] {
        write_zip_atomically(dir.filePath(QStringLiteral("not-a-folder/book.docx")),
                             {{QStringLiteral("a.txt"), "new", ZipCompression::Deflated, {}}});
    });
    // Only the start is compared; the reason after the colon is left open.
    QVERIFY2(error.startsWith(QStringLiteral("Не удалось записать файл «book.docx»: ")), qPrintable(error));

    const QString locked = dir.filePath(QStringLiteral("locked.docx"));
    // The folder inside makes the target a non-empty folder and gives the test something to find
    // again afterwards.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("locked.docx/inside")));
    error = error_of([&] { write_zip_atomically(locked, {{QStringLiteral("a.txt"), "new", ZipCompression::Deflated, {}}}); });
    QVERIFY2(error.startsWith(QStringLiteral("Не удалось записать файл «locked.docx»: ")), qPrintable(error));
    QVERIFY(QFileInfo(locked + QStringLiteral("/inside")).isDir());
    // The listing has just the two original entries, so neither failure left a temporary file
    // behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("locked.docx"), QStringLiteral("not-a-folder")}));
}

// The Windows rules hold on every platform, since an archive made on one system may be opened on
// another. Two dots count only as a whole part, so "a..b" passes and "media/../../x" doesn't. A
// device name counts in any case, with an extension or a trailing space, but not as the start of a
// longer word: "con.txt" is refused, "console.png" passes. One slash at the end marks a folder,
// while an empty part in the middle is refused.
void TestZipArchive::safe_paths_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "OEBPS/chapter1.xhtml" << true;
    QTest::newRow("folder") << "media/" << true;
    QTest::newRow("cyrillic") << "ПРОЧТИ_МЕНЯ.txt" << true;
    QTest::newRow("dots in a name") << "a..b/c.txt" << true;
    QTest::newRow("device-like word") << "media/console.png" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("parent") << "../book.db" << false;
    QTest::newRow("parent inside") << "media/../../x" << false;
    QTest::newRow("backslash") << "media\\x.png" << false;
    QTest::newRow("drive") << "C:/x.txt" << false;
    QTest::newRow("drive relative") << "c:x.txt" << false;
    QTest::newRow("device") << "NUL" << false;
    QTest::newRow("device with extension") << "media/con.txt" << false;
    QTest::newRow("device lower case") << "lpt1" << false;
    QTest::newRow("device with trailing space") << "aux .png" << false;
    QTest::newRow("empty part") << "media//x" << false;
}

void TestZipArchive::safe_paths() {
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(is_safe_archive_path(name), safe);
}

// Opening is enough to be refused: one bad name rejects the whole archive, even though ok.txt is
// fine and nothing has been read.
void TestZipArchive::reader_refuses_an_unsafe_member() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("evil.zip"));
    python_zip(path, QStringLiteral("z.writestr('ok.txt', 'x')\nz.writestr('../../evil.sh', 'x')"));
    QCOMPARE(error_of([&] { ZipReader reader(path); }),
             QStringLiteral("Архив «evil.zip» содержит небезопасный путь: «../../evil.sh»."));
}

// The archive has three members of 100 bytes, 300 in total. The first row sets the limits to
// exactly these values and passes, so they are inclusive. Each other row lowers one limit by one,
// to 2, 99 or 299, and has to fail with that limit's own message.
void TestZipArchive::reader_limits_data() {
    QTest::addColumn<int>("max_members");
    QTest::addColumn<qint64>("max_member_bytes");
    QTest::addColumn<qint64>("max_total_bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("within") << 3 << qint64(100) << qint64(300) << QString();
    QTest::newRow("members") << 2 << qint64(100) << qint64(300)
                             << "В архиве «limits.zip» слишком много файлов: 3, допустимо не больше 2.";
    QTest::newRow("member size") << 3 << qint64(99) << qint64(300) << "Файл «a» в архиве «limits.zip» слишком большой.";
    QTest::newRow("total") << 3 << qint64(100) << qint64(299) << "Архив «limits.zip» слишком большой после распаковки.";
}

void TestZipArchive::reader_limits() {
    QFETCH(int, max_members);
    QFETCH(qint64, max_member_bytes);
    QFETCH(qint64, max_total_bytes);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("limits.zip"));
    python_zip(path, QStringLiteral("z.writestr('a', 'x' * 100)\nz.writestr('b', 'y' * 100)\nz.writestr('c', 'z' * 100)"));
    ZipLimits limits;
    limits.max_members = max_members;
    limits.max_member_bytes = max_member_bytes;
    limits.max_total_bytes = max_total_bytes;
    // error_of gives an empty string when nothing is thrown, which is what the first row expects.
    QCOMPARE(error_of([&] { ZipReader(path, limits).test(); }), error);
}

void TestZipArchive::reader_refuses_other_methods_data() {
    QTest::addColumn<QString>("body");
    // A bzip2 stream cut short kept the decoder busy for good; no format of the studio uses it.
    QTest::newRow("bzip2, stream cut short")
        << QStringLiteral("z.writestr('a.txt', 'ok')\n"
                          "z.writestr(zipfile.ZipInfo('word/document.xml'), b'x' * 4000, zipfile.ZIP_BZIP2)");
    QTest::newRow("lzma") << QStringLiteral("z.writestr('a.txt', b'y' * 100, zipfile.ZIP_LZMA)");
}

// An archive with a method other than stored or deflated must be refused on opening, before any
// decoder sees the data.
void TestZipArchive::reader_refuses_other_methods() {
    QFETCH(QString, body);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.docx"));
    python_zip(path, body);
    QByteArray bytes = read_file(path);
    if (QTest::currentDataTag() == QByteArray("bzip2, stream cut short")) {
        // Keep the headers, cut the member's compressed bytes to a handful.
        const qsizetype stream = bytes.indexOf("BZh");
        QVERIFY(stream > 0);
        const qsizetype directory = bytes.indexOf("PK\x01\x02");
        // Keeps 40 bytes of the stream and fills the rest with zeros up to the directory. The
        // directory stays at the offset recorded for it, so the archive still opens as a ZIP and
        // the method is what gets refused.
        bytes = bytes.left(stream + 40) + QByteArray(directory - stream - 40, '\0') + bytes.mid(directory);
        write_file(path, bytes);
    }
    const QString refusal = error_of([&] { ZipReader reader(path); });
    // The member's name differs between the rows, so only the text around it is fixed.
    QVERIFY2(refusal.startsWith(QStringLiteral("Архив «book.docx» повреждён: файл «")) &&
                 refusal.endsWith(QStringLiteral("сжат способом, который ORVEL не читает.")),
             qPrintable(refusal));
    // The same bytes given from memory under the same name must produce the same message as the
    // file on disk.
    QCOMPARE(error_of([&] { ZipReader reader(bytes, QStringLiteral("book.docx")); }), refusal);
}

// A read can carry its own upper bound, tighter than the archive's limits. This suits small
// members such as a manifest, which have no reason to be large.
void TestZipArchive::small_member_has_its_own_bound() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    // Declares its true size: a megabyte of zeros deflates to about a kilobyte.
    write_zip_atomically(path, {{QStringLiteral("manifest.json"), QByteArray(1024 * 1024, '0'), ZipCompression::Deflated, {}}});
    ZipReader reader(path);
    bool limit = false;
    // The exception type matters as well as the text, so it is caught here by type and not through
    // error_of.
    try {
        reader.read(QStringLiteral("manifest.json"), 64 * 1024);
    } catch (const ZipLimitError& error) {
        limit = error.message() == QStringLiteral("Файл «manifest.json» в архиве «package.zip» слишком большой.");
    }
    QVERIFY(limit);
    // A bound equal to the member's size is enough, and the same reader still works after the
    // refusal.
    QCOMPARE(reader.read(QStringLiteral("manifest.json"), 1024 * 1024).size(), 1024 * 1024);
}

// Even a member within the size limits must not keep the reader busy without end. The 64 MiB of
// zeros take little room on disk but need many chunks to unpack.
void TestZipArchive::member_read_is_bounded_in_time() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    write_zip_atomically(path, {{QStringLiteral("book.db"), QByteArray(64 * 1024 * 1024, '\0'), ZipCompression::Deflated, {}}});
    // No time at all for the read: the first chunks already take longer.
    ZipLimits limits;
    // Zero seconds together with the highest possible minimum speed leave no allowance, however
    // large the member is. The test therefore doesn't depend on how fast the machine is.
    limits.read_seconds = 0;
    limits.slowest_bytes_per_second = std::numeric_limits<qint64>::max();
    ZipReader reader(path, limits);
    bool limit = false;
    try {
        reader.read(QStringLiteral("book.db"));
    } catch (const ZipLimitError& error) {
        limit = error.message() == QStringLiteral("Архив «package.zip» повреждён: файл «book.db» читается слишком долго.");
    }
    QVERIFY(limit);
    // With the default limits the same member is read whole.
    QCOMPARE(ZipReader(path).read(QStringLiteral("book.db")).size(), 64 * 1024 * 1024);
}

// The members are stored, so their content can be found in the archive as plain text. Changing one
// letter keeps every size and offset valid and leaves only the check sum wrong.
void TestZipArchive::reader_catches_damage() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.zip"));
    write_zip_atomically(path, {{QStringLiteral("mimetype"), "application/epub+zip", ZipCompression::Stored, {}},
                                {QStringLiteral("b.txt"), "second", ZipCompression::Stored, {}}});
    QByteArray bytes = read_file(path);
    const qsizetype at = bytes.indexOf("second");
    QVERIFY(at > 0);
    bytes[at] = 'S';
    const QByteArray damaged = bytes;
    ZipReader reader(damaged, QStringLiteral("book.zip"));
    // Damage in one member doesn't stop another from being read; the check sum is judged per
    // member.
    QCOMPARE(reader.read(QStringLiteral("mimetype")), QByteArray("application/epub+zip"));
    const QString crc_error = QStringLiteral("Архив «book.zip» повреждён: контрольная сумма файла «b.txt» не сходится.");
    QCOMPARE(error_of([&] { reader.test(); }), crc_error);
    QCOMPARE(error_of([&] { reader.read(QStringLiteral("b.txt")); }), crc_error);
    QCOMPARE(error_of([&] { reader.read(QStringLiteral("c.txt")); }), QStringLiteral("В архиве «book.zip» нет файла «c.txt»."));
    // Starts with the right two letters but has no ZIP directory, so opening it fails.
    QCOMPARE(error_of([&] { ZipReader(QByteArray("PK not really"), QStringLiteral("x.zip")); }),
             QStringLiteral("Файл «x.zip» повреждён или не является ZIP-архивом."));
}

void TestZipArchive::reader_catches_a_member_larger_than_declared() {
    // A member that claims 10 bytes but inflates to 100 000 is the shape of a ZIP bomb:
    // reading stops at the declared size, and the check sum refuses what it read.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bomb.zip"));
    python_zip(path, QStringLiteral("z.writestr('a.txt', 'x' * 100000)"));
    QByteArray bytes = read_file(path);
    // Writes 10 as a four-byte number, low byte first: 0A 00 00 00.
    const auto patch_size = [&](qsizetype offset) {
        bytes[offset] = 10;
        bytes[offset + 1] = 0;
        bytes[offset + 2] = 0;
        bytes[offset + 3] = 0;
    };
    // The unpacked size stands at offset 22 of the local header and at offset 24 of the directory
    // record. Both are changed so that they agree with each other and contradict only the data.
    patch_size(bytes.indexOf("PK\x03\x04") + 22);
    patch_size(bytes.indexOf("PK\x01\x02") + 24);
    ZipReader reader(bytes, QStringLiteral("bomb.zip"));
    // Opening succeeds and reports the declared size; the lie comes out only when the member is
    // read.
    QCOMPARE(reader.entries().at(0).size, qint64(10));
    QCOMPARE(error_of([&] { reader.read(QStringLiteral("a.txt")); }),
             QStringLiteral("Архив «bomb.zip» повреждён: контрольная сумма файла «a.txt» не сходится."));
}

// Unpacks a member straight into a file. The distinct last three bytes make a lost tail visible
// among 200000 equal letters.
void TestZipArchive::reader_extracts_to_a_file() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.zip"));
    const QByteArray data = QByteArray(200000, 'q') + "end";
    write_zip_atomically(path, {{QStringLiteral("book.db"), data, ZipCompression::Deflated, {}}});
    const QString target = dir.filePath(QStringLiteral("out.db"));
    ZipReader(path).extract_to(QStringLiteral("book.db"), target);
    QCOMPARE(read_file(target), data);
}

QTEST_GUILESS_MAIN(TestZipArchive)
#include "test_zip_archive.moc"
