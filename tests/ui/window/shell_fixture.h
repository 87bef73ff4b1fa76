#pragma once
// A shown studio window over its own settings file, with a scripted prompter: what the
// shell tests (menus, layout, settings, help) start from.
#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/ui/window/main_window.h"
#include "ui/support/scripted_prompter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace orvel::test {

struct Shell {
    QTemporaryDir dir;
    std::unique_ptr<config::Settings> settings;
    std::unique_ptr<MainWindow> window;
    ScriptedPrompter* prompter = nullptr;

    QString settings_path() const { return dir.filePath(QStringLiteral("settings.json")); }

    // `simple_mode` unset means the studio's default (on).
    explicit Shell(std::optional<bool> simple_mode = false, int width = 1440) {
        settings = std::make_unique<config::Settings>(settings_path(), QString(),
                                                      std::make_unique<config::MemoryCredentialStore>());
        if (simple_mode) settings->data["simple_mode"] = *simple_mode;
        window = std::make_unique<MainWindow>(*settings, false);
        auto scripted = std::make_unique<ScriptedPrompter>();
        prompter = scripted.get();
        window->set_prompter(std::move(scripted));
        window->resize(width, 900);
        window->show();
        window->activateWindow();
        [[maybe_unused]] const bool shown = QTest::qWaitForWindowActive(window.get());
        // The width rule's first pass is queued by the constructor.
        QCoreApplication::processEvents();
    }
};

}  // namespace orvel::test
