/*
 * Checks how a wanted font family becomes one that can show Cyrillic text. The table tests pass a
 * made-up installed list, so their results don't depend on the machine: readable_cyrillic_fonts
 * filters and orders that list, and safe_font_family keeps a usable name or swaps in a
 * replacement. The last test calls both without a list and compares the answer with QFontDatabase.
 */
#include "app/ui/theme/font_utils.h"

#include <QFontDatabase>
#include <QtTest>

using namespace orvel;

using Installed = QList<FontFamilyInfo>;
Q_DECLARE_METATYPE(Installed)

class TestFontUtils : public QObject {
    Q_OBJECT
private slots:
    void readable_fonts_data();
    void readable_fonts();
    void safe_family_data();
    void safe_family();
    void this_machine_replaces_missing_families();
};

namespace {

// The flag tells whether a family covers Cyrillic. Symbol and emoji families carry true, so only
// their names can rule them out. DejaVu Sans stands before the recommended families, so a result
// that merely kept this order would fail.
const Installed DEBIAN_LIKE{
    {"DejaVu Sans", true},      {"Noto Sans", true},      {"Font Awesome 6 Free", true},
    {"Noto Serif", true},       {"Segoe UI Emoji", true}, {"Noto Sans Arabic", false},
    {"PT Serif", true},         {"Material Icons", true}, {"OpenSymbol", true},
    {"Noto Color EMOJI", true}, {"Webdings", true},       {"Liberation Mono", true},
};

}  // namespace

void TestFontUtils::readable_fonts_data() {
    QTest::addColumn<Installed>("installed");
    QTest::addColumn<QStringList>("expected");
    // An empty list is a case of its own: seven names come back although none is installed, while
    // a list without a usable family gives only three.
    QTest::newRow("empty database gives the recommended list")
        << Installed{}
        << QStringList{"Georgia", "PT Serif", "Literata", "Noto Serif", "Segoe UI", "Arial", "Noto Sans"};
    QTest::newRow("nothing with Cyrillic")
        << Installed{{"Noto Sans Arabic", false}, {"Wingdings", false}} << QStringList{"Georgia", "Segoe UI", "Arial"};
    QTest::newRow("only blocked families") << Installed{{"Font Awesome 6", true}, {"Segoe UI Emoji", true}}
                                           << QStringList{"Georgia", "Segoe UI", "Arial"};
    QTest::newRow("recommended first, then database order, blocked words case-folded")
        << DEBIAN_LIKE << QStringList{"PT Serif", "Noto Serif", "Noto Sans", "DejaVu Sans", "Liberation Mono"};
}

void TestFontUtils::readable_fonts() {
    QFETCH(Installed, installed);
    QFETCH(QStringList, expected);
    QCOMPARE(readable_cyrillic_fonts(installed), expected);
}

void TestFontUtils::safe_family_data() {
    QTest::addColumn<Installed>("installed");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("expected");
    QTest::newRow("installed family stays") << DEBIAN_LIKE << "DejaVu Sans" << "DejaVu Sans";
    QTest::newRow("missing Georgia") << DEBIAN_LIKE << "Georgia" << "PT Serif";
    QTest::newRow("missing Segoe UI") << DEBIAN_LIKE << "Segoe UI" << "PT Serif";
    // Names match exactly, so "dejavu sans" counts as missing and gets PT Serif, the first
    // readable family of this list.
    QTest::newRow("letter case counts") << DEBIAN_LIKE << "dejavu sans" << "PT Serif";
    QTest::newRow("blocked family") << DEBIAN_LIKE << "Font Awesome 6 Free" << "PT Serif";
    QTest::newRow("no Cyrillic family") << DEBIAN_LIKE << "Noto Sans Arabic" << "PT Serif";
    QTest::newRow("empty name") << DEBIAN_LIKE << "" << "PT Serif";
    // With nothing usable installed the answer is the head of the three-name fallback, so it can
    // name an absent family.
    QTest::newRow("Wingdings without Cyrillic fonts")
        << Installed{{"Wingdings", false}} << "Wingdings" << "Georgia";
}

void TestFontUtils::safe_family() {
    QFETCH(Installed, installed);
    QFETCH(QString, family);
    QFETCH(QString, expected);
    QCOMPARE(safe_font_family(family, installed), expected);
}

// The set-up script installs Noto, PT and DejaVu; Georgia is not among them.
void TestFontUtils::this_machine_replaces_missing_families() {
    const QStringList readable = readable_cyrillic_fonts();
    QVERIFY(!readable.isEmpty());
    const QString replacement = safe_font_family(QStringLiteral("Georgia"));
    if (!QFontDatabase::families().contains(QStringLiteral("Georgia"))) {
        QVERIFY(replacement != QStringLiteral("Georgia"));
        QVERIFY2(QFontDatabase::families().contains(replacement), qPrintable(replacement));
        QVERIFY(QFontDatabase::writingSystems(replacement).contains(QFontDatabase::Cyrillic));
    }
    // A replacement must map to itself, or a second pass over the result would change the font
    // again.
    QCOMPARE(safe_font_family(replacement), replacement);
}

QTEST_MAIN(TestFontUtils)
#include "test_font_utils.moc"
