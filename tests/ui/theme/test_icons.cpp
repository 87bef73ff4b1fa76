/*
 * Renders icons to images and checks their colours pixel by pixel for each icon mode, theme and
 * glyph of the generated table. ink_of reduces a picture to its amount of ink and its truest
 * colour, and same_rgb and contrast judge that colour. Icons take their default colours when they
 * are painted, not when they are made, so several tests create an icon first and switch the theme
 * afterwards. The base is global state, and init() sets it back to dark before each test row.
 */
#include "app/ui/theme/icons.h"
#include "app/ui/theme/theme.h"

#include <QApplication>
#include <QImage>
#include <QSet>
#include <QtTest>

#include <cmath>

using namespace orvel;

namespace {

struct Ink {
    int pixels = 0;   // pixels with any coverage
    QColor strongest;  // the colour of the most opaque pixel
};

// Partly covered edge pixels lose colour precision, so the most opaque pixel stands for the drawn
// colour; among equals the first one found wins. A blank picture gives 0 pixels and an invalid
// colour.
Ink ink_of(const QIcon& icon, QIcon::Mode mode) {
    const QImage image = icon.pixmap(QSize(32, 32), mode).toImage().convertToFormat(QImage::Format_ARGB32);
    Ink ink;
    int best_alpha = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0)
                continue;
            ++ink.pixels;
            if (c.alpha() > best_alpha) {
                best_alpha = c.alpha();
                ink.strongest = c;
            }
        }
    }
    return ink;
}

// Allows a rounding error of 2 per channel and ignores alpha: #ff0000 matches #fd0000 but not
// #fc0000.
bool same_rgb(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

// WCAG relative luminance: each sRGB channel is made linear before weighting, giving 0 for black
// and 1 for white.
double luminance(const QColor& color) {
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

// The order of the arguments doesn't matter. The 0.05 terms keep the divisor above zero: black and
// white give 1.05 / 0.05 = 21.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

class TestIcons : public QObject {
    Q_OBJECT
private slots:
    void init() { icons::set_base(u"dark"); }
    void every_glyph_draws_in_every_state_data();
    void every_glyph_draws_in_every_state();
    void glyphs_are_distinct();
    void explicit_colours_win();
    void icons_follow_the_light_base();
    void accent_icons_read_on_the_accent_data();
    void accent_icons_read_on_the_accent();
    void lookup_of_data_names();
};

void TestIcons::every_glyph_draws_in_every_state_data() {
    QTest::addColumn<QString>("name");
    // The row tag is read as a C string, so table names must end in a NUL; the value uses the
    // stored size instead.
    for (const auto& glyph : icons::generated::GLYPHS)
        QTest::newRow(glyph.name.data()) << QString::fromLatin1(glyph.name.data(), qsizetype(glyph.name.size()));
}

void TestIcons::every_glyph_draws_in_every_state() {
    QFETCH(QString, name);
    const auto glyph = icons::IconName::lookup(name.toStdString());
    QVERIFY(glyph);
    const QIcon drawn = icon(*glyph);
    QVERIFY(!drawn.isNull());
    const struct {
        QIcon::Mode mode;
        QColor color;
    } states[] = {
        {QIcon::Normal, QColor(icons::FOREGROUND)},
        {QIcon::Active, QColor(icons::ACCENT)},
        {QIcon::Selected, QColor(icons::ACCENT)},
        {QIcon::Disabled, QColor(icons::DISABLED)},
    };
    for (const auto& state : states) {
        const Ink ink = ink_of(drawn, state.mode);
        // A 32 by 32 picture has 1024 pixels, so this bound only catches a blank or nearly blank
        // drawing, before its colour is judged.
        QVERIFY2(ink.pixels > 10, qPrintable(QStringLiteral("mode %1 drew %2 pixels").arg(state.mode).arg(ink.pixels)));
        QVERIFY2(same_rgb(ink.strongest, state.color),
                 qPrintable(QStringLiteral("mode %1 drew %2").arg(state.mode).arg(ink.strongest.name())));
    }
}

// A glyph the font lacks would draw the same "missing" box for every name.
void TestIcons::glyphs_are_distinct() {
    QSet<QByteArray> pictures;
    for (const auto& glyph : icons::generated::GLYPHS) {
        const QImage image = icon(*icons::IconName::lookup(glyph.name)).pixmap(QSize(48, 48)).toImage();
        // The set drops equal pictures, so the size check below holds only if no two glyphs look
        // alike. The bytes are copied, as the image ends with this loop pass.
        pictures.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    QCOMPARE(pictures.size(), qsizetype(icons::generated::GLYPHS.size()));
    // Pins the table's size: adding or removing a glyph means changing this number too.
    QCOMPARE(icons::generated::GLYPHS.size(), std::size_t(81));
}

void TestIcons::explicit_colours_win() {
    const QIcon drawn = icon("flag-light", QColor("#ff0000"), QColor("#0000ff"));
    QVERIFY(same_rgb(ink_of(drawn, QIcon::Normal).strongest, QColor("#ff0000")));
    QVERIFY(same_rgb(ink_of(drawn, QIcon::Selected).strongest, QColor("#0000ff")));
    // Only the normal and selected colours were given, so the disabled one stays the default.
    QVERIFY(same_rgb(ink_of(drawn, QIcon::Disabled).strongest, QColor(icons::DISABLED)));
    icons::set_base(u"light");
    QVERIFY(same_rgb(ink_of(drawn, QIcon::Normal).strongest, QColor("#ff0000")));
}

// The dark foreground on the light toolbar (#f7f6f0) is about 1.2:1 and the icons
// vanish; in the light themes the normal colour is the light sheet's text colour.
// Icons made before the switch follow it too, and so does the selected colour.
void TestIcons::icons_follow_the_light_base() {
    const QIcon made_before = icon("gear-light");
    const QColor light_toolbar("#f7f6f0");
    // Proves the premise: if the dark foreground read well on this toolbar, the checks below would
    // show little.
    QVERIFY(contrast(QColor(icons::FOREGROUND), light_toolbar) < 1.5);

    for (const char* theme : {"light", "paper"}) {
        apply_theme(*qApp, QString::fromLatin1(theme));
        const QColor normal = ink_of(made_before, QIcon::Normal).strongest;
        QVERIFY2(same_rgb(normal, QColor(icons::LIGHT_FOREGROUND)), theme);
        QVERIFY(contrast(normal, light_toolbar) > 4.5);
        QVERIFY(same_rgb(ink_of(made_before, QIcon::Active).strongest, QColor(icons::LIGHT_ACCENT)));
        // A selected item lies on the theme's selection colour, so the accent has to read there as
        // well.
        QVERIFY(contrast(QColor(icons::LIGHT_ACCENT), QColor(current_theme_colors().selection)) > 4.5);
    }
    // "unknown" is no theme id and must end with the dark colours. These themes run after the
    // light ones, so the same icon also has to change back.
    for (const char* theme : {"dark", "midnight", "graphite", "unknown"}) {
        apply_theme(*qApp, QString::fromLatin1(theme));
        QVERIFY2(same_rgb(ink_of(made_before, QIcon::Normal).strongest, QColor(icons::FOREGROUND)), theme);
        QVERIFY2(same_rgb(ink_of(made_before, QIcon::Selected).strongest, QColor(icons::ACCENT)), theme);
    }
    // The sheet belongs to the application and would outlive this test; init() resets only the
    // icon base.
    qApp->setStyleSheet(QString());
}

void TestIcons::lookup_of_data_names() {
    QVERIFY(icons::IconName::lookup("text-bolder-light"));
    QVERIFY(!icons::IconName::lookup("text-bolder"));
    QVERIFY(!icons::IconName::lookup("acorn-light"));  // in the font, not used by the studio
    QVERIFY(!icons::IconName::lookup(""));
    // Being a static_assert, this also requires that the name can be checked at compile time.
    static_assert(icons::IconName("question-light").name() == "question-light");
}

void TestIcons::accent_icons_read_on_the_accent_data() {
    QTest::addColumn<QString>("theme");
    for (const ThemeProfile& profile : THEME_PROFILES)
        QTest::newRow(profile.id.toLatin1().constData()) << profile.id.toString();
}

// A primary button's icon is drawn in the text colour on the accent, in the theme showing
// when it is painted (an icon made under another theme included), at least 3:1 on it.
void TestIcons::accent_icons_read_on_the_accent() {
    QFETCH(QString, theme);
    apply_theme(*qApp, QStringLiteral("graphite"));
    const QIcon made_before = accent_icon("arrow-right-light");
    apply_theme(*qApp, theme);
    // Fetched after the second apply_theme, so the colours are those of the row's theme and not of
    // graphite.
    const ThemeColors& colors = current_theme_colors();
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Selected}) {
        const QColor drawn = ink_of(made_before, mode).strongest;
        QVERIFY2(same_rgb(drawn, QColor(colors.on_accent)), qPrintable(drawn.name()));
        QVERIFY(contrast(drawn, QColor(colors.accent)) >= 3.0);
    }
    // A disabled button's icon drops the accent pairing and uses the common disabled colour.
    QVERIFY(same_rgb(ink_of(made_before, QIcon::Disabled).strongest, QColor(icons::DISABLED)));
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(TestIcons)
#include "test_icons.moc"
