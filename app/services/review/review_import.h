#pragma once

#include "app/core/storage_row.h"
#include "app/services/review/review_package.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// Weighs every item of an editor's feedback file against the open book before anything is
// imported: complete or not, known already or repeated in the file, its scene still there,
// its quote in place, moved or lost. Reads only; the import itself is the store's.
namespace orvel {

class Storage;

namespace review {

inline const QString STATUS_READY = QStringLiteral("ready");
inline const QString STATUS_RELOCATED = QStringLiteral("relocated");
inline const QString STATUS_MISSING_QUOTE = QStringLiteral("missing_quote");
inline const QString STATUS_DUPLICATE = QStringLiteral("duplicate");
inline const QString STATUS_MISSING_SCENE = QStringLiteral("missing_scene");
inline const QString STATUS_INVALID = QStringLiteral("invalid");

// The six statuses in the order the import dialog names them.
inline const QStringList STATUS_ORDER = {STATUS_READY,     STATUS_RELOCATED,     STATUS_MISSING_QUOTE,
                                         STATUS_DUPLICATE, STATUS_MISSING_SCENE, STATUS_INVALID};

// Status -> the label the import dialog shows.
inline const QMap<QString, QString> STATUS_LABELS = {
    {STATUS_READY, QStringLiteral("Готово")},
    {STATUS_RELOCATED, QStringLiteral("Цитата найдена")},
    {STATUS_MISSING_QUOTE, QStringLiteral("Цитата потеряна")},
    {STATUS_DUPLICATE, QStringLiteral("Уже импортировано")},
    {STATUS_MISSING_SCENE, QStringLiteral("Сцена не найдена")},
    {STATUS_INVALID, QStringLiteral("Повреждённая правка")},
};

// One incoming item as the author reviews it.
struct ReviewImportCandidate {
    QString kind;  // KIND_COMMENT or KIND_SUGGESTION
    // As read, its anchors moved to where the quote stands now; the store takes its row.
    ReviewFeedbackItem item;
    QString scene_title;   // the dialog's scene column
    QString status;        // one of STATUS_ORDER
    QString status_label;  // STATUS_LABELS of the status
    QString detail;        // the row's tooltip
    bool selectable = false;
    bool selected = false;  // never true without `selectable`
};

struct ReviewImportAnalysis {
    ReviewerInfo reviewer;
    QString package_id;
    QList<ReviewImportCandidate> items;  // every comment first, then every suggestion, in file order
    QMap<QString, int> summary;          // status -> count, only the statuses that occur
    int total = 0;
    // What was changed to hold the file to the page's own limits, one sentence each.
    QStringList notes;
};

// Analyses a feedback file against the open book. Reads every stored comment (resolved ones
// too) and suggestion (closed ones too) once and each scene an item names once; writes
// nothing and never throws for a bad item.
ReviewImportAnalysis analyze_review_feedback(Storage& storage, const ReviewFeedback& feedback);

// ---- Inside the analysis (open for tests) ---------------------------------------------------

// A whole number read from a feedback value by the rule the reader reads an item's numbers by
// (review_whole_number): a JSON number cut toward zero, or a text holding a decimal integer
// with blanks around it; anything else, or a number past the bound, gives `default_value`.
qint64 _as_int(const QVariant& value, qint64 default_value = -1);

// The feedback's reviewer, both fields trimmed.
ReviewerInfo _reviewer(const ReviewFeedback& feedback);

// What makes two items equal without an external id: a comment by (scene id, quote untrimmed,
// comment trimmed, author trimmed), a suggestion by (scene id, quote, replacement untrimmed,
// note trimmed, author trimmed). Works on a read item and on a stored row alike.
using ReviewSignature = QStringList;
ReviewSignature _signature(const QString& kind, const ReviewImportRow& item);

// The external ids and signatures known so far, per kind, and the scenes read so far (by id;
// nothing for an id no scene has), so that each scene is read once per analysis.
struct KnownFeedback {
    QSet<QString> comment_ids;
    QSet<ReviewSignature> comment_signatures;
    QSet<QString> suggestion_ids;
    QSet<ReviewSignature> suggestion_signatures;
    QHash<qint64, std::optional<StorageRow>> scenes;
    // Quotes already searched for in vain, by scene: a file that repeats a lost quote pays
    // for the search over a long scene once.
    QHash<qint64, QSet<QString>> lost_quotes;
};

// What the book already holds: every comment and suggestion, resolved, closed and the
// author's own included.
KnownFeedback _existing_feedback(Storage& storage);

// One candidate. A valid item's external id and signature are added to `seen`, so that later
// items of the same file are tested against it; an invalid item is not remembered.
ReviewImportCandidate _analyze_item(Storage& storage, const QString& kind, const ReviewFeedbackItem& source,
                                    KnownFeedback& seen);

// Builds a candidate with the status's label; `selected` only with `selectable`.
ReviewImportCandidate _result(const QString& kind, const ReviewFeedbackItem& item, const QString& scene_title,
                              const QString& status, const QString& detail, bool selectable, bool selected);

}  // namespace review
}  // namespace orvel
