// Every theme's text, marks, arrows, links, selected rows and chart captions measured on
// the pixels the widgets paint under the application's theme: the colour of the mark's
// strongest pixel against its ground, as the WCAG ratio (4.5:1 for text, 3:1 for marks
// and lines).

#include "app/services/project/appearance_profiles.h"
#include "app/ui/analysis/stats_panel.h"
#include "app/ui/theme/object_names.h"
#include "app/ui/theme/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsView>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace orvel;

namespace {

constexpr double kText = 4.5;
constexpr double kMark = 3.0;

// Relative luminance from 0 for black to 1 for white. The lambda undoes the sRGB curve of one
// channel, and the three weights, which add up to 1, reflect how bright each primary looks. The
// channels must be made linear before they are weighted; weighting the raw values would give wrong
// ratios.
double luminance(const QColor& color) {
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

// The order of the colours does not matter, since the lighter one always goes on top. Equal
// colours give 1 and black on white gives 21. For the grey #767676 the luminance is about 0.181:
// white on it gives 1.05 / 0.231, about 4.54, and black on it 0.231 / 0.05, about 4.62, so both
// only just reach the limit for text.
double ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The ground of an area: its most frequent colour.
QColor ground_of(const QImage& image, const QRect& area) {
    // The alpha byte is forced to opaque, so that pixels of one colour are counted together
    // whatever their alpha. The area is cut to the image first, because reading a pixel outside it
    // is invalid.
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    // On a tie the colour the hash yields first wins, and that order is not fixed. An area should
    // therefore have one clearly dominant colour.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) best = it.key(), most = it.value();
    return QColor::fromRgb(best);
}

// The pixel of `area` that stands out most from `ground`.
QColor strongest_in(const QImage& image, const QRect& area, const QColor& ground) {
    // The search starts from the ground itself at 1:1. An area with nothing painted on it, or one
    // outside the image, thus returns the ground, and the ratio of 1 fails either minimum.
    QColor best = ground;
    double most = 1.0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = QColor::fromRgb(image.pixel(x, y) | 0xff000000u);
            // The strongest pixel is taken, not an average, because smoothed glyph edges blend
            // into the ground and would pull the result below the colour the text is really drawn
            // in.
            const double r = ratio(pixel, ground);
            if (r > most) best = pixel, most = r;
        }
    return best;
}

// The two colours a role is judged by. Default-constructed they are invalid, which is how
// `measure` reports a window that never appeared.
struct Measured {
    QColor ground;
    QColor mark;
};

// A page of the theme holding one widget; `area` names, in the widget's own coordinates,
// where the mark is and where its ground is (the whole area when no ground area is given).
struct Stage {
    // `root` must stay declared before `layout`, whose initialiser uses it. The stage is meant for
    // one measurement: a second widget would share the page and shift the first.
    QWidget root;
    QVBoxLayout* layout = new QVBoxLayout(&root);

    // Adding the widget to the layout makes it a child of `root`, so it is deleted together with
    // the stage and callers never delete it.
    template <typename W>
    W* put(W* widget) {
        layout->addWidget(widget);
        return widget;
    }

    // The areas come as functions because they depend on geometry that is settled only once the
    // page has been shown and laid out; they are called after that, just before the pixels are
    // read.
    Measured measure(QWidget* widget, const std::function<QRect()>& mark_area,
                     const std::function<QRect()>& ground_area = {}) {
        root.resize(360, 220);
        root.show();
        if (!QTest::qWaitForWindowExposed(&root)) return {};
        // Handles layout and style events still in the queue, so that the grab shows the final
        // state.
        QApplication::processEvents();
        const QImage image = root.grab().toImage();
        // The grabbed image is in device pixels while the areas are in logical ones, so positions
        // are multiplied by the ratio: at a ratio of 2 a left edge at 10 lands on column 20. At 1
        // the area stays as it is.
        const qreal scale = image.devicePixelRatio();
        auto on_image = [&](const QRect& area) {
            // Mapping goes through the page, so an area may reach beyond its widget, as the one
            // for the scroll bar's ground does.
            const QRect mapped(widget->mapTo(&root, area.topLeft()), area.size());
            return QRect(QPoint(int(mapped.left() * scale), int(mapped.top() * scale)),
                         QPoint(int(mapped.right() * scale), int(mapped.bottom() * scale)));
        };
        const QRect mark = on_image(mark_area());
        // Without a ground area the ground is the commonest colour around the mark itself. That
        // holds as long as the letters cover fewer pixels than the surface behind them.
        const QColor ground = ground_of(image, ground_area ? on_image(ground_area()) : mark);
        return {ground, strongest_in(image, mark, ground)};
    }
};

// Item rectangles are given in the viewport's coordinates, while `measure` expects those of the
// view. The two differ by the frame and any headers.
QRect viewport_rect(QAbstractItemView* view, const QRect& rect) {
    return QRect(view->viewport()->mapTo(view, rect.topLeft()), rect.size());
}

// An item view's check box: the row's first cell holds nothing but the box.
Measured item_check(Stage& stage, QAbstractItemView* view, const QModelIndex& index) {
    // The viewport is much larger than the first cell, so the ground comes out as the view's own
    // colour even when the box fills a good part of that cell.
    view->setFixedSize(300, 120);
    return stage.measure(
        view, [=] { return viewport_rect(view, view->visualRect(index)); },
        [=] { return viewport_rect(view, view->viewport()->rect()); });
}

// The fixed size leaves plenty of empty ground around the short text, so the ground wins the count
// over the whole label.
Measured label_text(Stage& stage, QLabel* label) {
    label->setFixedSize(300, 40);
    return stage.measure(label, [=] { return label->rect(); });
}

// The object name is all that tells the three button roles apart. Four pixels are cut from each
// side, leaving 192×32 of the 200×40, so that the border is not mistaken for the text.
Measured button_text(Stage& stage, const char* name) {
    auto* button = stage.put(new QPushButton(QStringLiteral("Найти в книге")));
    button->setObjectName(QLatin1StringView(name));
    button->setFixedSize(200, 40);
    return stage.measure(button, [=] { return button->rect().adjusted(4, 4, -4, -4); });
}

Measured check_box(Stage& stage, bool ticked) {
    auto* box = stage.put(new QCheckBox(QStringLiteral("Глава готова")));
    box->setChecked(ticked);
    return stage.measure(
        box,
        [=] {
            // The style is asked where it puts the indicator, so only the box is searched and the
            // caption's letters cannot pass for the mark. The ground is taken from the whole
            // widget, which means a ticked box is judged against its surroundings and not tick
            // against fill.
            QStyleOptionButton option;
            option.initFrom(box);
            return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        },
        [=] { return box->rect(); });
}

// The callers measure the middle row, index 1. It is an odd row, so it is also the one painted in
// the alternate colour when alternation is on.
QTreeWidget* tree_of_scenes(Stage& stage) {
    auto* tree = stage.put(new QTreeWidget);
    tree->setHeaderHidden(true);
    for (const char* title : {"Пролог у реки", "Первая встреча", "Ночь в архиве"})
        new QTreeWidgetItem(tree, {QString::fromUtf8(title)});
    tree->setFixedSize(300, 140);
    return tree;
}

// Builds the widget for a role on the stage, puts it in the state to be measured and returns its
// two colours. The names must match those listed in `marks_read_on_their_ground_data`. The theme
// has to be applied before the call.
Measured measure_role(Stage& stage, const QString& role) {
    if (role == u"text") return label_text(stage, stage.put(new QLabel(QStringLiteral("Жила-была книга"))));
    if (role == u"muted text") {
        auto* label = stage.put(new QLabel(QStringLiteral("Изменено вчера")));
        label->setObjectName(object_names::mutedLabel);
        return label_text(stage, label);
    }
    if (role == u"link") {
        // The label holds nothing but the anchor, so ordinary text cannot supply the strongest
        // pixel in place of the link.
        auto* label = stage.put(new QLabel(QStringLiteral("<a href=\"https://example.org\">Сайт программы</a>")));
        label->setTextFormat(Qt::RichText);
        return label_text(stage, label);
    }
    if (role == u"check box") return check_box(stage, false);
    if (role == u"check box ticked") return check_box(stage, true);
    if (role == u"list check box") {
        auto* list = stage.put(new QListWidget);
        // The item has no text, so the check box is the only mark in its row; the table and tree
        // roles below do the same.
        auto* item = new QListWidgetItem(QString(), list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        return item_check(stage, list, list->model()->index(0, 0));
    }
    if (role == u"table check box") {
        auto* table = stage.put(new QTableWidget(1, 2));
        auto* item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        table->setItem(0, 0, item);
        return item_check(stage, table, table->model()->index(0, 0));
    }
    if (role == u"tree check box") {
        // The second column keeps the first cell from spanning the full width of the tree.
        auto* tree = stage.put(new QTreeWidget);
        tree->setColumnCount(2);
        auto* item = new QTreeWidgetItem(tree);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        return item_check(stage, tree, tree->model()->index(0, 0));
    }
    if (role == u"combo box arrow") {
        auto* combo = stage.put(new QComboBox);
        combo->addItems({QStringLiteral("Черновик"), QStringLiteral("Готово")});
        combo->setFixedSize(220, 40);
        // As the only widget on the page the combo box could receive the focus when shown, and a
        // focus colour might then be measured instead of the arrow.
        combo->setFocusPolicy(Qt::NoFocus);
        return stage.measure(combo, [=] {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.subControls = QStyle::SC_All;
            option.editable = false;
            option.frame = true;
            // The arrow's room without the field's border.
            return combo->style()
                ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo)
                .adjusted(0, 4, -4, -4);
        });
    }
    if (role == u"selected row") {
        QTreeWidget* tree = tree_of_scenes(stage);
        // Making the row current also selects it. The ground is then counted inside the row alone,
        // so it is the selection's colour and not that of the list.
        tree->setCurrentItem(tree->topLevelItem(1));
        return stage.measure(tree, [=] { return viewport_rect(tree, tree->visualItemRect(tree->topLevelItem(1))); });
    }
    if (role == u"selected table row") {
        auto* table = stage.put(new QTableWidget(2, 2));
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column)
                table->setItem(row, column, new QTableWidgetItem(QStringLiteral("Задача %1").arg(row + 1)));
        table->setFixedSize(300, 120);
        // Only the first cell of the selected row is measured; the second row stays unselected and
        // outside the area.
        table->selectRow(0);
        return stage.measure(table, [=] {
            const QRect first = table->visualItemRect(table->item(0, 0));
            return viewport_rect(table, first);
        });
    }
    if (role == u"alternate row") {
        QTreeWidget* tree = tree_of_scenes(stage);
        tree->setAlternatingRowColors(true);
        // With selection off, the row keeps its alternate colour whatever becomes the current
        // item.
        tree->setSelectionMode(QAbstractItemView::NoSelection);
        return stage.measure(tree, [=] { return viewport_rect(tree, tree->visualItemRect(tree->topLevelItem(1))); });
    }
    if (role == u"scroll bar handle") {
        auto* bar = stage.put(new QScrollBar(Qt::Vertical));
        // A range of 100 with a page of 20 makes the handle 20 / (100 + 20), about a sixth of the
        // groove. There has to be a range, or there would be no scrolling to show.
        bar->setRange(0, 100);
        bar->setPageStep(20);
        bar->setFixedSize(bar->sizeHint().width(), 160);
        // The bar's own ground is the page around it.
        return stage.measure(
            bar, [=] { return bar->rect(); }, [=] { return QRect(-30, 0, bar->width() + 30, bar->height()); });
    }
    if (role == u"primary action") return button_text(stage, "primaryAction");
    if (role == u"primary button") return button_text(stage, "primaryButton");
    if (role == u"find button") return button_text(stage, "searchCenterFind");
    if (role == u"chart goal" || role == u"chart dates") {
        auto* chart = stage.put(new WritingChart);
        chart->setFixedSize(320, 140);
        QList<DayWritten> days;
        for (int day = 1; day <= 5; ++day)
            days.append({QStringLiteral("2026-03-%1").arg(day, 2, 10, QLatin1Char('0')), 0});
        // A goal of 500 with five days of zero words gives the chart a goal to draw but no written
        // words to show as bars.
        chart->set_data(days, 500);
        // No words written: above the baseline there is only the goal's line and caption,
        // below it only the dates.
        const int baseline = chart->height() - 14;
        // The chart is 140 high and the baseline is taken to be 14 above its bottom edge, at 126.
        // This area covers rows 0 to 121 and keeps clear of the baseline, whose line could
        // otherwise be the strongest mark. If the chart's bottom margin changes, the 14 must
        // follow.
        if (role == u"chart goal")
            return stage.measure(chart, [=] { return QRect(0, 0, chart->width(), baseline - 4); });
        // Rows 127 to 139, the strip from just below the baseline to the bottom edge.
        return stage.measure(chart, [=] { return QRect(0, baseline + 1, chart->width(), 13); });
    }
    if (role == u"graph label" || role == u"graph line" || role == u"graph name") {
        // The graph's colours from the theme, on the ground its view paints.
        auto* view = stage.put(new QGraphicsView);
        view->setFixedSize(200, 100);
        // The empty view supplies only the painted ground, taken inside its frame. The marks come
        // from the theme's values and are not read from pixels.
        Measured ground = stage.measure(view, [=] { return view->rect().adjusted(4, 4, -4, -4); });
        const ThemeColors& theme = current_theme_colors();
        if (role == u"graph label") return {ground.ground, QColor(theme.graph_label)};
        if (role == u"graph line") return {ground.ground, QColor(theme.graph_edge)};
        // A name is judged against the fill of its node, so here both colours come from the theme
        // and the measured ground is not used.
        return {QColor(theme.graph_node), QColor(theme.graph_name)};
    }
    // Ends the test program, so a role added to the table without a branch above is noticed at
    // once.
    qFatal("unknown role");
}

}  // namespace

// Qt Test pairs each test with the function of the same name ending in `_data` and runs it once
// per row. The first test measures painted pixels under each theme's own colours; the second
// checks colour values only, which lets it cover custom accents and states such as hovering
// without showing a window.
class TestContrast : public QObject {
    Q_OBJECT
private slots:
    void marks_read_on_their_ground_data();
    void marks_read_on_their_ground();
    void every_accent_keeps_the_roles_readable_data();
    void every_accent_keeps_the_roles_readable();
    // Runs after each data row. The theme is set on the application object, so without this reset
    // one row's style sheet and palette would remain for the next.
    void cleanup() {
        qApp->setStyleSheet(QString());
        qApp->setPalette(QPalette());
    }
};

void TestContrast::marks_read_on_their_ground_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("role");
    QTest::addColumn<double>("minimum");
    // Roles that are read as words take the text minimum, and shapes such as boxes, arrows and
    // lines the lower one.
    const QList<QPair<const char*, double>> roles{
        {"text", kText},
        {"muted text", kText},
        {"link", kText},
        {"check box", kMark},
        {"check box ticked", kMark},
        {"list check box", kMark},
        {"table check box", kMark},
        {"tree check box", kMark},
        {"combo box arrow", kMark},
        {"selected row", kText},
        {"selected table row", kText},
        {"alternate row", kText},
        {"scroll bar handle", kMark},
        {"primary action", kText},
        {"primary button", kText},
        {"find button", kText},
        {"chart goal", kText},
        {"chart dates", kText},
        {"graph label", kText},
        {"graph line", kMark},
        {"graph name", kText},
    };
    // Each theme is crossed with each role, in rows named "theme/role", so a failure names both
    // and a single pair can be run from the command line.
    for (const ThemeProfile& profile : THEME_PROFILES)
        for (const auto& [role, minimum] : roles)
            QTest::addRow("%s/%s", profile.id.toLatin1().constData(), role)
                << profile.id.toString() << QString::fromLatin1(role) << minimum;
}

void TestContrast::marks_read_on_their_ground() {
    QFETCH(QString, theme);
    QFETCH(QString, role);
    QFETCH(double, minimum);
    // The theme comes before the stage, so the widgets are created under it. The stage is a local
    // and is gone before `cleanup()` resets the application.
    apply_theme(*qApp, theme);
    Stage stage;
    const Measured measured = measure_role(stage, role);
    // Invalid colours mean that the window was not exposed in time, or that a theme value could
    // not be parsed as a colour.
    QVERIFY2(measured.ground.isValid() && measured.mark.isValid(), "nothing was painted");
    // The comparison uses the exact ratio while the message rounds to two places, so 4.496 fails
    // although it is printed as 4.50.
    const double found = ratio(measured.ground, measured.mark);
    QVERIFY2(found >= minimum, qPrintable(QStringLiteral("%1 on %2: %3:1, at least %4:1 wanted")
                                              .arg(measured.mark.name(), measured.ground.name())
                                              .arg(found, 0, 'f', 2)
                                              .arg(minimum)));
}

void TestContrast::every_accent_keeps_the_roles_readable_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("accent");
    for (const ThemeProfile& profile : THEME_PROFILES) {
        // The theme's own accent and custom ones from the settings: glaring, near-black,
        // mid-grey (the worst for both black and white text) and near-white.
        for (const char* accent : {"", "#ffff00", "#141414", "#767676", "#f0f0f0"})
            QTest::addRow("%s %s", profile.id.toLatin1().constData(), *accent ? accent : "own")
                << profile.id.toString() << QString::fromLatin1(accent);
    }
}

// The colours the palette, the accent rules and the drawings take from a theme: each
// text on its ground at least 4.5:1, each mark and line at least 3:1, whatever accent the
// author set.
void TestContrast::every_accent_keeps_the_roles_readable() {
    QFETCH(QString, theme);
    QFETCH(QString, accent);
    // The colours are computed for the accent without being applied to the application, so no
    // widget is involved here.
    const ThemeColors c = theme_colors(theme, accent);
    // One colour may appear with several grounds, because it has to be readable on each surface it
    // is used on: muted text on the page and on lists, links also in fields. The role serves only
    // the failure message.
    const struct {
        const char* role;
        QString color;
        QString ground;
        double minimum;
    } pairs[] = {
        {"text", c.text, c.window, kText},
        {"muted on page", c.muted, c.window, kText},
        {"muted on list", c.muted, c.view, kText},
        {"list text", c.view_text, c.view, kText},
        {"alternate row", c.view_text, c.alternate, kText},
        {"field text", c.field_text, c.base, kText},
        {"button text", c.button_text, c.button, kText},
        {"link on page", c.link, c.window, kText},
        {"link on list", c.link, c.view, kText},
        {"link in field", c.link, c.base, kText},
        {"selection", c.selection_text, c.selection, kText},
        {"primary button", c.on_accent, c.accent, kText},
        {"primary button hovered", c.on_focus, c.focus, kText},
        {"tool tip", c.tooltip_text, c.tooltip, kText},
        {"chart captions", c.chart_text, c.canvas, kText},
        {"chart goal", c.chart_goal, c.canvas, kText},
        {"chart goal on page", c.chart_goal, c.window, kText},
        {"graph label", c.graph_label, c.canvas, kText},
        {"graph name", c.graph_name, c.graph_node, kText},
        {"empty check box", c.mark, c.window, kMark},
        {"empty check box in a field", c.mark, c.base, kMark},
        {"chart bar", c.chart_bar, c.canvas, kMark},
        {"chart today", c.chart_today, c.canvas, kMark},
        {"graph line", c.graph_edge, c.canvas, kMark},
        {"graph outline", c.graph_outline, c.canvas, kMark},
    };
    for (const auto& pair : pairs) {
        const double found = ratio(QColor(pair.color), QColor(pair.ground));
        // The check leaves the function at the first pair that fails, so later pairs of that row
        // go unreported until it is mended.
        QVERIFY2(found >= pair.minimum, qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                                       .arg(QLatin1StringView(pair.role), pair.color, pair.ground)
                                                       .arg(found, 0, 'f', 2)));
    }
    // The application palette carries the same colours.
    const QPalette palette = theme_palette(c);
    // `name()` gives lower-case "#rrggbb" and the comparison is by text, so the theme must spell
    // its colours that way. The inactive group is checked because a palette filled only for the
    // active one would change links and selections once the window loses the focus.
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::Link).name(), c.link);
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::Highlight).name(), c.selection);
    QCOMPARE(palette.color(QPalette::Active, QPalette::AlternateBase).name(), c.alternate);
}

// Supplies `main` with an application object, which the widgets need. The moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestContrast)
#include "test_contrast.moc"
