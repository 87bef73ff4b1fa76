/*
 * Checks age classification, the legal risk scan and the publication checklist against fixed
 * Russian samples and the exact texts they must give. Qt Test runs a slot once per row of its
 * matching _data slot, so most cases are table rows, and a new case needs only a new row. The text
 * checks work on plain strings; the checklist check fills a Storage in a temporary folder first,
 * because that function reads the book's meta values and scenes.
 */
#include "app/core/storage.h"
#include "app/services/release/publication_checks.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using orvel::ChecklistItem;
using orvel::LegalRisk;
using orvel::Storage;

namespace {

// Zero times gives an empty string, which the checklist row with 0 words relies on.
QString repeated(const QString& piece, int times) {
    QString text;
    text.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Order and duplicates are kept, so comparing the list also catches a rule that fires twice or out
// of turn.
QStringList laws(const QString& text) {
    QStringList result;
    for (const LegalRisk& risk : orvel::legal_risks(text)) result.append(risk.law);
    return result;
}

// A text without findings still yields one entry carrying this law, so the expected list is never
// empty.
const QString kNothing = QStringLiteral("Явных рисков не найдено");
const QString kPersonal = QStringLiteral("152-ФЗ — персональные данные");
const QString kDrugs = QStringLiteral("149-ФЗ и 436-ФЗ");
const QString kQuotes = QStringLiteral("ГК РФ, часть IV — авторское право");

}  // namespace

class TestPublicationChecks : public QObject {
    Q_OBJECT

private slots:
    void age_data();
    void age();
    void risks_data();
    void risks();
    void every_rule_in_order();
    void checklist_reads_the_meta_and_the_word_count_data();
    void checklist_reads_the_meta_and_the_word_count();
};

void TestPublicationChecks::age_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rating");
    QTest::addColumn<QStringList>("matches");
    // Blood is in the text too, but only the matches of the strictest tier found are listed.
    QTest::newRow("first tier wins") << "Героин и кровь." << "18+" << QStringList{"героин"};
    QTest::newRow("drug in another case") << "Он торговал героином." << "18+" << QStringList{"героин"};
    // Both words begin with the letters of the drug's name, while the row above must still match
    // its case ending. A plain prefix search would fail one of the two.
    QTest::newRow("heroine is no drug") << "Героиня вошла. О героине все молчали." << "0+" << QStringList{};
    // "убила" contains "убил", and both stems are reported for the single word.
    QTest::newRow("one stem inside another") << "Она убила его." << "16+" << QStringList{"убил", "убила"};
    QTest::newRow("theatre company") << "Труппа приехала в город." << "0+" << QStringList{};
    QTest::newRow("a corpse") << "Труп лежал у реки." << "16+" << QStringList{"труп"};
    QTest::newRow("moderate") << "Умеренный климат." << "0+" << QStringList{};
    QTest::newRow("died") << "Старик умер весной." << "12+" << QStringList{"умер"};
    QTest::newRow("not inside a word") << "Демонстрация прошла мирно." << "0+" << QStringList{};
    // The heading line is scanned along with the prose: the only match stands inside the ===
    // marks.
    QTest::newRow("only a title") << "=== Глава / Смерть ===\nТихий вечер." << "6+" << QStringList{"смерть"};
    // The text has страх first, but the matches are expected in alphabetical order.
    QTest::newRow("sorted") << "Страх, война и драка." << "12+" << QStringList{"война", "драка", "страх"};
    QTest::newRow("empty") << "" << "0+" << QStringList{};
}

void TestPublicationChecks::age() {
    QFETCH(QString, text);
    QFETCH(QString, rating);
    QFETCH(QStringList, matches);
    const orvel::AgeResult result = orvel::classify_age(text);
    QCOMPARE(result.rating, rating);
    QCOMPARE(result.matches, matches);
    QCOMPARE(result.confidence, QStringLiteral("предварительно"));
    if (rating == QLatin1String("0+")) {
        QCOMPARE(result.reason, QStringLiteral("явные признаки ограничиваемой информации не найдены"));
    }
}

void TestPublicationChecks::risks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("nothing") << "Тихий вечер у реки." << QStringList{kNothing};
    QTest::newRow("phone with brackets") << "Звоните +7 (912) 345-67-89." << QStringList{kPersonal};
    QTest::newRow("phone with no-break spaces") << QString::fromUtf8("8\u00a0912\u00a0345\u00a067\u00a089")
                                                << QStringList{kPersonal};
    QTest::newRow("cyrillic mail") << "Пишите: иван@почта.рф" << QStringList{kPersonal};
    // The letter ё lies outside the а–я code range; this row pins that such an ending gives no
    // finding.
    QTest::newRow("mail ending with yo") << "кот@дом.ёж" << QStringList{kNothing};
    QTest::newRow("heroine") << "Героиня вошла." << QStringList{kNothing};
    QTest::newRow("drug") << "Героин лежал на столе." << QStringList{kDrugs};
    // The limit counts the characters between the marks: 179 is still allowed and 180 is reported.
    QTest::newRow("quote of 179") << "«" + repeated(QStringLiteral("а"), 179) + "»" << QStringList{kNothing};
    QTest::newRow("quote of 180") << "«" + repeated(QStringLiteral("а"), 180) + "»" << QStringList{kQuotes};
    // Two characters repeated 90 times make exactly 180, so line breaks count towards the length.
    // The opening and closing marks need not be of the same kind.
    QTest::newRow("mixed quote marks") << "\"" + repeated(QStringLiteral("б\n"), 90) + "»" << QStringList{kQuotes};
    // The outer marks enclose 100 + 1 + 100 = 201 characters, but the first closing mark ends the
    // quotation at 100, below the limit.
    QTest::newRow("inner closing mark") << "«" + repeated(QStringLiteral("в"), 100) + "»" +
                                               repeated(QStringLiteral("г"), 100) + "»"
                                        << QStringList{kNothing};
}

void TestPublicationChecks::risks() {
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(laws(text), expected);
}

void TestPublicationChecks::every_rule_in_order() {
    // The mail address stands near the end of the text, yet its law is expected first: the result
    // follows the order of the rules, not of the words.
    const QString text = QStringLiteral("Мошенник продавал наркотики, а спонсор — террорист. Почта a@b.ru. «") +
                         repeated(QStringLiteral("ц"), 200) + QStringLiteral("»");
    QCOMPARE(laws(text), QStringList({kPersonal, QStringLiteral("38-ФЗ — реклама"), QStringLiteral("114-ФЗ и 149-ФЗ"),
                                      kDrugs, kQuotes, QStringLiteral("ГК РФ и защита чести/достоинства")}));
    // Index 1 is valid here because a failed comparison above would already have left the test.
    const QList<LegalRisk> risks = orvel::legal_risks(text);
    QCOMPARE(risks[1].advice, QStringLiteral("Есть признаки рекламы. Проверьте маркировку, достоверность и сведения о "
                                             "рекламодателе."));
}

void TestPublicationChecks::checklist_reads_the_meta_and_the_word_count_data() {
    QTest::addColumn<int>("words");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("ready");
    QTest::newRow("12 345") << 12345 << "Рукопись: 12 345 слов" << true;
    // This row and the next fix the threshold: 999 words are not enough and 1000 are. The label
    // also gains its thousands separator at that point.
    QTest::newRow("999") << 999 << "Рукопись: 999 слов" << false;
    QTest::newRow("1000") << 1000 << "Рукопись: 1 000 слов" << true;
    QTest::newRow("empty") << 0 << "Рукопись: 0 слов" << false;
}

void TestPublicationChecks::checklist_reads_the_meta_and_the_word_count() {
    QFETCH(int, words);
    QFETCH(QString, line);
    QFETCH(bool, ready);
    QTemporaryDir dir;
    // Declared after dir, the storage is destroyed first, so the folder is not removed while the
    // storage still exists.
    Storage storage(dir.path());
    const qint64 chapter = storage.add_chapter(QStringLiteral("Глава"));
    const qint64 scene = storage.add_scene(chapter, QStringLiteral("Сцена"));
    storage.save_scene_content(scene, repeated(QStringLiteral("слово "), words));
    storage.set_meta(QStringLiteral("title"), QStringLiteral("Книга"));
    // An author made only of spaces must count as missing, hence the second false in the expected
    // states.
    storage.set_meta(QStringLiteral("author"), QStringLiteral("   "));
    storage.set_meta(QStringLiteral("rights_confirmed"), QStringLiteral("yes"));
    const QList<ChecklistItem> items = orvel::publication_checklist(storage);
    QCOMPARE(items.size(), 8);
    QStringList labels;
    QList<bool> states;
    for (const ChecklistItem& item : items) {
        labels.append(item.label);
        states.append(item.ready);
    }
    QCOMPARE(labels, QStringList({"Название книги", "Имя автора или псевдоним", line, "Обложка", "Жанр", "Аннотация",
                                  "Возрастная маркировка", "Подтверждение прав на текст и изображения"}));
    // Only the title, the rights confirmation and, depending on the row, the word count can be
    // ready; the other items have no data in this new book.
    QCOMPARE(states, QList<bool>({true, false, ready, false, false, false, false, true}));
}

QTEST_MAIN(TestPublicationChecks)
#include "test_publication_checks.moc"
