/*
 * Checks resolve_text_anchor, which finds where a quote stands in a text given an old position, in
 * two ways. A table of hand-worked cases gives the exact range expected, and a long run of seeded
 * random texts compares the result with by_the_rule, a plain scan kept here as the reference. A
 * change to the matching rule has to be made in the table and in by_the_rule together.
 */
#include "app/services/review/text_anchors.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cstdlib>

using namespace orvel;

Q_DECLARE_METATYPE(std::optional<orvel::TextAnchor>)

class TestTextAnchors : public QObject {
    Q_OBJECT

private slots:
    void resolve_data();
    void resolve();
    void agrees_with_the_scan_from_the_start();
};

namespace {

// The rule as written: every non-overlapping occurrence from the start, the nearest wins.
std::optional<TextAnchor> by_the_rule(const QString& text, const QString& quote, qint64 start, qint64 end) {
    // An empty quote has to leave here: indexOf finds it right where the search starts and the
    // loop below steps by the quote's length, zero, so it would never end.
    if (quote.isEmpty()) return std::nullopt;
    // The stored range is tried before the scan, so it can win where the scan does not look: "aa"
    // at 1..3 in "aaaa" holds, though the scan visits 0 and 2.
    if (start >= 0 && start < end && end <= text.size() && text.mid(start, end - start) == quote)
        return TextAnchor{start, end};
    std::optional<qint64> best;
    // Without a position the first occurrence is its own reference, at distance zero, and nothing
    // later can be nearer.
    const qint64 reference = start >= 0 ? start : text.indexOf(quote);
    for (qint64 at = text.indexOf(quote); at >= 0; at = text.indexOf(quote, at + quote.size())) {
        // The strict comparison keeps the earlier of two equally near places: in "ab--ab" with
        // start 2 both lie two away, and 0 stays.
        if (!best || std::llabs(at - reference) < std::llabs(*best - reference)) best = at;
    }
    if (!best) return std::nullopt;
    return TextAnchor{*best, *best + quote.size()};
}

}  // namespace

void TestTextAnchors::resolve_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("quote");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<std::optional<TextAnchor>>("expected");
    using A = std::optional<TextAnchor>;
    const QString text = QStringLiteral("Дом у реки. Дом на холме. Дом в лесу.");
    QTest::newRow("empty quote, valid range") << text << "" << qint64(0) << qint64(3) << A();
    QTest::newRow("stored range holds") << text << "Дом" << qint64(12) << qint64(15) << A({12, 15});
    // The added "Ах, " shifts the occurrences to 4, 16 and 30; from 12 they lie 8, 4 and 18 away.
    QTest::newRow("moved: nearest to old start") << "Ах, " + text << "Дом" << qint64(12) << qint64(15)
                                                 << A({16, 19});
    QTest::newRow("tie goes to the earlier") << "ab--ab" << "ab" << qint64(2) << qint64(3) << A({0, 2});
    QTest::newRow("no position: first of three") << text << "Дом" << qint64(-1) << qint64(-1) << A({0, 3});
    QTest::newRow("non-overlapping scan") << "aaaa" << "aa" << qint64(1) << qint64(2) << A({0, 2});
    QTest::newRow("stored overlap still wins") << "aaaa" << "aa" << qint64(1) << qint64(3) << A({1, 3});
    QTest::newRow("range past the end") << "конец текста" << "текста" << qint64(6) << qint64(40) << A({6, 12});
    QTest::newRow("end before start: searched") << text << "Дом" << qint64(27) << qint64(5) << A({26, 29});
    QTest::newRow("later occurrence nearer") << "x Дом ........ Дом" << "Дом" << qint64(12) << qint64(13)
                                             << A({15, 18});
    QTest::newRow("case differs") << text << "дом" << qint64(0) << qint64(3) << A();
    QTest::newRow("space differs") << text << "Дом  у" << qint64(0) << qint64(6) << A();
    QTest::newRow("quote longer than text") << "ab" << "abc" << qint64(-1) << qint64(-1) << A();
    QTest::newRow("empty text") << "" << "a" << qint64(0) << qint64(1) << A();
    // Offsets count UTF-16 units: an emoji before the fragment counts two.
    QTest::newRow("surrogate pair") << QString::fromUtf16(u"\U0001F600 слово") << "слово" << qint64(-1) << qint64(-1)
                                    << A({3, 8});
}

void TestTextAnchors::resolve() {
    QFETCH(QString, text);
    QFETCH(QString, quote);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(std::optional<TextAnchor>, expected);
    const auto got = resolve_text_anchor(text, quote, start, end);
    // A mismatch ends the test here, so expected is dereferenced below only when it holds a value.
    QCOMPARE(got.has_value(), expected.has_value());
    if (got) {
        QCOMPARE(got->start, expected->start);
        QCOMPARE(got->end, expected->end);
    }
}

// Random texts over two letters, where quotes overlap themselves often ("aba", "aa"), and runs
// long enough to pass the search's bound on steps back.
void TestTextAnchors::agrees_with_the_scan_from_the_start() {
    QRandomGenerator random(44);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        const int length = int(random.bounded(1, round % 10 == 0 ? 400 : 40));
        const bool runs = round % 3 == 0;
        for (int i = 0; i < length; ++i) text += QChar(runs && random.bounded(8) ? u'a' : (random.bounded(2) ? u'a' : u'b'));
        // A run past the bound on steps back: the scan from the start decides.
        if (round % 200 == 0) text = QString(300, u'a') + text;
        // The text has at least one letter and from lies inside it, so the quote is never empty
        // and does occur.
        const qint64 from = random.bounded(text.size());
        const QString quote = text.mid(from, random.bounded(1, 5));
        const qint64 start = qint64(random.bounded(-1, int(text.size()) + 2));
        // One time in four the end is one too far, so the stored range cannot match and the search
        // must decide.
        const qint64 end = start + quote.size() + (random.bounded(4) == 0 ? 1 : 0);
        const auto got = resolve_text_anchor(text, quote, start, end);
        const auto expected = by_the_rule(text, quote, start, end);
        QVERIFY2(got == expected, qPrintable(QStringLiteral("%1 | %2 | %3 %4 -> %5 want %6").arg(text, quote).arg(start).arg(end).arg(got ? got->start : -9).arg(expected ? expected->start : -9)));
    }
}

QTEST_GUILESS_MAIN(TestTextAnchors)
#include "test_text_anchors.moc"
