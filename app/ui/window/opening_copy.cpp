#include "app/ui/window/opening_copy.h"

#include "app/core/backup.h"
#include "app/core/migrations.h"
#include "app/core/other_book.h"
#include "app/core/security.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/services/project/project_journey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <limits>

Q_LOGGING_CATEGORY(lcOpeningCopy, "app.ui.opening_copy")

namespace orvel {

namespace {

// Why the opening of the book in `folder` could make its copy in some other way than right
// after opening the store as it is; empty when it cannot.
QString reason_against_early_copy(const QString& folder) {
    if (folder.trimmed().isEmpty()) return QStringLiteral("no book");
    const QString db_path = QDir(folder).filePath(Storage::DB_NAME);
    if (!QFileInfo(db_path).isFile()) return QStringLiteral("no plain book");
    if (QFileInfo::exists(security::encrypted_db(folder))) return QStringLiteral("protected book");
    for (const char* suffix : {"-journal", "-wal"})
        if (QFileInfo::exists(db_path + QString::fromLatin1(suffix))) return QStringLiteral("journal beside the book");
    try {
        const int version = OtherBookReader(db_path, SqliteDb::BUSY_TIMEOUT_MS).schema_version();
        if (version != SCHEMA_VERSION) return QStringLiteral("schema %1, not %2").arg(version).arg(SCHEMA_VERSION);
    } catch (const std::exception&) {
        // The store meets the same file and says what is wrong with it.
        return QStringLiteral("unreadable book");
    }
    return {};
}

}  // namespace

std::unique_ptr<OpeningCopy> OpeningCopy::start(const QString& folder, int interval_min) {
    return std::unique_ptr<OpeningCopy>(new OpeningCopy(folder, interval_min));
}

OpeningCopy::OpeningCopy(const QString& folder, int interval_min)
    : folder_(folder),
      resolved_(journey::resolve_project_path(folder)),
      thread_([this, interval_min] { run(interval_min); }) {}

OpeningCopy::~OpeningCopy() {
    wait();
    if (taken_ || !copy_) return;
    // The opening this copy was made for never came: the book keeps only the copies of
    // openings that happened.
    if (QFile::remove(*copy_)) {
        qCInfo(lcOpeningCopy) << "Start-up copy dropped:" << QFileInfo(*copy_).fileName();
    } else {
        qCWarning(lcOpeningCopy) << "Could not remove the dropped start-up copy" << QFileInfo(*copy_).fileName();
    }
}

void OpeningCopy::run(int interval_min) {
    const QString reason = reason_against_early_copy(folder_);
    if (!reason.isEmpty()) {
        qCInfo(lcOpeningCopy) << "No start-up copy:" << reason;
        return;
    }
    // The opening's tree and totals wait for the first count of the texts: it runs beside the copy.
    Storage::start_early_count(QDir(folder_).filePath(Storage::DB_NAME));
    try {
        auto manager = std::make_shared<BackupManager>(QDir(folder_).filePath(Storage::DB_NAME), interval_min);
        // No copy is pruned until the opening takes this one: a copy that is dropped again
        // must not have cost the book its oldest copy (it may be the one the author needs).
        const int keep = manager->keep;
        manager->keep = std::numeric_limits<int>::max();
        copy_ = manager->backup_now();
        manager->keep = keep;
        manager_ = std::move(manager);
    } catch (...) {
        failure_ = std::current_exception();
    }
}

bool OpeningCopy::serves(const QString& folder) const {
    return !resolved_.isEmpty() && journey::same_project_path(resolved_, journey::resolve_project_path(folder));
}

void OpeningCopy::wait() {
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<BackupManager> OpeningCopy::take() {
    wait();
    taken_ = true;
    if (failure_) {
        qCInfo(lcOpeningCopy) << "Start-up copy failed; the opening takes its failure";
        std::rethrow_exception(failure_);
    }
    if (manager_) {
        qCInfo(lcOpeningCopy) << "Start-up copy taken by the opening";
        manager_->prune();
    }
    return std::move(manager_);
}

}  // namespace orvel
