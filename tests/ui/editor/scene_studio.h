#pragma once

// The studio fixture with the widgets around the editor found the way an author sees them:
// the book tree, the titles over the editor, the save label and the status bar.

#include "app/ui/book/project_tree.h"
#include "app/ui/editor/editor_format_bar.h"
#include "app/ui/book/scene_commands.h"
#include "app/ui/theme/object_names.h"
#include "ui/support/studio_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTreeWidget>

namespace orvel::test {

struct SceneStudio : StudioFixture {
    using StudioFixture::StudioFixture;

    ProjectTreePanel& tree() { return *StudioFixture::tree(); }
    EditorFormatBar& format_bar() { return *window().findChild<EditorFormatBar*>(); }
    QString save_state() { return label(object_names::saveStateLabel)->text(); }
    QString breadcrumb() { return label(object_names::breadcrumbLabel)->text(); }
    QString scene_title() { return label(object_names::sceneTitle)->text(); }
    QString selection() { return label(QStringLiteral("selectionLabel"))->text(); }
    QStackedWidget& central() { return *child<QStackedWidget>(object_names::centralWorkspace); }
    QWidget* editor_surface() { return child(object_names::editorSurface); }
    QString status() { return window().statusBar()->currentMessage(); }
    QPushButton* undo_delete_button() { return child<QPushButton>(QStringLiteral("undoDeleteButton")); }
    // The prepared documents the open scene's controller keeps.
    const SceneDocumentCache& scene_documents() {
        SceneCommands* scene = nullptr;
        // A controller has no meta-object of its own: found by its type, not by findChild.
        for (QObject* child : window().children()) {
            if (auto* found = dynamic_cast<SceneCommands*>(child)) scene = found;
        }
        return scene->scene_documents();
    }
    std::optional<qint64> open_scene() { return session().open_scene(); }

    // A click on the scene's row of the book tree, as the author makes it (the window is shown).
    void click_scene(qint64 scene_id) {
        QTreeWidget* rows = tree().tree();
        QTreeWidgetItem* item = tree().scene_item(scene_id);
        QVERIFY(item);
        rows->scrollToItem(item);
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(item).center());
    }
};

}  // namespace orvel::test
