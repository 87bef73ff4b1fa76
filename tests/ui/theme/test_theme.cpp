/*
 * Pins the colour handling from the bottom up: first the parsing, mixing and contrast of single
 * colours, then the sheet derived from an accent, and last the pixels that real widgets paint.
 * Derived sheets are compared as whole strings with a template kept here, so a change to the
 * emitted rules has to be made in both places. The widget tests put their sheet on the shared
 * application object, which cleanup() clears again.
 */
#include "app/ui/theme/theme.h"

#include "app/ui/theme/base_stylesheets.h"
#include "app/ui/theme/object_names.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>

using namespace orvel;

namespace {

// The accent rules with the derived colours left open: %1 accent, %2 text on the
// accent, %3 selection, %4 hover, %5 focus, %6 text on focus, %7 selection text, %8 the
// tick's and the dash's colour.
const char* const ACCENT_TEMPLATE =
    "QPushButton#primaryAction, QPushButton#primaryButton, QPushButton#searchCenterFind "
    "{ background: %1; border-color: %1; color: %2; }\n"
    "QPushButton#primaryAction:hover, QPushButton#primaryButton:hover, QPushButton#searchCenterFind:hover "
    "{ background: %5; border-color: %5; color: %6; }\n"
    "QToolBar#mainToolbar QToolButton:pressed { background: %3; }\n"
    "QMenu::item:selected { background: %3; color: %7; }\n"
    "QTreeWidget::item:selected, QListWidget::item:selected { background: %3; color: %7; }\n"
    "QTreeWidget::item:hover, QListWidget::item:hover { background: %4; }\n"
    "QToolButton#studioNavButton:checked { background: %3; color: %7; }\n"
    "QTabBar::tab:selected { border-bottom-color: %1; }\n"
    "QCheckBox::indicator:checked, QAbstractItemView::indicator:checked "
    "{ border-color: %5; background: %1; image: url(:/theme/check-%8.svg); }\n"
    "QCheckBox::indicator:indeterminate, QAbstractItemView::indicator:indeterminate "
    "{ border-color: %5; background: %1; image: url(:/theme/dash-%8.svg); }\n"
    "QProgressBar::chunk { background: %1; }\n"
    "QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDateEdit:focus { border-color: %5; }\n";

}  // namespace

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    void normalize_color_data();
    void normalize_color();
    void mix_color_data();
    void mix_color();
    void contrast_text_data();
    void contrast_text();
    void readable_colours_data();
    void readable_colours();
    void profiles_fall_back_to_the_first();
    void derived_colours_data();
    void derived_colours();
    void accent_sheet_normalises_its_accent();
    void build_theme_picks_base_and_accent();
    void themes_paint_their_widgets_data();
    void themes_paint_their_widgets();
    void tool_tips_keep_a_background_data();
    void tool_tips_keep_a_background();
    void spin_box_arrows_are_visible_data();
    void spin_box_arrows_are_visible();
    // QtTest runs this after each row, even when a check returned early, so a failing row can't
    // hand its sheet to the next one.
    void cleanup() { qApp->setStyleSheet(QString()); }
};

void TestTheme::normalize_color_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("expected");
    // Outer spaces are trimmed, letters become lower case and each short digit is doubled: A, B, C
    // turn into aa, bb, cc.
    QTest::newRow("short form with spaces") << " #ABC " << "#000000" << "#aabbcc";
    QTest::newRow("long form upper case") << "#4D8B68" << "#000000" << "#4d8b68";
    QTest::newRow("name falls back") << "red" << "#4D8B68" << "#4d8b68";
    // When the fallback is unusable as well, black is the last resort, so the result is a valid
    // colour even here.
    QTest::newRow("both invalid") << "zz" << "bad" << "#000000";
    // Four digits are no accepted length, so the fallback is used, and it is expanded by the same
    // rules: #123 becomes #112233.
    QTest::newRow("four digits") << "#abcd" << "#123" << "#112233";
    QTest::newRow("five digits") << "#abcde" << "#ffffff" << "#ffffff";
    QTest::newRow("no number sign") << "4d8b68" << "#ffffff" << "#ffffff";
    QTest::newRow("non-hex digit") << "#12345g" << "#ffffff" << "#ffffff";
    QTest::newRow("null value") << QString() << "#fff" << "#ffffff";
    QTest::newRow("null fallback") << "" << QString() << "#000000";
    // Trimming covers only the ends; a space after the number sign makes the value invalid.
    QTest::newRow("inner space") << "# abc" << "#ffffff" << "#ffffff";
}

void TestTheme::normalize_color() {
    QFETCH(QString, value);
    QFETCH(QString, fallback);
    QFETCH(QString, expected);
    QCOMPARE(orvel::normalize_color(value, fallback), expected);
}

void TestTheme::mix_color_data() {
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("target");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("expected");
    // Each channel moves from 0 towards 255 by half, to 127.5, which rounds to 128, hex 80.
    QTest::newRow("black to white half") << "#000000" << "#ffffff" << 0.5 << "#808080";
    // Ties go to the even neighbour: 1 halves to 0.5 and becomes 0, while 3 in the next row halves
    // to 1.5 and becomes 2. Rounding halves up would give 1 here.
    QTest::newRow("exact half rounds to even") << "#010101" << "#000000" << 0.5 << "#000000";
    QTest::newRow("half of three is two") << "#030303" << "#000000" << 0.5 << "#020202";
    QTest::newRow("zero keeps the colour") << "#4d8b68" << "#ffffff" << 0.0 << "#4d8b68";
    QTest::newRow("one gives the target") << "#4d8b68" << "#ffffff" << 1.0 << "#ffffff";
    QTest::newRow("below zero acts as zero") << "#4d8b68" << "#ffffff" << -2.0 << "#4d8b68";
    QTest::newRow("above one acts as one") << "#4d8b68" << "#000000" << 7.0 << "#000000";
    // NaN fails ordinary comparisons, so a plain clamp to the range 0 to 1 could let it through;
    // the colour has to stay unchanged.
    QTest::newRow("not a number acts as zero") << "#4d8b68" << "#000000" << qQNaN() << "#4d8b68";
    // "bad" lacks the number sign and counts as black, while #FFF is valid and means white, hence
    // the same grey as in the first row.
    QTest::newRow("malformed inputs are black") << "bad" << "#FFF" << 0.5 << "#808080";
}

void TestTheme::mix_color() {
    QFETCH(QString, color);
    QFETCH(QString, target);
    QFETCH(double, amount);
    QFETCH(QString, expected);
    QCOMPARE(orvel::mix_color(color, target, amount), expected);
}

void TestTheme::contrast_text_data() {
    QTest::addColumn<QString>("background");
    QTest::addColumn<QString>("expected");
    QTest::newRow("yellow") << "#ffd600" << "#000000";
    QTest::newRow("light grey") << "#b0b0b0" << "#000000";
    // White is expected here although black has the higher WCAG ratio on this grey, so
    // contrast_text follows another rule than readable_text. The switch to black lies above
    // #aaaaaa and no higher than #b0b0b0.
    QTest::newRow("mid grey") << "#aaaaaa" << "#ffffff";
    QTest::newRow("white") << "#fff" << "#000000";
    QTest::newRow("malformed is black") << "nope" << "#ffffff";
    // The built-in accents all expect white from contrast_text, also those of the dark themes,
    // where readable_text picks black.
    for (const ThemeProfile& profile : THEME_PROFILES)
        QTest::addRow("accent %s", profile.id.toLatin1().constData()) << profile.accent.toString() << "#ffffff";
}

void TestTheme::contrast_text() {
    QFETCH(QString, background);
    QFETCH(QString, expected);
    QCOMPARE(orvel::contrast_text(background), expected);
}

void TestTheme::readable_colours_data() {
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("background");
    QTest::addColumn<double>("ratio");
    // The text column is the better of black and white on the background, whatever the row's
    // colour is; kept says whether readable_on may leave that colour alone.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("kept");
    QTest::newRow("black on white") << "#000000" << "#ffffff" << 21.0 << "#000000" << true;
    // A colour on itself has the lowest possible ratio, 1, so readable_on has to move it.
    QTest::newRow("the same colour") << "#4d8b68" << "#4d8b68" << 1.0 << "#000000" << false;
    // A close call: black reaches about 4.62:1 on this grey and white about 4.54:1, so black wins.
    QTest::newRow("mid grey takes black") << "#767676" << "#767676" << 1.0 << "#000000" << false;
    // 4.48 lies just under the 4.5 limit, so the colour must still move; a check that rounded to
    // one decimal would wrongly keep it.
    QTest::newRow("grey just under") << "#777777" << "#ffffff" << 4.48 << "#000000" << false;
    QTest::newRow("pale accent") << "#000000" << "#8fb9a0" << 9.62 << "#000000" << true;
    QTest::newRow("pale gold on light paper") << "#d7b36a" << "#f2f1eb" << 1.76 << "#000000" << false;
    // Pure blue has luminance 0.0722, so the ratio is 0.1222 / 0.05 = 2.44. It has to get lighter,
    // since nothing is darker than the background.
    QTest::newRow("pure blue on black") << "#0000ff" << "#000000" << 2.44 << "#ffffff" << false;
    QTest::newRow("dark accent, white text") << "#ffffff" << "#315f45" << 7.36 << "#ffffff" << true;
    QTest::newRow("gold accent, black text") << "#000000" << "#c2a65a" << 8.9 << "#000000" << true;
}

// The WCAG ratio to two decimals; the text colour that reads better on the background;
// a colour moved just far enough to reach 4.5:1, or kept when it already does.
void TestTheme::readable_colours() {
    QFETCH(QString, color);
    QFETCH(QString, background);
    QFETCH(double, ratio);
    QFETCH(QString, text);
    QFETCH(bool, kept);
    // Rounding applies only to this comparison with the table; the limit below is tested on the
    // full value.
    QCOMPARE(std::round(contrast_ratio(color, background) * 100) / 100, ratio);
    QCOMPARE(contrast_ratio(background, color), contrast_ratio(color, background));
    QCOMPARE(readable_text(background), text);
    const QString moved = readable_on(color, background);
    QVERIFY(contrast_ratio(moved, background) >= 4.5);
    // The result is compared with the normalised input, because a kept colour may still come back
    // in another spelling.
    QCOMPARE(moved == orvel::normalize_color(color), kept);
}

void TestTheme::profiles_fall_back_to_the_first() {
    QCOMPARE(theme_profile(u"graphite").accent, u"#c2a65a");
    QCOMPARE(theme_profile(u"paper").base, u"light");
    // An unknown or empty id gives the first profile instead of an error, so callers get a usable
    // profile in either case.
    QCOMPARE(theme_profile(u"neon").id, u"dark");
    QCOMPARE(theme_profile(u"").id, u"dark");
    QCOMPARE(editor_profile(u"sepia").selection, u"#c69b62");
    // Ids are case-sensitive: "Sepia" is unknown and falls back to the first editor profile,
    // archive.
    QCOMPARE(editor_profile(u"Sepia").id, u"archive");
    QCOMPARE(editor_profile(u"archive").background, u"#111714");
}

void TestTheme::derived_colours_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("accent");
    QTest::addColumn<QString>("on_accent");
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("hover");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("on_focus");
    // Text on the accent is whichever of black and white reads better: black on the three
    // dark themes' accents, where white stays under 4.5:1.
    QTest::newRow("dark") << "dark" << "#4d8b68" << "#000000" << "#254332" << "#192c21" << "#6da083" << "#000000";
    // In the dark themes selection and hover are darker than the accent and focus is lighter. The
    // numbers of the dark row above fit mixes of 0.52 and 0.68 towards black and 0.18 towards
    // white: red 77 gives 37, 25 and 109, or hex 25, 19 and 6d.
    QTest::newRow("midnight") << "midnight" << "#5f93a6" << "#000000" << "#2e4750" << "#1e2f35" << "#7ca6b6"
                              << "#000000";
    QTest::newRow("graphite") << "graphite" << "#c2a65a" << "#000000" << "#5d502b" << "#3e351d" << "#cdb678"
                              << "#000000";
    // On the light base the directions are reversed: selection and hover go towards white, focus
    // towards black. For this accent red 49 becomes 189, 218 and 44, which fits amounts of 0.68,
    // 0.82 and 0.1.
    QTest::newRow("light") << "light" << "#315f45" << "#ffffff" << "#bdccc3" << "#dae2de" << "#2c563e" << "#ffffff";
    QTest::newRow("paper") << "paper" << "#a7473f" << "#ffffff" << "#e3c4c2" << "#efdedc" << "#964039" << "#ffffff";
}

// The whole accent sheet of each built-in profile, so both the derivation and the
// emitted text (order, selectors, one rule per line) are pinned.
void TestTheme::derived_colours() {
    QFETCH(QString, profile);
    QFETCH(QString, accent);
    QFETCH(QString, on_accent);
    QFETCH(QString, selection);
    QFETCH(QString, hover);
    QFETCH(QString, focus);
    QFETCH(QString, on_focus);
    const ThemeProfile p = theme_profile(profile);
    QCOMPARE(p.accent, accent);
    // The text on a selection depends on the base alone, not on the accent, so all dark profiles
    // share one value and both light ones the other.
    const QString selection_text = p.base == u"light" ? QStringLiteral("#172019") : QStringLiteral("#f4f5f1");
    // The tick and dash lie on the accent like a button's text, so the image name has to follow
    // on_accent; otherwise a white tick could end on a pale accent.
    const QString mark = on_accent == u"#000000" ? QStringLiteral("black") : QStringLiteral("white");
    // One arg call with eight strings fills the places in a single pass, including those that
    // occur several times, so an inserted value is not searched for further places.
    const QString expected = QString::fromLatin1(ACCENT_TEMPLATE)
                                 .arg(accent, on_accent, selection, hover, focus, on_focus, selection_text, mark);
    QCOMPARE(accent_stylesheet(accent, p.base.toString()), expected);
}

void TestTheme::accent_sheet_normalises_its_accent() {
    QCOMPARE(accent_stylesheet(QStringLiteral(" #4D8B68 ")), accent_stylesheet(QStringLiteral("#4d8b68")));
    // An unreadable accent is replaced by the dark profile's accent, not by black as in mix_color.
    QCOMPARE(accent_stylesheet(QStringLiteral("garbage")), accent_stylesheet(QStringLiteral("#4d8b68")));
    // Anything but "light" derives like the dark base.
    QCOMPARE(accent_stylesheet(QStringLiteral("#315f45"), QStringLiteral("sepia")),
             accent_stylesheet(QStringLiteral("#315f45"), QStringLiteral("dark")));
    // Twelve rules with one line break each, the last included, so a sheet appended after this one
    // starts on a new line.
    QCOMPARE(accent_stylesheet(QStringLiteral("#123")).count(u'\n'), 12);
}

void TestTheme::build_theme_picks_base_and_accent() {
    // An empty accent means the profile's own one, here #315f45.
    const QString light = build_theme(QStringLiteral("light"), QString());
    QCOMPARE(light, theme::LIGHT.toString() + accent_stylesheet(QStringLiteral("#315f45"), QStringLiteral("light")));
    QVERIFY(light.contains(u"QMenu::item:selected { background: #bdccc3; color: #172019; }"));
    // Profile and accent fall back separately: the unknown name gives the dark base, yet the valid
    // #123 is still used.
    QCOMPARE(build_theme(QStringLiteral("nowhere"), QStringLiteral("#123")),
             theme::DARK.toString() + accent_stylesheet(QStringLiteral("#112233")));
    // An invalid accent gives way to that of the chosen profile, #a7473f for paper, and not to the
    // dark profile's.
    QCOMPARE(build_theme(QStringLiteral("paper"), QStringLiteral("#zzzzzz")),
             theme::LIGHT.toString() + accent_stylesheet(QStringLiteral("#a7473f"), QStringLiteral("light")));
    // Spelling out the profile's own accent in capitals must change nothing but the case.
    QCOMPARE(build_theme(QStringLiteral("graphite"), QStringLiteral("#C2A65A")),
             theme::DARK.toString() + accent_stylesheet(QStringLiteral("#c2a65a")));
    QCOMPARE(build_theme(), build_theme(QStringLiteral("dark"), QStringLiteral("#4d8b68")));
}

void TestTheme::themes_paint_their_widgets_data() {
    QTest::addColumn<QString>("profile");
    // The card colour comes from the base sheet, so it is the same for the three dark profiles and
    // for the two light ones; only the button colours follow the accent.
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("primary");
    QTest::newRow("dark") << "dark" << "#151c18" << "#4d8b68" << "#4d8b68";
    QTest::newRow("midnight") << "midnight" << "#151c18" << "#5f93a6" << "#5f93a6";
    QTest::newRow("graphite") << "graphite" << "#151c18" << "#c2a65a" << "#c2a65a";
    QTest::newRow("light") << "light" << "#f4f3ed" << "#315f45" << "#315f45";
    QTest::newRow("paper") << "paper" << "#f4f3ed" << "#a7473f" << "#a7473f";
}

// Renders a card with a label, the search centre's find button and a primary action
// under the application sheet: both buttons wear the theme's accent. The label must not paint the window colour over the
// card; and the sheets must parse (the toolkit only warns when they do not).
void TestTheme::themes_paint_their_widgets() {
    QFETCH(QString, profile);
    QFETCH(QString, card);
    QFETCH(QString, find);
    QFETCH(QString, primary);

    // A message handler is a plain function pointer, so the lambda can't capture anything and
    // needs a static list. That list outlives the row and is emptied first.
    static QStringList warnings;
    warnings.clear();
    // Installed before apply_theme, so that complaints about the sheet are caught both when it is
    // set and when the widgets are first styled.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type != QtDebugMsg && type != QtInfoMsg && message.contains(u"stylesheet", Qt::CaseInsensitive))
                warnings.append(message);
        });
    apply_theme(*qApp, profile);

    // The root lives on the stack and owns the widgets below through its layouts, so they are
    // deleted with it.
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* frame = new QFrame;
    // The sheet finds its widgets by object name; without these names the general rules would
    // apply and the samples would show other colours.
    frame->setObjectName(object_names::dashboardCard);
    auto* frame_layout = new QVBoxLayout(frame);
    frame_layout->setContentsMargins(12, 12, 12, 12);
    auto* label = new QLabel(QStringLiteral("Слова"));
    label->setObjectName(object_names::dashboardMetricLabel);
    // Much wider than the short word, which leaves a bare strip at the right for the sample.
    label->setFixedSize(220, 40);
    frame_layout->addWidget(label);
    layout->addWidget(frame);
    auto* find_button = new QPushButton(QStringLiteral("Найти"));
    find_button->setObjectName(object_names::searchCenterFind);
    find_button->setFixedSize(160, 40);
    layout->addWidget(find_button);
    auto* primary_button = new QPushButton(QStringLiteral("Создать"));
    primary_button->setObjectName(object_names::primaryAction);
    primary_button->setFixedSize(160, 40);
    layout->addWidget(primary_button);
    root.resize(300, 220);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    const QImage image = root.grab().toImage();
    qInstallMessageHandler(previous);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));

    // Translates a point inside a widget to the root, since the picture shows the whole window.
    auto sample = [&](QWidget* widget, QPoint at) { return image.pixelColor(widget->mapTo(&root, at)).name(); };
    // Four pixels from the right edge, beyond the text: the label's own background would show here
    // if it had one.
    QCOMPARE(sample(label, QPoint(label->width() - 4, label->height() / 2)), card);
    // Five pixels in and at half the height of 40: inside the border and left of the centred
    // caption, so the plain fill is read.
    QCOMPARE(sample(find_button, QPoint(5, 20)), find);
    QCOMPARE(sample(primary_button, QPoint(5, 20)), primary);
}

void TestTheme::tool_tips_keep_a_background_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("background");
    QTest::newRow("dark") << "dark" << "#1b231f";
    QTest::newRow("light") << "light" << "#f2f1eb";
}

// A tool tip is a QLabel too: the transparent-label rule must not leave it without
// a background.
void TestTheme::tool_tips_keep_a_background() {
    QFETCH(QString, profile);
    QFETCH(QString, background);
    apply_theme(*qApp, profile);
    QWidget anchor;
    anchor.resize(100, 100);
    anchor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&anchor));
    QToolTip::showText(anchor.mapToGlobal(QPoint(10, 10)), QStringLiteral("Подсказка с длинным текстом"), &anchor);
    QWidget* tip = nullptr;
    // The tip may appear only after some event processing, so the search is repeated until it
    // finds one or times out. The assignment inside the condition keeps the widget for the grab
    // below.
    QTRY_VERIFY((tip = [] {
        // The tip's class is private to Qt and can only be recognised by name. The visibility
        // check passes over a hidden tip left from an earlier row.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible())
                return w;
        return static_cast<QWidget*>(nullptr);
    }()) != nullptr);
    const QImage image = tip->grab().toImage();
    // Sampled near the right edge at half height, to read the background and not the letters.
    QCOMPARE(image.pixelColor(image.width() - 3, image.height() / 2).name(), background);
    // The tip is a window of its own and isn't closed by the anchor's end, so it is hidden before
    // the next row.
    QToolTip::hideText();
}

void TestTheme::spin_box_arrows_are_visible_data() {
    QTest::addColumn<QString>("theme");
    for (const ThemeProfile& profile : THEME_PROFILES)
        QTest::newRow(profile.id.toString().toUtf8().constData()) << profile.id.toString();
}

// Each arrow of a spin box stands out from its button: some pixel of the arrow's area
// differs from the button's colour by at least a third of the full lightness range.
void TestTheme::spin_box_arrows_are_visible() {
    QFETCH(QString, theme);
    // Sets only the sheet, without apply_theme, as the arrows depend on nothing else here.
    qApp->setStyleSheet(build_theme(theme));
    QSpinBox spin;
    // The value lies strictly between the limits, so both steps are possible and neither arrow is
    // drawn disabled.
    spin.setRange(0, 1000000);
    spin.setValue(80000);
    spin.resize(180, 40);
    spin.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spin));
    const QImage image = spin.grab().toImage();
    // Off unless the variable is set. Its value is a prefix: "out-" gives out-dark.png for the
    // dark row.
    if (qEnvironmentVariableIsSet("ORVEL_SPIN_PNG")) image.save(qEnvironmentVariable("ORVEL_SPIN_PNG") + theme + ".png");
    // Filled by hand because the spin box's own initStyleOption is protected. The style needs all
    // parts and the frame set to work out where the two buttons lie.
    QStyleOptionSpinBox option;
    option.initFrom(&spin);
    option.subControls = QStyle::SC_All;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    option.frame = true;
    const qreal ratio = image.devicePixelRatio();
    for (const QStyle::SubControl part : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
        const QRect area = spin.style()->subControlRect(QStyle::CC_SpinBox, &option, part, &spin);
        // A missing or squashed button would leave next to nothing to measure, so its size is
        // checked before its pixels.
        QVERIFY2(area.width() >= 8 && area.height() >= 6, qPrintable(theme));
        // The middle of the button, where the arrow is, without the button's borders.
        const QRect middle = area.adjusted(area.width() / 4, area.height() / 4, -area.width() / 4, -area.height() / 4);
        // Rectangles count in logical units and the image in device pixels: at a ratio of 2 a left
        // edge of 10 becomes 20. right() and bottom() are the last pixels inside, hence the <= in
        // the loops.
        const QRect pixels(QPoint(int(middle.left() * ratio), int(middle.top() * ratio)),
                           QPoint(int(middle.right() * ratio), int(middle.bottom() * ratio)));
        // The button's own colour: the most frequent one in its area.
        QHash<QRgb, int> counts;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x) ++counts[image.pixel(x, y)];
        // Starting from 0 works even if that colour doesn't occur: value() then returns 0 and the
        // first entry wins. It also adds no entry, which the running iterators rely on.
        QRgb button = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(button)) button = it.key();
        // The largest distance counts, not an average, since a thin arrow covers few pixels.
        int contrast = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                contrast = std::max(contrast, std::abs(QColor(image.pixel(x, y)).lightness() - QColor(button).lightness()));
        // Lightness runs from 0 to 255 and a third of that is 85: on a button of lightness 30 some
        // pixel has to reach 115.
        QVERIFY2(contrast >= 85, qPrintable(QStringLiteral("%1: arrow contrast %2").arg(theme).arg(contrast)));
    }
}

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
