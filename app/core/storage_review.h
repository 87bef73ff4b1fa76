#pragma once

#include <QString>
#include <QVariant>

#include <optional>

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

// A review mark whose text moved: the comment's (or suggestion's) new range.
struct ReviewAnchorMove {
    qint64 id = 0;
    bool comment = true;  // false: a suggestion
    qint64 start = -1;
    qint64 end = -1;
};

// One item of an editor's feedback as the store imports it, read and checked before: a
// comment carries `comment`, a suggestion `replacement` and `note`. The store still trims the
// texts it keeps and fills an empty author and time stamp, and skips an item it cannot take
// (an empty text, a replacement equal to its quote, a scene the book does not have).
struct ReviewImportRow {
    qint64 scene_id = 0;
    QString location;
    QString quote;
    QString comment;
    QString replacement;
    QString note;
    qint64 anchor_start = -1;
    qint64 anchor_end = -1;
    QString author;
    QString created_at;  // empty: the time of the import
    QString external_id;
};

// A value of an editor's feedback item as a whole number, the one rule by which the feedback
// reader reads them: a number cut toward zero (finite, at most 9e15 away from 0
// when it is a floating-point one), or a text holding a decimal whole number with blanks around
// it allowed. Nothing for anything else (a word, a flag, a list, null, a blank text).
std::optional<qint64> review_whole_number(const QVariant& value);

// The three suggestion statuses that are stored.
inline bool is_review_suggestion_status(const QString& status) {
    return status == QLatin1String("open") || status == QLatin1String("accepted") ||
           status == QLatin1String("rejected");
}

}  // namespace orvel
