/*
 * Exercises packing a book into a ZIP package, verifying that package and restoring a book from it
 * or from a bare copy. Python plays the independent second party: it reads what
 * create_transfer_package wrote and builds by hand the packages that restore_book_file has to
 * judge. Each test works in its own temporary folder and shares no state with the others, then
 * compares returned paths, error texts and the list of files left on disk. For the table-driven
 * tests, a row supplies the part that varies, such as a Python body, a limit or a file name.
 */
#include "app/config/user_error.h"
#include "app/core/security.h"
#include "app/services/exchange/transfer_package.h"
#include "support/peer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// A small sound SQLite book written by Python's sqlite3, not by the studio.
void make_book(const QString& path) {
    // The path travels as sys.argv[1], so it needs no quoting inside the script. The commit must
    // come before the close: sqlite3 opens a transaction for the insert, and closing without a
    // commit would lose the row that the round trip reads back later.
    const auto result = run_python(QStringLiteral("import sys, sqlite3\n"
                                                  "c = sqlite3.connect(sys.argv[1])\n"
                                                  "c.execute('create table scenes(id integer primary key, body text)')\n"
                                                  "c.execute(\"insert into scenes(body) values ('Глава первая')\")\n"
                                                  "c.commit()\nc.close()\n"),
                                   {path});
    // QVERIFY2 returns from this helper only. A failed script marks the test as failed, but the
    // caller still goes on to its next line.
    QVERIFY2(result.ok(), result.err.constData());
}

// Builds a package by hand in Python: `body` sees `z` (the open ZipFile), `book` (the book's
// bytes), `sha(b)` and `put_manifest(files, **overrides)` for a manifest of the usual form.
void python_package(const QString& path, const QString& book_path, const QString& body) {
    // The script is three pieces joined: helpers, the caller's body at top level, and the close
    // that writes the ZIP directory. The body must therefore start without indentation. Overrides
    // are applied last, so put_manifest({}, format='other-v9') changes that key and keeps the
    // rest. The default sha256 is that of the real book, so a body that stores another book has to
    // override it to get past the digest check.
    const auto result = run_python(
        QStringLiteral(
            "import sys, zipfile, hashlib, json\n"
            "book = open(sys.argv[2], 'rb').read()\n"
            "def sha(b): return hashlib.sha256(b).hexdigest()\n"
            "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
            "def put_manifest(files, **over):\n"
            "    m = {'format': 'tamberlowick-package-v2', 'title': 'Книга', 'created_at': '2026-01-01T10:00:00+03:00',\n"
            "         'encrypted': False, 'book_file': 'book.db', 'sha256': sha(book), 'files': files}\n"
            "    m.update(over)\n"
            "    z.writestr('manifest.json', json.dumps(m, ensure_ascii=False))\n") +
            body + QStringLiteral("\nz.close()\n"),
        {path, book_path});
    QVERIFY2(result.ok(), result.err.constData());
}

// Lists everything below dir as relative paths, hidden and system entries included, so a leftover
// temporary file or journal shows up in a comparison. A folder that doesn't exist gives an empty
// list, just like an empty folder.
QStringList tree(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out.append(QDir(dir).relativeFilePath(it.next()));
    // QDirIterator promises no order, so the list is sorted before it is compared with literal
    // lists.
    out.sort();
    return out;
}

}  // namespace

// QtTest runs the private slots and takes a name ending in _data as the source of rows for the
// slot without that ending. Renaming one of such a pair cuts the other off from its rows.
class TestTransferPackage : public QObject {
    Q_OBJECT

private slots:
    void package_reads_in_python_and_restores();
    void protected_book_travels_encrypted();
    void hostile_packages_data();
    void hostile_packages();
    void restore_refusals_data();
    void restore_refusals();
    void oversized_packages_data();
    void oversized_packages();
    void single_copies_restore();
    void failed_creation_keeps_the_old_target();
};

// The full round trip: pack a project with two attachments, inspect the ZIP with Python, verify
// it, restore it into a new folder and open the restored book. It ends by restoring into the same
// folder again, which has to be refused.
void TestTransferPackage::package_reads_in_python_and_restores() {
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    const QString project = root.filePath(QStringLiteral("проект"));
    QVERIFY(QDir().mkpath(project + QStringLiteral("/media")));
    QVERIFY(QDir().mkpath(project + QStringLiteral("/research/заметки")));
    QVERIFY(QDir().mkpath(project + QStringLiteral("/other")));
    // The explicit length keeps the zero byte: three letters, 0x00 and 0x01 make 5. Without it the
    // array would end after "PNG".
    write_file(project + QStringLiteral("/media/обложка.png"), QByteArray("PNG\x00\x01", 5));
    write_file(project + QStringLiteral("/research/заметки/a.txt"), "заметка");
    write_file(project + QStringLiteral("/other/skip.txt"), "not packed");
    write_file(root.filePath(QStringLiteral("secret.txt")), "outside");
    // Both links lead out of the project. The second points at the folder that holds the project
    // itself, so following research/up would come back to the project and go round again. The
    // exact member list asserted below has no room for either link, nor for the other folder.
    QVERIFY(QFile::link(root.filePath(QStringLiteral("secret.txt")), project + QStringLiteral("/media/link.txt")));
    QVERIFY(QFile::link(root.path(), project + QStringLiteral("/research/up")));
    const QString snapshot = root.filePath(QStringLiteral("book_1.db"));
    make_book(snapshot);
    const QString package = root.filePath(QStringLiteral("книга.zip"));

    // The call returns the path it wrote. The .tmp neighbour is the name under which the ZIP
    // writer builds an archive, so its absence shows that the finished file took its final name.
    QCOMPARE(create_transfer_package(snapshot, package, QStringLiteral("Книга «Тест»"), project), package);
    QVERIFY(!QFile::exists(package + QStringLiteral(".tmp")));

    // The names are compared as an ordered list: book, attachments, manifest, readme. That makes
    // names[1:3] the attachments, which must match the manifest's keys in the same order. Bit
    // 0x800 marks a UTF-8 name and is demanded only where the name isn't ASCII. The title and the
    // two-space indent are looked for in the raw text, because parsing would hide escaped Cyrillic
    // and lost line breaks.
    const auto result = run_python(
        QStringLiteral(
            "import sys, zipfile, hashlib, json\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "names = z.namelist()\n"
            "assert names == ['book.db', 'media/обложка.png', 'research/заметки/a.txt', 'manifest.json', "
            "'ПРОЧТИ_МЕНЯ.txt'], names\n"
            "for i in z.infolist():\n"
            "    assert i.compress_type == zipfile.ZIP_DEFLATED, i.filename\n"
            "    assert i.filename.isascii() or i.flag_bits & 0x800, i.filename\n"
            "raw = z.read('manifest.json').decode('utf-8')\n"
            "assert 'Книга «Тест»' in raw and '\\n  \"format\"' in raw, raw\n"
            "m = json.loads(raw)\n"
            "assert list(m) == ['format', 'title', 'created_at', 'encrypted', 'book_file', 'sha256', 'files'], list(m)\n"
            "assert m['format'] == 'tamberlowick-package-v2' and m['encrypted'] is False\n"
            "assert m['sha256'] == hashlib.sha256(z.read('book.db')).hexdigest()\n"
            "assert list(m['files']) == names[1:3]\n"
            "for n, d in m['files'].items(): assert d == hashlib.sha256(z.read(n)).hexdigest(), n\n"
            "import re\n"
            "assert re.fullmatch(r'\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d', m['created_at']), m['created_at']\n"
            "lines = z.read('ПРОЧТИ_МЕНЯ.txt').decode('utf-8').split('\\n')\n"
            "assert lines[0] == 'ПАКЕТ КНИГИ — ТАМБЕРЛОВИК' and lines[1] == '' and len(lines) == 8, lines\n"),
        {package});
    QVERIFY2(result.ok(), result.err.constData());

    // The manifest's files cover the attachments alone, hence 2 here: the book has its own sha256
    // field.
    const TransferManifest manifest = verify_transfer_package(package);
    QCOMPARE(manifest.files.size(), 2);

    // Neither level of this path exists yet, so the restore has to create both.
    const QString target = root.filePath(QStringLiteral("новая/папка"));
    const QString book = restore_book_file(package, target);
    QCOMPARE(book, QDir(target).filePath(QStringLiteral("book.db")));
    // Six entries: the book, two attachments and three folders. The manifest and the readme serve
    // the package only and must not be unpacked into the project.
    QCOMPARE(tree(target), (QStringList{"book.db", "media", "media/обложка.png", "research", "research/заметки",
                                        "research/заметки/a.txt"}));
    QCOMPARE(read_file(target + QStringLiteral("/media/обложка.png")), QByteArray("PNG\x00\x01", 5));
    // quick_check tests the structure of the database, and the select proves that the row written
    // by make_book came through.
    const auto check = run_python(QStringLiteral("import sys, sqlite3\nc = sqlite3.connect(sys.argv[1])\n"
                                                 "assert c.execute('pragma quick_check').fetchone()[0] == 'ok'\n"
                                                 "print(c.execute('select body from scenes').fetchone()[0])\n"),
                                  {book});
    QVERIFY2(check.ok(), check.err.constData());
    QCOMPARE(QString::fromUtf8(check.out).trimmed(), QStringLiteral("Глава первая"));

    // The same folder now holds a book.
    QCOMPARE(error_of([&] { restore_book_file(package, target); }),
             QStringLiteral("В этой папке уже лежит книга. Выберите пустую папку."));
}

// A password-protected copy has to stay encrypted all the way through. Neither packing nor
// restoring is given the password, so both must carry the file as it is and keep its .enc ending.
void TestTransferPackage::protected_book_travels_encrypted() {
    if (!security::HAS_CRYPTO) QSKIP("no crypto library in this build");
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    const QString plain = root.filePath(QStringLiteral("book_2.db"));
    make_book(plain);
    const QString snapshot = security::encrypt_file(plain, QStringLiteral("пароль"));
    const QString package = root.filePath(QStringLiteral("p.zip"));
    // The empty title is replaced by 'Книга', which the manifest check below expects.
    create_transfer_package(snapshot, package, {});  // no project folder: no attachments

    const auto result = run_python(QStringLiteral("import sys, zipfile, json\nz = zipfile.ZipFile(sys.argv[1])\n"
                                                  "m = json.loads(z.read('manifest.json'))\n"
                                                  "assert m['encrypted'] is True and m['book_file'] == 'book.db.enc'\n"
                                                  "assert m['files'] == {} and m['title'] == 'Книга'\n"
                                                  "assert '4. Для открытия понадобится пароль владельца книги.' in "
                                                  "z.read('ПРОЧТИ_МЕНЯ.txt').decode()\n"),
                                   {package});
    QVERIFY2(result.ok(), result.err.constData());

    const QString target = root.filePath(QStringLiteral("restored"));
    const QString book = restore_book_file(package, target);
    QCOMPARE(QFileInfo(book).fileName(), QStringLiteral("book.db.enc"));
    // The password opens the restored file, so the encrypted bytes arrived in usable form.
    QVERIFY(security::verify_password(book, QStringLiteral("пароль")));

    // A ".enc" snapshot that is no encrypted book never becomes a package.
    const QString fake = root.filePath(QStringLiteral("book_3.db.enc"));
    // The name ends in .enc but the content starts like a plain SQLite file, so the ending alone
    // must not be enough. Only the presence of an error is checked here, not its text.
    write_file(fake, "SQLite format 3");
    QVERIFY(!error_of([&] { create_transfer_package(fake, root.filePath(QStringLiteral("f.zip")), {}); }).isEmpty());
    QVERIFY(!QFile::exists(root.filePath(QStringLiteral("f.zip"))));
}

// Each row puts one defect into an otherwise plausible package. The rows with odd paths list the
// right digest for their member, so the refusal has to come from the path and not from a digest
// mismatch.
void TestTransferPackage::hostile_packages_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("message");  // empty: the reader's own refusal
    // The usual first step of a body. The rows about a book in a folder and a damaged book leave
    // it out, since they store the book in their own way.
    const QString book = QStringLiteral("z.writestr('book.db', book)\n");
    QTest::newRow("parent part") << book + "z.writestr('../x', b'x')\nput_manifest({'../x': sha(b'x')})" << QString();
    // The backslashes pass through two languages: four in C++ become two in the Python source,
    // which stand for one in the member name, giving media\..\x.
    QTest::newRow("backslash") << book + "z.writestr('media\\\\..\\\\x', b'x')\nput_manifest({'media\\\\..\\\\x': sha(b'x')})"
                               << QString();
    QTest::newRow("drive") << book + "z.writestr('C:x', b'x')\nput_manifest({'C:x': sha(b'x')})" << QString();
    QTest::newRow("device name") << book + "z.writestr('media/CON', b'x')\nput_manifest({'media/CON': sha(b'x')})"
                                 << QString();
    QTest::newRow("stream name") << book + "z.writestr('media/a.png:x', b'x')\nput_manifest({'media/a.png:x': sha(b'x')})"
                                 << "В пакете найден небезопасный путь вложения.";
    // SQLite looks for a file of this name beside book.db and may replay it when the book is
    // opened. An attachment with that name could therefore change the book even though the book's
    // own digest is right.
    QTest::newRow("planted journal") << book + "z.writestr('book.db-wal', b'x')\nput_manifest({'book.db-wal': sha(b'x')})"
                                     << "В пакете найден небезопасный путь вложения.";
    // Python's zipfile only warns about a repeated name and writes both members. The manifest's
    // digest fits the first one, so a lookup that found the first would miss the second with its
    // other content.
    QTest::newRow("repeated name") << book + "z.writestr('media/a', b'x')\nz.writestr('media/a', b'y')\n"
                                             "put_manifest({'media/a': sha(b'x')})"
                                   << "Пакет повреждён: файл media/a повторяется.";
    QTest::newRow("attachment digest") << book + "z.writestr('media/a.png', b'x')\nput_manifest({'media/a.png': sha(b'y')})"
                                       << "Пакет повреждён: не совпадает файл media/a.png.";
    QTest::newRow("book digest") << book + "put_manifest({}, sha256=sha(b'other'))"
                                 << "Пакет повреждён: контрольная сумма не совпадает.";
    QTest::newRow("missing member") << book + "put_manifest({'media/a.png': sha(b'x')})"
                                    << "Пакет повреждён: нет файла media/a.png.";
    // The digest is right and the member exists, so only the folder in book_file can cause the
    // refusal.
    QTest::newRow("book in a folder") << "z.writestr('sub/book.db', book)\nput_manifest({}, book_file='sub/book.db')"
                                      << "Неизвестный формат пакета книги.";
    QTest::newRow("unknown format") << book + "put_manifest({}, format='other-v9')" << "Неизвестный формат пакета книги.";
    // The encrypted flag has to agree with the book's name: here it says true while book_file is
    // still book.db.
    QTest::newRow("flag disagrees") << book + "put_manifest({}, encrypted=True)" << "Неизвестный формат пакета книги.";
    QTest::newRow("not JSON") << book + "z.writestr('manifest.json', b'{oops')" << "Неизвестный формат пакета книги.";
    QTest::newRow("no manifest") << book << "Пакет повреждён: нет файла manifest.json.";
    // The book has a proper 16-byte SQLite header followed by 200 bytes of 0xff, and the manifest
    // carries its true digest. It passes the digest check and fails only as a database. The
    // attachment is there so that the test can see it taken back.
    QTest::newRow("damaged book") << "bad = b'SQLite format 3\\x00' + b'\\xff' * 200\nz.writestr('book.db', bad)\n"
                                     "z.writestr('media/a.png', b'x')\nput_manifest({'media/a.png': sha(b'x')}, sha256=sha(bad))"
                                  << "Файл книги повреждён и не может быть восстановлен.";
}

// Builds the row's package, tries to restore it and compares the whole temporary folder before and
// after.
void TestTransferPackage::hostile_packages() {
    QFETCH(QString, body);
    QFETCH(QString, message);
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    const QString book = root.filePath(QStringLiteral("src.db"));
    make_book(book);
    const QString package = root.filePath(QStringLiteral("hostile.zip"));
    python_package(package, book, body);
    // Taken once the source book and the package exist, so any later difference comes from the
    // restore.
    const QStringList before = tree(root.path());

    // The target lies two levels deep, so a member '../x' that got through would land at t/x,
    // still under root, where the second listing would find it.
    const QString error = error_of([&] { restore_book_file(package, root.filePath(QStringLiteral("t/in"))); });
    QVERIFY(!error.isEmpty());
    if (!message.isEmpty()) QCOMPARE(error, message);
    // Nothing written outside the target, and no book inside it.
    QStringList after = tree(root.path());
    // A refusal may come before or after the target folders are made. removeAll does nothing for a
    // missing name, so both outcomes pass.
    after.removeAll(QStringLiteral("t"));
    after.removeAll(QStringLiteral("t/in"));
    QCOMPARE(after, before);
    // A refusal after attachments were unpacked takes them back too.
    QVERIFY(tree(root.filePath(QStringLiteral("t/in"))).isEmpty());
}

// Any one of these names in the target blocks a restore. A journal or log counts even without a
// book, because SQLite would connect it with the new book.db.
void TestTransferPackage::restore_refusals_data() {
    QTest::addColumn<QString>("occupant");
    QTest::newRow("plain book") << "book.db";
    QTest::newRow("encrypted book") << "book.db.enc";
    QTest::newRow("journal") << "book.db-journal";
    QTest::newRow("write-ahead log") << "book.db-wal";
}

// The source is a bare database and not a package, so the check is shown to cover that route too;
// the round trip covers packages. The occupant must survive unchanged, with nothing added beside
// it.
void TestTransferPackage::restore_refusals() {
    QFETCH(QString, occupant);
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    const QString source = root.filePath(QStringLiteral("book_1.db"));
    make_book(source);
    QVERIFY(root.mkdir(QStringLiteral("t")));
    write_file(root.filePath(QStringLiteral("t/") + occupant), "old");
    QCOMPARE(error_of([&] { restore_book_file(source, root.filePath(QStringLiteral("t"))); }),
             QStringLiteral("В этой папке уже лежит книга. Выберите пустую папку."));
    QCOMPARE(tree(root.filePath(QStringLiteral("t"))), QStringList{occupant});
    QCOMPARE(read_file(root.filePath(QStringLiteral("t/") + occupant)), QByteArray("old"));
}

// Each row crosses one limit and leaves the other far away. The values are wrapped in qint64
// because QtTest requires each value to have exactly the type of its column.
void TestTransferPackage::oversized_packages_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("max_members");
    QTest::addColumn<qint64>("max_total");
    const QString book = QStringLiteral("z.writestr('book.db', book)\n");
    // Three megabytes of zeros shrink to a few kilobytes, so the 1 MiB cap has to count unpacked
    // bytes, not the size of the package. The small a.txt comes first: if it were unpacked before
    // the cap was hit and then left behind, the check for an empty folder would show it.
    QTest::newRow("zeros past the cap")
        << book + "z.writestr('media/a.txt', b'a')\nzeros = bytes(3 * 1024 * 1024)\nz.writestr('media/zeros.bin', zeros)\n"
                  "put_manifest({'media/a.txt': sha(b'a'), 'media/zeros.bin': sha(zeros)})"
        << 20000 << qint64(1024 * 1024);
    // 30 attachments, the book and the manifest make 32 members against a limit of 20, while the
    // total size stays tiny.
    QTest::newRow("too many members")
        << book + "names = ['media/%d' % i for i in range(30)]\nfor n in names: z.writestr(n, b'x')\n"
                  "put_manifest({n: sha(b'x') for n in names})"
        << 20 << qint64(1024 * 1024 * 1024);
}

// The target is created beforehand, so the empty listing after the refusal speaks about a real
// folder. The second restore into the same folder also shows that the refusal left nothing there
// that would block it.
void TestTransferPackage::oversized_packages() {
    QFETCH(QString, body);
    QFETCH(int, max_members);
    QFETCH(qint64, max_total);
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    const QString book = root.filePath(QStringLiteral("src.db"));
    make_book(book);
    const QString package = root.filePath(QStringLiteral("big.zip"));
    python_package(package, book, body);
    QVERIFY(root.mkdir(QStringLiteral("t")));
    // Only two fields are changed; the others keep their defaults.
    ZipLimits limits;
    limits.max_members = max_members;
    limits.max_total_bytes = max_total;
    QCOMPARE(error_of([&] { restore_book_file(package, root.filePath(QStringLiteral("t")), limits); }),
             QStringLiteral("Пакет слишком велик или повреждён."));
    QVERIFY(tree(root.filePath(QStringLiteral("t"))).isEmpty());
    // Within the default limits the same package restores whole.
    QVERIFY(!restore_book_file(package, root.filePath(QStringLiteral("t"))).isEmpty());
}

// restore_book_file also takes a single copy of a book, plain or encrypted, and tells the kinds
// apart by content. The sources accepted here go to separate folders, since a folder that already
// holds a book is refused.
void TestTransferPackage::single_copies_restore() {
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    const QString backup = root.filePath(QStringLiteral("book_2026.db"));
    make_book(backup);
    // Whatever the copy is called, the restored file is named book.db and has the same bytes.
    QCOMPARE(restore_book_file(backup, root.filePath(QStringLiteral("a"))), root.filePath(QStringLiteral("a/book.db")));
    QCOMPARE(read_file(root.filePath(QStringLiteral("a/book.db"))), read_file(backup));

    const QString enc = root.filePath(QStringLiteral("book_2026.db.enc"));
    // The marker followed by arbitrary bytes is enough to be taken as an encrypted book, because a
    // restore has no password to look further with. Nothing is decrypted, so this part needs no
    // crypto library.
    write_file(enc, QByteArray(security::MAGIC.data(), qsizetype(security::MAGIC.size())) + "payload");
    QCOMPARE(restore_book_file(enc, root.filePath(QStringLiteral("b"))),
             root.filePath(QStringLiteral("b/book.db.enc")));
    QCOMPARE(read_file(root.filePath(QStringLiteral("b/book.db.enc"))), read_file(enc));

    const QString not_enc = root.filePath(QStringLiteral("x.enc"));
    write_file(not_enc, "plain words");
    const QString text = root.filePath(QStringLiteral("notes.db"));
    write_file(text, "just some text, no database");
    // One file has a fitting ending without the encryption marker, the other without a database
    // inside, and both get the same message. They can share folder c because a refusal leaves it
    // empty.
    for (const QString& source : {not_enc, text}) {
        QCOMPARE(error_of([&] { restore_book_file(source, root.filePath(QStringLiteral("c"))); }),
                 QStringLiteral("Файл не похож на книгу (ожидалась база SQLite или ZIP-пакет)."));
        QVERIFY(tree(root.filePath(QStringLiteral("c"))).isEmpty());
    }

    // The older format tag restores like the current one.
    const QString old = root.filePath(QStringLiteral("old.zip"));
    // Only the format tag is overridden, so the package otherwise has the current layout and
    // correct digests.
    python_package(old, backup,
                   QStringLiteral("z.writestr('book.db', book)\nz.writestr('media/a.txt', b'a')\n"
                                  "put_manifest({'media/a.txt': sha(b'a')}, format='tamberlowick-package-v1')"));
    restore_book_file(old, root.filePath(QStringLiteral("d")));
    QCOMPARE(tree(root.filePath(QStringLiteral("d"))), (QStringList{"book.db", "media", "media/a.txt"}));
}

// The snapshot doesn't exist, so packing fails. The package already at the target must keep its
// bytes, and the folder listing shows that no temporary file stays beside it.
void TestTransferPackage::failed_creation_keeps_the_old_target() {
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    const QString target = root.filePath(QStringLiteral("p.zip"));
    write_file(target, "earlier package");
    QVERIFY(!error_of([&] { create_transfer_package(root.filePath(QStringLiteral("missing.db")), target, {}); })
                 .isEmpty());
    QCOMPARE(read_file(target), QByteArray("earlier package"));
    QCOMPARE(tree(root.path()), QStringList{"p.zip"});
}

// Supplies a main function with a QCoreApplication, so no display is needed. The .moc include
// belongs after the class because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestTransferPackage)
#include "test_transfer_package.moc"
