/*
 * Exports fixture books as plain text, Markdown, EPUB and FB2 and compares the files with exact
 * strings or with what pandoc, epubcheck and xmllint make of them. Selection and Markdown
 * conversion are also called directly, which tells a fault there from one in the file writers. The
 * hostile tests reduce pandoc's HTML and the source book to lists of words and marks and compare
 * those. Failing exports are run for five kinds, DOCX included, to show that an old file survives
 * and no temporary file stays behind.
 */
#include "app/config/user_error.h"
#include "app/services/exchange/exporter.h"
#include "app/services/exchange/zip_archive.h"
#include "support/export_fixture.h"
#include "support/hostile_book.h"
#include "support/peer.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvel;
using namespace orvel::test;

Q_DECLARE_METATYPE(std::optional<orvel::ExportSelection>)

namespace {

// An empty result means a passing run; otherwise the full output comes back, so the failed
// QCOMPARE prints it. The exit status is not enough, since epubcheck can succeed and still print
// warnings. The search is case-sensitive, so the lower-case "0 errors" in its closing summary does
// not match.
QString epubcheck_messages(const QString& path) {
    const PeerResult result = run_peer(QStringLiteral("java"), {QStringLiteral("-jar"),
                                                               QStringLiteral("/usr/share/java/epubcheck.jar"), path});
    const QString all = QString::fromUtf8(result.out + result.err);
    if (!result.ok()) return all;
    for (const char* kind : {"ERROR", "WARNING", "FATAL", "INFO", "USAGE"})
        if (all.contains(QLatin1String(kind))) return all;
    return {};
}

// Without --wrap=none pandoc breaks long lines at a column, and the fragments searched for later
// could be split by a line feed.
QString pandoc_html(const QString& path, const QString& from) {
    const PeerResult result = run_peer(QStringLiteral("pandoc"), {QStringLiteral("-f"), from, QStringLiteral("-t"),
                                                                 QStringLiteral("html"), QStringLiteral("--wrap=none"), path});
    if (!result.ok()) QTest::qFail(result.err.constData(), __FILE__, __LINE__);
    return QString::fromUtf8(result.out);
}

}  // namespace

class TestExport : public QObject {
    Q_OBJECT

private slots:
    void outline_follows_the_selection_data();
    void outline_follows_the_selection();
    void plain_text_file();
    void markdown_from_html_data();
    void markdown_from_html();
    void markdown_reads_back_in_pandoc();
    void hostile_markdown_reads_back_data();
    void hostile_markdown_reads_back();
    void hostile_epub_and_fb2_read_back_data();
    void hostile_epub_and_fb2_read_back();
    void epub_passes_epubcheck();
    void epub_of_an_empty_book_passes_epubcheck();
    void fb2_reads_back_in_pandoc();
    void failures_keep_the_old_file_data();
    void failures_keep_the_old_file();
    void unknown_kind_is_refused();
};

// The number picks a branch of the switch in the test, 0 meaning no selection at all. Rows 2 and 3
// share a message: a known chapter with an empty scene list and an unknown chapter id both leave
// nothing to write. Row 4 ticks the last chapter first and the plain scene before the rich one,
// yet expects book order.
void TestExport::outline_follows_the_selection_data() {
    QTest::addColumn<int>("selection_case");
    QTest::addColumn<QString>("scenes");  // titles in output order
    QTest::addColumn<QString>("error");
    QTest::newRow("whole book, no empty chapter") << 0 << "Сцена <1> & \"утро\"|Пустая сцена|Простая сцена|Финал" << "";
    QTest::newRow("empty map") << 1 << "" << "Выберите хотя бы одну главу или сцену для экспорта.";
    QTest::newRow("chapter with no scenes chosen") << 2 << "" << "В выбранном диапазоне нет сцен для экспорта.";
    QTest::newRow("unknown chapter") << 3 << "" << "В выбранном диапазоне нет сцен для экспорта.";
    QTest::newRow("ticked out of order") << 4 << "Сцена <1> & \"утро\"|Простая сцена|Финал" << "";
}

void TestExport::outline_follows_the_selection() {
    QFETCH(int, selection_case);
    QFETCH(QString, scenes);
    QFETCH(QString, error);
    ExportFixture book;
    // No value means the whole book, while a map without entries means that nothing was chosen and
    // is an error. The two must not be merged.
    std::optional<ExportSelection> selection;
    switch (selection_case) {
    case 1: selection = ExportSelection{}; break;
    case 2: selection = ExportSelection{{book.first_chapter, {}}}; break;
    case 3: selection = ExportSelection{{999, {book.rich_scene}}}; break;
    case 4:
        selection = ExportSelection{{book.last_chapter, {book.last_scene}},
                                    {book.first_chapter, {book.plain_scene, book.rich_scene}}};
        break;
    default: break;
    }
    QStringList titles;
    // error_of gives the message of a failed call and an empty string when nothing fails. In the
    // error rows _parts fails before the loop starts, so titles stays empty and joins to the empty
    // scenes column.
    QCOMPARE(error_of([&] {
                 for (const ExportChapter& chapter : _parts(*book, selection).chapters)
                     for (const ExportScene& scene : chapter.scenes) titles << scene.title;
             }),
             error);
    QCOMPARE(titles.join(QLatin1Char('|')), scenes);
}

void TestExport::plain_text_file() {
    ExportFixture book;
    book->set_meta(QStringLiteral("title"), QStringLiteral("Лето"));
    const QString path = export_txt(*book, book.path(QStringLiteral("book.txt")));
    // The title's underline is as long as the title, four signs for four letters, while a chapter
    // gets a single dash. An empty scene keeps its heading, so four line feeds separate it from
    // the next one. The last chapter's title is two spaces and is written as it is. Outer blanks
    // of the plain scene are trimmed, and the file ends in one line feed.
    const QString expected = QStringLiteral("Лето\n====\n\nГлава & <первая>\n-\nСцена <1> & \"утро\"\n\n") + book.rich.plain +
                             QStringLiteral("\n\nПустая сцена\n\n\n\nПростая сцена\n\n") + ExportFixture::PLAIN_TEXT.trimmed() +
                             QStringLiteral("\n\n  \n-\nФинал\n\n") + ExportFixture::LAST_TEXT + QStringLiteral("\n");
    QCOMPARE(QString::fromUtf8(read_file(path)), expected);
    QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
}

void TestExport::markdown_from_html_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("markdown");
    QTest::newRow("marks, bold outermost") << "<p><b><i><s>слово</s></i></b></p>" << "***~~слово~~***";
    QTest::newRow("literal star") << "<p>a * b</p>" << "a \\* b";
    QTest::newRow("spaces outside marks") << "<p>до<b> слово </b>после</p>" << "до **слово** после";
    // The two runs differ only in colour, which Markdown cannot hold. Written one by one they
    // would put four stars in the middle of the word, so they are joined first.
    QTest::newRow("equal marks merged") << "<p><b>сло</b><b style=\"color:#ff0000\">во</b></p>" << "**слово**";
    QTest::newRow("blank line between paragraphs") << "<p>один</p><p>два</p>" << "один\n\nдва";
    QTest::newRow("empty paragraphs dropped") << "<p>один</p><p></p><p>два</p>" << "один\n\nдва";
    QTest::newRow("ordered list") << "<ol><li>а</li><li>б</li><li>в</li></ol>" << "1. а\n2. б\n3. в";
    // List items are separated by one line feed, not by a blank line, and the bullet in between
    // makes the next numbered list start at 1 again.
    QTest::newRow("bullet restarts numbering") << "<ol><li>а</li></ol><ul><li>б</li></ul><ol><li>в</li></ol>"
                                               << "1. а\n- б\n1. в";
    QTest::newRow("list after paragraph") << "<p>текст</p><ul><li>пункт</li></ul>" << "текст\n\n- пункт";
    // These signs make a heading, quote or list only at the start of a line, so they are escaped
    // there. For numbers the backslash goes before the dot or bracket, since a backslash before a
    // digit would show up as text.
    QTest::newRow("line-initial escapes") << "<p># a</p><p>&gt; b</p><p>- c</p><p>+ d</p><p>12. e</p><p>3) f</p>"
                                          << "\\# a\n\n\\> b\n\n\\- c\n\n\\+ d\n\n12\\. e\n\n3\\) f";
    // The first two heading levels are written as levels four and five; the third becomes a bold
    // paragraph.
    QTest::newRow("heading levels") << "<h1>Заг</h1><h2>Под</h2><h3>Третий</h3>"
                                    << "#### **Заг**\n\n##### **Под**\n\n**Третий**";
    // A backslash at the end of a line is a hard break. The text after it begins a new line, so
    // its "#" needs the same escape as at the start of a paragraph.
    QTest::newRow("line break") << "<p>раз<br/># два</p>" << "раз\\\n\\# два";
    // At the end of a paragraph a backslash is not a break and would be shown as a character, so
    // the last break is dropped.
    QTest::newRow("line break at the end") << "<p>раз<br/></p>" << "раз";
    // The HTML decodes to text that itself contains an entity. Its ampersand is escaped, or a
    // reader would decode it a second time and show a bare ampersand.
    QTest::newRow("markup characters escaped") << "<p>&lt;!-- &lt;i&gt; &amp;amp; a_b \\ `к` [с](x) ~ | $</p>"
                                               << "\\<!-- \\<i\\> \\&amp; a\\_b \\\\ \\`к\\` \\[с\\](x) \\~ \\| \\$";
    // A colon is escaped where a letter or digit follows directly; the one before the space stays
    // bare. One escaped colon is enough to stop the short code.
    QTest::newRow("emoji short codes") << "<p>:smile: в 12:30</p>" << "\\:smile: в 12\\:30";
    // CommonMark does not let two stars open bold between a letter and a punctuation mark, and the
    // opening quote counts as punctuation. HTML tags work in that position.
    QTest::newRow("punctuation inside, letters outside") << "<p>пре<b>«с»</b>по</p>" << "пре<strong>«с»</strong>по";
    // Closing two stars next to an opening one would give a run of three that can be read in more
    // than one way, so the first word takes tags and the second keeps its star.
    QTest::newRow("a mark closing where one opens") << "<p><b>ж</b><i>к</i></p>" << "<strong>ж</strong>*к*";
    // Here the three stars at the end are unambiguous: one closes the italic and two close the
    // bold that encloses it.
    QTest::newRow("nested marks share their delimiters") << "<p><b>ж <i>жк</i></b></p>" << "**ж *жк***";
    QTest::newRow("underline kept, colour dropped") << "<p><u>под</u> <span style=\"color:#00ff00\">цвет</span></p>"
                                                  << "<u>под</u> цвет";
}

void TestExport::markdown_from_html() {
    QFETCH(QString, html);
    QFETCH(QString, markdown);
    QCOMPARE(_markdown_from_html(html), markdown);
}

void TestExport::markdown_reads_back_in_pandoc() {
    ExportFixture book;
    const QString path = export_markdown(*book, book.path(QStringLiteral("book.md")));
    const QString html = pandoc_html(path, QStringLiteral("gfm"));
    // The title fragment starts at the end of the opening tag, which leaves out the id pandoc
    // derives from the heading. Emphasis encloses strong here although the exporter puts bold
    // outermost, because CommonMark reads a run of three stars that way round.
    for (const QString& expected : {
             QStringLiteral("\">Тёмный лес &amp; &lt;Ко&gt;"),
             QStringLiteral("<p>Солнце и <em><strong><del>яркое</del></strong></em> небо, <u>красный</u> знак * и небо<br />"),
             QStringLiteral("<p>Эпиграф к утру.</p>"),
             QStringLiteral("<li>один</li>"),
             QStringLiteral("<p># не заголовок</p>"),
             QStringLiteral("<p>Последний абзац сцены.</p>"),
             QStringLiteral("<p>Первая строка.</p>"),
             QStringLiteral("<p>С отступом &amp; &lt;знаком&gt;.</p>"),
             QStringLiteral("<p>Конец пути. Последнее предложение книги.</p>"),
         })
        QVERIFY2(html.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + html));
    QVERIFY(!html.contains(QStringLiteral("Глава без сцен")));
}

void TestExport::hostile_markdown_reads_back_data() {
    QTest::addColumn<QString>("reader");
    QTest::newRow("GitHub") << "gfm";
    QTest::newRow("CommonMark") << "commonmark";
}

void TestExport::hostile_markdown_reads_back() {
    // Every word of the book comes back as it was written, and every mark of the rich scene
    // on exactly its words. CommonMark itself has no strike-through: its "~~" stay text.
    QFETCH(QString, reader);
    HostileBook book;
    const QString path = export_markdown(*book, book.path(QStringLiteral("hostile.md")));
    const QString html = pandoc_html(path, reader);
    QVERIFY2(html.startsWith(QStringLiteral("<h1")), qPrintable(html.left(300)));
    const bool strike = reader == u"gfm";
    // The list is a copy, so the caller's stays as it was. Taking the tildes out can leave an
    // empty string or an entry that ends in a colon, and both are dropped. Each side of a
    // comparison goes through the same filter, so the two stay aligned.
    const auto tildes_out = [strike](QStringList list) {
        if (!strike) list.replaceInStrings(QStringLiteral("~"), QString());
        list.removeIf([](const QString& item) { return item.isEmpty() || item.endsWith(u':'); });
        return list;
    };
    QCOMPARE(tildes_out(html_words(html)), tildes_out(text_words(book.reading_text(true))));
    const QString tokens = tildes_out(html_tokens(html)).join(QLatin1Char('\n'));
    const QString expected = tildes_out(HostileBook::rich_tokens(strike ? QStringLiteral("bius") : QStringLiteral("biu"))).join(QLatin1Char('\n'));
    // The expected marks have to appear as one unbroken block in the same order; text before and
    // after the rich scene is ignored.
    QVERIFY2(tokens.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + tokens));
}

// The letters are the marks looked for in the output. FictionBook has no underline, so "u" is
// absent from its row and underlined words are expected to come back without a mark.
void TestExport::hostile_epub_and_fb2_read_back_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("marks");  // the marks the format has
    QTest::newRow("EPUB") << "epub" << "bius";
    QTest::newRow("FictionBook") << "fb2" << "bis";
}

void TestExport::hostile_epub_and_fb2_read_back() {
    QFETCH(QString, kind);
    QFETCH(QString, marks);
    HostileBook book;
    const QString path = export_book(*book, book.path(QStringLiteral("hostile.") + kind), kind);
    if (kind == u"epub") {
        QCOMPARE(epubcheck_messages(path), QString());
    } else {
        const PeerResult lint = run_peer(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
        QVERIFY2(lint.ok() && lint.err.isEmpty(), lint.err.constData());
    }
    const QString html = pandoc_html(path, kind);
    QCOMPARE(html_words(html), text_words(book.reading_text(kind == u"fb2")));
    const QString tokens = html_tokens(html).join(QLatin1Char('\n'));
    const QString expected = HostileBook::rich_tokens(marks).join(QLatin1Char('\n'));
    QVERIFY2(tokens.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + tokens));
}

void TestExport::epub_passes_epubcheck() {
    ExportFixture book;
    const QString path = export_epub(*book, book.path(QStringLiteral("book.epub")));
    QCOMPARE(epubcheck_messages(path), QString());
    ZipReader reader(path);
    // The container format wants mimetype as the first entry, so the order is compared along with
    // the names.
    QCOMPARE(reader.names(), (QStringList{QStringLiteral("mimetype"), QStringLiteral("META-INF/container.xml"),
                                          QStringLiteral("OEBPS/content.opf"), QStringLiteral("OEBPS/nav.xhtml"),
                                          QStringLiteral("OEBPS/style.css"), QStringLiteral("OEBPS/chapter1.xhtml"),
                                          QStringLiteral("OEBPS/chapter2.xhtml")}));
    const QString opf = QString::fromUtf8(reader.read(QStringLiteral("OEBPS/content.opf")));
    QVERIFY(opf.contains(QStringLiteral("<dc:title>Тёмный лес &amp; &lt;Ко&gt; &quot;в&quot; &apos;кавычках&apos; ]]&gt;</dc:title>")));
    QVERIFY(opf.contains(QStringLiteral("<dc:creator>Анна &amp; Крылова</dc:creator>")));
    const QString first = QString::fromUtf8(reader.read(QStringLiteral("OEBPS/chapter1.xhtml")));
    QVERIFY(first.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n<html")));
    // Blank lines dropped, spaces kept, the vertical tab a line of its own, a blank scene its h2 only.
    QVERIFY(first.contains(QStringLiteral("<h2>Простая сцена</h2><p>Первая строка.</p><p>  С отступом &amp; &lt;знаком&gt;.  </p>"
                                          "<p>До табуляции</p><p>после неё.</p></body>")));
    QVERIFY(first.contains(QStringLiteral("<h2>Пустая сцена</h2><h2>")));
    // The rich scene keeps the editor's marks, headings, line breaks and list numbers.
    QVERIFY(first.contains(QStringLiteral("<h3><b>Утро</b></h3><p>Солнце и <b><i><s>яркое</s></i></b> небо, <u>красный</u> "
                                          "знак * и небо<br/>вторая строка.</p><p>Эпиграф к утру.</p><p>1. один</p>")));
    // The lists are written as paragraphs with their numbers as text. The nested bullet does not
    // disturb the count, so the item after it is still 3.
    QVERIFY(first.contains(QStringLiteral("<p>• вложенный</p><p>3. три</p>")));
    const QString last = QString::fromUtf8(reader.read(QStringLiteral("OEBPS/chapter2.xhtml")));
    // The last chapter's title is blank, and an EPUB page needs a title a reader can show, so the
    // chapter's number takes its place here and in the navigation.
    QVERIFY(last.contains(QStringLiteral("<title>Глава 2</title>")));
    QVERIFY(last.contains(QStringLiteral("<p>Конец пути. Последнее предложение книги.</p>")));
    QVERIFY(QString::fromUtf8(reader.read(QStringLiteral("OEBPS/nav.xhtml"))).contains(QStringLiteral(">Глава 2</a>")));

    const QString again = export_epub(*book, book.path(QStringLiteral("again.epub")));
    const QString opf_again = QString::fromUtf8(ZipReader(again).read(QStringLiteral("OEBPS/content.opf")));
    // Takes the text between the identifier's opening tag and the next angle bracket. If the tag
    // is missing the result is empty and the urn:uuid check fails. The same book exported twice
    // must get two different identifiers.
    const auto identifier = [](const QString& text) {
        return text.section(QStringLiteral("<dc:identifier id=\"bookid\">"), 1).section(QLatin1Char('<'), 0, 0);
    };
    QVERIFY(identifier(opf).startsWith(QStringLiteral("urn:uuid:")));
    QVERIFY(identifier(opf) != identifier(opf_again));
}

// A book without scenes still has to be a valid EPUB, which needs at least one content page, so a
// single page with the title is written. The blank title is replaced by "Книга".
void TestExport::epub_of_an_empty_book_passes_epubcheck() {
    QTemporaryDir dir;
    Storage store(dir.path());
    store.set_meta(QStringLiteral("title"), QStringLiteral(" "));
    store.add_chapter(QStringLiteral("Без сцен"));
    const QString path = export_epub(store, dir.filePath(QStringLiteral("empty.epub")));
    QCOMPARE(epubcheck_messages(path), QString());
    ZipReader reader(path);
    QVERIFY(QString::fromUtf8(reader.read(QStringLiteral("OEBPS/content.opf"))).contains(QStringLiteral("<dc:title>Книга</dc:title>")));
    QVERIFY(QString::fromUtf8(reader.read(QStringLiteral("OEBPS/chapter1.xhtml"))).contains(QStringLiteral("<h1>Книга</h1>")));
}

void TestExport::fb2_reads_back_in_pandoc() {
    ExportFixture book;
    const QString path = export_fb2(*book, book.path(QStringLiteral("book.fb2")));
    const PeerResult lint = run_peer(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    QVERIFY2(lint.ok() && lint.err.isEmpty(), lint.err.constData());
    const QString xml = QString::fromUtf8(read_file(path));
    QVERIFY(xml.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook")));
    // A scene without text gets an empty line, so its section does not consist of a title alone.
    QVERIFY(xml.contains(QStringLiteral("<section><title><p>Пустая сцена</p></title><empty-line/></section>")));
    // FictionBook has no break inside a paragraph, so the line break that EPUB keeps splits this
    // text into two paragraphs. The underline on "красный" is gone, while bold, italic and strike
    // keep their nesting.
    QVERIFY(xml.contains(QStringLiteral("<subtitle><strong>Утро</strong></subtitle><p>Солнце и <strong><emphasis>"
                                        "<strikethrough>яркое</strikethrough></emphasis></strong> небо, красный знак * и небо</p>"
                                        "<p>вторая строка.</p>")));
    const QString html = pandoc_html(path, QStringLiteral("fb2"));
    for (const QString& expected : {QStringLiteral("Глава &amp; &lt;первая&gt;"), QStringLiteral("<p>Первая строка.</p>"),
                                    QStringLiteral("<p>До табуляции</p>"), QStringLiteral("<p>после неё.</p>"),
                                    QStringLiteral("<p>Конец пути. Последнее предложение книги.</p>")})
        QVERIFY2(html.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + html));
}

void TestExport::failures_keep_the_old_file_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("busy_temporary");
    // Five kinds with two obstacles each give ten rows. addRow formats the name, so a failing row
    // tells both the kind and the obstacle.
    for (const char* kind : {"docx", "epub", "fb2", "md", "txt"}) {
        QTest::addRow("%s, folder is a file", kind) << QString::fromLatin1(kind) << false;
        QTest::addRow("%s, temporary name taken", kind) << QString::fromLatin1(kind) << true;
    }
}

void TestExport::failures_keep_the_old_file() {
    // Folder rights mean nothing to root, who may run these tests: a folder that is a file
    // and a temporary name held by a folder fail for everyone.
    QFETCH(QString, kind);
    QFETCH(bool, busy_temporary);
    ExportFixture book;
    QString target;
    if (busy_temporary) {
        target = book.path(QStringLiteral("book.") + kind);
        write_file(target, "old bytes");
        // mkpath creates the temporary name as a folder with another folder inside it. Since it is
        // not empty, it can neither be opened as a file nor removed by a plain delete, and the
        // export has to give up before it touches the target.
        QVERIFY(QDir(book.dir.path()).mkpath(QStringLiteral("book.") + kind + QStringLiteral(".tmp/held")));
    } else {
        write_file(book.path(QStringLiteral("plain-file")), "x");
        target = book.path(QStringLiteral("plain-file/book.") + kind);
    }
    const QString error = error_of([&] { export_book(*book, target, kind, ExportSelection{{book.first_chapter, {book.rich_scene}}}); });
    // Only the beginning is fixed, because the reason after the colon depends on the obstacle. The
    // message has the file's name without its folder.
    QVERIFY2(error.startsWith(QStringLiteral("Не удалось записать файл «book.") + kind + QStringLiteral("»: ")), qPrintable(error));
    if (busy_temporary) {
        QCOMPARE(read_file(target), QByteArray("old bytes"));
        QVERIFY(QFileInfo(target + QStringLiteral(".tmp/held")).isDir());
    }
    // Only files are listed, so the folder placed under the temporary name on purpose does not
    // count as a leftover.
    QCOMPARE(QDir(book.dir.path()).entryList(QDir::Files).filter(QStringLiteral(".tmp")), QStringList());
}

// The kind comes from the argument, and an unknown one has to be refused before anything is
// written under the requested name.
void TestExport::unknown_kind_is_refused() {
    ExportFixture book;
    QCOMPARE(error_of([&] { export_book(*book, book.path(QStringLiteral("b.pdf")), QStringLiteral("pdf")); }),
             QStringLiteral("Неизвестный формат экспорта: pdf"));
    QVERIFY(!QFile::exists(book.path(QStringLiteral("b.pdf"))));
}

// Expands to a main function, so these tests build into a program of their own, apart from the
// DOCX tests.
QTEST_MAIN(TestExport)
#include "test_export.moc"
