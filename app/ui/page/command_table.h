#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QWidget;

namespace orvel {

// One command of the studio, registered once by the controller that runs it. The menus, the
// toolbar and the command palette are drawn from these rows, so a title or a shortcut lives
// in one place.
struct CommandRow {
    QString id{};
    // The menu's text ("Экспортировать книгу…").
    QString title{};
    QList<QKeySequence> shortcuts{};
    // The palette's title where it differs from the menu's; by default the menu's title
    // without its closing "…".
    QString palette_title{};
    // The palette's hint; "{shortcut}" stands for the command's first shortcut as it is now.
    QString palette_hint{};
    // The palette's section; "Действия" when empty.
    QString palette_section{};
    // What the command does. A checkable command has `toggled` (with the new state) instead,
    // and `checked` gives its state before `toggled` is connected.
    std::function<void()> run{};
    std::function<void(bool checked)> toggled{};
    std::function<bool()> checked{};
    // When set: the command is offered only while this says yes (the menus disable it, the
    // palette leaves it out).
    std::function<bool()> enabled{};
};

// "Ctrl+=; Ctrl++" as key sequences.
QList<QKeySequence> keys(const char* portable);

// The studio's commands. Each id has one action, made at its first use with the owner as
// parent; an action with a shortcut is also added to the owner, so no shortcut goes dead
// while the menus are out of reach.
class CommandTable {
public:
    explicit CommandTable(QWidget& owner);

    // Adds a row; an id registered twice is a programming error.
    void add(CommandRow row);
    // nullptr for an id nobody registered.
    const CommandRow* row(const QString& id) const;
    // The rows whose id starts with `prefix`, in registration order.
    QList<const CommandRow*> rows_starting(const QString& prefix) const;
    // The command's one action (made now when it is not yet).
    QAction* action(const QString& id);
    // True when the row has no enabled rule or the rule says yes.
    static bool is_enabled(const CommandRow& row);
    // Every action made for a row with an enabled rule follows its rule now (a menu asks
    // before it opens).
    void refresh_enabled();

    // The palette's title and hint of a row, the hint with the live shortcut.
    static QString palette_title(const CommandRow& row);
    QString palette_hint(const CommandRow& row);

private:
    QWidget& _owner;
    std::vector<CommandRow> _rows;
    QHash<QString, qsizetype> _index;
    QHash<QString, QAction*> _actions;
};

}  // namespace orvel
