/*
 * Exports small books to DOCX and has other programs read the result back: xmllint for well-formed
 * parts, a Python script for styles and runs, pandoc for comment ranges, LibreOffice for a full
 * conversion. Some members are also compared as raw XML from the archive. Peer output arrives as
 * JSON, and two lookup helpers pick paragraphs and runs out of it by their text. The tests share
 * no store, but the expected dates need the time zone set before the first export. Unit and date
 * conversion are called directly from data tables.
 */
#include "app/config/user_error.h"
#include "app/services/exchange/docx_export.h"
#include "app/services/exchange/zip_archive.h"
#include "support/export_fixture.h"
#include "support/peer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

using namespace orvel;
using namespace orvel::test;

namespace {

// In archive order: comparing two string lists goes position by position, so the same parts
// written in another order fail too. The list also drives the xmllint loop, so a new part has to
// be named here to be checked.
const QStringList kMembers{QStringLiteral("[Content_Types].xml"), QStringLiteral("_rels/.rels"),
                           QStringLiteral("word/document.xml"), QStringLiteral("word/_rels/document.xml.rels"),
                           QStringLiteral("word/styles.xml"), QStringLiteral("word/numbering.xml"),
                           QStringLiteral("word/comments.xml"), QStringLiteral("docProps/core.xml"),
                           QStringLiteral("docProps/app.xml")};

// QVERIFY expands to a bare return and cannot stand in a function that returns a value, so qFail
// records the failure. By default it does not leave the function: the output is still parsed, and
// text that is not JSON gives an empty object.
QJsonObject python_docx(const QString& path) {
    const PeerResult result = run_peer(QStringLiteral("/usr/bin/python3"),
                                       {QStringLiteral(ORVEL_TEST_FIXTURES "/docx_paragraphs.py"), path});
    if (!result.ok()) QTest::qFail(result.err.constData(), __FILE__, __LINE__);
    return QJsonDocument::fromJson(result.out).object();
}

// The document's comments as pandoc reads them: id -> author, date, text, range, before.
QJsonObject pandoc_comments(const QString& path) {
    // pandoc writes its syntax tree next to the document, and a script then turns the tree into
    // one object keyed by comment id. Without --track-changes=all pandoc's DOCX reader drops
    // comments.
    const QString json = path + QStringLiteral(".json");
    const PeerResult read = run_peer(QStringLiteral("pandoc"), {QStringLiteral("-f"), QStringLiteral("docx"),
                                                               QStringLiteral("--track-changes=all"), QStringLiteral("-t"),
                                                               QStringLiteral("json"), QStringLiteral("-o"), json, path});
    if (!read.ok()) QTest::qFail(read.err.constData(), __FILE__, __LINE__);
    const PeerResult walk = run_peer(QStringLiteral("/usr/bin/python3"),
                                     {QStringLiteral(ORVEL_TEST_FIXTURES "/pandoc_comments.py"), json});
    if (!walk.ok()) QTest::qFail(walk.err.constData(), __FILE__, __LINE__);
    return QJsonDocument::fromJson(walk.out).object();
}

// Returns the first match in document order. A search for "один" relies on this, because the later
// "снова один" contains the same word.
QJsonObject paragraph_with(const QJsonObject& docx, const QString& text) {
    for (const QJsonValue& value : docx.value(QStringLiteral("paragraphs")).toArray())
        if (value.toObject().value(QStringLiteral("text")).toString().contains(text)) return value.toObject();
    QTest::qFail(qPrintable(QStringLiteral("no paragraph with %1").arg(text)), __FILE__, __LINE__);
    return {};
}

// Wants the whole run text, spaces included. "Солнце и " ends in a space because the bold word
// after it starts another run, so a match also proves where the paragraph was split.
QJsonObject run_with(const QJsonObject& paragraph, const QString& text) {
    for (const QJsonValue& value : paragraph.value(QStringLiteral("runs")).toArray())
        if (value.toObject().value(QStringLiteral("text")).toString() == text) return value.toObject();
    QTest::qFail(qPrintable(QStringLiteral("no run %1").arg(text)), __FILE__, __LINE__);
    return {};
}

// A small book for the comment placement: two scenes with open and closed items.
struct ReviewBook {
    // dir stays above store: members are built in declaration order and destroyed in reverse, so
    // the folder exists when the store opens and outlives it.
    QTemporaryDir dir;
    Storage store{dir.path()};
    qint64 first = 0;
    qint64 second = 0;
    // The positions passed below count UTF-16 units here, end excluded: "Дом" is at 0 to 3 and 12
    // to 15, "холме." starts at 19, the line feed is at 25, "лес" is at 43 to 46. Editing a word
    // shifts those after it.
    static constexpr const char16_t* FIRST = u"Дом у реки. Дом на холме.\nВторой абзац про лес.";

    // Ten items go in and eight are expected out: the resolved comment and the rejected
    // suggestion, both on "реки", are closed and stay out of the export.
    ReviewBook() {
        store.set_meta(QStringLiteral("title"), QStringLiteral("Правки"));
        const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
        first = store.add_scene(chapter, QStringLiteral("Первая"));
        store.save_scene_content(first, QString::fromUtf16(FIRST));
        second = store.add_scene(chapter, QStringLiteral("Вторая"));
        store.save_scene_content(second, QStringLiteral("Сцена два: тишина."));
        const QString where = QStringLiteral("Глава / Первая");
        // The quote is nowhere in the scene, so 5 to 12 points at unrelated text. The comment is
        // expected on the scene as a whole, like the next one, which has no quote and -1 at both
        // ends.
        store.add_review_comment(first, where, QStringLiteral("исчезло"), QStringLiteral("Потерянная цитата"), 5, 12);
        store.add_review_comment(first, where, QString(), QStringLiteral("Про всю сцену"), -1, -1, QStringLiteral("Олег"));
        // The stored 14 to 17 is two off and covers "м н". The quote occurs at 0 and at 12; the
        // export has to pick the nearer one, 2 away instead of 14.
        const qint64 twice = store.add_review_comment(first, where, QStringLiteral("Дом"), QStringLiteral("Какой дом?"), 14, 17,
                                                      QStringLiteral("Ирина"), QStringLiteral("2025-03-01 12:00:00"));
        store.add_review_reply(twice, QStringLiteral("Второй, на холме"), QStringLiteral("Анна"));
        // Crosses the line feed at 25, so the range opens in one paragraph and closes in the next.
        store.add_review_comment(first, where, QStringLiteral("холме.\nВторой"), QStringLiteral("Через абзац"), 19, 32);
        store.add_review_comment(first, where, QStringLiteral("лес"), QStringLiteral("Какой лес?"), 43, 46);
        // An empty replacement means deletion, which the exported text spells out as "[удалить
        // фрагмент]". It has the same 43 to 46 as the comment before it, so two ranges lie on one
        // word.
        store.add_review_suggestion(first, where, QStringLiteral("лес"), QString(), QString(), 43, 46);
        const qint64 resolved = store.add_review_comment(first, where, QStringLiteral("реки"), QStringLiteral("Решено"), 6, 10);
        store.toggle_review_comment(resolved, true);
        const qint64 rejected = store.add_review_suggestion(first, where, QStringLiteral("реки"), QStringLiteral("озера"));
        store.set_review_suggestion_status(rejected, QStringLiteral("rejected"));
        store.add_review_comment(second, QStringLiteral("Глава / Вторая"), QStringLiteral("тишина"), QStringLiteral("Коротко"),
                                 11, 17, QStringLiteral("Редактор"), QStringLiteral("2025-03-01T09:30:00Z"));
        store.add_review_suggestion(second, QStringLiteral("Глава / Вторая"), QStringLiteral("тишина"), QStringLiteral("покой"),
                                    QStringLiteral("мягче"), 11, 17);
    }
};

}  // namespace

// QtTest runs initTestCase first and pairs a table with its test by name: units_data feeds units,
// dates_data feeds dates. Renaming one of a pair alone breaks the link.
class TestDocxExport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void package_is_complete_and_well_formed();
    void formatting_reads_back_in_python_docx();
    void comments_sit_on_their_words();
    void libreoffice_keeps_every_comment();
    void numbering_defines_every_level_and_restarts();
    void units_data();
    void units();
    void dates_data();
    void dates();
};

void TestDocxExport::initTestCase() {
    // Stored times are local; the expected UTC forms below assume Moscow time (UTC+3).
    qputenv("TZ", "Europe/Moscow");
    // The C library may already hold the old zone; this makes it read TZ again.
    tzset();
}

void TestDocxExport::package_is_complete_and_well_formed() {
    QTemporaryDir dir;
    Storage store(dir.path());
    store.set_meta(QStringLiteral("title"), QStringLiteral("A & B"));
    const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
    store.save_scene_content(store.add_scene(chapter, QStringLiteral("Сцена")), QStringLiteral("Текст."));
    const QString path = export_docx(store, dir.filePath(QStringLiteral("book.docx")));
    ZipReader reader(path);
    QCOMPARE(reader.names(), kMembers);
    reader.test();
    for (const QString& member : kMembers) {
        const QString file = dir.filePath(QStringLiteral("member.xml"));
        // The scratch file is overwritten for each member, so xmllint's own message names
        // member.xml; the failure text puts the real part name in front.
        write_file(file, reader.read(member));
        const PeerResult lint = run_peer(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file});
        QVERIFY2(lint.ok() && lint.err.isEmpty(), qPrintable(member + QStringLiteral(": ") + QString::fromUtf8(lint.err)));
    }
    // A book with no review items still gets a comments part, with an empty root element. Matching
    // the end of the text leaves the XML declaration out of the comparison.
    QVERIFY(QString::fromUtf8(reader.read(QStringLiteral("word/comments.xml")))
                .endsWith(QStringLiteral("<w:comments xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"></w:comments>")));
    QVERIFY(QString::fromUtf8(reader.read(QStringLiteral("docProps/core.xml"))).contains(QStringLiteral("<dc:title>A &amp; B</dc:title>")));
    QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
}

void TestDocxExport::formatting_reads_back_in_python_docx() {
    ExportFixture book;
    const QJsonObject docx = python_docx(export_docx(*book, book.path(QStringLiteral("book.docx"))));
    QStringList styles;
    for (const QJsonValue& value : docx.value(QStringLiteral("styles")).toArray()) styles << value.toString();
    QCOMPARE(styles, (QStringList{QStringLiteral("Обычный"), QStringLiteral("Название"), QStringLiteral("Заголовок 1"),
                                  QStringLiteral("Заголовок 2"), QStringLiteral("Заголовок сцены"),
                                  QStringLiteral("Подзаголовок сцены"), QStringLiteral("Ссылка на примечание")}));
    const QJsonArray paragraphs = docx.value(QStringLiteral("paragraphs")).toArray();
    QCOMPARE(paragraphs.at(0).toObject().value(QStringLiteral("style")).toString(), QStringLiteral("Название"));
    QCOMPARE(paragraphs.at(0).toObject().value(QStringLiteral("text")).toString(), ExportFixture::TITLE);
    QCOMPARE(paragraphs.at(1).toObject().value(QStringLiteral("style")).toString(), QStringLiteral("Заголовок 1"));
    QCOMPARE(paragraph_with(docx, QStringLiteral("Утро")).value(QStringLiteral("style")).toString(), QStringLiteral("Заголовок сцены"));

    const QJsonObject body = paragraph_with(docx, QStringLiteral("Солнце"));
    const QJsonObject loud = run_with(body, QStringLiteral("яркое"));
    QVERIFY(loud.value(QStringLiteral("b")).toBool() && loud.value(QStringLiteral("i")).toBool() &&
            loud.value(QStringLiteral("strike")).toBool());
    const QJsonObject red = run_with(body, QStringLiteral("красный"));
    QCOMPARE(red.value(QStringLiteral("color")).toString(), QStringLiteral("FF0000"));
    QCOMPARE(red.value(QStringLiteral("size")).toDouble(), 10.0);  // 10.25 pt: w:sz 20, halves to even
    QCOMPARE(red.value(QStringLiteral("font")).toString(), QStringLiteral("PT Serif"));
    QVERIFY(red.value(QStringLiteral("u")).toBool());
    // Runs without a format of their own carry no properties: the styles' font applies.
    QCOMPARE(run_with(body, QStringLiteral("Солнце и ")).value(QStringLiteral("font")), QJsonValue());
    // The line break stays inside its run: two w:t with a w:br between them.
    QCOMPARE(run_with(body, QStringLiteral(" знак * и небо\nвторая строка.")).value(QStringLiteral("br")).toInt(), 1);

    const QJsonObject epigraph = paragraph_with(docx, QStringLiteral("Эпиграф"));
    QCOMPARE(epigraph.value(QStringLiteral("left")).toInt(), 1800);
    QCOMPARE(epigraph.value(QStringLiteral("align")).toString(), QStringLiteral("RIGHT"));
    // The first number is the level: 1 for the nested item, 0 for "один". "три" must repeat the
    // pair of "один", so the nested item between them does not split the list, while "снова один"
    // must belong to another one.
    QCOMPARE(paragraph_with(docx, QStringLiteral("вложенный")).value(QStringLiteral("num")).toArray(),
             (QJsonArray{1, 1}));
    const QJsonArray first_list = paragraph_with(docx, QStringLiteral("один")).value(QStringLiteral("num")).toArray();
    QCOMPARE(first_list.at(0).toInt(), 0);
    QCOMPARE(paragraph_with(docx, QStringLiteral("три")).value(QStringLiteral("num")).toArray(), first_list);
    QVERIFY(paragraph_with(docx, QStringLiteral("снова один")).value(QStringLiteral("num")).toArray() != first_list);
    QVERIFY(paragraph_with(docx, QStringLiteral("# не заголовок")).value(QStringLiteral("page_break")).toBool());
    // A plain scene: one paragraph per line, no run properties, the vertical tab a break.
    const QJsonObject tabbed = paragraph_with(docx, QStringLiteral("До табуляции"));
    QCOMPARE(tabbed.value(QStringLiteral("text")).toString(), QStringLiteral("До табуляции\nпосле неё."));
    QCOMPARE(tabbed.value(QStringLiteral("runs")).toArray().at(0).toObject().value(QStringLiteral("br")).toInt(), 1);
    QCOMPARE(paragraphs.last().toObject().value(QStringLiteral("text")).toString(), ExportFixture::LAST_TEXT);
}

void TestDocxExport::comments_sit_on_their_words() {
    ReviewBook book;
    const QString path = export_docx(book.store, book.dir.filePath(QStringLiteral("review.docx")));
    const QJsonObject comments = pandoc_comments(path);
    QCOMPARE(comments.size(), 8);
    struct Expected {
        const char* id;
        QString range;
        QString text;
        QString before;  // the end of the text before the range, "" when not checked
    };
    // Ids run through the whole document: 0 to 5 in the first scene, 6 and 7 in the second. Within
    // a scene comments come first, the last added leading, then suggestions. Items 3 and 4 have no
    // place in the text and share the "Комментарий к сцене" line as their range.
    const QList<Expected> expected{
        {"0", QStringLiteral("лес"), QStringLiteral("Какой лес?"), QStringLiteral("абзац про ")},
        {"1", QStringLiteral("холме.\nВторой"), QStringLiteral("Через абзац"), QString()},
        {"2", QStringLiteral("Дом"), QStringLiteral("Какой дом?"), QStringLiteral("у реки. ")},
        {"3", QStringLiteral("Комментарий к сцене"), QStringLiteral("Про всю сцену"), QString()},
        {"4", QStringLiteral("Комментарий к сцене"), QStringLiteral("Потерянная цитата"), QString()},
        {"5", QStringLiteral("лес"), QStringLiteral("Предложение редактора\nБыло: лес\nПредлагается: [удалить фрагмент]"),
         QStringLiteral("абзац про ")},
        {"6", QStringLiteral("тишина"), QStringLiteral("Коротко"), QStringLiteral("два: ")},
        {"7", QStringLiteral("тишина"),
         QStringLiteral("Предложение редактора\nБыло: тишина\nПредлагается: покой\nПояснение: мягче"), QString()},
    };
    for (const Expected& item : expected) {
        const QJsonObject comment = comments.value(QLatin1String(item.id)).toObject();
        QCOMPARE(comment.value(QStringLiteral("range")).toString(), item.range);
        // Only the start is compared, because replies follow the comment's own text: number 2
        // opens with "Какой дом?" and has Анна's answer further on.
        QVERIFY2(comment.value(QStringLiteral("text")).toString().startsWith(item.text),
                 qPrintable(comment.value(QStringLiteral("text")).toString()));
        if (!item.before.isEmpty())
            QVERIFY2(comment.value(QStringLiteral("before")).toString().endsWith(item.before),
                     qPrintable(comment.value(QStringLiteral("before")).toString()));
    }
    const QJsonObject twice = comments.value(QStringLiteral("2")).toObject();
    QCOMPARE(twice.value(QStringLiteral("author")).toString(), QStringLiteral("Ирина"));
    QCOMPARE(twice.value(QStringLiteral("date")).toString(), QStringLiteral("2025-03-01T09:00:00Z"));
    QVERIFY(twice.value(QStringLiteral("text")).toString().contains(QStringLiteral("Анна: Второй, на холме")));
    QCOMPARE(comments.value(QStringLiteral("3")).toObject().value(QStringLiteral("author")).toString(), QStringLiteral("Олег"));
    QCOMPARE(comments.value(QStringLiteral("6")).toObject().value(QStringLiteral("date")).toString(),
             QStringLiteral("2025-03-01T09:30:00Z"));
    // Both items on "лес" open before the word and close after it, in one paragraph.
    const QString document = QString::fromUtf8(ZipReader(path).read(QStringLiteral("word/document.xml")));
    // Range markers stand between runs, so the line has to be cut at 43 and 46, which leaves the
    // word in a run of its own.
    QVERIFY(document.contains(QStringLiteral("<w:commentRangeStart w:id=\"0\"/><w:commentRangeStart w:id=\"5\"/><w:r><w:t xml:space=\"preserve\">лес</w:t></w:r>"
                                             "<w:commentRangeEnd w:id=\"0\"/>")));
}

void TestDocxExport::libreoffice_keeps_every_comment() {
    ReviewBook book;
    const QString path = export_docx(book.store, book.dir.filePath(QStringLiteral("review.docx")));
    // A profile in the temporary folder keeps the run apart from the user's own LibreOffice, whose
    // lock or settings could change the outcome. The option takes a URL, not a path.
    const QString profile = QUrl::fromLocalFile(book.dir.filePath(QStringLiteral("lo-profile"))).toString();
    const PeerResult convert =
        run_peer(QStringLiteral("soffice"), {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                                             QStringLiteral("--convert-to"), QStringLiteral("odt"), QStringLiteral("--outdir"),
                                             book.dir.path(), path},
                 240000);
    QVERIFY2(convert.ok(), convert.err.constData());
    const QString odt = book.dir.filePath(QStringLiteral("review.odt"));
    QVERIFY2(QFile::exists(odt), convert.out.constData());
    const QString content = QString::fromUtf8(ZipReader(odt).read(QStringLiteral("content.xml")));
    // The name must be followed by a space or a closing bracket. ODF ends a ranged comment with an
    // office:annotation-end element, and a search for the bare prefix would count those too.
    static const QRegularExpression annotation(QStringLiteral("<office:annotation[ >]"));
    QCOMPARE(content.count(annotation), 8);
    for (const QString& words : {QStringLiteral("Какой дом?"), QStringLiteral("Потерянная цитата"), QStringLiteral("Пояснение: мягче")})
        QVERIFY2(content.contains(words), qPrintable(words));
}

void TestDocxExport::numbering_defines_every_level_and_restarts() {
    ExportFixture book;
    const QString path = export_docx(*book, book.path(QStringLiteral("book.docx")));
    const QString numbering = QString::fromUtf8(ZipReader(path).read(QStringLiteral("word/numbering.xml")));
    // Two list definitions with nine levels each, 0 to 8, give 18. The space after w:lvl keeps
    // longer names such as w:lvlText out of the count.
    QCOMPARE(numbering.count(QStringLiteral("<w:lvl ")), 18);
    QVERIFY(numbering.contains(QStringLiteral("<w:lvl w:ilvl=\"8\">")));
    // Two numbered lists in the rich scene: two instances, each restarting at 1.
    QCOMPARE(numbering.count(QStringLiteral("<w:abstractNumId w:val=\"1\"/>")), 2);
    // Two instances times nine levels. Without the override, a second list built on the same
    // definition would go on counting where the first one stopped.
    QCOMPARE(numbering.count(QStringLiteral("<w:startOverride w:val=\"1\"/>")), 18);
}

// A twip is a twentieth of a point. 0.025 × 20 = 0.5 goes to 0 and 0.075 × 20 = 1.5 goes to 2, so
// halves go to the even neighbour; rounding them away from zero would give 1 for the first. -3 pt
// would be -60 and is held at 0.
void TestDocxExport::units_data() {
    QTest::addColumn<double>("points");
    QTest::addColumn<qint64>("twips");
    QTest::newRow("90 pt") << 90.0 << qint64(1800);
    QTest::newRow("half down to even") << 0.025 << qint64(0);
    QTest::newRow("half up to even") << 0.075 << qint64(2);
    QTest::newRow("negative") << -3.0 << qint64(0);
}

void TestDocxExport::units() {
    QFETCH(double, points);
    QFETCH(qint64, twips);
    QCOMPARE(_twips(points), twips);
}

// Text without a zone is read as local time, three hours ahead of UTC, so 01:30 on 1 March becomes
// 22:30 on 28 February. A Z or an offset in the text takes precedence over the local zone. Empty
// or unreadable text gives an empty string, not an error.
void TestDocxExport::dates_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("date");
    QTest::newRow("local store time") << "2025-03-01 12:00:00" << "2025-03-01T09:00:00Z";
    QTest::newRow("local, past midnight in UTC") << "2025-03-01 01:30:00" << "2025-02-28T22:30:00Z";
    QTest::newRow("UTC unchanged") << "2025-03-01T09:30:00Z" << "2025-03-01T09:30:00Z";
    QTest::newRow("offset") << "2025-03-01T12:30:00+03:00" << "2025-03-01T09:30:00Z";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("unreadable") << "вчера" << "";
}

void TestDocxExport::dates() {
    QFETCH(QString, stored);
    QFETCH(QString, date);
    QCOMPARE(_docx_date(stored), date);
}

// The class with Q_OBJECT is defined in a .cpp, so moc's output has to be included below it;
// otherwise its meta-object code is missing at link time.
QTEST_MAIN(TestDocxExport)
#include "test_docx_export.moc"
