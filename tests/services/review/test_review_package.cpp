/*
 * Exercises the building of the editor's review package from the inside out: splitting scene text
 * into paragraphs, escaping values for the page and its JSON, filling the template, assembling the
 * archive members in memory, and writing the zip. The tests that need a book create their own Book
 * over a temporary folder, so they share no stored state. Page data is read back by cutting the
 * JSON element out of the HTML, and the finished archive is read by a Python script, so the
 * reading does not rely on the code that wrote it.
 */
#include "app/config/user_error.h"
#include "app/core/rich_text.h"
#include "app/core/storage.h"
#include "app/services/review/review_package.h"
#include "tests/support/storage_test_access.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orvel;
using namespace orvel::review;

// Lets QTest carry the list through QVariant in addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<orvel::review::ReviewParagraph>)

namespace {

using Paragraphs = QList<ReviewParagraph>;

// The member order matters: store takes its path from dir when it is built, and being declared
// later it is destroyed first, before the temporary folder is removed under it.
struct Book {
    QTemporaryDir dir;
    std::unique_ptr<Storage> store = std::make_unique<Storage>(dir.path());
    // Zero means that no chapter exists yet. The first add() then creates one and later calls
    // reuse it, so all scenes added this way land in a single chapter.
    qint64 chapter = 0;
    // Gives a book with a chapter but no scene, the state in which packaging is refused. A later
    // add() continues in this same chapter.
    void add_chapter_only() { chapter = store->add_chapter(QStringLiteral("Глава первая")); }
    qint64 add(const QString& title, const QString& text) {
        if (chapter == 0) chapter = store->add_chapter(QStringLiteral("Глава первая"));
        const qint64 id = store->add_scene(chapter, title);
        store->save_scene_content(id, text);
        return id;
    }
};

// An absent name gives empty bytes, so a missing member shows up as a failed check in the caller
// instead of an index out of range.
QByteArray member(const QList<ZipMember>& members, const QString& name) {
    for (const ZipMember& m : members)
        if (m.name == name) return m.data;
    return {};
}

// The page's data element exactly as a browser's HTML parser cuts it: up to the first "</script".
QJsonObject bootstrap_of(const QByteArray& page) {
    // Has to match the tag in the template byte for byte; template_has_the_four_places checks the
    // same string, so change both together.
    const QByteArray open = R"(<script type="application/json" id="orvel-data">)";
    const qsizetype from = page.indexOf(open);
    if (from < 0) return {};
    const qsizetype body = from + open.size();
    // The cut is taken at the first closing tag on purpose. If scene text reached the page with a
    // raw "</script", the JSON would end in its middle, fail to parse and come back as an empty
    // object, and the comparisons in the tests would fail.
    const qsizetype to = page.indexOf("</script", body);
    return QJsonDocument::fromJson(page.mid(body, to - body)).object();
}

// What Python's zipfile and json read in the package (check_review_zip.py).
QJsonObject python_reading(const QString& zip_path) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ORVEL_SOURCE_DIR "/tests/services/review/check_review_zip.py"), zip_path});
    // A timeout of one minute or a non-zero exit code both end in an empty object, which
    // package_as_python_reads_it tests for before it looks at any value. The script's error output
    // goes to the test log.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Keeps the array's order, which is what the key-order checks depend on. A value that is not an
// array yields an empty list.
QStringList strings(const QJsonValue& list) {
    QStringList out;
    for (const QJsonValue& v : list.toArray()) out << v.toString();
    return out;
}

}  // namespace

class TestReviewPackage : public QObject {
    Q_OBJECT

private slots:
    // Each expected start is an offset in UTF-16 units into the raw content, with the break
    // characters counted. LF, CR and CR LF are dropped from the paragraph text, while the other
    // separators stay at its end.
    void paragraphs_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<Paragraphs>("expected");
        const QString a = QStringLiteral("а"), b = QStringLiteral("б");
        QTest::newRow("empty") << QString() << Paragraphs{{QString(), 0}};
        QTest::newRow("one line") << a << Paragraphs{{a, 0}};
        // Letter at 0, breaks at 1 and 2, letter at 3: the empty line between the breaks is a
        // paragraph of its own, starting at 2.
        QTest::newRow("two LF") << a + "\n\n" + b << Paragraphs{{a, 0}, {QString(), 2}, {b, 3}};
        QTest::newRow("CR LF is one break") << a + "\r\n" + b + "\n" << Paragraphs{{a, 0}, {b, 3}};
        QTest::newRow("lone CR") << a + "\r" + b << Paragraphs{{a, 0}, {b, 2}};
        // The first CR stands alone and the second pairs with the LF. Units are а 0, CR 1, CR 2,
        // LF 3, б 4, so the empty paragraph starts at 2 and the next text at 4.
        QTest::newRow("CR CR LF") << a + "\r\r\n" + b << Paragraphs{{a, 0}, {QString(), 2}, {b, 4}};
        QTest::newRow("LF CR is two") << a + "\n\r" + b << Paragraphs{{a, 0}, {QString(), 2}, {b, 3}};
        // A break at the very end closes the last paragraph without opening another, so text with
        // and without a final break gives the same list.
        QTest::newRow("final break, no empty last") << a + "\n" << Paragraphs{{a, 0}};
        QTest::newRow("only a break") << QStringLiteral("\n") << Paragraphs{{QString(), 0}};
        QTest::newRow("VT stays in text") << a + "\x0b" + b << Paragraphs{{a + "\x0b", 0}, {b, 2}};
        QTest::newRow("FF") << a + "\x0c" + b << Paragraphs{{a + "\x0c", 0}, {b, 2}};
        // Each of the three separators breaks by itself. The first closes "а", and the next two
        // form paragraphs that hold nothing but their own separator, at 2 and 3.
        QTest::newRow("separators 1C-1E")
            << a + "\x1c" + "\x1d" + "\x1e" + b
            << Paragraphs{{a + "\x1c", 0}, {QStringLiteral("\x1d"), 2}, {QStringLiteral("\x1e"), 3}, {b, 4}};
        QTest::newRow("NEL, LS, PS")
            << a + QChar(0x85) + b + QChar(0x2028) + a + QChar(0x2029)
            << Paragraphs{{a + QChar(0x85), 0}, {b + QChar(0x2028), 2}, {a + QChar(0x2029), 4}};
        QTest::newRow("tab and U+00A0 do not break") << a + "\t" + QChar(0xa0) + b << Paragraphs{{a + "\t" + QChar(0xa0) + b, 0}};
        // The emoji takes units 0 and 1, the space 2, "а" 3 and LF 4, so "б" starts at 5. CR LF
        // fills 6 and 7, which puts "в" at 8. Counting code points would make both starts one too
        // small.
        QTest::newRow("emoji counts two units")
            << QStringLiteral("😀 а\nб\r\nв") << Paragraphs{{QStringLiteral("😀 а"), 0}, {b, 5}, {QStringLiteral("в"), 8}};
    }
    void paragraphs() {
        QFETCH(QString, content);
        QFETCH(Paragraphs, expected);
        const Paragraphs got = _paragraphs(content);
        // QCOMPARE leaves the function on failure, so the loop below cannot index past the end of
        // the expected list.
        QCOMPARE(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].text, expected[i].text);
            QCOMPARE(got[i].start, expected[i].start);
        }
    }

    void script_json_cannot_end_the_data_element() {
        const QString text = QStringLiteral("</script><script>alert(1)</script> & <!-- «ё»");
        // A braced list of pairs that each begin with a string becomes a JSON object. "b" is put
        // before "a" so that a writer which sorts its keys would fail the checks on the start and
        // end of the output.
        const nlohmann::ordered_json value{{"b", text.toStdString()}, {"a", 1}};
        const QByteArray out = _script_json(value);
        QVERIFY(!out.contains('<'));
        QVERIFY(!out.contains('>'));
        QVERIFY(!out.contains('&'));
        QVERIFY(out.startsWith(R"({"b":"\u003c/script\u003e)"));
        QVERIFY(out.contains("«ё»"));  // non-ASCII as it is
        QVERIFY(out.endsWith(R"(","a":1})"));  // compact, key order kept
        QCOMPARE(QJsonDocument::fromJson(out).object().value("b").toString(), text);
    }

    void html_escape_all_five() {
        // The ampersand must not be escaped after the others: "<" would first become "&lt;" and
        // then "&amp;lt;".
        QCOMPARE(html_escape(QStringLiteral("a&b<c>d\"e'f")), QStringLiteral("a&amp;b&lt;c&gt;d&quot;e&#x27;f"));
    }

    void fill_is_one_pass() {
        // The title passed in is itself "__AUTHOR__" and the author is "__BOOTSTRAP__". Replacing
        // one name after another would fill those values again; a single pass leaves inserted text
        // alone. The extra leading underscore in "___AUTHOR__" stays as text, and the unknown
        // "__X__" is not touched.
        const QByteArray tpl = "<t>__TITLE__</t><h>__TITLE__</h><a>__AUTHOR__</a>___AUTHOR__<d>__BOOTSTRAP__</d>__X__";
        const QByteArray out = fill_review_page(tpl, "__AUTHOR__", "__BOOTSTRAP__", "{\"__TITLE__\":1}");
        QCOMPARE(out, QByteArray("<t>__AUTHOR__</t><h>__AUTHOR__</h><a>__BOOTSTRAP__</a>___BOOTSTRAP__"
                                 "<d>{\"__TITLE__\":1}</d>__X__"));
    }

    void template_has_the_four_places() {
        const QByteArray tpl = review_page_template();
        // The title goes both into the title element and into the page's heading, as the member
        // test below confirms, hence two places.
        QCOMPARE(tpl.count("__TITLE__"), 2);
        QCOMPARE(tpl.count("__AUTHOR__"), 1);
        QCOMPARE(tpl.count("__BOOTSTRAP__"), 1);
        QVERIFY(tpl.contains(R"(<script type="application/json" id="orvel-data">__BOOTSTRAP__</script>)"));
        // Nothing is fetched: no address of another origin, no external script or style sheet.
        QVERIFY(!tpl.contains(" src="));
        // The negative lookahead lets through the SVG namespace, which is an identifier that
        // browsers do not fetch. Any other http or https address in the template fails the check.
        QVERIFY(!QString::fromUtf8(tpl).contains(QRegularExpression(QStringLiteral("https?://(?!www\\.w3\\.org/2000/svg)"))));
    }

    // The id ties separate packages to one book, so it must be stored on first use and then
    // returned unchanged. Feedback is matched with the book by comparing it.
    void project_id_is_made_once_and_blank_is_replaced() {
        Book book;
        const QString made = _review_project_id(*book.store);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(made).hasMatch());
        QCOMPARE(book.store->get_meta("review_project_id"), made);
        QCOMPARE(_review_project_id(*book.store), made);

        // A value of white space alone counts as no id: a new one is made and written over it.
        book.store->set_meta("review_project_id", "  \t ");
        const QString fresh = _review_project_id(*book.store);
        QVERIFY(fresh != made);
        QCOMPARE(fresh.size(), 32);
        QCOMPARE(book.store->get_meta("review_project_id"), fresh);

        // A stored id with text in it is kept whatever its form, and is returned without the white
        // space around it.
        book.store->set_meta("review_project_id", "  keep-me \n");
        QCOMPARE(_review_project_id(*book.store), QStringLiteral("keep-me"));
    }

    void book_without_scenes_is_refused() {
        Book book;
        // The chapter is there to show that the refusal depends on scenes: a book with chapters
        // alone still has nothing to check.
        book.store->add_chapter(QStringLiteral("Пустая глава"));
        // Caught by hand, since the message shown to the user is compared as well as the type of
        // the exception.
        try {
            review_package_members(*book.store);
            QFAIL("no error");
        } catch (const UserError& e) {
            QCOMPARE(e.message(), QStringLiteral("В книге нет сцен для редакторской проверки."));
        }
    }

    void members_carry_the_book_raw_and_the_page_escaped() {
        Book book;
        // Holds a placeholder name and all five characters that html_escape changes. Filling the
        // template in more than one pass would put the whole JSON into the title, and a missed
        // escape would break the exact comparisons below.
        const QString title = QStringLiteral("__BOOTSTRAP__ «Тень» <b>&\"'");
        book.store->set_meta("title", title);
        book.store->set_meta("author", "__AUTHOR__");
        const QString nasty = QStringLiteral("Он написал </script><script>alert(1)</script> & ушёл.\n😀 <!-- ещё");
        const qint64 first = book.add(QStringLiteral("Вход </script>"), nasty);
        const qint64 second = book.add(QStringLiteral("Пустая"), QString());

        const QList<ZipMember> members = review_package_members(*book.store);
        // The order of the members is part of the check, since the rest of this test reaches them
        // by index.
        QCOMPARE(members.size(), 3);
        QCOMPARE(members[0].name, QStringLiteral("ОТКРОЙТЕ_В_БРАУЗЕРЕ.html"));
        QCOMPARE(members[1].name, QStringLiteral("manifest.json"));
        QCOMPARE(members[2].name, QStringLiteral("README.txt"));

        const QByteArray page = members[0].data;
        // The HTML places get the escaped title, while the JSON and the manifest carry the raw
        // one. The same source value is therefore compared in two forms below.
        const QByteArray shown = html_escape(title).toUtf8();
        QVERIFY(page.contains("<title>" + shown + " — редакторский пакет ORVEL</title>"));
        QVERIFY(page.contains("<h1 class=\"book-title\">" + shown + "</h1>"));
        QVERIFY(page.contains("<p class=\"book-author\">__AUTHOR__</p>"));

        const QJsonObject boot = bootstrap_of(page);
        QCOMPARE(boot.value("format").toString(), REVIEW_FORMAT_V2);
        QCOMPARE(boot.value("project_id").toString(), book.store->get_meta("review_project_id"));
        QCOMPARE(boot.value("book").toObject().value("title").toString(), title);
        QCOMPARE(boot.value("book").toObject().value("author").toString(), QStringLiteral("__AUTHOR__"));
        const QJsonArray scenes = boot.value("scenes").toArray();
        QCOMPARE(scenes.size(), 2);
        QCOMPARE(scenes[0].toObject().value("id").toInteger(), first);
        QCOMPARE(scenes[0].toObject().value("chapter").toString(), QStringLiteral("Глава первая"));
        QCOMPARE(scenes[0].toObject().value("title").toString(), QStringLiteral("Вход </script>"));
        QCOMPARE(scenes[0].toObject().value("content").toString(), nasty);
        // The second paragraph begins one unit after the line feed that ends the first.
        QCOMPARE(scenes[0].toObject().value("paragraphs").toArray()[1].toObject().value("start").toInt(),
                 nasty.indexOf('\n') + 1);
        QCOMPARE(scenes[1].toObject().value("id").toInteger(), second);
        // An empty scene still gets one empty paragraph at 0, not an empty list, as in the "empty"
        // row of paragraphs_data.
        const QJsonArray one_empty{QJsonObject{{"text", ""}, {"start", 0}}};
        QCOMPARE(scenes[1].toObject().value("paragraphs").toArray(), one_empty);
        // Key order is checked on the raw bytes, because QJsonObject sorts its keys and loses the
        // order in which they were written. The search starts at the data element so that other
        // parts of the page cannot match.
        const QByteArray data = page.mid(page.indexOf("id=\"orvel-data\">"));
        QVERIFY(data.indexOf("\"format\"") < data.indexOf("\"project_id\""));
        QVERIFY(data.indexOf("\"package_id\"") < data.indexOf("\"book\""));
        QVERIFY(data.indexOf("\"book\"") < data.indexOf("\"scenes\""));

        const QByteArray manifest = members[1].data;
        const QJsonObject m = QJsonDocument::fromJson(manifest).object();
        QCOMPARE(m.value("title").toString(), title);
        // Page and manifest of one package must name the same package id.
        QCOMPARE(m.value("package_id").toString(), boot.value("package_id").toString());
        // The manifest lists a scene by id, chapter and title, without its text, and calls the
        // title "scene" where the page data says "title".
        const QJsonObject scene_entry{{"id", first}, {"chapter", "Глава первая"}, {"scene", "Вход </script>"}};
        QCOMPARE(m.value("scenes").toArray()[0].toObject(), scene_entry);
        // Fixes the layout of the manifest: indented by two spaces, with the format first. The
        // page data is written compactly instead.
        QVERIFY(manifest.startsWith("{\n  \"format\": \"orvel-review-v2\",\n  \"project_id\": "));
        // The manifest is a file of its own and not part of an HTML page, so "<", ">" and "&" stay
        // as they are; only the double quote is escaped, as JSON requires.
        QVERIFY(manifest.contains("\"title\": \"__BOOTSTRAP__ «Тень» <b>&\\\"'\""));
    }

    void empty_author_and_default_title() {
        Book book;
        book.add(QStringLiteral("Одна"), QStringLiteral("Текст"));
        // Removes the rows past the store's own methods, so that the defaults for absent keys are
        // tested and not those for empty values.
        raw_con_at(book.store).execute(QStringLiteral("DELETE FROM meta WHERE key IN ('title', 'author')"));
        const QList<ZipMember> members = review_package_members(*book.store);
        QVERIFY(member(members, PAGE_MEMBER).contains("<p class=\"book-author\">Автор не указан</p>"));
        QVERIFY(member(members, PAGE_MEMBER).contains("<title>Книга — редакторский пакет ORVEL</title>"));
        const QJsonObject boot = bootstrap_of(member(members, PAGE_MEMBER));
        // The two defaults differ in reach. The title "Книга" also goes into the data, while
        // "Автор не указан" is only shown on the page and the data keeps an empty author.
        const QJsonObject expected_book{{"title", "Книга"}, {"author", ""}};
        QCOMPARE(boot.value("book").toObject(), expected_book);
        const QJsonObject m = QJsonDocument::fromJson(member(members, MANIFEST_MEMBER)).object();
        QCOMPARE(m.value("author").toString(), QString());
    }

    void package_as_python_reads_it() {
        Book book;
        book.store->set_meta("title", "Тень");
        // Mixes several kinds of break behind an emoji, because Python indexes strings by code
        // point and the starts count UTF-16 units. "Два" starts at unit 9 but at code point 8, so
        // a mix-up of the two shows in offsets_match.
        book.add(QStringLiteral("Первая"), QStringLiteral("😀 Раз.\r\nДва.\x0bТри\u2028четыре\n\nпять\r"));
        book.add(QStringLiteral("Пустая"), QString());
        book.add(QStringLiteral("Третья"), QStringLiteral("\x1cx\x85y\u2029"));
        const QString path = book.dir.filePath("Тень_для_редактора.zip");
        QCOMPARE(create_review_package(*book.store, path), path);
        // The archive is written under a neighbouring temporary name, which must be gone once the
        // package is complete.
        QVERIFY(!QFile::exists(path + ".tmp"));

        const QJsonObject read = python_reading(path);
        QVERIFY(!read.isEmpty());
        // Python's testzip returns None, here JSON null, when each member's checksum agrees;
        // otherwise it names the first bad member.
        QVERIFY(read.value("testzip").isNull());
        QJsonArray members = read.value("members").toArray();
        QCOMPARE(members.size(), 3);
        const QStringList names{PAGE_MEMBER, MANIFEST_MEMBER, README_MEMBER};
        for (int i = 0; i < 3; ++i) {
            const QJsonObject m = members[i].toObject();
            QCOMPARE(m.value("name").toString(), names[i]);
            QCOMPARE(m.value("compress_type").toInt(), 8);  // deflated
            // The flag declares the member names to be UTF-8. Without it an unpacker may read the
            // Cyrillic page name in an old code page. It is expected on the plain ASCII names too.
            QVERIFY(m.value("utf8_flag").toBool());
        }
        // The script sends the keys as arrays, so their order in the file survives the trip
        // through QJsonObject.
        QCOMPARE(strings(read.value("manifest_keys")),
                 QStringList({"format", "project_id", "package_id", "title", "author", "scenes"}));
        QCOMPARE(strings(read.value("manifest_scene_keys").toArray()[0]), QStringList({"id", "chapter", "scene"}));
        QVERIFY(read.value("manifest_is_pretty").toBool());
        QCOMPARE(strings(read.value("bootstrap_keys")),
                 QStringList({"format", "project_id", "package_id", "book", "scenes"}));
        QCOMPARE(strings(read.value("bootstrap_scene_keys").toArray()[2]),
                 QStringList({"id", "chapter", "title", "content", "paragraphs"}));
        QVERIFY(read.value("offsets_match").toBool());
        QCOMPARE(read.value("readme").toString(),
                 QStringLiteral("ORVEL — пакет для редактора\n\n"
                                "1. Откройте файл ОТКРОЙТЕ_В_БРАУЗЕРЕ.html в Chrome, Edge или Firefox.\n"
                                "2. Укажите имя редактора и название раунда проверки.\n"
                                "3. Выделяйте фразы и добавляйте комментарии или предлагаемые замены.\n"
                                "4. Правки автоматически сохраняются только в этом браузере.\n"
                                "5. Нажмите «Скачать правки» и передайте автору полученный JSON-файл.\n\n"
                                "Интернет и установка ORVEL редактору не нужны. Текст книги никуда не отправляется.\n"));
    }

    void failures_leave_no_file_and_keep_the_old_one() {
        Book book;
        book.add_chapter_only();
        const QString path = book.dir.filePath("пакет.zip");
        // This call fails before anything is written: the book has a chapter but no scene. Neither
        // the package nor its temporary file may appear.
        QVERIFY_THROWS_EXCEPTION(UserError, create_review_package(*book.store, path));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(path + ".tmp"));

        book.add(QStringLiteral("Сцена"), QStringLiteral("Текст"));
        const QString missing_folder = book.dir.filePath("нет/пакет.zip");
        QVERIFY_THROWS_EXCEPTION(UserError, create_review_package(*book.store, missing_folder));
        QVERIFY(!QFile::exists(missing_folder + ".tmp"));

        // The temporary name is taken by a folder: the write fails, the old package stays.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old package");
        // Closed here so that the bytes reach the disk before the failed attempt, and so that the
        // same object can be reopened for reading afterwards.
        old.close();
        // With a scene in the book the contents can be built, so this failure comes at the writing
        // stage, with an earlier package already at the target path.
        QVERIFY(QDir(book.dir.path()).mkdir("пакет.zip.tmp"));
        try {
            create_review_package(*book.store, path);
            QFAIL("no error");
        } catch (const UserError& e) {
            QVERIFY(!e.message().isEmpty());
        }
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old package"));
    }

    void two_packages_share_the_project_id_only() {
        Book book;
        book.add(QStringLiteral("Одна"), QStringLiteral("Текст"));
        // Both calls see the same unchanged book, so a difference between the results comes from
        // the call itself. The project id is read from the store, while the package id is made
        // anew each time.
        const QJsonObject a = bootstrap_of(review_package_members(*book.store)[0].data);
        const QJsonObject b = bootstrap_of(review_package_members(*book.store)[0].data);
        QCOMPARE(a.value("project_id"), b.value("project_id"));
        QVERIFY(a.value("package_id") != b.value("package_id"));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(a.value("package_id").toString()).hasMatch());
    }
};

// A main without a GUI application is enough here. The moc file is included below because the
// Q_OBJECT class is defined in a .cpp and not in a header.
QTEST_GUILESS_MAIN(TestReviewPackage)
#include "test_review_package.moc"
