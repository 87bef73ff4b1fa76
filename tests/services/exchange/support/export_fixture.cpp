/*
 * Fills a temporary storage with one small book and keeps the ids and texts a test needs to
 * compare an export with its source. A QTextDocument is edited through a cursor into a formatted
 * scene, and its HTML and plain text are both taken from that one document. The constructor then
 * adds each chapter before its scenes, since a scene is added under the id its chapter returned.
 */
#include "export_fixture.h"

#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

namespace orvel::test {

const QString ExportFixture::TITLE = QStringLiteral("Тёмный лес & <Ко> \"в\" 'кавычках' ]]>");
// Splits at \n into five lines: text, an empty one, one of three spaces, one with two spaces at
// each end, and one whose \v is no line break.
const QString ExportFixture::PLAIN_TEXT =
    QStringLiteral("Первая строка.\n\n   \n  С отступом & <знаком>.  \nДо табуляции\vпосле неё.");
const QString ExportFixture::LAST_TEXT = QStringLiteral("Конец пути. Последнее предложение книги.");

RichScene editor_rich_scene() {
    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("Georgia"), 12));
    QTextCursor cursor(&doc);
    QTextBlockFormat heading;
    heading.setHeadingLevel(1);
    heading.setTopMargin(18);
    heading.setBottomMargin(8);
    cursor.setBlockFormat(heading);
    cursor.insertText(QStringLiteral("Утро"));

    // A fresh block format is passed because insertBlock() without one copies the current block's,
    // which would carry the heading level and margins on.
    cursor.insertBlock(QTextBlockFormat());
    QTextCharFormat plain;
    cursor.insertText(QStringLiteral("Солнце и "), plain);
    QTextCharFormat loud;
    loud.setFontWeight(QFont::Bold);
    loud.setFontItalic(true);
    loud.setFontStrikeOut(true);
    cursor.insertText(QStringLiteral("яркое"), loud);
    cursor.insertText(QStringLiteral(" небо, "), plain);
    QTextCharFormat red;
    red.setForeground(QColor(255, 0, 0));
    red.setFontPointSize(10.25);
    red.setFontFamilies({QStringLiteral("PT Serif")});
    red.setFontUnderline(true);
    cursor.insertText(QStringLiteral("красный"), red);
    cursor.insertText(QStringLiteral(" знак * и "), plain);
    cursor.insertText(QStringLiteral("небо"), plain);
    // A line separator breaks the line inside the same paragraph; toPlainText() gives it as \n,
    // just like a paragraph end.
    cursor.insertText(QString(QChar::LineSeparator) + QStringLiteral("вторая строка."), plain);

    QTextBlockFormat epigraph;
    epigraph.setLeftMargin(90);
    epigraph.setAlignment(Qt::AlignRight);
    epigraph.setTopMargin(12);
    epigraph.setBottomMargin(12);
    cursor.insertBlock(epigraph);
    cursor.insertText(QStringLiteral("Эпиграф к утру."));

    cursor.insertBlock(QTextBlockFormat());
    QTextListFormat numbers;
    numbers.setStyle(QTextListFormat::ListDecimal);
    numbers.setIndent(1);
    QTextList* outer = cursor.createList(numbers);
    cursor.insertText(QStringLiteral("один"));
    // insertBlock() with no format keeps the list of the block above, so this paragraph becomes
    // item 2.
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("два"));
    cursor.insertBlock();
    QTextListFormat bullets;
    bullets.setStyle(QTextListFormat::ListDisc);
    bullets.setIndent(2);
    cursor.createList(bullets);
    cursor.insertText(QStringLiteral("вложенный"));
    cursor.insertBlock();
    // The new block starts out in the bullet list; adding it to the outer list makes it item 3
    // there and not a second bullet.
    outer->add(cursor.block());
    cursor.insertText(QStringLiteral("три"));

    QTextBlockFormat broken;
    broken.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor.insertBlock(broken);
    cursor.insertText(QStringLiteral("# не заголовок"));

    cursor.insertBlock(QTextBlockFormat());
    QTextListFormat second;
    second.setStyle(QTextListFormat::ListDecimal);
    second.setIndent(1);
    // A separate list object with the same style and indent, so numbering starts at 1 again and
    // does not go on to 4.
    cursor.createList(second);
    cursor.insertText(QStringLiteral("снова один"));

    cursor.insertBlock(QTextBlockFormat());
    cursor.setBlockFormat(QTextBlockFormat());
    if (QTextList* list = cursor.block().textList()) list->remove(cursor.block());
    cursor.insertText(QStringLiteral("Последний абзац сцены."));
    return {doc.toHtml(), doc.toPlainText()};
}

ExportFixture::ExportFixture() {
    // dir is declared before store, so it exists here and outlives the store when the fixture is
    // destroyed.
    store = std::make_unique<Storage>(dir.path());
    store->set_meta(QStringLiteral("title"), TITLE);
    store->set_meta(QStringLiteral("author"), QStringLiteral("Анна & Крылова"));
    first_chapter = store->add_chapter(QStringLiteral("Глава & <первая>"));
    rich_scene = store->add_scene(first_chapter, QStringLiteral("Сцена <1> & \"утро\""));
    rich = editor_rich_scene();
    store->save_scene_content(rich_scene, rich.plain, false, rich.html);
    store->set_scene_status(rich_scene, QStringLiteral("Готово"));
    blank_scene = store->add_scene(first_chapter, QStringLiteral("Пустая сцена"));
    store->set_scene_status(blank_scene, QStringLiteral("Черновик"));
    plain_scene = store->add_scene(first_chapter, QStringLiteral("Простая сцена"));
    store->save_scene_content(plain_scene, PLAIN_TEXT);
    store->set_scene_status(plain_scene, QStringLiteral("Редактура"));
    empty_chapter = store->add_chapter(QStringLiteral("Глава без сцен"));
    last_chapter = store->add_chapter(QStringLiteral("  "));
    last_scene = store->add_scene(last_chapter, QStringLiteral("Финал"));
    store->save_scene_content(last_scene, LAST_TEXT);
}

}  // namespace orvel::test
