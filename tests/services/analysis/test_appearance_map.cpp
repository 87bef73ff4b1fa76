/*
 * Fills a temporary book with character cards, chapters and scenes, then checks the table of name
 * counts that build_appearance_map makes from it. Rows stand for cards and columns for chapters,
 * so each counts list runs parallel to chapter_titles. The second test covers a book that lacks
 * cards, chapters or both.
 */
#include "app/core/storage.h"
#include "app/services/analysis/appearance_map.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace orvel;

class TestAppearanceMap : public QObject {
    Q_OBJECT

private slots:
    void counts_per_chapter();
    void empty_books();
};

void TestAppearanceMap::counts_per_chapter() {
    QTemporaryDir dir;
    Storage store(dir.path());
    // Card order is the store's (by name): Анна, Борис, Иван, Я, "  ".
    store.add_character(QStringLiteral("Иван"));
    // The blanks around this name are gone from the finished row, which reads Анна.
    store.add_character(QStringLiteral(" Анна "));
    store.add_character(QStringLiteral("Борис"));
    store.add_character(QStringLiteral("Я"));
    store.add_character(QStringLiteral("  "));
    const qint64 one = store.add_chapter(QStringLiteral("Первая"));
    const qint64 two = store.add_chapter(QStringLiteral("Вторая"));
    // A chapter without scenes still gets its column, with 0 in each row.
    store.add_chapter(QStringLiteral("Пустая"));
    store.save_scene_content(store.add_scene(one, QStringLiteral("а")), QStringLiteral("ИВАН встретил Ивана"));
    // Scenes are joined with a space: a name split over two scenes does not count.
    store.save_scene_content(store.add_scene(one, QStringLiteral("б")), QStringLiteral("и Иваном. Ива"));
    store.save_scene_content(store.add_scene(one, QStringLiteral("в")), QStringLiteral("н. Анна"));
    store.save_scene_content(store.add_scene(two, QStringLiteral("г")), QStringLiteral("Иванов и Борис, Анна, аннаанна"));

    const AppearanceMap map = build_appearance_map(store);
    QCOMPARE(map.chapter_titles, (QStringList{"Первая", "Вторая", "Пустая"}));
    // Five cards give three rows: the one-letter name and the blank one are left out.
    QCOMPARE(map.rows.size(), 3);
    // Equal totals keep the card order: Анна before Иван.
    QCOMPARE(map.rows[0].name, QStringLiteral("Анна"));
    // In the second chapter Анна counts once and аннаанна twice, since a name is found inside
    // longer words too.
    QCOMPARE(map.rows[0].counts, (QList<qint64>{1, 3, 0}));
    QCOMPARE(map.rows[1].name, QStringLiteral("Иван"));
    // ИВАН, Ивана and Иваном make 3 in the first chapter, and Иванов makes 1 in the second.
    QCOMPARE(map.rows[1].counts, (QList<qint64>{3, 1, 0}));
    QCOMPARE(map.rows[1].total, 4);
    QCOMPARE(map.rows[2].name, QStringLiteral("Борис"));
    QCOMPARE(map.rows[2].total, 1);
}

void TestAppearanceMap::empty_books() {
    QTemporaryDir dir;
    Storage store(dir.path());
    QVERIFY(build_appearance_map(store).chapter_titles.isEmpty());
    store.add_character(QStringLiteral("Иван"));
    const AppearanceMap no_chapters = build_appearance_map(store);
    // The card keeps its row without chapters, but there are no columns to count in.
    QCOMPARE(no_chapters.rows.size(), 1);
    QVERIFY(no_chapters.rows[0].counts.isEmpty());
}

QTEST_GUILESS_MAIN(TestAppearanceMap)
#include "test_appearance_map.moc"
