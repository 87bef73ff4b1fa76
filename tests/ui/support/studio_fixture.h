#pragma once

// One studio window over its own settings file with a scripted prompter, reached the way
// its features are: through the studio context, the book session and the command table.
// Header-only; the book-making and file helpers beside it are shared by the window tests.

#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/editor/editor.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/window/command_palette.h"
#include "app/ui/window/studio_tabs.h"
#include "app/ui/window/studio_window.h"
#include "ui/support/scripted_prompter.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

namespace orvel::test {

// Before the application object: one offscreen screen named `name` of `width`×`height` at 96 dpi,
// described in a file in `dir` (which must outlive the application). False when it cannot be written.
inline bool use_offscreen_screen(const QTemporaryDir& dir, const char* name, int width, int height) {
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QStringLiteral(R"({"screens":[{"name":"%1","x":0,"y":0,"width":%2,"height":%3,)"
                              R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                   .arg(QString::fromLatin1(name))
                   .arg(width)
                   .arg(height)
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    return true;
}

// A book made straight through the store: one chapter with one scene holding `text`.
inline void make_book(const QString& folder, const QString& title, const QString& text = QStringLiteral("Первая строка.")) {
    QVERIFY(QDir().mkpath(folder));
    Storage store(folder);
    if (!title.isNull()) store.set_meta(QStringLiteral("title"), title);
    const qint64 chapter = store.add_chapter(QStringLiteral("Глава 1"));
    const qint64 scene = store.add_scene(chapter, QStringLiteral("Сцена 1"));
    store.save_scene_content(scene, text);
    QVERIFY(store.close().ok);
}

// A book of two chapters; the first scene is the one the window opens.
inline QList<qint64> make_two_chapter_book(const QString& folder) {
    QDir().mkpath(folder);
    Storage store(folder);
    const qint64 one = store.add_chapter(QStringLiteral("Первая"));
    const qint64 two = store.add_chapter(QStringLiteral("Вторая"));
    QList<qint64> ids{store.add_scene(one, QStringLiteral("Утро")), store.add_scene(two, QStringLiteral("Вечер"))};
    store.save_scene_content(ids[0], QStringLiteral("Начало."));
    store.save_scene_content(ids[1], QStringLiteral("Иван ушёл."));
    store.set_scene_status(ids[1], QStringLiteral("Черновик"));
    store.add_character(QStringLiteral("Иван"));
    return ids;
}

// The ranges the editor paints with a wave underline, as "start-end".
inline QStringList wave_ranges(const SceneEditor& editor) {
    QStringList out;
    for (const QTextEdit::ExtraSelection& selection : editor.extraSelections()) {
        if (selection.format.underlineStyle() != QTextCharFormat::WaveUnderline) continue;
        out << QStringLiteral("%1-%2").arg(selection.cursor.selectionStart()).arg(selection.cursor.selectionEnd());
    }
    return out;
}

// Runs `act` on the dialog of type D as soon as the window shows it. The returned poller
// belongs to the caller: delete it when the dialog may not come, so that it cannot answer a
// dialog of a later test.
template <class D>
QTimer* when_shown(std::function<void(D&)> act, bool* seen = nullptr) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act, seen] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<D*>(widget);
            if (!dialog || !dialog->isVisible()) continue;
            poll->stop();
            if (seen) *seen = true;
            act(*dialog);
            return;
        }
    });
    poll->start();
    return poll;
}

// How a studio fixture starts.
struct StudioOptions {
    // Unset: the studio's default (on).
    std::optional<bool> simple_mode = false;
    // Shown and active at this width; 0: never shown.
    int width = 0;
    // Kept: the size the window chose for the test screen; otherwise the studio's own
    // 1440×960, whatever the test platform's screen.
    bool screen_size = false;
    // The settings' credential store; unset: one in memory.
    std::function<std::unique_ptr<config::CredentialStore>()> credentials{};
};

struct StudioFixture {
    using Options = StudioOptions;

    QTemporaryDir dir;
    std::unique_ptr<config::Settings> settings;
    std::unique_ptr<StudioWindow> studio;
    ScriptedPrompter* prompter = nullptr;

    StudioFixture() : StudioFixture(Options{}) {}
    explicit StudioFixture(Options options) { make_window(options); }

    // A new window over the same folder and a fresh settings object read from its file.
    void make_window(Options options = {}) {
        studio.reset();
        settings = std::make_unique<config::Settings>(
            settings_path(), QString(),
            options.credentials ? options.credentials() : std::make_unique<config::MemoryCredentialStore>());
        if (options.simple_mode) settings->data["simple_mode"] = *options.simple_mode;
        studio = StudioWindow::make(*settings, false);
        if (!options.screen_size) {
            window().setWindowState(Qt::WindowNoState);
            window().resize(1440, 960);
        }
        auto scripted = std::make_unique<ScriptedPrompter>();
        prompter = scripted.get();
        studio->set_prompter(std::move(scripted));
        if (options.width > 0) show(options.width);
    }

    void show(int width = 1440, int height = 900) {
        window().resize(width, height);
        window().show();
        window().activateWindow();
        [[maybe_unused]] const bool shown = QTest::qWaitForWindowActive(&window());
        // The width rule's first pass is queued by the constructor.
        QCoreApplication::processEvents();
    }

    QMainWindow& window() { return studio->main_window(); }
    StudioContext& context() { return studio->context(); }
    BookSession& session() { return context().session(); }
    Storage* store() { return session().store(); }
    SceneEditor& editor() { return context().editor(); }
    CommandTable& commands() { return studio->commands(); }
    // The command's one action: what its menu entry, shortcut and palette row trigger.
    QAction* action(const QString& id) { return commands().action(id); }
    void trigger(const QString& id) { action(id)->trigger(); }
    template <class T>
    T* page(bool build = true) {
        return context().page<T>(build);
    }

    // The window's own widgets, found as the author sees them.
    template <class T = QWidget>
    T* child(const QString& object_name) {
        return window().findChild<T*>(object_name);
    }
    QDockWidget* book_dock() { return child<QDockWidget>(QStringLiteral("projectDock")); }
    QDockWidget* studio_dock() { return child<QDockWidget>(QStringLiteral("studioDock")); }
    QLabel* label(const QString& object_name) { return child<QLabel>(object_name); }
    ProjectTreePanel* tree() { return window().findChild<ProjectTreePanel*>(); }
    // The menu of the menu bar with this title.
    QMenu* menu(const QString& title) {
        for (QAction* entry : window().menuBar()->actions()) {
            if (entry->menu() && entry->text() == title) return entry->menu();
        }
        return nullptr;
    }
    // The action titled `text` in the menu titled `menu_title`.
    QAction* menu_action(const QString& menu_title, const QString& text) {
        if (QMenu* found = menu(menu_title)) {
            for (QAction* action : found->actions()) {
                if (action->text() == text) return action;
            }
        }
        return nullptr;
    }
    // The button a screen reader names so.
    QAbstractButton* button(const QString& accessible_name) {
        for (QAbstractButton* candidate : window().findChildren<QAbstractButton*>()) {
            if (candidate->accessibleName() == accessible_name) return candidate;
        }
        return nullptr;
    }
    StudioTabs* tabs() { return window().findChild<StudioTabs*>(); }

    QString folder(const QString& name) const { return dir.filePath(name); }
    QString settings_path() const { return dir.filePath(QStringLiteral("settings.json")); }
    // A book in `name` made through the store, then opened in the studio.
    QString open_new_book(const QString& name = QStringLiteral("book"), const QString& title = QStringLiteral("Книга"),
                          const QString& text = QStringLiteral("Первая строка.")) {
        const QString path = folder(name);
        make_book(path, title, text);
        studio->open_project(path);
        return path;
    }

    // The settings file as written to disk.
    config::Json settings_file() const {
        QFile file(settings_path());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return config::Json::parse(file.readAll().toStdString(), nullptr, false);
    }

    // The palette's rows as the author sees them ("SECTION\ntitle\nhint"), read from the
    // dialog its shortcut opens; closed without a choice unless `choose` is typed and taken.
    QStringList palette_rows(const QString& choose = {}) {
        QStringList rows;
        prompter->answers_dialog.append([&rows, choose](QDialog& dialog) {
            auto& palette = dynamic_cast<CommandPalette&>(dialog);
            for (int i = 0; i < palette.list->count(); ++i) rows << palette.list->item(i)->text();
            if (choose.isEmpty()) return;
            // Typed as one piece: the test keyboard knows no Cyrillic keys.
            palette.search->setText(choose);
            QTest::keyClick(palette.search, Qt::Key_Return);
        });
        QTest::keyClick(&window(), Qt::Key_K, Qt::ControlModifier);
        return rows;
    }

    QString asked_line(int index) const {
        const auto& entry = prompter->asked.at(index);
        return entry.kind + QLatin1Char('|') + entry.title + QLatin1Char('|') + entry.text;
    }

    // The studio's controller of type T (a feature's commands), nullptr when there is none.
    template <class T>
    T* controller() {
        for (QObject* child : window().children()) {
            if (auto* typed = dynamic_cast<T*>(child)) return typed;
        }
        return nullptr;
    }
};

}  // namespace orvel::test
