// Every page of the studio dock fits the narrowest dock the layout allows and the default
// width: with a book that has content on every page, no text is wider than the widget that
// shows it, no button stands outside the page or is cut by what holds it, no view needs a
// horizontal scroll bar, an icon-only button keeps a name and a tool tip, and a hint names
// only buttons whose label the author can see.

#include "ui/support/studio_fixture.h"

#include "app/ui/page/wrapping_widgets.h"
#include "app/ui/theme/theme.h"
#include "app/ui/window/tab_registry.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsView>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

using namespace orvel;
using test::StudioFixture;

namespace {

// A book with something on every page, under the long titles authors give.
void make_full_book(const QString& folder) {
    QVERIFY(QDir().mkpath(folder));
    Storage store(folder);
    store.set_meta(QStringLiteral("title"), QStringLiteral("Хроники северного перевала"));
    const qint64 one = store.add_chapter(QStringLiteral("Глава первая. Дорога через перевал"));
    const qint64 two = store.add_chapter(QStringLiteral("Глава вторая. Возвращение"));
    const qint64 first = store.add_scene(one, QStringLiteral("Утро в доме смотрителя маяка"));
    const qint64 second = store.add_scene(one, QStringLiteral("Разговор у старого колодца"));
    const qint64 third = store.add_scene(two, QStringLiteral("Письмо, которое никто не ждал"));
    store.save_scene_content(first, QStringLiteral("Анна проснулась рано. Иван уже ушёл к маяку, и дом молчал."));
    store.save_scene_content(second, QStringLiteral("— Ты знал? — спросила Анна. Иван не ответил."));
    store.save_scene_content(third, QStringLiteral("Письмо пришло в четверг."));
    store.set_scene_status(second, QStringLiteral("Черновик"));
    store.add_character(QStringLiteral("Анна Светлова"), QStringLiteral("Дочь смотрителя маяка."));
    store.add_character(QStringLiteral("Иван Северцев"));
    store.add_character(QStringLiteral("Пётр Ильич Громов-Залесский"));
    store.add_location(QStringLiteral("Маяк на северном мысе"), QStringLiteral("Старый маяк."));
    store.add_event(QStringLiteral("Осень, 1912"), QStringLiteral("Крушение шхуны у северного мыса"));
    store.add_relation(QStringLiteral("Анна Светлова"), QStringLiteral("Иван Северцев"), QStringLiteral("доверяет"));
    store.add_favorite(QStringLiteral("Дом молчал, как молчат дома, в которых ждут."));
    store.add_plan(QStringLiteral("Дописать вторую главу до конца месяца"));
    const qint64 line = store.add_plotline(QStringLiteral("Тайна исчезнувшего наследства"));
    store.set_scene_plotline(first, line, true);
    store.add_story_promise(QStringLiteral("Кто написал письмо смотрителю"), QStringLiteral("Тайна"),
                            QStringLiteral("open"), first);
    store.add_research_item(QStringLiteral("Устройство маячного фонаря начала века"));
    store.add_publication_task(QStringLiteral("Заказать обложку у художника"),
                               QDate::currentDate().addDays(10).toString(Qt::ISODate));
    store.add_review_comment(first, QStringLiteral("Глава первая"), QStringLiteral("Анна проснулась рано"),
                             QStringLiteral("Слишком спокойное начало для такой главы"), 0, 20);
    QVERIFY(store.close().ok);
}

QString plain(QString text) {
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text;
}

QString name_of(const QWidget* widget) {
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) name += QLatin1Char('#') + widget->objectName();
    return name;
}

QString shown_text(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text().left(40);
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return (button->text().isEmpty() ? button->accessibleName() : button->text()).left(40);
    }
    return {};
}

// The width the widget's text needs beyond what it has; 0 when it fits.
int text_overflow(QWidget* widget) {
    const QFontMetrics metrics = widget->fontMetrics();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().isEmpty()) return 0;
        if (label->wordWrap()) return 0;
        if (label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()))) {
            return std::max(0, label->sizeHint().width() - label->width());
        }
        int widest = 0;
        for (const QString& line : label->text().split(QLatin1Char('\n'))) {
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
        return std::max(0, widest + 2 * label->margin() - label->contentsRect().width());
    }
    // Its text wraps onto further lines: only its longest word must fit.
    if (qobject_cast<WrappingCheckBox*>(widget) || qobject_cast<WrappingButton*>(widget)) {
        return std::max(0, widget->minimumSizeHint().width() - widget->width());
    }
    if (auto* check = qobject_cast<QCheckBox*>(widget); check || qobject_cast<QRadioButton*>(widget)) {
        auto* button = static_cast<QAbstractButton*>(widget);
        if (button->text().isEmpty()) return 0;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        const QRect room = button->style()->subElementRect(
            check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &option, button);
        const int needed = metrics.horizontalAdvance(plain(button->text())) +
                           (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
        return std::max(0, needed - room.width() - 1);
    }
    if (auto* push = qobject_cast<QPushButton*>(widget)) {
        if (push->text().isEmpty()) return 0;
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        option.icon = push->icon();
        option.iconSize = push->iconSize();
        if (push->menu()) option.features |= QStyleOptionButton::HasMenu;
        const QRect room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        int needed = metrics.horizontalAdvance(plain(push->text()));
        if (!push->icon().isNull()) needed += push->iconSize().width() + 4;
        if (push->menu()) needed += push->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, push);
        return std::max(0, needed - room.width() - 1);
    }
    if (auto* tool = qobject_cast<QToolButton*>(widget)) {
        if (tool->text().isEmpty() || tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return 0;
        if (tool->toolButtonStyle() != Qt::ToolButtonTextOnly && !tool->icon().isNull() &&
            tool->toolButtonStyle() != Qt::ToolButtonTextUnderIcon) {
            const int needed = metrics.horizontalAdvance(plain(tool->text())) + tool->iconSize().width() + 4;
            return std::max(0, needed - tool->width() + 4);
        }
        return std::max(0, metrics.horizontalAdvance(plain(tool->text())) - tool->width() + 4);
    }
    return 0;
}

// The ancestor between `widget` and `page` (the page included) that cuts the widget, or
// nullptr when every one holds it whole. A scroll area's view may hide what lies above or
// below it: the author scrolls there.
QWidget* cutting_ancestor(QWidget* widget, QWidget* page) {
    bool scrolls = false;
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        const QRect inside(widget->mapTo(parent, QPoint(0, 0)), widget->size());
        if (inside.left() < 0 || inside.right() > parent->width() - 1) return parent;
        const auto* area = qobject_cast<QAbstractScrollArea*>(parent->parentWidget());
        scrolls = scrolls || (area && area->viewport() == parent);
        if (!scrolls && (inside.top() < 0 || inside.bottom() > parent->height() - 1)) return parent;
        if (parent == page) break;
    }
    return nullptr;
}

bool shows_text(QWidget* widget) {
    return qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget);
}

// The width a drop-down list's chosen entry needs beyond its field; 0 when it fits or when
// the box cuts it with an ellipsis and its tool tip holds it whole. An editable box scrolls
// its own line instead.
int choice_overflow(QComboBox* box) {
    if (box->isEditable() || box->currentText().isEmpty()) return 0;
    // The tool tip as the author's pointer asks for it.
    QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), box->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(box, &hover);
    QToolTip::hideText();
    if (box->toolTip().contains(box->currentText().toHtmlEscaped()) || box->toolTip().contains(box->currentText()))
        return 0;
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.currentText = box->currentText();
    option.currentIcon = box->itemIcon(box->currentIndex());
    option.iconSize = box->iconSize();
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    int needed = box->fontMetrics().horizontalAdvance(box->currentText());
    if (!option.currentIcon.isNull()) needed += box->iconSize().width() + 4;
    return std::max(0, needed - field.width());
}

// What does not fit on `page`, one line a fault.
QStringList faults_of(QWidget* page) {
    QStringList faults;
    QStringList visible_button_texts;
    QHash<QString, QString> icon_only_names;
    QList<QLabel*> hints;
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->window() != page->window()) continue;
        // The pieces of a view, a combo box or a spin box are the view's own.
        if (qobject_cast<QAbstractItemView*>(widget->parentWidget()) &&
            widget == static_cast<QAbstractItemView*>(widget->parentWidget())->viewport())
            continue;
        const QString who = name_of(widget) + QStringLiteral(" «") + shown_text(widget) + QStringLiteral("»");
        if (shows_text(widget)) {
            if (const int over = text_overflow(widget); over > 0) {
                faults << QStringLiteral("%1: text %2 px wider than the widget (%3 px)").arg(who).arg(over).arg(widget->width());
            }
            if (QWidget* cut = cutting_ancestor(widget, page)) {
                faults << QStringLiteral("%1: cut by %2").arg(who, name_of(cut));
            }
        }
        if (auto* box = qobject_cast<QComboBox*>(widget)) {
            if (const int over = choice_overflow(box); over > 0) {
                faults << QStringLiteral("%1 «%2»: its choice %3 px wider than the field (%4 px)")
                              .arg(name_of(box), box->currentText().left(40))
                              .arg(over)
                              .arg(box->width());
            }
        }
        // An empty field's placeholder tells what goes in: it shows whole, or its tool tip
        // holds it.
        if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && edit->text().isEmpty() &&
                                                            !edit->placeholderText().isEmpty() &&
                                                            !edit->toolTip().contains(edit->placeholderText())) {
            const int room = edit->width() - 12;
            const int needed = edit->fontMetrics().horizontalAdvance(edit->placeholderText());
            if (needed > room) {
                faults << QStringLiteral("%1 «%2»: placeholder %3 px wider than the field (%4 px)")
                              .arg(name_of(edit), edit->placeholderText().left(40))
                              .arg(needed - room)
                              .arg(edit->width());
            }
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            const auto* tool = qobject_cast<QToolButton*>(button);
            const bool icon_only = button->text().isEmpty() || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly);
            // A tab bar's own scroll arrows: a tab bar whose tabs do not fit is a fault below.
            const bool tab_arrow = qobject_cast<QTabBar*>(button->parentWidget());
            if (icon_only && !qobject_cast<QCheckBox*>(button) && !tab_arrow) {
                if (button->accessibleName().isEmpty() || button->toolTip().isEmpty()) {
                    faults << QStringLiteral("%1: an icon alone without a name and a tool tip").arg(who);
                }
                icon_only_names.insert(button->accessibleName(), who);
            } else {
                visible_button_texts << plain(button->text());
            }
        }
        if (auto* wrapping = qobject_cast<WrappingButton*>(widget);
            wrapping && wrapping->heightForWidth(wrapping->width()) > wrapping->height() + 1) {
            faults << QStringLiteral("%1: %2 px of its wrapped text cut off")
                          .arg(who)
                          .arg(wrapping->heightForWidth(wrapping->width()) - wrapping->height());
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            hints << label;
            // A wrapped text squeezed below the height its lines need loses them.
            if (label->wordWrap() && !label->text().isEmpty() && label->heightForWidth(label->width()) > label->height() + 2) {
                faults << QStringLiteral("%1: %2 px of its wrapped text cut off")
                              .arg(who)
                              .arg(label->heightForWidth(label->width()) - label->height());
            }
        }
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
            if (qobject_cast<QGraphicsView*>(area) || qobject_cast<QTextEdit*>(area) ||
                qobject_cast<QPlainTextEdit*>(area))
                continue;
            if (area->horizontalScrollBar()->maximum() > 0) {
                faults << QStringLiteral("%1: needs a horizontal scroll bar (%2 px more)")
                              .arg(name_of(area))
                              .arg(area->horizontalScrollBar()->maximum());
            }
            if (auto* scroll = qobject_cast<QScrollArea*>(area); scroll && scroll->widget() &&
                scroll->widget()->width() > scroll->viewport()->width()) {
                faults << QStringLiteral("%1: its body is %2 px wider than its view")
                              .arg(name_of(area))
                              .arg(scroll->widget()->width() - scroll->viewport()->width());
                // What holds it so wide: the widgets that will not be narrower than the view.
                for (QWidget* wide : scroll->widget()->findChildren<QWidget*>()) {
                    if (!wide->isVisible()) continue;
                    const int least = wide->minimumWidth() > 0 ? wide->minimumWidth() : wide->minimumSizeHint().width();
                    if (least > scroll->viewport()->width() - 20 && wide->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored) {
                        faults << QStringLiteral("    %1 «%2» needs %3 px").arg(name_of(wide), shown_text(wide)).arg(least);
                    }
                }
            }
            QHeaderView* header = nullptr;
            if (auto* table = qobject_cast<QTableView*>(area)) header = table->horizontalHeader();
            if (auto* tree = qobject_cast<QTreeView*>(area); tree && !tree->isHeaderHidden()) header = tree->header();
            if (header && header->isVisible()) {
                for (int section = 0; section < header->count(); ++section) {
                    if (header->isSectionHidden(section)) continue;
                    const int right = header->sectionViewportPosition(section) + header->sectionSize(section);
                    if (right > header->viewport()->width() + 1 || header->sectionSize(section) < 8) {
                        faults << QStringLiteral("%1: column %2 «%3» out of sight")
                                      .arg(name_of(area))
                                      .arg(section)
                                      .arg(header->model()->headerData(section, Qt::Horizontal).toString());
                    }
                }
            }
        }
        if (auto* bar = qobject_cast<QTabBar*>(widget); bar && bar->count() > 0) {
            if (bar->tabRect(bar->count() - 1).right() > bar->width() || bar->tabRect(0).left() < 0) {
                faults << QStringLiteral("%1: its tabs do not fit").arg(name_of(bar));
            }
        }
    }
    // A hint may name a button only by what the button shows.
    static const QRegularExpression quoted(QStringLiteral("«([^»]+)»"));
    for (QLabel* label : std::as_const(hints)) {
        for (const QRegularExpressionMatch& match : quoted.globalMatch(label->text())) {
            const QString named = match.captured(1);
            if (icon_only_names.contains(named) && !visible_button_texts.contains(named)) {
                faults << QStringLiteral("%1: names «%2», shown as an icon alone (%3)")
                              .arg(name_of(label), named, icon_only_names.value(named));
            }
        }
    }
    return faults;
}

}  // namespace

class TestPagesFitDock : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void page_fits_the_dock_data();
    void page_fits_the_dock();
    void cleanupTestCase();

private:
    std::unique_ptr<StudioFixture> _studio;
    QString _open;
};

void TestPagesFitDock::initTestCase() {
    // The studio applies its theme before it builds the window: the first layout of every
    // page happens under the style sheet.
    apply_theme(*qApp, QStringLiteral("light"));
    _studio = std::make_unique<StudioFixture>(StudioFixture::Options{.simple_mode = false, .width = 1600});
    // A window as a 1600×1000 screen leaves it; rows on a smaller screen resize it.
    _studio->window().resize(1600, 940);
    make_full_book(_studio->folder(QStringLiteral("full")));
    // A new book: the pages show their empty-state hints.
    test::make_book(_studio->folder(QStringLiteral("new")), QStringLiteral("Новая книга"));
}

void TestPagesFitDock::cleanupTestCase() { _studio.reset(); }

void TestPagesFitDock::page_fits_the_dock_data() {
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("book");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QSize>("window");
    // The dark and the light base sheets pad their controls apart. The window as tall as a
    // 1000 px and a 768 px high screen leave it: a page taller than the dock scrolls.
    for (const QSize window : {QSize(1600, 940), QSize(1600, 700)}) {
        for (const char* theme : {"light", "dark"}) {
            for (const char* book : {"full", "new"}) {
                for (const TabSpec& spec : TAB_REGISTRY) {
                    if (!spec.make) continue;
                    for (int width : {280, 350}) {
                        QTest::addRow("%s at %d px, %s book, %s, %d px high", spec.label, width, book, theme,
                                      window.height())
                            << QString::fromLatin1(spec.attribute) << width << QString::fromLatin1(book)
                            << QString::fromLatin1(theme) << window;
                    }
                }
            }
        }
    }
}

void TestPagesFitDock::page_fits_the_dock() {
    QFETCH(QString, attribute);
    QFETCH(int, width);
    QFETCH(QString, book);
    QFETCH(QString, theme);
    QFETCH(QSize, window);
    StudioFixture& studio = *_studio;
    if (studio.window().size() != window) {
        studio.window().resize(window);
        QTest::qWait(20);
    }
    // The style sheet the studio applies at start for this theme.
    if (qApp->styleSheet() != build_theme(theme)) apply_theme(*qApp, theme);
    const QString folder = studio.folder(book);
    if (_open != folder) {
        studio.studio->open_project(folder);
        QVERIFY(studio.store());
        _open = folder;
    }
    QVERIFY(studio.studio_dock()->isVisible());
    QWidget* page = nullptr;
    for (const StudioWindow::TabRow& row : studio.studio->tab_rows()) {
        if (row.attribute == attribute) page = row.page;
    }
    QVERIFY(page);
    studio.tabs()->setCurrentWidget(page);
    studio.window().resizeDocks({studio.studio_dock()}, {width}, Qt::Horizontal);
    QTest::qWait(20);
    QCoreApplication::processEvents();
    // No page makes the window taller than the screen leaves it.
    QCOMPARE(studio.window().height(), window.height());
    // The splitter may round by a pixel; a page that needs more widens the dock past it.
    QVERIFY2(std::abs(studio.studio_dock()->width() - width) <= 1,
             qPrintable(QStringLiteral("the dock is %1 px wide").arg(studio.studio_dock()->width())));
    QVERIFY(page->isVisible());
    // The navigator and its chooser beside the page fit too, and the whole is no taller than
    // the dock.
    QStringList faults = faults_of(studio.tabs());
    if (studio.tabs()->height() < studio.tabs()->minimumSizeHint().height()) {
        faults << QStringLiteral("the studio needs %1 px of height, the dock gives %2 px")
                      .arg(studio.tabs()->minimumSizeHint().height())
                      .arg(studio.tabs()->height());
    }
    for (const QString& fault : faults) qInfo().noquote() << fault;
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 faults, the first: %2").arg(faults.size()).arg(faults.value(0))));
}

QTEST_MAIN(TestPagesFitDock)
#include "test_pages_fit_dock.moc"
