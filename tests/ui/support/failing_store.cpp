#include "ui/support/failing_store.h"
#include "tests/support/storage_test_access.h"

#include "app/core/sqlite_db.h"
#include "app/core/storage.h"

namespace orvel::test {

FailingStore::FailingStore(Storage& store, const QString& cause) : store_(store), cause_(cause) {
    if (cause_ == QStringLiteral("disk full")) {
        const qint64 pages = raw_con(store_).scalar(QStringLiteral("PRAGMA page_count")).toLongLong();
        raw_con(store_).scalar(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
    } else {
        // Every cause other than "disk full" takes this branch.
        raw_con(store_).scalar(QStringLiteral("PRAGMA busy_timeout = 50"));
        blocker_ = std::make_unique<SqliteDb>(store_.db_path());
        blocker_->execute(QStringLiteral("BEGIN IMMEDIATE"));
    }
}

FailingStore::~FailingStore() { stop(); }

void FailingStore::stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    if (!active_) return;
    active_ = false;
    if (blocker_) {
        blocker_->execute(QStringLiteral("ROLLBACK"));
        blocker_.reset();
        if (store_.is_open()) raw_con(store_).scalar(QStringLiteral("PRAGMA busy_timeout = 10000"));
    } else if (store_.is_open()) {
        raw_con(store_).scalar(QStringLiteral("PRAGMA max_page_count = 1073741823"));
    }
}

QString long_text(const QString& marker) {
    QString text = marker;
    for (int i = 0; i < 3000; ++i) text += QStringLiteral(" строка%1").arg(i);
    return text;
}

}  // namespace orvel::test
