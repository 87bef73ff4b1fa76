#pragma once

// Shared by the project lifecycle and start centre tests (header-only): a window with its own
// settings file and a scripted prompter, and an independent reader of encrypted books
// (python3-cryptography + sqlite3). Books and the files of a folder: book_files.h.

#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/security.h"
#include "app/core/storage.h"
#include "app/services/project/project_journey.h"
#include "app/ui/window/main_window.h"
#include "ui/support/book_files.h"
#include "ui/support/scripted_prompter.h"
#include "ui/support/studio_fixture.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace orvel::test {

// One studio window with its own settings file and a scripted prompter.
struct Studio {
    QTemporaryDir dir;
    std::unique_ptr<config::Settings> settings;
    std::unique_ptr<MainWindow> window;
    ScriptedPrompter* prompter = nullptr;

    Studio() { make_window(); }

    void make_window() {
        window.reset();
        settings = std::make_unique<config::Settings>(dir.filePath(QStringLiteral("settings.json")), QString(),
                                                      std::make_unique<config::MemoryCredentialStore>());
        window = std::make_unique<MainWindow>(*settings, false);
        auto scripted = std::make_unique<ScriptedPrompter>();
        prompter = scripted.get();
        window->set_prompter(std::move(scripted));
    }

    QString folder(const QString& name) const { return dir.filePath(name); }

    // The settings file as written to disk.
    config::Json settings_file() const {
        QFile file(dir.filePath(QStringLiteral("settings.json")));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return config::Json::parse(file.readAll().toStdString(), nullptr, false);
    }

    QString asked_line(int index) const {
        const auto& entry = prompter->asked.at(index);
        return entry.kind + QLatin1Char('|') + entry.title + QLatin1Char('|') + entry.text;
    }
};

}  // namespace orvel::test
