// The mouse wheel scrolls the page: over a combo box, spin box or slider without the keyboard
// focus it leaves the value alone and moves the page around it, in any page or dialog of a
// running studio; once the author has put the focus there, the wheel changes the value.

#include "ui/support/studio_fixture.h"

#include "app/core/storage.h"
#include "app/ui/world/story_promises_panel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

// The platform's own entry for input (QTest has no wheel of its own in this Qt).
#include <qpa/qwindowsysteminterface.h>

using namespace orvel;

namespace {

// One notch towards the author, delivered as the windowing system delivers it: to the widget
// under the pointer, giving focus by its policy and travelling to the parents when ignored.
void turn_wheel_over(QWidget* widget) {
    const QPoint centre(widget->width() / 2, widget->height() / 2);
    QWidget* top = widget->window();
    const QPointF local = widget->mapTo(top, centre);
    QWindowSystemInterface::handleWheelEvent(top->windowHandle(), local, widget->mapToGlobal(centre), QPoint(),
                                             QPoint(0, -120));
    QWindowSystemInterface::flushWindowSystemEvents();
}

int value_of(QWidget* widget) {
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentIndex();
    if (auto* spin = qobject_cast<QSpinBox*>(widget)) return spin->value();
    if (auto* slider = qobject_cast<QSlider*>(widget)) return slider->value();
    return -1;
}

// A dialog-like form taller than its scroll area: a line edit holding the keys and the three
// kinds of value widgets further down.
struct TallForm {
    QWidget window;
    QScrollArea* scroll = nullptr;
    QLineEdit* typing = nullptr;
    QList<QWidget*> values;

    TallForm() {
        auto* outer = new QVBoxLayout(&window);
        scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        outer->addWidget(scroll);
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        typing = new QLineEdit(content);
        layout->addWidget(typing);
        auto* combo = new QComboBox(content);
        combo->addItems({QStringLiteral("Тайна"), QStringLiteral("Мир"), QStringLiteral("Другое")});
        auto* spin = new QSpinBox(content);
        spin->setRange(0, 100);
        spin->setValue(40);
        auto* slider = new QSlider(Qt::Horizontal, content);
        slider->setRange(0, 100);
        slider->setValue(40);
        values = {combo, spin, slider};
        for (QWidget* widget : values) {
            layout->addSpacing(120);
            layout->addWidget(widget);
        }
        layout->addSpacing(600);
        scroll->setWidget(content);
        window.resize(320, 240);
        window.show();
        window.activateWindow();
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(&window);
        typing->setFocus();
    }
};

}  // namespace

class TestWheelGuard : public QObject {
    Q_OBJECT

    std::unique_ptr<test::StudioFixture> shell_;

private slots:
    // The studio window puts the guard in place for the whole application.
    void initTestCase() { shell_ = std::make_unique<test::StudioFixture>(test::StudioOptions{.width = 1440}); }
    void cleanupTestCase() { shell_.reset(); }

    void an_unfocused_value_scrolls_the_page_data() {
        QTest::addColumn<int>("index");
        QTest::newRow("combo box") << 0;
        QTest::newRow("spin box") << 1;
        QTest::newRow("slider") << 2;
    }

    void an_unfocused_value_scrolls_the_page() {
        QFETCH(int, index);
        TallForm form;
        QWidget* widget = form.values.at(index);
        form.scroll->ensureWidgetVisible(widget);
        QTRY_COMPARE(QApplication::focusWidget(), form.typing);
        const int before = value_of(widget);
        const int top = form.scroll->verticalScrollBar()->value();
        QVERIFY(top < form.scroll->verticalScrollBar()->maximum());

        turn_wheel_over(widget);
        QCOMPARE(value_of(widget), before);
        QVERIFY(form.scroll->verticalScrollBar()->value() > top);
        QCOMPARE(QApplication::focusWidget(), form.typing);  // the wheel gives no focus
        QCOMPARE(widget->focusPolicy(), Qt::StrongFocus);

        // Clicked or tabbed into, the value is the author's to turn.
        widget->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(widget->hasFocus());
        turn_wheel_over(widget);
        QVERIFY(value_of(widget) != before);
    }

    void the_promises_page_scrolls_without_changing_a_promise() {
        QTemporaryDir dir;
        Storage store(dir.path());
        const qint64 chapter = store.add_chapter(QStringLiteral("Глава 1"));
        const qint64 scene = store.add_scene(chapter, QStringLiteral("Сцена 1"));
        store.add_story_promise(QStringLiteral("Кто писал письма"), QStringLiteral("Тайна"), QStringLiteral("open"),
                                scene, scene, QString());
        StoryPromisesPanel page;
        page.set_storage(&store);
        page.resize(360, 300);
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        auto* scroll = page.findChild<QScrollArea*>();
        QVERIFY(scroll);
        scroll->ensureWidgetVisible(page.kind_box);
        const QString kind = page.kind_box->currentText();
        const int payoff = page.payoff_box->currentIndex();
        const int top = scroll->verticalScrollBar()->value();
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        for (QComboBox* box : {page.kind_box, page.status_box, page.payoff_box}) {
            if (box->isVisible()) turn_wheel_over(box);
        }
        QCOMPARE(kind, QStringLiteral("Тайна"));
        QCOMPARE(page.kind_box->currentText(), kind);
        QCOMPARE(page.payoff_box->currentIndex(), payoff);
        QVERIFY(scroll->verticalScrollBar()->value() > top || top == scroll->verticalScrollBar()->maximum());
        page.set_storage(nullptr);
    }
};

QTEST_MAIN(TestWheelGuard)
#include "test_wheel_guard.moc"
