#include "app/ui/window/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

namespace orvel {

namespace {

// An editable combo box keeps the focus in its line edit, a spin box in its own.
bool holds_focus(const QWidget* widget) {
    const QWidget* focused = QApplication::focusWidget();
    return focused && (focused == widget || widget->isAncestorOf(focused));
}

class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::Enter:
            // Before the pointer can turn the wheel over it: a wheel-focus widget would take the
            // focus from the text the author is typing in before any filter sees the turn.
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && wheel_changes_value(widget) &&
                                                                 widget->focusPolicy() == Qt::WheelFocus) {
                widget->setFocusPolicy(Qt::StrongFocus);
            }
            break;
        case QEvent::Wheel:
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && wheel_changes_value(widget) &&
                                                                 !holds_focus(widget)) {
                // Ignored and handled: the application passes the turn on to the parents, up to
                // the scroll area of the page, which scrolls.
                event->ignore();
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }
};

QPointer<WheelGuard>& installed_guard() {
    static QPointer<WheelGuard> guard;
    return guard;
}

}  // namespace

bool wheel_changes_value(const QWidget* widget) {
    // A scroll bar is how the page scrolls: the scroll area hands it every turn.
    if (qobject_cast<const QScrollBar*>(widget)) return false;
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget);
}

void install_wheel_guard() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || installed_guard()) return;
    auto* guard = new WheelGuard(app);
    app->installEventFilter(guard);
    installed_guard() = guard;
}

}  // namespace orvel
