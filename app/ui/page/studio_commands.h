#pragma once

#include <QObject>

namespace orvel {

class CommandTable;
class StudioContext;

// One feature's commands: a controller made with the window, over the studio's context.
// It registers its command rows once and connects its pages' signals once they are made;
// everything else it learns from the book session's announcements.
class StudioCommands : public QObject {
public:
    explicit StudioCommands(StudioContext& context, QObject* parent = nullptr) : QObject(parent), _context(context) {}

    // The feature's rows of the command table.
    virtual void register_commands(CommandTable& table) { (void)table; }
    // Runs once, right after the studio pages were made.
    virtual void connect_pages() {}

protected:
    StudioContext& _context;
};

}  // namespace orvel
