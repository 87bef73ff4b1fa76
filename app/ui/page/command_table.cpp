/*
 * Rows stay in registration order in a vector, and a hash maps each id to its position there.
 * Menus and the palette read the rows, while action() builds the QAction at the first request and
 * caches it by id, so refresh_enabled() and palette_hint() work on that same object. Pointers
 * handed out by row() and rows_starting() lead into the vector, so a later add() may invalidate
 * them.
 */
#include "app/ui/page/command_table.h"

#include <QAction>
#include <QWidget>

namespace orvel {

QList<QKeySequence> keys(const char* portable) {
    return QKeySequence::listFromString(QString::fromLatin1(portable));
}

CommandTable::CommandTable(QWidget& owner) : _owner(owner) {}

void CommandTable::add(CommandRow row) {
    Q_ASSERT_X(!_index.contains(row.id), "CommandTable::add", qPrintable(row.id));
    // The size before the push is the new row's position, 0 for the first. The id has to be read
    // here, before the row is moved from.
    _index.insert(row.id, qsizetype(_rows.size()));
    _rows.push_back(std::move(row));
}

const CommandRow* CommandTable::row(const QString& id) const {
    const auto found = _index.constFind(id);
    return found == _index.constEnd() ? nullptr : &_rows[std::size_t(*found)];
}

QList<const CommandRow*> CommandTable::rows_starting(const QString& prefix) const {
    QList<const CommandRow*> found;
    for (const CommandRow& row : _rows) {
        if (row.id.startsWith(prefix)) found.append(&row);
    }
    return found;
}

QAction* CommandTable::action(const QString& id) {
    if (QAction* made = _actions.value(id)) return made;
    const CommandRow* command = row(id);
    Q_ASSERT_X(command, "CommandTable::action", qPrintable(id));
    if (!command) return nullptr;
    auto* action = new QAction(command->title, &_owner);
    if (!command->shortcuts.isEmpty()) {
        action->setShortcuts(command->shortcuts);
        _owner.addAction(action);
    }
    if (command->toggled) {
        action->setCheckable(true);
        // Connected first, setting the initial state would already run the command.
        if (command->checked) action->setChecked(command->checked());
        QObject::connect(action, &QAction::toggled, &_owner, command->toggled);
    } else if (command->run) {
        QObject::connect(action, &QAction::triggered, &_owner, [run = command->run] { run(); });
    }
    _actions.insert(id, action);
    return action;
}

bool CommandTable::is_enabled(const CommandRow& row) { return !row.enabled || row.enabled(); }

void CommandTable::refresh_enabled() {
    for (const CommandRow& row : _rows) {
        // action() does not apply the rule itself, so a new action stays enabled until this runs.
        if (QAction* made = _actions.value(row.id); made && row.enabled) made->setEnabled(row.enabled());
    }
}

QString CommandTable::palette_title(const CommandRow& row) {
    if (!row.palette_title.isEmpty()) return row.palette_title;
    QString title = row.title;
    if (title.endsWith(QChar(0x2026))) title.chop(1);
    return title;
}

QString CommandTable::palette_hint(const CommandRow& row) {
    QString hint = row.palette_hint;
    if (!hint.contains(QLatin1String("{shortcut}"))) return hint;
    // Makes the action if needed, so the row must be registered here.
    const QKeySequence first = action(row.id)->shortcut();
    return hint.replace(QLatin1String("{shortcut}"), first.toString(QKeySequence::PortableText));
}

}  // namespace orvel
