/*
 * Pins the character rules, the two ways of counting words and the preview cut to fixed answers.
 * The answers of five character predicates are folded into one string of ones and zeros, so a
 * table row shows where they part. The unqualified is_word_char is compared with the rule over a
 * run of code points, and one sentence is then counted both by word characters and by white space.
 * Qt Test calls each _data slot first and feeds its rows to the slot of the matching name.
 */
#include <QTest>

#include "app/core/count_words.h"
#include "app/core/text_rules.h"

using namespace orvel;

namespace {

// A code point above U+FFFF comes out as a surrogate pair, so cp(0x1F600) is two QChars long; the
// preview rows count on that.
QString cp(char32_t code_point) { return QString::fromUcs4(&code_point, 1); }

// Each rule's answer for one character, in this order: book word, local letter, local word,
// phrase word, stem word.
QString answers(char32_t c) {
    QString out;
    // The order of this list gives each digit of the expected strings its meaning: "00100" is a
    // yes from is_local_word_char alone.
    for (const bool yes : {text_rules::is_word_char(c), text_rules::is_local_letter(c), text_rules::is_local_word_char(c),
                           text_rules::is_phrase_word_char(c), text_rules::is_stem_word_char(c)}) {
        out += yes ? u'1' : u'0';
    }
    return out;
}

}  // namespace

class TextRulesTest : public QObject {
    Q_OBJECT
private slots:
    // Where the rules part: numbers, other alphabets, the hyphen, the underscore, marks.
    void rules_data() {
        QTest::addColumn<uint>("character");
        QTest::addColumn<QString>("expected");
        QTest::newRow("cyrillic") << uint(U'ж') << QStringLiteral("11111");
        QTest::newRow("yo") << uint(U'Ё') << QStringLiteral("11111");
        QTest::newRow("latin") << uint(U'q') << QStringLiteral("11111");
        QTest::newRow("greek") << uint(U'λ') << QStringLiteral("10011");
        // This letter lies in the Cyrillic block and is still no local letter, so that rule is
        // narrower than the block.
        QTest::newRow("ukrainian і") << uint(U'і') << QStringLiteral("10011");
        QTest::newRow("math letter outside the BMP") << uint(0x1D400) << QStringLiteral("10011");
        QTest::newRow("digit") << uint(U'7') << QStringLiteral("10011");
        // ½ and the Roman numeral below are numbers but not decimal digits: the phrase rule
        // refuses them, though it takes 7.
        QTest::newRow("vulgar fraction") << uint(U'½') << QStringLiteral("10001");
        QTest::newRow("roman numeral") << uint(0x216B) << QStringLiteral("10001");
        QTest::newRow("underscore") << uint(U'_') << QStringLiteral("10011");
        QTest::newRow("hyphen-minus") << uint(U'-') << QStringLiteral("00100");
        // A combining mark passes the stem rule alone, so a stressed word stays whole there while
        // the book count splits it.
        QTest::newRow("stress accent") << uint(0x0301) << QStringLiteral("00001");
        QTest::newRow("em dash") << uint(0x2014) << QStringLiteral("00000");
        QTest::newRow("emoji") << uint(0x1F600) << QStringLiteral("00000");
        QTest::newRow("space") << uint(U' ') << QStringLiteral("00000");
    }
    void rules() {
        QFETCH(uint, character);
        QFETCH(QString, expected);
        QCOMPARE(answers(char32_t(character)), expected);
    }

    // count_words reads Latin and Cyrillic through a table: it must say what the rule says.
    void word_table_keeps_to_the_rule() {
        for (char32_t c = 0; c < 0x3000; ++c) {
            if (QChar::isSurrogate(c)) continue;
            QVERIFY2(is_word_char(c) == text_rules::is_word_char(c), qPrintable(QString::number(uint(c), 16)));
            // A string of one character holds one word or none, which carries the check from the
            // predicate to the counter.
            QCOMPARE(count_words(cp(c)), text_rules::is_word_char(c) ? 1 : 0);
        }
        // Samples from beyond the loop and the BMP: a letter, an emoji and an ideograph.
        for (const char32_t c : {char32_t(0x1D400), char32_t(0x1F600), char32_t(0x20000)}) {
            QCOMPARE(is_word_char(c), text_rules::is_word_char(c));
        }
    }

    // One scene by the book's count and by pieces between white space.
    void one_scene_by_each_count() {
        const QString scene = QStringLiteral("Кто-то пришёл в 2024 году — ½ века спустя; гла\u0301за не_видно!");
        // Кто · то · пришёл · в · 2024 · году · ½ · века · спустя · гла · за · не_видно
        QCOMPARE(count_words(scene), 12);
        // The dash is a piece; кто-то, гла́за and спустя; are one each.
        QCOMPARE(text_rules::spaced_words(scene), 11);
        QCOMPARE(text_rules::spaced_words(QStringLiteral("  \n\t")), 0);
        // A no-break space and a paragraph separator part words as a plain space does.
        QCOMPARE(text_rules::spaced_words(QStringLiteral("один\u00a0два\u2029три")), 3);
    }

    void cut_preview_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("keep");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<bool>("trimmed");
        QTest::addColumn<QString>("shown");
        const QString smile = cp(0x1F600);
        // A line exactly as long as the limit is shown whole: 7 units against 7.
        QTest::newRow("fits") << QStringLiteral("коротко") << 7 << 6 << QStringLiteral("…") << false
                              << QStringLiteral("коротко");
        QTest::newRow("cut") << QStringLiteral("длинная строка") << 7 << 6 << QStringLiteral("…") << false
                             << QStringLiteral("длинна…");
        // Nine units exceed the limit of 6. Keeping 5 would take half of the emoji, which fills
        // the fifth and sixth units, so the cut falls back to 4.
        QTest::newRow("pair kept whole") << (QStringLiteral("abcd") + smile + QStringLiteral("xyz")) << 6 << 5
                                         << QStringLiteral("…") << false << QStringLiteral("abcd…");
        QTest::newRow("pair before the cut") << (QStringLiteral("abc") + smile + QStringLiteral("xyz")) << 6 << 5
                                             << QStringLiteral("…") << false
                                             << QStringLiteral("abc") + smile + QStringLiteral("…");
        // The fifth unit kept is the space: AsCut leaves it before the mark, and Trimmed in the
        // next row drops it.
        QTest::newRow("space kept") << QStringLiteral("одно два три") << 6 << 5 << QStringLiteral("...") << false
                                    << QStringLiteral("одно ...");
        QTest::newRow("space trimmed") << QStringLiteral("одно два три") << 6 << 5 << QStringLiteral("…") << true
                                       << QStringLiteral("одно…");
        QTest::newRow("nothing kept") << QStringLiteral("слово") << 1 << 0 << QStringLiteral("…") << false
                                      << QStringLiteral("…");
    }
    void cut_preview() {
        QFETCH(QString, line);
        QFETCH(int, limit);
        QFETCH(int, keep);
        QFETCH(QString, mark);
        QFETCH(bool, trimmed);
        QFETCH(QString, shown);
        QCOMPARE(orvel::cut_preview(line, limit, keep, mark, trimmed ? Tail::Trimmed : Tail::AsCut), shown);
    }
};

QTEST_APPLESS_MAIN(TextRulesTest)
#include "test_text_rules.moc"
