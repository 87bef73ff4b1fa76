// The print layout: settings read from anything, the book's HTML, and the PDF measured by
// poppler (page size, fonts, word positions) and checked by qpdf.

#include "app/config/user_error.h"
#include "app/core/storage.h"
#include "app/services/exchange/print_layout.h"
#include "support/hostile_book.h"
#include "support/peer.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

using namespace orvel;
using namespace orvel::test;
using config::Json;

namespace {

// Positions count from the top of the page: y is the upper edge and grows downwards, so a larger y
// means a lower line. The layout test depends on that when it looks for the line above or below a
// word.
struct Word {
    int page = 0;  // from 1
    double x = 0, y = 0, bottom = 0;
    QString text;
};

// Every word of the PDF with its page and top-left corner in points.
QList<Word> pdf_words(const QString& path) {
    // The -bbox mode makes pdftotext write one element per word with its box, and "-" sends the
    // result to standard output instead of a file.
    const PeerResult result = run_peer(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    if (!result.ok()) QTest::qFail(result.err.constData(), __FILE__, __LINE__);
    // The four captures are left edge, top, bottom and text; the right edge is matched but not
    // kept. The text stays as the XML holds it, so an ampersand on the page arrives as "&amp;" and
    // a caller that needs the real character has to undo that, as pdf_text does.
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> out;
    int page = 0;
    for (const QString& line : QString::fromUtf8(result.out).split(QLatin1Char('\n'))) {
        // The page element comes before its words, so counting it first gives the words of the
        // first page the number 1.
        if (line.contains(QLatin1String("<page "))) ++page;
        const QRegularExpressionMatch match = word.match(line);
        if (match.hasMatch())
            out.append({page, match.captured(1).toDouble(), match.captured(2).toDouble(), match.captured(3).toDouble(),
                        match.captured(4)});
    }
    return out;
}

// Gives the first word that equals the text in full, punctuation included: "Последнийабзац." is
// found with its full stop and not without it. The pointer leads into the caller's list, so the
// list must outlive it; nullptr means the word is not on any page.
const Word* find_word(const QList<Word>& words, const QString& text) {
    for (const Word& word : words)
        if (word.text == text) return &word;
    return nullptr;
}

// An inch is 72 points and 25.4 mm, so a 7 mm indent comes to about 19.84 pt.
constexpr double PT_PER_MM = 72.0 / 25.4;

// The rich text of a scene the way the editor keeps it: the toolkit's full HTML, every block
// with its inline zero margins; the second block a quote with the author's margins.
QString rich_scene_html() {
    QTextDocument document;
    QTextCursor cursor(&document);
    // The opening words are run together on purpose: pdftotext splits at spaces, so "Богатыйабзац"
    // comes back as one word that find_word can look up. The sentence is long enough to wrap,
    // because the layout test measures its second line.
    cursor.insertText(QStringLiteral("Богатыйабзац начинается здесь и тянется достаточно долго, чтобы перейти на вторую "
                                     "строку страницы и показать отступ."));
    // These margins are in layout pixels, not points. The layout test turns the left one into
    // points through print_layout_dpi() before it compares.
    QTextBlockFormat quote;
    quote.setLeftMargin(28);
    quote.setRightMargin(18);
    quote.setTopMargin(8);
    quote.setBottomMargin(8);
    cursor.insertBlock(quote);
    cursor.insertText(QStringLiteral("Цитатаавтора с полями."));
    // A fresh block format is passed because a plain insertBlock() would carry the quote's margins
    // over to the last paragraph.
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertText(QStringLiteral("Последнийабзац."));
    return document.toHtml();
}

// A store in a temporary folder of its own, which path() also uses for the PDFs. The member order
// matters: dir is built first, so the folder exists when Storage opens in it, and destroyed last,
// so the store is closed before the folder is removed.
struct Book {
    QTemporaryDir dir;
    std::unique_ptr<Storage> store;
    Book() : store(std::make_unique<Storage>(dir.path())) {}
    QString path(const QString& name) const { return dir.filePath(name); }
};

// Three chapters: a plain one (a long paragraph, a blank line, a short one), a rich one and
// one without scenes.
void fill(Storage& store) {
    // The title and the author hold characters that HTML reserves, so that the tests can see
    // whether they are escaped and come out readable on the page.
    store.set_meta(QStringLiteral("title"), QStringLiteral("Книга <для> печати"));
    store.set_meta(QStringLiteral("author"), QStringLiteral("Tom & Jerry"));
    const qint64 first = store.add_chapter(QStringLiteral("Первоглава"));
    const qint64 plain = store.add_scene(first, QStringLiteral("Простая"));
    // After the long paragraph come an empty line and one of three spaces. Both count as blank,
    // which is why the layout test expects two gaps of 8 pt here. The last two lines follow each
    // other directly and give that test its plain line pitch.
    store.save_scene_content(plain, QStringLiteral("Простойабзац начинается здесь и тянется достаточно долго, чтобы "
                                                   "перейти на вторую строку страницы и показать отступ.\n\n   \n"
                                                   "Послепробела.\nЕщёстрока."));
    const qint64 second = store.add_chapter(QStringLiteral("Второглава"));
    const qint64 rich = store.add_scene(second, QStringLiteral("Богатая"));
    // The plain text of the rich scene is taken from a document loaded with the same HTML, so the
    // two stored forms agree.
    QTextDocument plain_of_rich;
    plain_of_rich.setHtml(rich_scene_html());
    store.save_scene_content(rich, plain_of_rich.toPlainText(), false, rich_scene_html());
    store.add_chapter(QStringLiteral("Третьеглава"));
}

}  // namespace

// The slots ending in _data supply the rows for the test of the same name, which runs once per
// row. Tests that need a book build a new one each time, so they do not depend on the order they
// run in.
class TestPrintLayout : public QObject {
    Q_OBJECT

private slots:
    void normalising_data();
    void normalising();
    void stored_text_keeps_field_order();
    void html_escapes_once_and_lists_every_chapter();
    void chapter_start_pages_data();
    void chapter_start_pages();
    void the_layout_reaches_the_page_data();
    void the_layout_reaches_the_page();
    void every_line_prints_once();
    void hostile_book_prints_whole();
    void unprintable_characters_are_asked_about();
    void a_failed_write_keeps_the_old_pdf();
};

void TestPrintLayout::normalising_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("field");
    // The comparison is between JSON texts, so the type shows too: a size is expected as 18, a
    // margin as 5.0, and a label with its quotes.
    QTest::addColumn<QString>("expected");  // the field's JSON after normalising
    // Too large a number is pulled to the nearest end of the range instead of being replaced by
    // the default: 30 gives 18, not 11.
    QTest::newRow("size above the range") << R"({"font_size": 30})" << "font_size" << "18";
    QTest::newRow("size cut toward zero") << R"({"font_size": 12.9})" << "font_size" << "12";
    // Text is read as a number with the spaces around it ignored, then cut like a number: " 9.99 "
    // becomes 9.99 and then 9.
    QTest::newRow("size as text") << R"({"font_size": " 9.99 "})" << "font_size" << "9";
    QTest::newRow("margin below the range") << R"({"margin_top": 2})" << "margin_top" << "5.0";
    QTest::newRow("spacing as text") << R"({"line_spacing": "1.6"})" << "line_spacing" << "1.6";
    // A JSON true counts as the number 1 here and gives 1.0; it does not fall back to the default
    // spacing.
    QTest::newRow("spacing as a yes") << R"({"line_spacing": true})" << "line_spacing" << "1.0";
    // Many number parsers accept "inf" and "nan". Infinity must not be pulled to the top of the
    // range, and a NaN would slip through range checks, since every ordering comparison with it is
    // false. Both give the default of 7.0.
    QTest::newRow("indent not finite") << R"({"paragraph_indent": "inf"})" << "paragraph_indent" << "7.0";
    QTest::newRow("indent not a number") << R"({"paragraph_indent": "nan"})" << "paragraph_indent" << "7.0";
    QTest::newRow("indent as words") << R"({"paragraph_indent": "семь"})" << "paragraph_indent" << "7.0";
    // The page size is stored as its visible label, so renaming a label would make saved settings
    // fall back to A5.
    QTest::newRow("label outside the table") << R"({"page_size": "A3"})" << "page_size" << R"("A5 — обычная книга")";
    QTest::newRow("label of the table") << R"({"page_size": "6 × 9 дюймов"})" << "page_size" << R"("6 × 9 дюймов")";
    QTest::newRow("flag as FALSE") << R"({"title_page": "FALSE"})" << "title_page" << "false";
    QTest::newRow("flag as 1") << R"({"copyright_page": false, "table_of_contents": "1"})" << "table_of_contents" << "true";
    QTest::newRow("flag as True") << R"({"show_scene_titles": "True"})" << "show_scene_titles" << "true";
    QTest::newRow("flag as a number") << R"({"chapter_new_page": 0})" << "chapter_new_page" << "false";
    // The word means "no" in Russian, yet it is not recognised as a false value, so the flag comes
    // out true.
    QTest::newRow("flag as another word") << R"({"chapter_new_page": "нет"})" << "chapter_new_page" << "true";
    QTest::newRow("blank family") << R"({"font_family": "  "})" << "font_family" << R"("Georgia")";
    QTest::newRow("family not text") << R"({"font_family": 12})" << "font_family" << R"("Georgia")";
    // A family name of 120 letters is shortened to its first 100, not rejected.
    QTest::newRow("long family cut") << QStringLiteral(R"({"font_family": "%1"})").arg(QString(120, QLatin1Char('f')))
                                     << "font_family" << QStringLiteral("\"%1\"").arg(QString(100, QLatin1Char('f')));
    // Valid JSON of the wrong shape is treated like an empty map: every field takes its default,
    // and the font size is 11.
    QTest::newRow("not a map") << R"([1, 2])" << "font_size" << "11";
}

void TestPrintLayout::normalising() {
    QFETCH(QString, stored);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    const Json normalised = normalize_print_settings(Json::parse(stored.toStdString())).to_dict();
    QCOMPARE(QString::fromStdString(normalised.at(field.toStdString()).dump(-1, ' ', false)), expected);
    // The row supplies one or two keys, or none, but the result holds the full set of 16 fields. A
    // field added to the settings has to be counted here as well.
    QCOMPARE(normalised.size(), std::size_t(16));
    QVERIFY(!normalised.contains("toc"));
}

void TestPrintLayout::stored_text_keeps_field_order() {
    // Broken JSON and empty text both give the defaults without an exception, so a damaged stored
    // value cannot stop the settings from loading.
    QCOMPARE(print_settings_from_text(QStringLiteral("{не json")), PrintSettings());
    QCOMPARE(print_settings_from_text(QString()), PrintSettings());
    PrintSettings settings;
    settings.dedication = QStringLiteral("Маме");
    const QString text = print_settings_text(settings);
    // The beginning and the end are compared as text because a comparison of parsed maps would not
    // notice a change in field order. The expected strings also fix the compact form, the 18.0 of
    // a whole-number margin and the unescaped Cyrillic.
    QVERIFY(text.startsWith(QStringLiteral("{\"page_size\":\"A5 — обычная книга\",\"margin_top\":18.0,")));
    QVERIFY(text.endsWith(QStringLiteral("\"dedication\":\"Маме\",\"copyright_text\":\"\"}")));
    QCOMPARE(print_settings_from_text(text), settings);
}

void TestPrintLayout::html_escapes_once_and_lists_every_chapter() {
    Book book;
    fill(*book.store);
    const QString html = build_print_html(*book.store, PrintSettings());
    QVERIFY(html.contains(QStringLiteral("<h1 class=\"book\">Книга &lt;для&gt; печати</h1>")));
    QVERIFY(html.contains(QStringLiteral("<p>© Tom &amp; Jerry. Все права защищены.</p>")));
    // This is what an ampersand escaped twice would look like; the reader would then see "&amp;"
    // on the page.
    QVERIFY(!html.contains(QStringLiteral("&amp;amp;")));
    // The chapter without scenes is in the contents and printed as a heading.
    QVERIFY(html.contains(QStringLiteral("<div class=\"toc-line\">Третьеглава</div>")));
    // With the default settings a chapter heading carries the new-page class, which asks for the
    // page break.
    QVERIFY(html.contains(QStringLiteral("<h2 class=\"chapter new-page\">Третьеглава</h2>")));
    // Scene titles only when asked.
    QVERIFY(!html.contains(QStringLiteral("Простая")));
    PrintSettings titled;
    titled.show_scene_titles = true;
    QVERIFY(build_print_html(*book.store, titled).contains(QStringLiteral("<h3 class=\"scene\">Простая</h3>")));

    Book nameless;
    nameless.store->add_chapter(QStringLiteral("Глава"));
    const QString unnamed = build_print_html(*nameless.store, PrintSettings());
    QVERIFY(unnamed.contains(QStringLiteral("<h1 class=\"book\">Книга</h1>")));
    QVERIFY(unnamed.contains(QStringLiteral("<p class=\"center\">Автор не указан</p>")));
    QVERIFY(unnamed.contains(QStringLiteral("© Автор не указан. Все права защищены.")));
}

void TestPrintLayout::chapter_start_pages_data() {
    QTest::addColumn<bool>("title_page");
    QTest::addColumn<bool>("copyright_page");
    QTest::addColumn<bool>("contents");
    QTest::addColumn<bool>("chapter_new_page");
    QTest::addColumn<QList<int>>("pages");  // of the three chapter headings
    QTest::newRow("nothing before, chapters on new pages") << false << false << false << true << QList<int>{1, 2, 3};
    QTest::newRow("title page first") << true << false << false << true << QList<int>{2, 3, 4};
    QTest::newRow("title, copyright, contents") << true << true << true << true << QList<int>{4, 5, 6};
    QTest::newRow("contents only") << false << false << true << true << QList<int>{2, 3, 4};
    QTest::newRow("chapters run on") << true << true << false << false << QList<int>{2, 2, 2};
}

void TestPrintLayout::chapter_start_pages() {
    QFETCH(bool, title_page);
    QFETCH(bool, copyright_page);
    QFETCH(bool, contents);
    QFETCH(bool, chapter_new_page);
    QFETCH(QList<int>, pages);
    Book book;
    fill(*book.store);
    PrintSettings settings;
    // On A4 each chapter of fill() fits on one page, so the expected numbers depend on the page
    // breaks alone and not on how the text flows.
    settings.page_size = QStringLiteral("A4 — рукопись");
    settings.title_page = title_page;
    settings.copyright_page = copyright_page;
    settings.table_of_contents = contents;
    settings.chapter_new_page = chapter_new_page;
    // On success the export returns the path it wrote, and the measuring starts from that path.
    const QString pdf = export_print_pdf(*book.store, book.path(QStringLiteral("book.pdf")), settings);
    const QList<Word> words = pdf_words(pdf);
    QList<int> found;
    for (const QString& chapter : {QStringLiteral("Первоглава"), QStringLiteral("Второглава"), QStringLiteral("Третьеглава")}) {
        // The last occurrence: the contents list the titles first.
        int page = 0;
        // The loop runs to the end without a break so that the last match wins. A heading that is
        // not found leaves page at 0, which is in no expected list, so the comparison fails.
        for (const Word& word : words)
            if (word.text == chapter) page = word.page;
        found << page;
    }
    QCOMPARE(found, pages);
    if (title_page) {
        QCOMPARE(find_word(words, QStringLiteral("Книга"))->page, 1);
        // pdf_words leaves XML escapes alone, so the author's ampersand is accepted in either
        // form.
        QVERIFY(find_word(words, QStringLiteral("&amp;")) || find_word(words, QStringLiteral("&")));
    }
}

void TestPrintLayout::the_layout_reaches_the_page_data() {
    QTest::addColumn<QString>("page_size");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<double>("indent");
    QTest::addColumn<QString>("media");  // pdfinfo's page size
    // The expected sizes are the paper sizes in points: 148 mm × 72 / 25.4 = 419.528 for the width
    // of A5, and 6 inches × 72 = 432 for the last row.
    QTest::newRow("A5 defaults") << "A5 — обычная книга" << 1.35 << 7.0 << "419.528 x 595.276 pts";
    QTest::newRow("A4, double spacing, wide indent") << "A4 — рукопись" << 2.0 << 15.0 << "595.276 x 841.89 pts";
    QTest::newRow("6 × 9 inches, no indent") << "6 × 9 дюймов" << 1.0 << 0.0 << "432 x 648 pts";
}

void TestPrintLayout::the_layout_reaches_the_page() {
    QFETCH(QString, page_size);
    QFETCH(double, spacing);
    QFETCH(double, indent);
    QFETCH(QString, media);
    Book book;
    fill(*book.store);
    PrintSettings settings;
    settings.page_size = page_size;
    settings.line_spacing = spacing;
    settings.paragraph_indent = indent;
    // A named font is set so that the export and the QFontMetrics below measure the same face;
    // otherwise the expected line pitch would mean nothing.
    settings.font_family = QStringLiteral("DejaVu Serif");
    // The front sections are switched off so that the book begins with the first chapter and the
    // words looked up below come from the chapters.
    settings.title_page = settings.copyright_page = settings.table_of_contents = false;
    const QString pdf = export_print_pdf(*book.store, book.path(QStringLiteral("layout.pdf")), settings);

    const PeerResult info = run_peer(QStringLiteral("pdfinfo"), {pdf});
    // pdfinfo pads its labels to a fixed column, so the run of spaces is part of the text looked
    // for.
    QVERIFY2(QString::fromUtf8(info.out).contains(QStringLiteral("Page size:       ") + media), info.out.constData());
    QVERIFY(QString::fromUtf8(info.out).contains(QStringLiteral("Creator:         Кастовир")));
    const PeerResult fonts = run_peer(QStringLiteral("pdffonts"), {pdf});
    // The first two lines of pdffonts are the column names and a row of dashes; the fonts begin
    // after them. An empty list is refused, since the loop below would then check nothing.
    const QStringList rows = QString::fromUtf8(fonts.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    QVERIFY(!rows.isEmpty());
    for (const QString& row : rows) QVERIFY2(row.contains(QStringLiteral(" yes ")), qPrintable(row));
    const PeerResult check = run_peer(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
    QVERIFY2(check.ok(), check.out.constData());

    const QList<Word> words = pdf_words(pdf);
    // The inner margin is taken as the left edge for both paragraphs, although their chapters
    // start on different pages.
    const double inner = settings.margin_inner * PT_PER_MM;
    const double indent_pt = indent * PT_PER_MM;
    // One paragraph comes from plain text and one from the editor's HTML. The second matters
    // because Qt writes a zero text-indent into each block, and the layout's own indent has to win
    // over it.
    for (const QString& first : {QStringLiteral("Простойабзац"), QStringLiteral("Богатыйабзац")}) {
        const Word* opening = find_word(words, first);
        QVERIFY2(opening, qPrintable(first));
        // The second line of the paragraph starts at the inner margin, the first one indented.
        const Word* next_line = nullptr;
        // Picks the nearest line below: the smallest y that is more than 1 pt under the opening
        // word, so words on the same line do not count. On equal y the earlier word stays, which
        // is the first of its line in reading order.
        for (const Word& word : words)
            if (word.page == opening->page && word.y > opening->y + 1 && (!next_line || word.y < next_line->y)) next_line = &word;
        QVERIFY(next_line);
        QVERIFY2(qAbs(next_line->x - inner) < 0.6, qPrintable(QString::number(next_line->x)));
        // With an indent of 0 this means that both lines start at the same x; with 15 mm the first
        // starts about 42.5 pt further right.
        QVERIFY2(qAbs(opening->x - inner - indent_pt) < 0.6, qPrintable(QString::number(opening->x)));
        // Line pitch: the font's line height times the spacing.
        // The engine lays lines out in whole pixels of ascent and descent.
        const QFontMetrics metrics(QFont(settings.font_family, settings.font_size));
        // The height is in layout pixels and is turned into points before the spacing is applied.
        // At 96 dpi, for example, 20 px would be 15 pt, and a spacing of 1.35 would make the pitch
        // 20.25 pt.
        const double expected_pitch = metrics.height() * 72.0 / print_layout_dpi() * spacing;
        QVERIFY2(qAbs((next_line->y - opening->y) - expected_pitch) < expected_pitch * 0.03,
                 qPrintable(QStringLiteral("%1 vs %2").arg(next_line->y - opening->y).arg(expected_pitch)));
    }
    // The rich quote keeps its own left margin (28 px) and no indent of the sheet.
    const Word* quote = find_word(words, QStringLiteral("Цитатаавтора"));
    QVERIFY(quote);
    // The 28 px are converted at the layout's resolution; at 96 dpi they would be 21 pt. An indent
    // added on top would move the word beyond the tolerance in the rows where the indent is not
    // zero.
    QVERIFY2(qAbs(quote->x - inner - 28 * 72.0 / print_layout_dpi()) < 0.6, qPrintable(QString::number(quote->x)));
    // A blank line is a gap of 8 pt between the lines around it.
    const Word* after_gap = find_word(words, QStringLiteral("Послепробела."));
    const Word* after_that = find_word(words, QStringLiteral("Ещёстрока."));
    QVERIFY(after_gap && after_that);
    // These two lines have nothing between them, so their distance is the pure line pitch, which
    // is subtracted below to leave just the gap.
    const double pitch = after_that->y - after_gap->y;
    const Word* before_gap = nullptr;
    // The same search as for the next line, turned upwards: the largest y that is still more than
    // 1 pt above. It finds the last line of the long paragraph, whichever word of that line comes
    // first.
    for (const Word& word : words)
        if (word.page == after_gap->page && word.y < after_gap->y - 1 && (!before_gap || word.y > before_gap->y)) before_gap = &word;
    QVERIFY(before_gap);
    // The scene has two blank lines at this place, so 2 × 8 = 16 pt must remain once one pitch is
    // taken off.
    QVERIFY2(qAbs(after_gap->y - before_gap->y - pitch - 2 * 8.0) < 1.0,
             qPrintable(QStringLiteral("%1 %2").arg(after_gap->y - before_gap->y).arg(pitch)));
}

namespace {

// The words pdftotext finds, in its reading order (its plain output would join a line that
// ends in a hyphen to the next one).
QString pdf_text(const QString& path) {
    QStringList words;
    for (const Word& word : pdf_words(path)) {
        QString text = word.text;
        text.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"));
        text.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&apos;"), QLatin1String("'"));
        // The ampersand is restored last. Done first, it would turn "&amp;lt;" into "&lt;" and
        // then into "<", although the page shows the four characters "&lt;".
        words << text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    }
    return words.join(QLatin1Char(' '));
}

// Without a page count in the output the capture is empty and the result is 0, which fails a check
// for a minimum number of pages.
int pdf_pages(const QString& path) {
    static const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    return pages.match(QString::fromUtf8(run_peer(QStringLiteral("pdfinfo"), {path}).out)).captured(1).toInt();
}

// Text runs a page draws twice at one place (pdftotext merges such copies into one): the
// pages' content, uncompressed by qpdf, read by Debian's python3.
int runs_drawn_twice(const QString& pdf) {
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
    // The --qdf form leaves the page streams uncompressed and puts a "%% Contents for page N"
    // comment before them, which the script uses to cut the file into pages.
    const PeerResult qdf = run_peer(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), pdf, plain});
    if (!qdf.ok()) QTest::qFail(qdf.err.constData(), __FILE__, __LINE__);
    // A run is keyed by its whole text, from the last placement matrix before it to the end of the
    // text block, so the same words at another place are a different key. Copies beyond the first
    // are counted: a run drawn three times on a page adds 2. The script prints the number of pages
    // and then this total.
    const PeerResult count = run_python(QStringLiteral(R"(
import re, sys
pages = re.split(r'%% Contents for page \d+', open(sys.argv[1], 'rb').read().decode('latin-1'))[1:]
twice = 0
for page in pages:
    seen = {}
    for run in re.finditer(r'([^\n]* cm)\n(?:(?!BT\n)[^\n]*\n)*?BT\n(.*?)\nET', page.split('endstream')[0], re.S):
        seen[run.group(0)] = seen.get(run.group(0), 0) + 1
    twice += sum(n - 1 for n in seen.values())
print(len(pages), twice)
)"), {plain});
    const QStringList figures = QString::fromUtf8(count.out).split(u' ');
    // No pages found would also mean no copies found. The page count is therefore checked first,
    // so that a change in qpdf's comments cannot pass for a good result.
    if (!count.ok() || figures.value(0).toInt() < 1) QTest::qFail(count.err.constData(), __FILE__, __LINE__);
    return figures.value(1).toInt();
}

// Fails when the PDF embeds a colour font (fontconfig's own list): the PDF writer has
// nothing drawable of such a font, its characters print as empty space.
void no_colour_font_in(const QString& pdf) {
    const QString fonts = QString::fromUtf8(run_peer(QStringLiteral("pdffonts"), {pdf}).out);
    const PeerResult colour = run_peer(QStringLiteral("fc-list"), {QStringLiteral(":color=true"), QStringLiteral("family")});
    // One line of fc-list can hold several names of a family, separated by commas. Spaces are
    // removed because font names in the PDF have none, and a part of the output is enough for a
    // match because an embedded subset has a prefix before its name.
    for (const QString& line : QString::fromUtf8(colour.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        for (QString family : line.split(QLatin1Char(',')))
            if (!family.remove(u' ').isEmpty() && fonts.contains(family))
                QTest::qFail(qPrintable(family + QStringLiteral(" embedded")), __FILE__, __LINE__);
}

QString without_space(const QString& text) {
    QString out;
    for (const QChar c : text)
        if (!c.isSpace()) out += c;
    return out;
}

}  // namespace

void TestPrintLayout::every_line_prints_once() {
    // Every word of the book is unique: a line drawn on two pages shows as a word found twice.
    Book book;
    book.store->set_meta(QStringLiteral("title"), QStringLiteral("Книга"));
    QStringList words;
    for (int chapter = 0; chapter < 2; ++chapter) {
        const qint64 id = book.store->add_chapter(QStringLiteral("Глава%1").arg(chapter));
        for (int scene = 0; scene < 2; ++scene) {
            QStringList paragraphs;
            for (int p = 0; p < 14; ++p) {
                QStringList line;
                // Each word encodes its chapter, scene, paragraph and position, so a failure
                // message shows where it belongs. The lengths vary from 6 to 34 words (paragraph 4
                // has 6 + 28), so page ends fall at different places within paragraphs. That makes
                // 271 words a scene and 1084 in the book.
                for (int w = 0; w < 6 + (p * 7) % 30; ++w) line << QStringLiteral("г%1с%2а%3с%4").arg(chapter).arg(scene).arg(p).arg(w);
                words << line;
                paragraphs << line.join(QLatin1Char(' '));
            }
            const qint64 scene_id = book.store->add_scene(id, QStringLiteral("Сцена"));
            // Each chapter has one scene stored as plain text and one as HTML, so both kinds of
            // content cross page ends.
            if (scene == 0) {
                book.store->save_scene_content(scene_id, paragraphs.join(QLatin1Char('\n')));
            } else {
                QTextDocument rich;
                rich.setPlainText(paragraphs.join(QLatin1Char('\n')));
                book.store->save_scene_content(scene_id, rich.toPlainText(), false, rich.toHtml());
            }
        }
    }
    const QString pdf = export_print_pdf(*book.store, book.path(QStringLiteral("pages.pdf")), PrintSettings());
    // The test is about page ends, so a book that fits on a few pages would prove little.
    QVERIFY2(pdf_pages(pdf) >= 6, qPrintable(QString::number(pdf_pages(pdf))));
    QHash<QString, int> seen;
    for (const QString& word : text_words(pdf_text(pdf))) ++seen[word];
    QStringList twice, lost;
    for (const QString& word : std::as_const(words)) {
        // A line drawn on both sides of a page end gives words seen twice; a line that falls
        // between two pages gives words never seen. The lists are kept apart because these are
        // opposite errors.
        if (seen.value(word) > 1) twice << word;
        if (seen.value(word) == 0) lost << word;
    }
    QVERIFY2(twice.isEmpty(), qPrintable(QStringLiteral("%1 twice: ").arg(twice.size()) + twice.join(u' ')));
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join(u' ')));
    QCOMPARE(runs_drawn_twice(pdf), 0);
}

void TestPrintLayout::hostile_book_prints_whole() {
    // Every character comes back in reading order (pdftotext may break lines elsewhere: the
    // text is compared without white space); emoji print in an outline font, the characters
    // XML forbids are gone, and the scenes of a chapter are parted by a break.
    HostileBook book;
    PrintSettings settings;
    settings.font_family = QStringLiteral("DejaVu Serif");
    settings.title_page = settings.copyright_page = settings.table_of_contents = false;
    // One break between the two scenes of the first chapter, none where scene titles part them.
    QCOMPARE(build_print_html(*book, settings).count(QStringLiteral("<p class=\"scene-break\">* * *</p>")), 1);
    PrintSettings titled = settings;
    titled.show_scene_titles = true;
    // The closing quote and bracket are part of the search so that it finds an element with the
    // class and not a mere mention of its name, as in a style sheet.
    QVERIFY(!build_print_html(*book, titled).contains(QStringLiteral("scene-break\">")));
    const QString pdf = export_print_pdf(*book, book.path(QStringLiteral("hostile.pdf")), settings);
    // The expected text is put together in printing order: chapter title, plain scene, the break,
    // the rich runs, then the second chapter. The break is written without the spaces of "* * *"
    // because white space is dropped from both sides.
    QString expected = HostileBook::CHAPTERS.at(0) + HostileBook::PLAIN_TEXT + QStringLiteral("***");
    for (const HostileParagraph& paragraph : HostileBook::RICH)
        for (const HostileRun& run : paragraph) expected += run.text;
    expected += HostileBook::CHAPTERS.at(1) + HostileBook::LAST_TEXT;
    // These characters are in no valid XML 1.0 text, so the page is expected to go without them
    // and nothing takes their place.
    for (const char16_t forbidden : {u'\u0001', u'\u0008', u'\ufffe'}) expected.remove(QChar(forbidden));
    const QString text = pdf_text(pdf);
    write_file("/tmp/a.txt", without_space(text).toUtf8()); write_file("/tmp/e.txt", without_space(expected).toUtf8()); QFile::remove("/tmp/h.pdf"); QFile::copy(pdf, "/tmp/h.pdf");
    QCOMPARE(without_space(text), without_space(expected));
    QVERIFY(text.contains(QStringLiteral("❤")) && text.contains(QStringLiteral("😀")));
    no_colour_font_in(pdf);
    QCOMPARE(runs_drawn_twice(pdf), 0);
    const PeerResult check = run_peer(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
    QVERIFY2(check.ok(), check.out.constData());
    const PeerResult fonts = run_peer(QStringLiteral("pdffonts"), {pdf});
    for (const QString& row : QString::fromUtf8(fonts.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2)) {
        QVERIFY2(row.contains(QStringLiteral(" yes ")), qPrintable(row));
        // A Type 3 font holds its characters as drawing instructions or pictures, so it would mean
        // that a character was not taken from an ordinary outline font.
        QVERIFY2(!row.contains(QStringLiteral("Type 3")), qPrintable(row));
    }
}

void TestPrintLayout::unprintable_characters_are_asked_about() {
    // A character only a colour font draws (or none at all) is named before it is dropped.
    const QString melting = QStringLiteral("🫠");
    // The test needs a character that no outline font on this machine can draw. Where one can, the
    // export has nothing to ask about.
    if (!monochrome_font_for(0x1fae0).isEmpty()) QSKIP("an outline font here draws U+1FAE0");
    Book book;
    const qint64 chapter = book.store->add_chapter(QStringLiteral("Глава"));
    const qint64 scene = book.store->add_scene(chapter, QStringLiteral("Сцена"));
    // The character appears twice, the second time with the variation selector U+FE0F after it, to
    // see that the question names it once and without the selector. The last emoji has an outline
    // font and must not be named.
    book.store->save_scene_content(scene, QStringLiteral("Тает ") + melting + QStringLiteral(" улыбка и ") + melting +
                                              QStringLiteral("\uFE0F снова 😀"));
    QStringList asked;
    const QString target = book.path(QStringLiteral("asked.pdf"));
    // A refusal is not an error: the export returns an empty path without throwing and leaves no
    // file at the target.
    QCOMPARE(export_print_pdf(*book.store, target, PrintSettings(),
                              [&](const QString& characters) {
                                  asked << characters;
                                  return false;
                              }),
             QString());
    QCOMPARE(asked, QStringList{melting});
    QVERIFY(!QFile::exists(target));
    // With consent the same export goes through and returns its path; the characters in question
    // are left out.
    QCOMPARE(export_print_pdf(*book.store, target, PrintSettings(), [](const QString&) { return true; }), target);
    const QString text = pdf_text(target);
    // pdf_text joins words with single spaces, so the extra space left where a character was
    // dropped does not show in the comparison.
    QVERIFY2(text.contains(QStringLiteral("Тает улыбка и снова 😀")), qPrintable(text));
    no_colour_font_in(target);
    // The emoji an outline font has is drawn in it.
    QVERIFY(QString::fromUtf8(run_peer(QStringLiteral("pdffonts"), {target}).out).contains(monochrome_font_for(0x1f600).remove(u' ')));
}

void TestPrintLayout::a_failed_write_keeps_the_old_pdf() {
    Book book;
    fill(*book.store);
    const QString target = book.path(QStringLiteral("old.pdf"));
    write_file(target, "старый файл");
    // The temporary file cannot be made where a folder of its name stands.
    QVERIFY(QDir().mkpath(target + QStringLiteral(".tmp")));
    QCOMPARE(error_of([&] { export_print_pdf(*book.store, target, PrintSettings()); }), QStringLiteral("PDF не был создан."));
    QCOMPARE(read_file(target), QByteArray("старый файл"));
    // A missing target folder gives the same message, and the export must not create the folder on
    // its own.
    QCOMPARE(error_of([&] { export_print_pdf(*book.store, book.path(QStringLiteral("нет/book.pdf")), PrintSettings()); }),
             QStringLiteral("PDF не был создан."));
    QVERIFY(!QFileInfo::exists(book.path(QStringLiteral("нет"))));
}

// The main function made here also creates the Qt application object, which the fonts and text
// documents above need. The moc file is included below because the class with Q_OBJECT is declared
// in this source and not in a header.
QTEST_MAIN(TestPrintLayout)
#include "test_print_layout.moc"
