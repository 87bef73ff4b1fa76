#pragma once

#include <QString>
#include <QVariantMap>

namespace orvel {

// What `import_review_feedback` took in: the round's id (0 when nothing was added and no round
// was kept), the numbers of comments and suggestions added, and the round's time stamp.
struct ReviewImportResult {
    qint64 id = 0;
    int comments = 0;
    int suggestions = 0;
    QString imported_at;
};

// What `delete_review_import` removed.
struct ReviewImportRemoval {
    int comments = 0;
    int suggestions = 0;
};

// The three suggestion statuses that are stored.
inline bool is_review_suggestion_status(const QString& status) {
    return status == QLatin1String("open") || status == QLatin1String("accepted") ||
           status == QLatin1String("rejected");
}

}  // namespace orvel
