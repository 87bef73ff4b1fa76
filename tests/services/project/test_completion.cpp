// The next-word model: words, scores, tie order and the built-in lists.

#include "app/services/project/completion.h"

#include <QRegularExpression>
#include <QTest>

using orvel::NextWordPredictor;

class TestCompletion : public QObject {
    Q_OBJECT

private slots:
    void words_data();
    void words();
    void suggestions_data();
    void suggestions();
};

void TestCompletion::words_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("nothing") << QString() << QStringList{};
    // A hyphen may stand inside or at the end of a word but cannot begin one, so "-и-" gives "и-".
    QTest::newRow("hyphen inside, numbers none") << "Кто-то пришёл в 1904 году, -и- ушёл." << QStringList{"Кто-то", "пришёл", "в", "году", "и-", "ушёл"};
    QTest::newRow("Ё and ё") << "Ёлка, ёж и всё" << QStringList{"Ёлка", "ёж", "и", "всё"};
    // Only Russian and basic Latin letters make words here: "don't" falls into two, and "é" ends
    // "caf".
    QTest::newRow("other alphabets and apostrophes end words") << "Αθήνα don't café" << QStringList{"don", "t", "caf"};
    QTest::newRow("a 100,000-letter run") << QString(100000, u'я') << QStringList{QString(100000, u'я')};
}

// The expected list is held against both orvel::words() and WORD_RE, so the two cannot drift apart
// unnoticed on these rows.
void TestCompletion::words() {
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(orvel::words(text), expected);
    // The same as the pattern itself says.
    QStringList by_pattern;
    auto it = QRegularExpression(QString::fromUtf16(orvel::WORD_RE)).globalMatch(text);
    while (it.hasNext()) by_pattern << it.next().captured();
    QCOMPARE(by_pattern, expected);
}

void TestCompletion::suggestions_data() {
    QTest::addColumn<QStringList>("book");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("expected");
    // With an empty book the words come from the built-in lists. The limit is an upper bound: four
    // followers are returned for a limit of 6.
    QTest::newRow("built-in followers") << QStringList{} << "Он" << "" << 6
                                        << QStringList{"сказал", "посмотрел", "подумал", "остановился"};
    QTest::newRow("built-in followers under a prefix") << QStringList{} << "Он" << "по" << 6
                                                       << QStringList{"посмотрел", "подумал"};
    // "Москва" is written three times with a capital and once without, so the capital form is
    // shown, though the prefix is in lower case.
    QTest::newRow("most frequent written form") << QStringList{"Москва. В Москве Москва, Москва и москва."} << "Шли"
                                                << "мос" << 6 << QStringList{"Москва", "Москве"};
    QTest::newRow("the prefix itself is not offered") << QStringList{"мост мостик"} << "" << "мост" << 6
                                                      << QStringList{"мостик"};
    QTest::newRow("nothing starts with the prefix") << QStringList{"лес"} << "в" << "жж" << 6 << QStringList{};
    // A context of punctuation alone holds no words and counts as empty.
    QTest::newRow("no context, no prefix: fallback, capitalised") << QStringList{} << "  ,  " << "" << 6
        << QStringList{"Однако", "Тогда", "Вдруг", "Поэтому", "Снова", "Рядом"};
    QTest::newRow("limit 0 still gives one") << QStringList{} << "Он" << "" << 0 << QStringList{"сказал"};
    // "спит" follows the pair "белый кот" once, while "ест" follows "кот" three times, yet the
    // match on two words comes first.
    QTest::newRow("trigram beats bigram") << QStringList{"белый кот спит. чёрный кот ест. кот ест. кот ест."}
                                          << "белый кот" << "" << 2 << QStringList{"спит", "ест"};
    QTest::newRow("equal scores keep the order first seen") << QStringList{"один кот. один пёс. один кит."}
                                                            << "и один" << "" << 3 << QStringList{"кот", "пёс", "кит"};
    // Two words make one pair of "тук" after "тук"; the three in the next row make two, which
    // lifts the score to the threshold. Below it the list stays empty.
    QTest::newRow("repeat of the previous word below 10 is passed over") << QStringList{"тук тук"} << "тук" << ""
                                                                         << 1 << QStringList{};
    QTest::newRow("repeat of the previous word at 10 is offered") << QStringList{"тук тук тук"} << "тук" << "" << 1
                                                                  << QStringList{"тук"};
    // If the texts were joined, "домой" would be learnt as a follower of "шёл" and rank higher;
    // here it stands among the fallback words.
    QTest::newRow("texts do not run into each other") << QStringList{"он шёл", "домой"} << "шёл" << "" << 6
        << QStringList{"однако", "тогда", "вдруг", "поэтому", "домой", "снова"};
    QTest::newRow("only the last two context words count") << QStringList{"старый дом стоял"}
        << QString(20000, u'x') + " старый дом" << "" << 1 << QStringList{"стоял"};
}

void TestCompletion::suggestions() {
    QFETCH(QStringList, book);
    QFETCH(QString, context);
    QFETCH(QString, prefix);
    QFETCH(int, limit);
    QFETCH(QStringList, expected);
    // A new predictor for each row keeps one book's counts out of the next.
    NextWordPredictor predictor;
    predictor.train(book);
    QCOMPARE(predictor.suggest(context, prefix, limit), expected);
    predictor.clear();
    QVERIFY(predictor.is_empty());
}

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCompletion)
#include "test_completion.moc"
