/*
 * Stores a book whose titles and text look like markup, and works out what a reader of its exports
 * should find. The same constants feed both sides: the constructor writes them to the storage,
 * while reading_text() and rich_tokens() build the expected values from them without touching it.
 * HTML to be checked goes through a temporary file and a Python parser, which returns words or
 * marked tokens. The order in which the constructor adds chapters and scenes must stay the same as
 * the order in reading_text().
 */
#include "hostile_book.h"

#include "peer.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTest>

namespace orvel::test {

const QString HostileBook::TITLE = QStringLiteral("<b>жирный</b> <!-- ¯\\_(ツ)_/¯ &amp; #");
const QStringList HostileBook::CHAPTERS{QStringLiteral("</body> <первое> *звёзды* _подчерк_ #"),
                                        QStringLiteral("Вторая :smile: [ссылка](x) `код` ~~нет~~")};
const QStringList HostileBook::SCENES{QStringLiteral("<i>курсив</i> &lt;не тег&gt;"), QStringLiteral("Богатая <u>сцена</u>"),
                                      QStringLiteral("1. Последняя")};
const QString HostileBook::PLAIN_TEXT = QStringLiteral(
    "<!-- начало комментария\n"
    "</body> закрыт, <первое> слово и <i>тег</i> <b>жирный</b>\n"
    "Обратные \\ косые \\\\ и ¯\\_(ツ)_/¯, _подчёркивания_ и *звёзды* в конце\\\n"
    "&amp; &nbsp; &#x41; &lt;сущности&gt; <br> <script>x</script>\n"
    "- не список\n"
    "+ и не этот\n"
    "1. не номер\n"
    "2) и не этот\n"
    "> не цитата\n"
    "===\n"
    "---\n"
    "# не заголовок\n"
    "    не код с отступом\n"
    "```\n"
    "`не код` ~~не зачёркнуто~~ | не | таблица |\n"
    "|---|---|\n"
    "[не ссылка](http://example.com) ![не картинка](x.png) <http://example.com> :smile: 12:30 $x$ ^в^ {#id}\n"
    "Он сказал\u00a0— и ушёл. Эмодзи 😀 и ❤ здесь\n"
    "Управляющие\u0001символы\ufffe и\u0008 конец\vпосле вертикальной табуляции");
// In the second paragraph three runs meet with no space, so пре«слово»после is one word but three
// tokens, :пре, b:«слово» and :после. The bold run that holds a single space gives no token at
// all.
const QList<HostileParagraph> HostileBook::RICH{
    {{QStringLiteral("Он сказал: "), {}}, {QStringLiteral("«Стоп!»"), QStringLiteral("b")}, {QStringLiteral(" — и "), {}},
     {QStringLiteral("ушёл"), QStringLiteral("i")}, {QStringLiteral("."), {}}},
    {{QStringLiteral("пре"), {}}, {QStringLiteral("«слово»"), QStringLiteral("b")}, {QStringLiteral("после и "), {}},
     {QStringLiteral("(скобки)"), QStringLiteral("i")}, {QStringLiteral("вплотную"), {}}},
    {{QStringLiteral("жирный"), QStringLiteral("b")}, {QStringLiteral("курсив"), QStringLiteral("i")},
     {QStringLiteral("подчёркнутый"), QStringLiteral("u")}, {QStringLiteral("зачёркнутый"), QStringLiteral("s")},
     {QStringLiteral(" и "), {}}, {QStringLiteral("всё"), QStringLiteral("bius")}, {QStringLiteral(" сразу"), QStringLiteral("bi")}},
    {{QStringLiteral("<!-- внутри"), QStringLiteral("b")}, {QStringLiteral(" </body> "), QStringLiteral("i")},
     {QStringLiteral("¯\\_(ツ)_/¯"), QStringLiteral("u")}, {QStringLiteral(" *звёзды* "), {}},
     {QStringLiteral("_черта_"), QStringLiteral("bi")}},
    {{QStringLiteral("строка и "), {}}, {QStringLiteral("курсив через"), QStringLiteral("i")},
     {QString(QChar::LineSeparator) + QStringLiteral("- перенос"), QStringLiteral("i")}, {QStringLiteral(" дальше"), {}}},
    {{QStringLiteral("Слова "), {}}, {QStringLiteral("жирные"), QStringLiteral("b")}, {QStringLiteral(" "), QStringLiteral("b")},
     {QStringLiteral("и жирный курсив"), QStringLiteral("bi")}, {QStringLiteral(" 😀 "), QStringLiteral("b")},
     {QStringLiteral("конец\u0001"), {}}},
};
const QString HostileBook::LAST_TEXT = QStringLiteral("Последнее предложение книги \\ конец_.");

namespace {

QString rich_html() {
    QTextDocument document;
    QTextCursor cursor(&document);
    for (qsizetype p = 0; p < HostileBook::RICH.size(); ++p) {
        // The document already has its first block, so only later paragraphs insert one; the empty
        // formats keep the last run's marks from carrying over.
        if (p > 0) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        for (const HostileRun& run : HostileBook::RICH.at(p)) {
            QTextCharFormat format;
            if (run.marks.contains(u'b')) format.setFontWeight(QFont::Bold);
            format.setFontItalic(run.marks.contains(u'i'));
            format.setFontUnderline(run.marks.contains(u'u'));
            format.setFontStrikeOut(run.marks.contains(u's'));
            cursor.insertText(run.text, format);
        }
    }
    return document.toHtml();
}

// Drops the forbidden characters found in the constants, apart from the vertical tab, which stays
// because it counts as white space and so still separates two words.
QString without_forbidden(QString text) {
    for (const char16_t c : {u'\u0001', u'\u0008', u'\ufffe'}) text.remove(QChar(c));
    return text;
}

// Takes the page's path and a mode. Characters are listed with the marks open around them; block
// tags add a space so that the words on both sides stay apart, and a depth count leaves out head,
// style and script. The space added after the last character ends the final word. For a bold "a"
// followed directly by a bold italic "b", words gives ab, and tokens gives b:a and bi:b. An end
// tag removes the innermost equal mark, so a b inside a strong leaves the text bold until both
// close.
const char* const kHtmlText = R"(
import sys, html.parser
BLOCK = {'p','h1','h2','h3','h4','h5','h6','li','div','br','section','title','ol','ul','blockquote','tr','td','th','hr','body','head'}
MARK = {'strong':'b','b':'b','em':'i','i':'i','u':'u','del':'s','s':'s','strike':'s'}
class P(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True); self.stack = []; self.chars = []; self.skip = 0
    def handle_starttag(self, tag, attrs):
        if tag in ('head', 'style', 'script'): self.skip += 1
        if tag in BLOCK: self.chars.append((' ', ''))
        if tag in MARK: self.stack.append(MARK[tag])
    def handle_endtag(self, tag):
        if tag in ('head', 'style', 'script'): self.skip -= 1
        if tag in BLOCK: self.chars.append((' ', ''))
        if tag in MARK and MARK[tag] in self.stack:
            del self.stack[len(self.stack) - 1 - self.stack[::-1].index(MARK[tag])]
    def handle_data(self, data):
        if self.skip: return
        marks = ''.join(m for m in 'bius' if m in self.stack)
        self.chars.extend((c, marks) for c in data)
p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read()); p.close()
tokens, text, marks = [], '', ''
for c, m in p.chars + [(' ', '')]:
    if c.isspace() or (sys.argv[2] == 'tokens' and m != marks and text):
        if text: tokens.append(text if sys.argv[2] == 'words' else marks + ':' + text)
        text = ''
    if not c.isspace(): text += c; marks = m
sys.stdout.write('\n'.join(tokens))
)";

QStringList run_html_text(const QString& html, const char* mode) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.html"));
    write_file(path, html.toUtf8());
    const PeerResult result = run_python(QString::fromLatin1(kHtmlText), {path, QString::fromLatin1(mode)});
    // qFail() records the failure but does not leave the function, so the caller still gets a
    // list, made from whatever output there was.
    if (!result.ok()) QTest::qFail(result.err.constData(), __FILE__, __LINE__);
    // Skipping empty parts turns empty output into an empty list, not a list with one empty
    // string.
    return QString::fromUtf8(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

HostileBook::HostileBook() {
    store = std::make_unique<Storage>(dir.path());
    store->set_meta(QStringLiteral("title"), TITLE);
    store->set_meta(QStringLiteral("author"), QStringLiteral("Автор & <Ко>"));
    const qint64 first = store->add_chapter(CHAPTERS.at(0));
    const qint64 plain = store->add_scene(first, SCENES.at(0));
    store->save_scene_content(plain, PLAIN_TEXT);
    const qint64 rich = store->add_scene(first, SCENES.at(1));
    QTextDocument document;
    // The plain text is read back from the HTML, so both forms saved for the scene come from the
    // same runs.
    document.setHtml(rich_html());
    store->save_scene_content(rich, document.toPlainText(), false, rich_html());
    const qint64 last_chapter = store->add_chapter(CHAPTERS.at(1));
    const qint64 last = store->add_scene(last_chapter, SCENES.at(2));
    store->save_scene_content(last, LAST_TEXT);
}

QString HostileBook::reading_text(bool with_title) const {
    QStringList parts;
    if (with_title) parts << TITLE;
    parts << CHAPTERS.at(0) << SCENES.at(0) << PLAIN_TEXT << SCENES.at(1);
    // The runs of a paragraph meet without a space.
    for (const HostileParagraph& paragraph : RICH) {
        QString text;
        for (const HostileRun& run : paragraph) text += run.text;
        parts << text;
    }
    parts << CHAPTERS.at(1) << SCENES.at(2) << LAST_TEXT;
    // Filtering after the join covers the titles as well as the scene text.
    return without_forbidden(parts.join(QLatin1Char('\n')));
}

// Marks outside `kept` are dropped before runs are compared, so runs that differ only in those
// join. With `kept` as "bi", the underlined and struck-out runs of the third paragraph become one
// token, :подчёркнутыйзачёркнутый; with "bius" they are two, u:подчёркнутый and s:зачёркнутый.
QStringList HostileBook::rich_tokens(const QString& kept) {
    QStringList tokens;
    for (const HostileParagraph& paragraph : RICH) {
        QString text, marks;
        // Writes the marks of the text gathered so far, so it must run before `marks` changes;
        // with no text it adds nothing, and repeated spaces leave no empty token.
        const auto flush = [&] {
            if (!text.isEmpty()) tokens << marks + QLatin1Char(':') + text;
            text.clear();
        };
        for (const HostileRun& run : paragraph) {
            QString run_marks;
            for (const QChar m : QStringLiteral("bius"))
                if (run.marks.contains(m) && kept.contains(m)) run_marks += m;
            for (const QChar c : without_forbidden(run.text)) {
                if (c.isSpace()) {
                    flush();
                    continue;
                }
                if (run_marks != marks) flush();
                marks = run_marks;
                text += c;
            }
        }
        // Ends the last word here, so it cannot join the first word of the next paragraph.
        flush();
    }
    return tokens;
}

QStringList html_words(const QString& html) { return run_html_text(html, "words"); }
QStringList html_tokens(const QString& html) { return run_html_text(html, "tokens"); }

// Splits where QChar::isSpace() is true, which includes the no-break space: "сказал", U+00A0 and a
// dash give two words.
QStringList text_words(const QString& text) {
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!word.isEmpty()) words << std::exchange(word, {});
        } else {
            word += c;
        }
    }
    // Text that does not end in white space still has its last word waiting here.
    if (!word.isEmpty()) words << word;
    return words;
}

}  // namespace orvel::test
