/*
 * Checks how generated art gets its file names, its Russian prompt text and its list of subjects.
 * All tests but the last pass plain values to free functions and compare whole strings, so one
 * changed space or full stop fails them. The last test opens a database in a temporary directory
 * and reads scenes and characters back as selectable subjects. The tests share no state, so their
 * order does not matter.
 */
#include "app/ai/art_requests.h"
#include "app/core/storage.h"
#include "tests/support/storage_test_access.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvel;

class TestArtRequests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its rows by name: slug_data() fills the table and slug() then runs
    // once per row. Renaming one without the other leaves QFETCH without data.
    void slug_data();
    void slug();
    void file_names();
    void scene_description_leaves_out_empty_parts_and_cuts_the_text();
    void prompt_text_data();
    void prompt_text();
    void subjects_of_a_book();
};

void TestArtRequests::slug_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("slug");
    QTest::newRow("words") << "Иван Петров" << "Иван_Петров";
    QTest::newRow("runs become one") << "Анна — «Ночь», 1999" << "Анна_Ночь_1999";
    QTest::newRow("kept marks") << "a--b__c" << "a--b__c";
    QTest::newRow("trimmed") << "  _Лес_  " << "Лес";
    QTest::newRow("punctuation only") << "?!… —" << "art";
    QTest::newRow("empty") << "" << "art";
    // Ё (U+0401) and ё (U+0451) lie outside the contiguous block from А to я, so they count as
    // separators. The space and the ё before "лка" form one run and give one underscore, and the
    // leading Ё leaves nothing behind.
    QTest::newRow("yo is outside the range") << "Ёжик и ёлка" << "жик_и_лка";
    QTest::newRow("outside the plane") << "🐉Дракон🐉" << "Дракон";
    QTest::newRow("cut to 50") << QString(60, QChar(u'ж')) << QString(50, QChar(u'ж'));
    // Cut after trimming: a separator at the cut stays.
    QTest::newRow("cut keeps a separator") << QString(49, QChar(u'a')) + " bcd" << QString(49, QChar(u'a')) + "_";
}

void TestArtRequests::slug() {
    QFETCH(QString, title);
    QFETCH(QString, slug);
    QCOMPARE(art_slug(title), slug);
}

void TestArtRequests::file_names() {
    // Month, day, hour, minute and second all have a single digit here, which shows that each is
    // padded with a zero: 9:05:04 becomes 090504, and the stamp is 15 characters long.
    const QString stamp = art_stamp(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 4)));
    QCOMPARE(stamp, QStringLiteral("20260307_090504"));
    QCOMPARE(generated_art_name(QStringLiteral("Свободный арт"), stamp), QStringLiteral("Свободный_арт_20260307_090504.png"));
    QCOMPARE(generated_art_name(QStringLiteral("…"), stamp), QStringLiteral("art_20260307_090504.png"));
}

void TestArtRequests::scene_description_leaves_out_empty_parts_and_cuts_the_text() {
    // The dragon is a surrogate pair that sits right on the limit. Counting UTF-16 units would cut
    // after unit 1200, between its two halves, and leave an invalid string.
    const QString text = QString(1199, QChar(u'д')) + QStringLiteral("🐉хвост");
    // 1199 letters and the dragon: 1200 characters, 1201 UTF-16 units; nothing after it.
    QCOMPARE(scene_description({}, QStringLiteral("Пристань"), {}, text),
             QStringLiteral("Пристань\n") + QString(1199, QChar(u'д')) + QStringLiteral("🐉"));
    QCOMPARE(scene_description(QStringLiteral("Встреча"), {}, QStringLiteral("утро"), {}),
             QStringLiteral("Встреча\nутро"));
    QCOMPARE(scene_description({}, {}, {}, {}), QString());
}

void TestArtRequests::prompt_text_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("character") << "character" << "Мира" << "" << 0
        << "Создай оригинального персонажа для художественной книги. Название: Мира. Описание: детали определяет "
           "художник. Визуальный стиль: подробная книжная иллюстрация, выразительная композиция, качество для печати. "
           "Без надписей, логотипов и водяных знаков. Сохрани узнаваемые черты персонажа для повторного использования.";
    // The template puts its own full stop after the description, so the closing mark of the card
    // has to go first: "утрам." does not become "утрам..", and the ellipsis of the next row turns
    // into a single full stop.
    QTest::newRow("place whose card ends with a full stop") << "location" << "Пристань" << "Туман к утрам." << 3
        << "Создай оригинальное место для художественной книги. Название: Пристань. Описание: Туман к утрам. "
           "Визуальный стиль: акварельная книжная иллюстрация, фактурная бумага, тонкая работа кистью. Без надписей, "
           "логотипов и водяных знаков. Сохрани узнаваемые черты места для повторного использования.";
    QTest::newRow("scene ending with an ellipsis") << "scene" << "Встреча" << "Они ждали…" << 4
        << "Создай оригинальную сцену для художественной книги. Название: Встреча. Описание: Они ждали. Визуальный "
           "стиль: концепт-арт в духе тёмного фэнтези, драматичный свет, тонкие детали. Без надписей, логотипов и "
           "водяных знаков. Сохрани узнаваемые черты героев и места.";
    // Free art has no subject to recognise again, so the closing request to keep recognisable
    // features is left out.
    QTest::newRow("free art") << "free" << "Свободный арт" << "" << 2
        << "Создай оригинальный арт для художественной книги. Название: Свободный арт. Описание: детали определяет "
           "художник. Визуальный стиль: качественная иллюстрация в стиле аниме, выразительные глаза, проработанный "
           "фон. Без надписей, логотипов и водяных знаков.";
}

void TestArtRequests::prompt_text() {
    QFETCH(QString, type);
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(int, style);
    QFETCH(QString, prompt);
    // The style column is an index into STYLES, whose UTF-8 value is what the builder receives.
    // The number 3 in the subject must not surface in the text: none of the expected prompts
    // contains it.
    const QString built = build_art_prompt(type, {3, title, description}, QString::fromUtf8(STYLES[size_t(style)].value));
    QCOMPARE(built, prompt);
    QVERIFY2(!built.contains(QStringLiteral("..")), qPrintable(built));
    // Every style the author can pick keeps the visible request free of Latin words.
    for (const ArtChoice& choice : STYLES) {
        const QString with_style = build_art_prompt(type, {3, title, description}, QString::fromUtf8(choice.value));
        QVERIFY2(!with_style.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(with_style));
    }
}

void TestArtRequests::subjects_of_a_book() {
    QTemporaryDir dir;
    Storage store(dir.path());
    // The chapters are added in reverse order. The position of -1 set below moves the later one
    // ahead, so the expected list proves sorting by position and not by id.
    const qint64 second = store.add_chapter(QStringLiteral("Вторая"));
    const qint64 first = store.add_chapter(QStringLiteral("Первая"));
    raw_con(store).execute(QStringLiteral("UPDATE chapters SET position = -1 WHERE id = ?"), {first});
    const qint64 late = store.add_scene(second, QStringLiteral("Позже"));
    const qint64 opening = store.add_scene(first, QStringLiteral("Начало"));
    // 1500 letters exceed the 1200 that a description takes from the scene text. The summary and
    // time lines come on top of that limit, and the empty location leaves no blank line between
    // them.
    store.save_scene_content(opening, QString(1500, QChar(u'а')));
    raw_con(store).execute(QStringLiteral("UPDATE scenes SET summary = 'Сбор', location = '', time_label = 'ночь' WHERE id = ?"),
                        {opening});
    store.add_character(QStringLiteral("Яков"), QStringLiteral("рыжий"));
    store.add_character(QStringLiteral("Анна"));

    const QList<ArtSubjectItem> scenes = art_subjects(&store, QStringLiteral("scene"));
    QCOMPARE(scenes.size(), 2);
    QCOMPARE(scenes[0].label, QStringLiteral("Первая — Начало"));
    QCOMPARE(scenes[0].subject.id, opening);
    QCOMPARE(scenes[0].subject.title, QStringLiteral("Начало"));
    QCOMPARE(scenes[0].subject.description, QStringLiteral("Сбор\nночь\n") + QString(1200, QChar(u'а')));
    QCOMPARE(scenes[1].label, QStringLiteral("Вторая — Позже"));
    QCOMPARE(scenes[1].subject.id, late);
    QCOMPARE(scenes[1].subject.description, QString());

    const QList<ArtSubjectItem> people = art_subjects(&store, QStringLiteral("character"));
    QCOMPARE(people.size(), 2);
    QCOMPARE(people[0].label, QStringLiteral("Анна"));
    QCOMPARE(people[1].subject.description, QStringLiteral("рыжий"));
    // No locations were added: with a store present this gives an empty list, not the free item.
    QVERIFY(art_subjects(&store, QStringLiteral("location")).isEmpty());

    // Two ways lead to the single free item: the type "free" with a store, and an ordinary type
    // with a null store. Its id is 0, as it belongs to no scene or card.
    for (const QString& type : {QStringLiteral("free"), QStringLiteral("character")}) {
        const QList<ArtSubjectItem> alone = art_subjects(type == QLatin1String("free") ? &store : nullptr, type);
        QCOMPARE(alone.size(), 1);
        QCOMPARE(alone[0].label, QStringLiteral("Свободное описание"));
        QCOMPARE(alone[0].subject.title, QStringLiteral("Свободный арт"));
        QCOMPARE(alone[0].subject.id, 0);
    }
}

QTEST_GUILESS_MAIN(TestArtRequests)
#include "test_art_requests.moc"
