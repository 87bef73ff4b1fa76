#pragma once

// The mouse wheel scrolls the page the author reads; it never changes a value by accident.
// A combo box, spin box or slider that does not have the keyboard focus hands a wheel turn
// over it to the page (or dialog) around it, and a turn of the wheel never gives it the
// focus. Once the author has clicked or tabbed into it, the wheel changes its value as usual.

class QObject;
class QWidget;

namespace orvel {

// Installs the guard on the running application, once: every page and dialog, built before
// or after, is covered. Safe to call again.
void install_wheel_guard();

// Whether `widget` is of a kind whose value a wheel turn changes.
bool wheel_changes_value(const QWidget* widget);

}  // namespace orvel
