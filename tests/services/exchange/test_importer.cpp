// Manuscript import: the structure rules of each reader, the files other programs write
// (pandoc, LibreOffice, Python's zipfile) read back word for word, and refusals of damaged
// or hostile files.

#include "app/config/user_error.h"
#include "app/core/count_words.h"
#include "app/core/storage.h"
#include "app/services/exchange/importer.h"
#include "app/services/exchange/zip_archive.h"
#include "support/peer.h"
#include "tests/support/storage_test_access.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// The fixture folder is a build-time macro joined to the name as adjacent string literals, so it
// must expand to a quoted literal, not to an expression.
const QString SOURCE = QStringLiteral(ORVEL_TEST_FIXTURES "/manuscript.md");
// Headings and the title block: the import keeps them as titles, pandoc prints them as lines.
const QStringList HEADINGS{QStringLiteral("Дом у реки"), QStringLiteral("Вера Лесная"), QStringLiteral("Глава первая"),
                           QStringLiteral("Утро"), QStringLiteral("Вечер"), QStringLiteral("Глава вторая")};

// Words of the text without the lines that are only a heading (or the date pandoc prints
// with the metadata of an EPUB).
qsizetype words_without_headings(const QString& text) {
    // Needs the T and a time after the date: 2024-05-01T10:00:00Z is dropped, while a line holding
    // just 2024-05-01 still counts as words. Static, so the pattern is compiled once.
    static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT[\\d:]+Z?$"));
    qsizetype words = 0;
    // The whole line must equal a heading once its spaces are collapsed; a sentence that merely
    // contains «Утро» is still counted. The same filter has to run over both texts being compared,
    // or the heading lines would make the two counts differ.
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (!HEADINGS.contains(line.simplified()) && !date.match(line.trimmed()).hasMatch()) words += count_words(line);
    return words;
}

// Joins with a newline so that the last word of one scene and the first word of the next stay two
// words when counted. Chapter and scene titles are left out; a heading shows up here only if the
// reader also kept it as a line of text.
QString all_content(const ImportedBook& book) {
    QStringList out;
    for (const ImportedChapter& chapter : book.chapters)
        for (const ImportedScene& scene : chapter.scenes) out << scene.content;
    return out.join(QLatin1Char('\n'));
}

QStringList chapter_titles(const ImportedBook& book) {
    QStringList out;
    for (const ImportedChapter& chapter : book.chapters) out << chapter.title;
    return out;
}

// "title: content | title: content" of every scene, chapters separated by " / ".
QString shape(const ImportedBook& book) {
    // Turns the nested book into one string, so that a failed comparison prints the whole
    // structure. Lines of a scene are joined by «|», scenes by «; », and a chapter's scenes stand
    // in brackets: chapter «Глава» with scene «Сцена» of two lines a and b gives «Глава [Сцена:
    // a|b]».
    QStringList chapters;
    for (const ImportedChapter& chapter : book.chapters) {
        QStringList scenes;
        // replace() changes the string in place and the scene is const, so it works on a temporary
        // copy.
        for (const ImportedScene& scene : chapter.scenes)
            scenes << scene.title + QStringLiteral(": ") + QString(scene.content).replace(QLatin1Char('\n'), QLatin1Char('|'));
        chapters << chapter.title + QStringLiteral(" [") + scenes.join(QStringLiteral("; ")) + QLatin1Char(']');
    }
    return chapters.join(QStringLiteral(" / "));
}

// Taken before and after an import to prove that reading a manuscript leaves the source file byte
// for byte as it was.
QByteArray checksum(const QString& path) {
    return QCryptographicHash::hash(read_file(path), QCryptographicHash::Sha256);
}

// Sets the fields by name, so the calls below need not list the whole struct; compression is
// deflate unless the caller asks otherwise, as the EPUB mimetype member does.
ZipMember member(const QString& name, const QByteArray& data, ZipCompression compression = ZipCompression::Deflated) {
    ZipMember out;
    out.name = name;
    out.data = data;
    out.compression = compression;
    return out;
}

// A DOCX of one hand-written document.xml body.
QString docx_with_body(const QString& path, const QString& body) {
    // The body goes in as raw markup without escaping, so callers must pass well-formed XML and
    // use only the two prefixes declared here, w and mc.
    const QByteArray xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                       "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                       "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><w:body>%1</w:body></w:document>")
            .arg(body)
            .toUtf8();
    // The archive holds this single part, with no content types, relationships or styles. Tests
    // built on it therefore show that the importer gets the text from word/document.xml alone, and
    // recognises headings by the style id written in the paragraph.
    write_zip_atomically(path, {{QStringLiteral("word/document.xml"), xml, ZipCompression::Deflated, {}}});
    return path;
}

}  // namespace

// Qt Test runs the slots on one object, so dir_ lives for the whole run and files made by one row
// are still there for the next. converted() depends on that; other tests must pick distinct names
// in it or overwrite on purpose. Tests that need an untouched folder make their own QTemporaryDir.
class TestImporter : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Only builds the name; nothing is created on disk until a test writes there.
    QString path(const QString& name) const { return dir_.filePath(name); }
    // The fixture converted by pandoc once per run.
    QString converted(const QString& suffix);

private slots:
    void plain_heading_lines_data();
    void plain_heading_lines();
    void plain_text_structure_data();
    void plain_text_structure();
    void markdown_structure_data();
    void markdown_structure();
    void docx_paragraph_text();
    void fb2_sections_and_titles();
    void epub_titles_and_references();
    void files_of_other_programs_read_back_whole_data();
    void files_of_other_programs_read_back_whole();
    void damaged_and_hostile_files_are_refused_data();
    void damaged_and_hostile_files_are_refused();
    void named_entities_are_read_data();
    void named_entities_are_read();
    void a_chapter_named_again_is_read_once();
    void cost_per_paragraph_stays_flat_data();
    void cost_per_paragraph_stays_flat();
    void writing_is_one_transaction();
    void a_failed_project_leaves_no_book();
};

// The suffix serves twice: it names the cached file and tells pandoc which format to write, so
// «epub» gives manuscript.epub. The -s option asks for a standalone document, which carries the
// title block along.
QString TestImporter::converted(const QString& suffix) {
    const QString target = path(QStringLiteral("manuscript.") + suffix);
    // The file's existence is the cache. A caller that wants a changed version must write it under
    // another name, otherwise later rows would start from the altered file.
    if (!QFileInfo::exists(target)) {
        const PeerResult made = run_peer(QStringLiteral("pandoc"), {SOURCE, QStringLiteral("-s"), QStringLiteral("-o"), target});
        // QFAIL ends in a bare return, which does not compile in a function that returns a
        // QString. qFail only records the failure; the path is still returned and the caller goes
        // on.
        if (!made.ok()) QTest::qFail(made.err.constData(), __FILE__, __LINE__);
    }
    return target;
}

void TestImporter::plain_heading_lines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("heading");
    QTest::newRow("numbered chapter") << "Глава 1" << true;
    QTest::newRow("upper case, spaces around") << "  ГЛАВА первая  " << true;
    QTest::newRow("part with a roman number") << "Часть II. Осень" << true;
    // The line is judged by how it begins, not by its meaning: «Часть» followed by another word
    // counts as a heading even in ordinary prose. Tightening the rule changes this row.
    QTest::newRow("prose that begins with a part") << "Часть денег осталась у него." << true;
    QTest::newRow("prologue alone") << "Пролог" << true;
    QTest::newRow("epilogue in capitals") << "ЭПИЛОГ" << true;
    // Prologue and epilogue count only when they are the entire line, so one full stop turns the
    // line back into text.
    QTest::newRow("prologue with a full stop") << "Пролог." << false;
    QTest::newRow("chapter without a name") << "Глава" << false;
    QTest::newRow("chapter glued to a word") << "Главаре" << false;
    // What follows the space matters: a dash is accepted as the chapter's name, while the opening
    // quote mark in the next row is not.
    QTest::newRow("chapter and a dash") << "Глава -" << true;
    QTest::newRow("chapter and a quote") << "Глава «Снег»" << false;
    QTest::newRow("heading inside a sentence") << "Вот и глава 2" << false;
}

void TestImporter::plain_heading_lines() {
    QFETCH(QString, line);
    QFETCH(bool, heading);
    QCOMPARE(is_plain_heading(line), heading);
}

void TestImporter::plain_text_structure_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");
    // CRLF is read as one line end and trailing spaces go, but the blank line between the two
    // paragraphs survives as an empty line, hence the double bar. With no heading at all, the text
    // falls under the default names «Глава 1» and «Текст главы».
    QTest::newRow("no heading") << QByteArray("Первая строка.\r\n\r\nВторая строка.  \n")
                                << "Глава 1 [Текст главы: Первая строка.||Вторая строка.]";
    // Text ahead of the first heading gets a default chapter of its own instead of being joined to
    // the first named one. Heading lines become titles and disappear from the content; «Эпилог»
    // opens a chapter just like a numbered heading does.
    QTest::newRow("text before the first heading")
        << QByteArray("Вступление.\nГлава 1. Начало\nТекст.\nЭпилог\nКонец.")
        << "Глава 1 [Текст главы: Вступление.] / Глава 1. Начало [Текст главы: Текст.] / Эпилог [Текст главы: Конец.]";
    QTest::newRow("file opens with a heading after blank lines")
        << QByteArray("\n\n  Глава\u00a01  \nТекст.") << "Глава 1 [Текст главы: Текст.]";
    // The mark must not reach the content, where it would be an invisible character before the
    // first dash. Identical neighbouring lines are both kept, since repeated dialogue is
    // legitimate text.
    QTest::newRow("byte-order mark, repeated lines kept")
        << QByteArray("\xef\xbb\xbf— Да.\n— Да.") << "Глава 1 [Текст главы: — Да.|— Да.]";
    // A chapter without text still receives one scene with empty content, so every chapter here
    // has a scene to open.
    QTest::newRow("an empty headed chapter stays") << QByteArray("Глава 1\nГлава 2\nТекст.")
                                                   << "Глава 1 [Текст главы: ] / Глава 2 [Текст главы: Текст.]";
}

void TestImporter::plain_text_structure() {
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    // Plain text has no place for a title, so the second argument becomes the book's title as it
    // stands.
    const ImportedBook book = import_plain_text(text, QStringLiteral("Рукопись"));
    QCOMPARE(shape(book), expected);
    QCOMPARE(book.title, QStringLiteral("Рукопись"));
}

void TestImporter::markdown_structure_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    // Both opening «#» lines compete for the book title and the later one wins, with its double
    // space collapsed. «##» starts a chapter and «###» a scene; «####», emphasis marks and list
    // dashes stay in the text as typed.
    QTest::newRow("top heading is the title, the last of a run")
        << QByteArray("# Черновик\n# Дом  у реки\n## Глава\n### Сцена\nТекст *курсивом*.\n#### Мелкий\n- пункт")
        << "Дом у реки" << "Глава [Сцена: Текст *курсивом*.|#### Мелкий|- пункт]";
    // The same «#» line is a title only on the very first line of the file. After a blank line it
    // becomes a chapter, and the book keeps the fallback name passed in.
    QTest::newRow("a blank line first makes the heading a chapter")
        << QByteArray("\n# Первая\nТекст.") << "файл" << "Первая [Текст главы: Текст.]";
    // The paragraph between «##» and «###» is neither lost nor merged into the named scene: it
    // goes first, under the default scene title.
    QTest::newRow("text before a scene heading is its own scene")
        << QByteArray("## Глава\nВводный абзац.\n\n### Сцена\nДалее.")
        << "файл" << "Глава [Текст главы: Вводный абзац.; Сцена: Далее.]";
    QTest::newRow("a chapter without text gets an empty scene")
        << QByteArray("Текст.\r\n## Пустая") << "файл" << "Глава 1 [Текст главы: Текст.] / Пустая [Текст главы: ]";
    QTest::newRow("hash without a space is text") << QByteArray("#хэштег") << "файл" << "Глава 1 [Текст главы: #хэштег]";
    // The metadata title beats the fallback and loses its quotes. Neither the author line nor the
    // dashes leak into the text.
    QTest::newRow("metadata block names the book")
        << QByteArray("---\ntitle: \"Река\"\nauthor: Я\n---\nТекст.") << "Река" << "Глава 1 [Текст главы: Текст.]";
}

void TestImporter::markdown_structure() {
    QFETCH(QByteArray, text);
    QFETCH(QString, title);
    QFETCH(QString, expected);
    const ImportedBook book = import_markdown(text, QStringLiteral("файл"));
    QCOMPARE(book.title, title);
    QCOMPARE(shape(book), expected);
}

// Goes through a real archive and import_manuscript rather than a reader function, so choosing the
// reader by extension and unpacking the part are exercised too. The body mixes constructs whose
// text is easy to lose, double or glue together.
void TestImporter::docx_paragraph_text() {
    // Tabs and breaks keep words apart, a text box's paragraph comes once (its copy for old
    // readers is skipped), a table cell is read, deleted text is not.
    const QString body = QStringLiteral(
        "<w:p><w:r><w:t>Короткий титул</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
        "<w:r><w:t>Глава</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>один</w:t><w:tab/><w:t>два</w:t><w:br/><w:t>три</w:t></w:r>"
        "<w:del><w:r><w:delText>стёрто</w:delText></w:r></w:del></w:p>"
        "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:txbxContent><w:p><w:r><w:t>в рамке</w:t></w:r></w:p>"
        "</w:txbxContent></mc:Choice><mc:Fallback><w:txbxContent><w:p><w:r><w:t>в рамке</w:t></w:r></w:p></w:txbxContent>"
        "</mc:Fallback></mc:AlternateContent><w:t>вокруг</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:pStyle w:val=\"Заголовок 2\"/></w:pPr><w:r><w:t>Сцена</w:t></w:r></w:p>"
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>ячейка</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:p><w:r><w:t>   </w:t></w:r></w:p>");
    const QString file = docx_with_body(path(QStringLiteral("hand.docx")), body);
    const ImportedBook book = import_manuscript(file);
    // The document has no title metadata, so its first short paragraph names the book, and the
    // same paragraph also stays in the text below.
    QCOMPARE(book.title, QStringLiteral("Короткий титул"));
    // The tab stop defined in the heading's properties adds no character to «Глава», while the tab
    // inside a run gives \t and the break gives a new line. The boxed paragraph ends before the
    // one around it, so «в рамке» precedes «вокруг». «Заголовок 2» starts a scene as a level-two
    // style, and the paragraph of blanks leaves no line.
    QCOMPARE(shape(book),
             QStringLiteral("Глава 1 [Текст главы: Короткий титул] / Глава [Текст главы: один\tдва|три|в рамке|вокруг; "
                            "Сцена: ячейка]"));
}

// Covers how nested sections map to the book: top-level sections are chapters, the sections inside
// them are scenes, and deeper ones are folded into their scene.
void TestImporter::fb2_sections_and_titles() {
    const QByteArray fb2 =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info>"
        "<book-title></book-title></title-info></description><body>"
        "<section><title><p>Первая <emphasis>глава</emphasis></p></title>"
        "<epigraph><p>Эпиграф.</p><text-author>Поэт</text-author></epigraph>"
        "<section><title><p>Сцена у реки</p></title><p>— Да.</p><p>— Да.</p><subtitle>* * *</subtitle>"
        "<poem><stanza><v>Строка один,</v><v>строка два.</v></stanza></poem></section>"
        "<section><p>Без названия.</p><section><p>Глубже.</p></section></section></section>"
        "<section><p>Вторая без заголовка.</p><empty-line/><p>— Да.</p></section>"
        "</body><binary id=\"x\">AAAA</binary></FictionBook>";
    const ImportedBook book = import_fb2(fb2, QStringLiteral("файл"));
    // An empty book-title stays empty instead of falling back to «файл». QString treats null and
    // empty as equal, so either form passes.
    QCOMPARE(book.title, QString());
    // Titles are also kept as lines of text. The chapter's own title and epigraph open its first
    // scene, because they come before any scene of their own. The chapter title ends where the
    // emphasis element begins («Первая»), while the line keeps both words. Untitled sections are
    // numbered by position, «Сцена 2» and «Глава 2»; empty-line and the binary element add
    // nothing.
    QCOMPARE(shape(book),
             QStringLiteral("Первая [Сцена у реки: Первая глава|Эпиграф.|Поэт|Сцена у реки|— Да.|— Да.|* * *|Строка один,|"
                            "строка два.; Сцена 2: Без названия.|Глубже.] / Глава 2 [Текст главы: Вторая без заголовка.|— Да.]"));
}

void TestImporter::epub_titles_and_references() {
    // Every page carries a title and a style in its head; the expected text contains neither, so a
    // reader that collects text outside the body fails.
    const auto xhtml = [](const QString& body) {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
                              "<head><title>Служебное</title><style>p{}</style></head><body>%1</body></html>")
            .arg(body)
            .toUtf8();
    };
    // The hrefs are relative to OPS, where the package file lies. One is percent-encoded with a
    // fragment, one steps through «..» and stays inside, two name members that are not in the
    // archive, and one climbs above its root. The spine also has an idref absent from the
    // manifest. Such entries must be passed over without failing the whole book.
    const QByteArray opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title> Дом\u00a0у реки </dc:title></metadata>"
        "<manifest><item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\"/>"
        "<item id=\"a\" href=\"text/%D0%B3%D0%BB%D0%B0%D0%B2%D0%B0%201.xhtml#top\"/>"
        "<item id=\"b\" href=\"text/../b.xhtml\"/><item id=\"c\" href=\"missing.xhtml\"/>"
        "<item id=\"d\" href=\"gone.xhtml\"/><item id=\"e\" href=\"e.xhtml\"/><item id=\"up\" href=\"../../etc/passwd\"/>"
        "</manifest><spine><itemref idref=\"nav\"/><itemref idref=\"a\"/><itemref idref=\"b\"/><itemref idref=\"c\"/>"
        "<itemref idref=\"d\"/><itemref idref=\"none\"/><itemref idref=\"up\"/><itemref idref=\"e\"/></spine></package>";
    const QString file = path(QStringLiteral("hand.epub"));
    // The EPUB container format wants mimetype as the first member and uncompressed, hence its
    // place in the list and the explicit Stored.
    write_zip_atomically(
        file,
        {member(QStringLiteral("mimetype"), "application/epub+zip", ZipCompression::Stored),
         member(QStringLiteral("META-INF/container.xml"),
          "<?xml version=\"1.0\"?><container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
          "<rootfile full-path=\"OPS/book.opf\"/></rootfiles></container>"),
         member(QStringLiteral("OPS/book.opf"), opf),
         member(QStringLiteral("OPS/nav.xhtml"), xhtml(QStringLiteral("<nav><ol><li>Глава</li></ol></nav>"))),
         member(QStringLiteral("OPS/text/глава 1.xhtml"),
          xhtml(QStringLiteral("<h2>Подзаголовок</h2><h1>Первая</h1><div><p>— Да.</p><p>— Да.</p></div>"
                               "<blockquote>Цитата</blockquote><ul><li>пункт</li></ul><pre>код</pre><h5>мелко</h5>"
                               "<p>строка<br/>ниже</p><table><tr><td>ячейка</td></tr></table><script>x()</script>"))),
         member(QStringLiteral("OPS/b.xhtml"), xhtml(QStringLiteral("<h2>Вторая</h2><p>Текст.</p>"))),
         member(QStringLiteral("OPS/e.xhtml"), xhtml(QStringLiteral("<p>Без заголовка.</p>")))});
    const ImportedBook book = import_manuscript(file);
    // The surrounding blanks are trimmed and the no-break space becomes an ordinary one.
    QCOMPARE(book.title, QStringLiteral("Дом у реки"));
    // The h1 gives the chapter title even though an h2 stands before it, and both remain as lines.
    // A br starts a new line; the script is dropped. The untitled page takes its number from its
    // place in the spine, skipped entries included: nav 1, a 2, b 3, c 4, d 5, none 6, up 7, e 8,
    // so «Глава 8».
    QCOMPARE(shape(book), QStringLiteral("Первая [Текст главы: Подзаголовок|Первая|— Да.|— Да.|Цитата|пункт|код|мелко|строка|"
                                         "ниже|ячейка] / Вторая [Текст главы: Вторая|Текст.] / Глава 8 [Текст главы: "
                                         "Без заголовка.]"));
}

// The value is a tag, not always an extension: «lo.docx» and «ru.epub» select an extra processing
// step, «md» a plain copy, and the remaining values go to converted() as they are.
void TestImporter::files_of_other_programs_read_back_whole_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("Markdown source") << "md";
    QTest::newRow("pandoc DOCX") << "docx";
    QTest::newRow("DOCX re-saved by LibreOffice") << "lo.docx";
    QTest::newRow("pandoc EPUB") << "epub";
    QTest::newRow("EPUB with a Cyrillic member name") << "ru.epub";
    QTest::newRow("pandoc FB2") << "fb2";
}

// Each row brings the same manuscript in another format, then lets pandoc print that very file as
// plain text and compares the two word counts. pandoc thus acts as an independent reader, and no
// expected text has to be kept for each format.
void TestImporter::files_of_other_programs_read_back_whole() {
    QFETCH(QString, kind);
    QString file;
    if (kind == QLatin1String("md")) {
        file = path(QStringLiteral("source.md"));
        // QFile::copy refuses to overwrite, so a leftover copy would make it fail. The result of
        // remove is ignored because normally there is nothing to delete.
        QFile::remove(file);
        QVERIFY(QFile::copy(SOURCE, file));
    } else if (kind == QLatin1String("lo.docx")) {
        // A profile of its own keeps the conversion away from the user's settings and from an
        // office instance that is already running. The option expects a URL, not a path.
        const QString profile = QUrl::fromLocalFile(path(QStringLiteral("lo-profile"))).toString();
        // The converter keeps the base name, so its output is manuscript.docx again. Without a
        // separate folder it would collide with the cached pandoc file it is reading.
        const QString out = path(QStringLiteral("lo"));
        const PeerResult saved = run_peer(QStringLiteral("soffice"),
                                          {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                                           QStringLiteral("--convert-to"), QStringLiteral("docx:MS Word 2007 XML"),
                                           QStringLiteral("--outdir"), out, converted(QStringLiteral("docx"))},
                                          240000);
        QVERIFY2(saved.ok(), saved.err.constData());
        file = out + QStringLiteral("/manuscript.docx");
    } else if (kind == QLatin1String("ru.epub")) {
        file = path(QStringLiteral("renamed.epub"));
        // Copies the archive member by member, renaming one chapter and changing its reference in
        // the package file to the percent-encoded form. Both have to change together, or the spine
        // would point at nothing and the chapter would vanish. The mimetype member stays
        // uncompressed, and the cached pandoc file is only read.
        const PeerResult renamed = run_python(QStringLiteral(R"(
import sys, zipfile, urllib.parse
source, target = sys.argv[1], sys.argv[2]
old, new = 'EPUB/text/ch001.xhtml', 'EPUB/text/глава первая.xhtml'
with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, 'w') as zout:
    for info in zin.infolist():
        data = zin.read(info.filename)
        name = info.filename
        if name == old:
            name = new
        if name.endswith('.opf'):
            data = data.replace(b'text/ch001.xhtml', urllib.parse.quote('text/глава первая.xhtml').encode())
        kind = zipfile.ZIP_STORED if name == 'mimetype' else zipfile.ZIP_DEFLATED
        zout.writestr(zipfile.ZipInfo(name, info.date_time), data, kind)
)"),
                                              {converted(QStringLiteral("epub")), file});
        QVERIFY2(renamed.ok(), renamed.err.constData());
    } else {
        file = converted(kind);
    }
    // Hashed after the file is ready and before the import, so the comparison below covers the
    // import alone.
    const QByteArray before = checksum(file);
    const ImportedBook book = import_manuscript(file);
    QCOMPARE(checksum(file), before);

    // --wrap=none keeps a paragraph or heading on one line; a wrapped heading would no longer
    // equal its entry in HEADINGS. With -s pandoc also prints the title block, which the heading
    // filter removes again.
    const PeerResult plain = run_peer(QStringLiteral("pandoc"), {QStringLiteral("-s"), QStringLiteral("-t"),
                                                                QStringLiteral("plain"), QStringLiteral("--wrap=none"), file});
    QVERIFY2(plain.ok(), plain.err.constData());
    const QString content = all_content(book);
    // Counts are compared rather than texts, because plain output spaces and decorates lines in
    // its own way. A dropped or doubled paragraph still shifts the number.
    QCOMPARE(words_without_headings(content), words_without_headings(QString::fromUtf8(plain.out)));
    // Every repeated line once per time it was written; a break and the poem's lines stay apart.
    QCOMPARE(content.count(QStringLiteral("— Да.")), 4);
    // This string and the next are what two neighbouring lines turn into when the break between
    // them is lost.
    QVERIFY(!content.contains(QStringLiteral("так:«")));
    QVERIFY(!content.contains(QStringLiteral("горит,и")));
    QVERIFY(chapter_titles(book).contains(QStringLiteral("Глава вторая")));
    QVERIFY(book.scene_count() >= 2);
}

// A row supplies its file in one of three ways: literal bytes, a «fixture:» name in the python
// column, or a script that writes the file. The expected message may be just the beginning of the
// real one.
void TestImporter::damaged_and_hostile_files_are_refused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("python");  // writes argv[1] when given
    QTest::addColumn<QString>("message");
    // Small hostile files are fixtures (fixtures/hostile, made by its make_hostile.py); large
    // ones are written at run time by the row's Python.
    const auto fixture = [](const char* name) { return QStringLiteral("fixture:") + QLatin1String(name); };
    QTest::newRow("unsupported kind") << "book.rtf" << QByteArray("{\\rtf1}") << QString()
                                      << "Поддерживаются DOCX, TXT, Markdown, FB2 и EPUB.";
    QTest::newRow("text not in UTF-8") << "book.txt" << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2") << QString()
                                       << "Файл «book.txt» не в кодировке UTF-8. Сохраните его в UTF-8 и повторите импорт.";
    // The upper-case extension must still select the Markdown reader. The byte c3 announces a
    // two-byte sequence, but 28 is a plain bracket and cannot continue it.
    QTest::newRow("markdown not in UTF-8") << "book.MD" << QByteArray("# \xc3\x28") << QString()
                                           << "Файл «book.MD» не в кодировке UTF-8. Сохраните его в UTF-8 и повторите импорт.";
    QTest::newRow("empty text") << "пусто.txt" << QByteArray() << QString() << "Файл «пусто.txt» пуст: импортировать нечего.";
    QTest::newRow("markdown of blanks") << "book.md" << QByteArray(" \n\r\n\t\n") << QString()
                                        << "Файл «book.md» пуст: импортировать нечего.";
    // The three bytes of the mark are not content, so this file counts as empty although its size
    // is not zero.
    QTest::newRow("a byte-order mark alone") << "book.txt" << QByteArray("\xEF\xBB\xBF") << QString()
                                             << "Файл «book.txt» пуст: импортировать нечего.";
    QTest::newRow("empty FB2") << "book.fb2" << QByteArray() << QString() << "Файл «book.fb2» пуст: импортировать нечего.";
    QTest::newRow("FB2 without text") << "book.fb2" << QByteArray() << fixture("without_text.fb2")
        << "В файле «book.fb2» нет текста: импортировать нечего.";
    QTest::newRow("markdown that is a ZIP") << "book.md" << QByteArray() << fixture("zip_named.md")
        << "Файл «book.md» — архив (возможно, DOCX или EPUB), а не текст";
    QTest::newRow("FB2 that is a ZIP") << "book.fb2" << QByteArray("PK\x03\x04 zipped", 13) << QString()
                                       << "Файл «book.fb2» — архив";
    QTest::newRow("text that is a PDF") << "book.txt" << QByteArray() << fixture("pdf_named.txt")
        << "Файл «book.txt» — документ PDF";
    QTest::newRow("DOCX that is text") << "book.docx" << QByteArray() << fixture("text_named.docx")
        << "Файл «book.docx» повреждён или не является ZIP-архивом.";
    // Only the signature of a local file header is present, with no directory behind it, so
    // recognising the first bytes is not enough to accept a DOCX.
    QTest::newRow("broken ZIP") << "book.docx" << QByteArray("PK\x03\x04 not really") << QString()
                                << "Файл «book.docx» повреждён или не является ZIP-архивом.";
    QTest::newRow("no document part") << "book.docx" << QByteArray() << fixture("no_document_part.docx")
        << "В файле «book.docx» нет основного текста DOCX (word/document.xml): файл повреждён или "
                                         "это не документ Word.";
    QTest::newRow("EPUB that is a DOCX") << "book.epub" << QByteArray() << fixture("docx_named.epub")
        << "В файле «book.epub» нет описания содержимого EPUB (META-INF/container.xml)";
    QTest::newRow("bad XML in the document") << "book.docx" << QByteArray() << fixture("bad_document_xml.docx")
        << "Файл «book.docx» повреждён: часть «word/document.xml» не читается как XML (строка 1).";
    QTest::newRow("EPUB without a rootfile") << "book.epub" << QByteArray() << fixture("epub_no_rootfile.epub")
        << "В описании EPUB (META-INF/container.xml) файла «book.epub» не указан файл пакета (rootfile).";
    QTest::newRow("EPUB without its container") << "book.epub" << QByteArray() << fixture("epub_no_container.epub")
        << "В файле «book.epub» нет описания содержимого EPUB (META-INF/container.xml): файл повреждён или это не "
           "книга EPUB.";
    QTest::newRow("EPUB without any chapter") << "book.epub" << QByteArray() << fixture("epub_no_chapter.epub")
        << "В файле «book.epub» не найдено ни одной главы: импортировать нечего.";
    QTest::newRow("EPUB chapter that is not XML") << "book.epub" << QByteArray() << fixture("epub_chapter_not_xml.epub")
        << "Файл «book.epub» повреждён: часть «c.xhtml» не читается как XML (строка 1).";
    QTest::newRow("EPUB chapter with an unknown entity after a doctype")
        << "book.epub" << QByteArray() << fixture("epub_unknown_entity_doctype.epub")
        << "Файл «book.epub», часть «c.xhtml» повреждён: в нём неизвестная сущность «&nosuch;», её знак не определить.";
    // One member more than the 10 000 allowed. The members are empty, so the count alone must
    // trigger the refusal.
    QTest::newRow("over 10 000 members")
        << "book.docx" << QByteArray()
        << "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\nfor i in range(10001): z.writestr('f%d' % i, '')"
        << "Файл «book.docx» слишком велик или повреждён: в архиве больше 10 000 частей.";
    // Writes 129 blocks of 1 MiB, one over the limit. Blanks compress to very little, so the size
    // of the file on disk gives no hint and the limit must be applied to the inflated data.
    QTest::newRow("a member inflating past 128 MiB")
        << "book.docx" << QByteArray()
        << "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
           "    with z.open('word/document.xml', 'w', force_zip64=True) as f:\n"
           "        block = b' ' * (1 << 20)\n"
           "        for i in range(129): f.write(block)"
        << "Файл «book.docx» слишком велик для импорта: текст рукописи занимает больше 128 МБ.";
    // truncate extends the empty file to 129 MiB, 135,266,304 bytes, without writing them, which
    // keeps the row quick.
    QTest::newRow("a text past 128 MiB, refused by its size")
        << "book.txt" << QByteArray() << "import sys\nopen(sys.argv[1], 'wb').truncate(129 << 20)"
        << "Файл «book.txt» слишком велик для импорта";
    // The single letter keeps the file from being refused as empty. The newlines make it about 4
    // MB, far below the size limit, so the line count is what stops it.
    QTest::newRow("markdown of more lines than a book has paragraphs")
        << "book.md" << QByteArray() << "import sys\nopen(sys.argv[1], 'wb').write(b'x' + b'\\n' * 4000001)"
        << "Рукопись «book.md» слишком велика: в ней больше 2 000 000 строк.";
    // The limit is 2 to the power of 24 characters. 17,000,000 is just above it and still well
    // under 128 MiB, so the size check does not answer first.
    QTest::newRow("a DOCX paragraph of 17 million characters")
        << "book.docx" << QByteArray()
        << "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
           "    z.writestr('word/document.xml', b'<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/"
           "2006/main\"><w:body><w:p><w:r><w:t>' + b'a' * 17000000 + b'</w:t></w:r></w:p></w:body></w:document>')"
        << "В рукописи «book.docx» есть абзац длиннее 16 777 216 знаков";
    // The whole file is about 380 KB, so depth alone is at fault. The refusal has to come while
    // parsing, before code that follows the nesting goes 20 000 levels deep.
    QTest::newRow("FB2 with 20 000 nested sections")
        << "book.fb2" << QByteArray()
        << "import sys\nopen(sys.argv[1], 'w').write('<FictionBook><body>' + '<section>' * 20000 + '<p>x</p>' + "
           "'</section>' * 20000 + '</body></FictionBook>')"
        << "Файл «book.fb2» повреждён: элементы вложены глубже 256 уровней.";
    // Offset 22 in the local header and 24 in the central directory hold the uncompressed size.
    // Both are set to 10 while the data still inflates to 100,000 bytes, so the two records agree
    // with each other and only unpacking reveals the mismatch.
    QTest::newRow("a member that lies about its size")
        << "book.docx" << QByteArray()
        << "import sys, zipfile, struct\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
           "    z.writestr('word/document.xml', b' ' * 100000)\n"
           "data = bytearray(open(sys.argv[1], 'rb').read())\n"
           "for sig, off in ((b'PK\\x03\\x04', 22), (b'PK\\x01\\x02', 24)):\n"
           "    i = data.find(sig)\n"
           "    data[i + off:i + off + 4] = struct.pack('<I', 10)\n"
           "open(sys.argv[1], 'wb').write(data)"
        << "Файл «book.docx» повреждён: часть «word/document.xml» не читается.";
    QTest::newRow("FB2 with its own entities") << "book.fb2" << QByteArray() << fixture("own_entities.fb2")
        << "Файл «book.fb2» объявляет собственные сущности XML; такой файл не импортируется.";
    QTest::newRow("FB2 that is not XML") << "book.fb2" << QByteArray() << fixture("not_xml.fb2")
        << "Файл «book.fb2» повреждён: его разметка XML не читается (строка 1).";
    // The expected text stops before the line number, so this row does not depend on where the
    // parser gives up.
    QTest::newRow("FB2 with an unknown entity") << "book.fb2" << QByteArray() << fixture("unknown_entity.fb2")
        << "Файл «book.fb2» повреждён: его разметка XML не читается";
}

void TestImporter::damaged_and_hostile_files_are_refused() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, python);
    QFETCH(QString, message);
    // A new folder for each row: many rows use the same name, such as book.docx, and must not meet
    // the file of an earlier one.
    QTemporaryDir here;
    const QString file = here.filePath(name);
    if (python.startsWith(QLatin1String("fixture:"))) {
        // The prefix «fixture:» is eight characters long, so mid(8) leaves the bare file name. The
        // bytes are copied under the row's own name because the importer picks its reader by
        // extension and quotes the name in its message.
        write_file(file, read_file(QStringLiteral(ORVEL_TEST_FIXTURES "/hostile/") + python.mid(8)));
        // An empty copy would be refused too, but for being empty, and the row would no longer
        // test what its name says.
        QVERIFY(QFileInfo(file).size() > 0);
    } else if (python.isEmpty()) {
        write_file(file, bytes);
    } else {
        const PeerResult made = run_python(python, {file});
        QVERIFY2(made.ok(), made.err.constData());
    }
    const QByteArray before = checksum(file);
    const QString error = error_of([&] { import_manuscript(file); });
    // Compares the beginning only, which lets a message go on with advice or details. An empty
    // error fails as well, since every row expects some text.
    QVERIFY2(error.startsWith(message), qPrintable(error));
    QCOMPARE(checksum(file), before);
    // «root:» is how /etc/passwd usually begins; finding it would mean that the text of a system
    // file had been pulled into the message.
    QVERIFY(!error.contains(QStringLiteral("root:")));
    // Qt's parser speaks English; its words go to the log, never to the author.
    static const QRegularExpression english(QStringLiteral("declared|Premature|Encountered|Expected|Unexpected|tag mismatch"));
    QVERIFY2(!error.contains(english), qPrintable(error));
}

// The same paragraph is read with and without a doctype in both formats, because XML parsers treat
// an undeclared entity differently when an external DTD is named.
void TestImporter::named_entities_are_read_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("head");  // before the root element
    const QByteArray doctype = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
                               "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">";
    QTest::newRow("EPUB chapter with the XHTML 1.1 doctype") << "book.epub" << doctype;
    QTest::newRow("EPUB chapter without a doctype") << "book.epub" << QByteArray();
    QTest::newRow("FB2 without a doctype") << "book.fb2" << QByteArray("<?xml version=\"1.0\"?>");
    QTest::newRow("FB2 with a doctype") << "book.fb2" << QByteArray("<!DOCTYPE FictionBook SYSTEM \"fb2.dtd\">");
}

void TestImporter::named_entities_are_read() {
    QFETCH(QString, name);
    QFETCH(QByteArray, head);
    // Of these names XML itself predefines only amp; nbsp, mdash, laquo, raquo and hellip come
    // from HTML and need the importer's help. &#8470; is a numeric reference and needs no
    // declaration.
    const QByteArray paragraph = "<p>Он сказал&nbsp;&mdash; и ушёл. &laquo;Да&raquo;&hellip; &amp; &#8470;&nbsp;5</p>";
    // Two rows share each name, so the second one writes over the file of the first.
    const QString file = path(name);
    if (name.endsWith(QLatin1String(".fb2"))) {
        write_file(file, head + "<FictionBook><body><section><title><p>Первая</p></title>" + paragraph +
                             "</section></body></FictionBook>");
    } else {
        write_zip_atomically(
            file, {member(QStringLiteral("META-INF/container.xml"),
                          "<container><rootfiles><rootfile full-path=\"b.opf\"/></rootfiles></container>"),
                   member(QStringLiteral("b.opf"), "<package><manifest><item id=\"c\" href=\"c.xhtml\"/></manifest>"
                                                   "<spine><itemref idref=\"c\"/></spine></package>"),
                   member(QStringLiteral("c.xhtml"), head + "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><h1>Первая</h1>" +
                                                         paragraph + "</body></html>")});
    }
    const ImportedBook book = import_manuscript(file);
    QCOMPARE(chapter_titles(book), QStringList{QStringLiteral("Первая")});
    // Checks the end only, because the heading is also kept as the first line of the content. The
    // no-break spaces must survive in the text, unlike in titles.
    QVERIFY2(all_content(book).endsWith(QStringLiteral("Он сказал\u00a0— и ушёл. «Да»… & №\u00a0" "5")),
             qPrintable(all_content(book)));
}

// The spine names one 100,000-letter chapter 10,000 times. Reading it at every mention would mean
// a billion letters, so the test checks both the number of chapters and the time.
void TestImporter::a_chapter_named_again_is_read_once() {
    QByteArray spine;
    for (int i = 0; i < 10000; ++i) spine += "<itemref idref=\"c\"/>";
    const QString file = path(QStringLiteral("repeated.epub"));
    write_zip_atomically(
        file, {member(QStringLiteral("META-INF/container.xml"),
                      "<container><rootfiles><rootfile full-path=\"b.opf\"/></rootfiles></container>"),
               member(QStringLiteral("b.opf"), "<package><manifest><item id=\"c\" href=\"c.xhtml\"/></manifest><spine>" +
                                                   spine + "</spine></package>"),
               member(QStringLiteral("c.xhtml"), "<html><body><p>" + QByteArray(100000, 'x') + "</p></body></html>")});
    QElapsedTimer clock;
    clock.start();
    const ImportedBook book = import_manuscript(file);
    QCOMPARE(book.chapters.size(), 1);
    // The bound is in milliseconds and deliberately loose: one reading takes a small fraction of
    // it even on a slow machine.
    QVERIFY2(clock.elapsed() < 5000, "every mention of the chapter was read again");
}

void TestImporter::cost_per_paragraph_stays_flat_data() {
    QTest::addColumn<QString>("suffix");
    QTest::newRow("Markdown") << "md";
    QTest::newRow("DOCX") << "docx";
    QTest::newRow("EPUB") << "epub";
    QTest::newRow("plain text") << "txt";
}

// Compares the time per paragraph for a small and a large manuscript instead of setting an
// absolute limit, so the result depends little on the speed of the machine.
void TestImporter::cost_per_paragraph_stays_flat() {
    QFETCH(QString, suffix);
    // A headingless manuscript: chapter titles typed as ordinary paragraphs, 20 words each.
    const auto make = [&](int paragraphs) {
        const QString word = QStringLiteral("слово ");
        QString text;
        QStringList xml;
        for (int i = 0; i < paragraphs; ++i) {
            // Every 200th line looks like a chapter title: 0 gives «Глава 0», 200 gives «Глава 1».
            // The others are nineteen copies of the word plus the index, which makes twenty words
            // and keeps each line distinct.
            const QString line = i % 200 == 0 ? QStringLiteral("Глава %1 (заголовок абзацем)").arg(i / 200)
                                              : word.repeated(19) + QString::number(i);
            // The blank line is what separates paragraphs in Markdown. The text is built in every
            // case but used just for md and txt; the two packed formats take the list instead.
            text += line + QStringLiteral("\n\n");
            xml << line;
        }
        const QString file = path(QStringLiteral("flat-%1.%2").arg(paragraphs).arg(suffix));
        if (suffix == QLatin1String("docx")) {
            // Joining with a closing and an opening tag wraps every line in its own paragraph; the
            // outer pair supplies the first opening and the last closing tag.
            docx_with_body(file, QStringLiteral("<w:p><w:r><w:t>") + xml.join(QStringLiteral("</w:t></w:r></w:p><w:p><w:r><w:t>")) +
                                     QStringLiteral("</w:t></w:r></w:p>"));
        } else if (suffix == QLatin1String("epub")) {
            write_zip_atomically(
                file, {member(QStringLiteral("META-INF/container.xml"),
                              "<container><rootfiles><rootfile full-path=\"b.opf\"/></rootfiles></container>"),
                       member(QStringLiteral("b.opf"), "<package><manifest><item id=\"c\" href=\"c.xhtml\"/></manifest>"
                                                       "<spine><itemref idref=\"c\"/></spine></package>"),
                       member(QStringLiteral("c.xhtml"), (QStringLiteral("<html><body><p>") +
                                                          xml.join(QStringLiteral("</p><p>")) + QStringLiteral("</p></body></html>"))
                                                             .toUtf8())});
        } else {
            write_file(file, text.toUtf8());
        }
        return file;
    };
    // Writes the file once and imports it three times. Building the file stays outside the clock.
    const auto per_paragraph = [&](int paragraphs) {
        const QString file = make(paragraphs);
        // The fastest run is kept, as other work on the machine can only make a run slower.
        qint64 best = std::numeric_limits<qint64>::max();
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer clock;
            clock.start();
            const ImportedBook book = import_manuscript(file);
            best = std::min(best, clock.nsecsElapsed());
            // Guards against an import that is fast because it dropped text. An ordinary line has
            // at least 115 characters (19 × 6 plus a digit), so the average stays above 100 even
            // with the short title lines. The lambda returns a number, so QVERIFY and its bare
            // return cannot be used here; -1 is caught by the check on both results.
            if (book.character_count() < paragraphs * 100) return -1.0;
        }
        return double(best) / paragraphs;
    };
    const double small = per_paragraph(3000);
    // Linear work gives a ratio near 1 and quadratic work near 8; the limit of 3 leaves room for
    // noise and memory effects between them.
    const double large = per_paragraph(24000);
    QVERIFY(small > 0 && large > 0);
    // Eight times the paragraphs: a quadratic path costs eight times as much per paragraph.
    QVERIFY2(large < small * 3.0, qPrintable(QStringLiteral("%1 ns then %2 ns per paragraph").arg(small).arg(large)));
}

// Writes one book twice: into an empty store, to see which defaults are filled in, and into a
// store made to fail, to see that nothing stays behind.
void TestImporter::writing_is_one_transaction() {
    ImportedBook book;
    book.title = QStringLiteral("Новая");
    // Holds the edge cases on purpose: a chapter with an empty title, a scene without a title and
    // a scene without content. The total of three scenes matters for the trigger below.
    book.chapters = {{QStringLiteral(""), {{QString(), QStringLiteral("Первая.")}, {QStringLiteral("Пустая"), QString()}}},
                     {QStringLiteral("Вторая"), {{QStringLiteral("Сцена"), QStringLiteral("— Да.\n— Да.")}}}};
    QCOMPARE(book.scene_count(), 3);
    // «Первая.» has 7 characters. The second text is 5 + 1 + 5 = 11, so the line break between the
    // two replies counts as a character.
    QCOMPARE(book.character_count(), qint64(7 + 11));
    {
        QTemporaryDir here;
        // Declared after the temporary folder and so destroyed before it: the database is closed
        // by the time its directory is deleted. The inner block also ends this store before the
        // second one is opened.
        Storage store(here.path());
        write_imported_book(store, book);
        QCOMPARE(store.get_meta(QStringLiteral("title")), QStringLiteral("Новая"));
        const StorageRows chapters = store.chapters();
        QCOMPARE(chapters.size(), 2);
        // The empty title was replaced on writing; the scene without a title likewise gets «Текст
        // главы».
        QCOMPARE(chapters.first().text(QStringLiteral("title")), QStringLiteral("Глава"));
        const StorageRows scenes = store.scenes(chapters.first().id());
        QCOMPARE(scenes.first().text(QStringLiteral("title")), QStringLiteral("Текст главы"));
        // A scene with text starts with one history entry. The empty scene has none, so history
        // does not begin with a blank version.
        QCOMPARE(store.scene_history(scenes.first().id()).size(), 1);
        QCOMPARE(store.scene_history(scenes.last().id()).size(), 0);
        QCOMPARE(store.scenes(chapters.last().id()).first().text(QStringLiteral("content")), QStringLiteral("— Да.\n— Да."));
        // The importer supplies plain text only and leaves the formatted column empty.
        QVERIFY(store.scenes(chapters.first().id()).first().text(QStringLiteral("content_html")).isEmpty());
    }
    // A failure halfway leaves nothing of the book.
    QTemporaryDir here;
    Storage store(here.path());
    // The count is taken before each insert: the first scene sees 0, the second 1, the third 2 and
    // is refused. That third scene belongs to the second chapter, so chapters and scenes are
    // already written when it fails. ABORT undoes just the failing statement; the earlier rows go
    // only if the whole write is rolled back as one transaction.
    raw_con(store).execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON scenes WHEN (SELECT count(*) FROM scenes) >= 2 "
                                       "BEGIN SELECT RAISE(ABORT, 'disk gone'); END"));
    QVERIFY(!error_of([&] { write_imported_book(store, book); }).isEmpty());
    QCOMPARE(store.chapters().size(), 0);
    // The second argument is the value returned when the key is absent, so getting «нет» back
    // shows that the title was rolled back too.
    QCOMPARE(store.get_meta(QStringLiteral("title"), QStringLiteral("нет")), QStringLiteral("нет"));
}

void TestImporter::a_failed_project_leaves_no_book() {
    ImportedBook book;
    book.title = QStringLiteral("Новая");
    book.chapters = {{QStringLiteral("Глава"), {{QStringLiteral("Сцена"), QStringLiteral("Текст.")}}}};
    QTemporaryDir here;
    // Neither level of this path exists yet, so creating the project has to make both, and a
    // failure has to remove both.
    const QString folder = here.filePath(QStringLiteral("новые/книга"));
    const QString error = error_of([&] {
        // The callback replaces the default writing step. It writes the book completely before
        // throwing, so the clean-up is tested with a filled database, not an untouched one.
        create_imported_project(folder, book, [](Storage& store, const ImportedBook& written) {
            write_imported_book(store, written);
            throw UserError(QStringLiteral("Диск переполнен."));
        });
    });
    // The message must arrive unchanged, because it is the text shown to the user.
    QCOMPARE(error, QStringLiteral("Диск переполнен."));
    // Looks at the parent, not just the project folder: an intermediate directory left behind
    // would fail here.
    QVERIFY(!QFileInfo::exists(here.filePath(QStringLiteral("новые"))));

    // An existing empty folder stays, without a book.db.
    const QString existing = here.filePath(QStringLiteral("есть"));
    QVERIFY(QDir().mkpath(existing));
    // The returned message is ignored on purpose; only the state of the folder matters in this
    // half.
    error_of([&] {
        create_imported_project(existing, book, [](Storage&, const ImportedBook&) { throw UserError(QStringLiteral("нет")); });
    });
    QVERIFY(QFileInfo(existing).isDir());
    // The folder was there before the call and must outlive the failure, but whatever was put into
    // it has to be gone.
    QVERIFY(QDir(existing).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // The same path is used again after the failure, this time with the default writing step, so
    // leftovers of the first attempt would get in the way here.
    create_imported_project(folder, book);
    // Opens the project anew from disk, which shows that the chapter was really saved and not just
    // held by the creating call.
    Storage store(folder);
    QCOMPARE(store.chapters().size(), 1);
}

// The guiless main starts without a window system, so the tests run on a machine with no display.
// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestImporter)
#include "test_importer.moc"
