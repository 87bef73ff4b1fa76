// Every command of the studio's table, run the way its menu entry runs it on an open book
// with every question answered "cancel", leaves a trace the author can see: a question, a
// dialog, a message, another page or mode. A command whose action lost its connection does
// nothing and fails here.

#include "app/ui/page/command_table.h"
#include "ui/support/studio_fixture.h"

#include <QAction>
#include <QDialog>
#include <QDockWidget>
#include <QStackedWidget>
#include <QStatusBar>
#include <QtTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Dialogs a command ran on its own (not through the prompter), each closed as Esc closes it.
QStringList g_dialogs;

void close_dialogs_as_they_show() {
    auto* poll = new QTimer(qApp);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
                g_dialogs << dialog->metaObject()->className();
                dialog->reject();
            }
        }
    });
    poll->start();
}

// What the author can see of the studio at this moment, as one text.
QString visible_state(StudioFixture& studio) {
    QStringList parts;
    parts << QString::number(g_dialogs.size());
    parts << QString::number(studio.prompter->asked.size()) << QString::number(studio.prompter->opened_urls.size());
    parts << studio.window().statusBar()->currentMessage();
    if (auto* stack = studio.child<QStackedWidget>(QStringLiteral("centralWorkspace"))) {
        parts << QString::number(stack->currentIndex());
    }
    parts << (studio.book_dock()->isHidden() ? u"-"_qs : u"L"_qs) << (studio.studio_dock()->isHidden() ? u"-"_qs : u"R"_qs);
    if (StudioTabs* tabs = studio.tabs(); tabs && tabs->currentWidget()) parts << tabs->currentWidget()->metaObject()->className();
    parts << QString::number(studio.editor().font().pointSizeF()) << studio.editor().toPlainText();
    parts << QString::number(int(studio.window().windowState()));
    parts << QString::fromStdString(studio.settings->data.dump());
    for (QAction* action : studio.window().findChildren<QAction*>()) {
        if (action->isCheckable()) parts << action->text() + (action->isChecked() ? u"+"_qs : u"-"_qs);
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top != &studio.window()) parts << top->metaObject()->className();
    }
    return parts.join(u'|');
}

}  // namespace

class TestEveryCommand : public QObject {
    Q_OBJECT

    // One studio for every row: a book open in it, and whatever the commands before left.
    std::unique_ptr<StudioFixture> studio_;

private slots:
    void every_command_answers_data();
    void every_command_answers();
    void cleanupTestCase() { studio_.reset(); }
};

void TestEveryCommand::every_command_answers_data() {
    QTest::addColumn<QString>("id");
    StudioFixture studio;
    for (const CommandRow* row : studio.commands().rows_starting(QString())) {
        // Leaving the studio is the close tests' subject; reading a scene aloud waits on the
        // machine's speech engine, and the companions' tests hold those two commands.
        if (row->id == u"quit" || row->id == u"speak_scene" || row->id == u"stop_speaking") continue;
        QTest::newRow(qPrintable(row->id)) << row->id;
    }
}

void TestEveryCommand::every_command_answers() {
    QFETCH(QString, id);
    if (!studio_) {
        close_dialogs_as_they_show();
        studio_ = std::make_unique<StudioFixture>(StudioOptions{.width = 1440});
        studio_->open_new_book();
    }
    StudioFixture& studio = *studio_;
    if (!studio.store()) studio.studio->open_project(studio.folder(QStringLiteral("book")));
    QVERIFY(studio.store());
    // A state the command changes: the comment and suggestion commands take the selection,
    // the overview comes back from the editor, a reset puts a hidden dock back, a theme
    // replaces another.
    if (id == u"overview") studio.context().load_scene(studio.session().open_scene());
    if (id == u"reset_panel_layout") studio.book_dock()->hide();
    if (id.startsWith(u"theme.")) studio.settings->data["theme"] = "another";
    studio.editor().selectAll();
    QCoreApplication::processEvents();
    // A message of its own shows that the command ran, whatever the opening said before.
    studio.window().statusBar()->clearMessage();
    const QString before = visible_state(studio);
    studio.trigger(id);
    QCoreApplication::processEvents();
    const QString after = visible_state(studio);
    QVERIFY2(after != before, qPrintable(id + u" left no trace: "_qs + before));
}

QTEST_MAIN(TestEveryCommand)
#include "test_every_command.moc"
