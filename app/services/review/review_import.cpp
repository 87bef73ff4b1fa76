/*
 * Turns a parsed feedback file into the candidates the import dialog shows.
 * analyze_review_feedback loads the ids and signatures of the stored feedback into one
 * KnownFeedback and passes that same object through _analyze_item for the comments and then the
 * suggestions, so an item is compared both with the book and with the items before it. An item
 * runs through a fixed chain: completeness, limits, repetition, scene, quote, and the first check
 * it fails decides its status. The same object caches scenes and failed quote searches, so it must
 * not outlive one analysis or a change to the book's text.
 */
#include "app/services/review/review_import.h"

#include "app/core/storage.h"
#include "app/services/review/review_text.h"
#include "app/services/review/text_anchors.h"


namespace orvel::review {

namespace {

const QString kScene = QStringLiteral("Сцена");
const QString kUnknownScene = QStringLiteral("Неизвестная сцена");

const QString kReadyDetail = QStringLiteral("Фраза находится на исходном месте.");
const QString kWholeSceneDetail = QStringLiteral("Комментарий относится ко всей сцене и готов к импорту.");
const QString kRelocatedDetail =
    QStringLiteral("Текст менялся после отправки, но ORVEL нашла ближайшее совпадение цитаты.");
const QString kMissingQuoteDetail =
    QStringLiteral("Фраза изменилась или удалена. Правку можно импортировать без подсветки.");
// One sentence covers both cases because `seen` does not tell a stored item from an earlier one of
// the same file.
const QString kDuplicateDetail = QStringLiteral("Эта правка уже есть в открытом проекте или повторяется в файле.");
const QString kMissingSceneDetail = QStringLiteral("Идентификатор сцены отсутствует в открытой книге.");

QString key(const char* name) { return QString::fromLatin1(name); }

// The signature is recorded even when there is an external id, so a copy that lost its id or got a
// new one is still recognised. The two kinds have separate sets: a comment and a suggestion with
// the same id do not collide.
void remember(KnownFeedback& known, const QString& kind, const QString& external_id, const ReviewSignature& sig) {
    const bool comment = kind == KIND_COMMENT;
    if (!external_id.isEmpty()) (comment ? known.comment_ids : known.suggestion_ids).insert(external_id);
    (comment ? known.comment_signatures : known.suggestion_signatures).insert(sig);
}

// A stored comment or suggestion in the fields a signature reads.
ReviewImportRow stored(const StorageRow& row) {
    // The fields go through the same conversions as a read item, otherwise equal contents could
    // give unequal signatures. An unreadable scene id becomes 0, which matches no incoming item,
    // since _analyze_item turns away ids of 0 and below first.
    ReviewImportRow item;
    item.scene_id = _as_int(row.value(key("scene_id")), 0);
    item.quote = _as_text(row.value(key("quote")));
    item.comment = _as_text(row.value(key("comment")));
    item.replacement = _as_text(row.value(key("replacement")));
    item.note = _as_text(row.value(key("note")));
    item.author = _as_text(row.value(key("author")));
    return item;
}

// Why a complete item cannot be imported as it came, or nothing: a field past the page's
// own limit, or a text with a broken character that the store could not keep unchanged.
std::optional<QString> refusal_of(const QString& kind, const ReviewFeedbackItem& item) {
    // Length is counted in UTF-16 units, so an emoji outside the Basic Multilingual Plane counts
    // as two. A text of exactly `limit` units passes.
    const auto over = [&](const QString& text, qsizetype limit, const QString& what) -> std::optional<QString> {
        if (text.size() <= limit) return std::nullopt;
        return QStringLiteral("%1 длиннее %2 знаков").arg(what, QString::number(limit));
    };
    const bool comment = kind == KIND_COMMENT;
    // The order of the list decides which reason is reported when several fields are too long. A
    // broken character is reported only when no length is exceeded.
    for (const auto& reason :
         {comment ? over(item.comment, MAX_COMMENT, QStringLiteral("текст комментария"))
                  : over(item.replacement, MAX_REPLACEMENT, QStringLiteral("новый вариант")),
          comment ? std::nullopt : over(item.note, MAX_NOTE, QStringLiteral("пояснение")),
          over(item.author, MAX_AUTHOR, QStringLiteral("имя автора")),
          over(item.external_id, MAX_ITEM_ID, QStringLiteral("идентификатор")),
          over(item.id, MAX_ITEM_ID, QStringLiteral("идентификатор")),
          over(item.created_at, MAX_ITEM_ID, QStringLiteral("время создания"))})
        if (reason) return reason;
    for (const QString* text : {&item.quote, &item.comment, &item.replacement, &item.note, &item.author,
                                &item.location, &item.external_id, &item.created_at})
        if (has_lone_surrogate(*text)) return QStringLiteral("в тексте есть повреждённый знак");
    return std::nullopt;
}

// Used while the stored scene title is not known: the place named in the file is shown in its
// stead.
QString location_or(const ReviewFeedbackItem& item, const QString& fallback) {
    return item.location.isEmpty() ? fallback : item.location;
}

}  // namespace

qint64 _as_int(const QVariant& value, qint64 default_value) {
    return review_whole_number(value).value_or(default_value);
}

ReviewerInfo _reviewer(const ReviewFeedback& feedback) {
    return {review_trimmed(feedback.reviewer.name), review_trimmed(feedback.reviewer.round)};
}

// Anchors are not part of the signature. Two comments "Повтор" by one author on the quote "он" in
// scene 3, one at 10 and one at 200, give the same list, and the second counts as a duplicate.
// Keeping the fields as list elements rather than one joined string prevents text from shifting
// between neighbouring fields.
ReviewSignature _signature(const QString& kind, const ReviewImportRow& item) {
    const QString scene = QString::number(item.scene_id);
    const QString author = review_trimmed(item.author);
    if (kind == KIND_COMMENT) return {scene, item.quote, review_trimmed(item.comment), author};
    return {scene, item.quote, item.replacement, review_trimmed(item.note), author};
}

KnownFeedback _existing_feedback(Storage& storage) {
    KnownFeedback known;
    const auto take = [&](const QString& kind, const StorageRows& rows) {
        // The stored id is trimmed because _feedback_item trims the ids it reads; the sets compare
        // exact strings.
        for (const StorageRow& row : rows)
            remember(known, kind, review_trimmed(row.text(key("external_id"))), _signature(kind, stored(row)));
    };
    // Resolved comments and closed suggestions are requested too; without them, feedback the
    // author has already settled would be offered again from the same file.
    take(KIND_COMMENT, storage.review_comments(true));
    take(KIND_SUGGESTION, storage.review_suggestions(true));
    return known;
}

// A status without an entry in STATUS_LABELS would get an empty label, so a new status needs one
// there.
ReviewImportCandidate _result(const QString& kind, const ReviewFeedbackItem& item, const QString& scene_title,
                              const QString& status, const QString& detail, bool selectable, bool selected) {
    return {kind, item, scene_title, status, STATUS_LABELS.value(status), detail, selectable, selectable && selected};
}

ReviewImportCandidate _analyze_item(Storage& storage, const QString& kind, const ReviewFeedbackItem& source,
                                    KnownFeedback& seen) {
    ReviewFeedbackItem item = source;
    const bool comment = kind == KIND_COMMENT;
    const qint64 scene_id = item.scene_id;
    const QString quote = item.quote;
    // A comment needs text but may lack a quote. A suggestion needs a quote and a replacement that
    // differs from it; an empty replacement is complete and stands for a deletion.
    const bool complete = comment ? !item.comment.isEmpty() : !quote.isEmpty() && item.replacement != quote;
    const QString word = comment ? QStringLiteral("Комментарий") : QStringLiteral("Замена");
    if (!complete || scene_id <= 0)
        return _result(kind, item, kUnknownScene, STATUS_INVALID,
                       word + QStringLiteral(" содержит неполные или неверные данные."), false, false);
    if (const std::optional<QString> reason = refusal_of(kind, item))
        return _result(kind, item, kUnknownScene, STATUS_INVALID,
                       word + QStringLiteral(" содержит неполные или неверные данные: ") + *reason + QLatin1Char('.'), false,
                       false);

    const QString& external_id = item.external_id;
    const ReviewSignature signature = _signature(kind, item);
    // The test has to come before remember(), or the item would match itself. Remembering precedes
    // the scene lookup, so a second copy of an item whose scene is gone is reported as a
    // duplicate, not as another missing scene.
    const bool duplicate =
        (!external_id.isEmpty() && (comment ? seen.comment_ids : seen.suggestion_ids).contains(external_id)) ||
        (comment ? seen.comment_signatures : seen.suggestion_signatures).contains(signature);
    remember(seen, kind, external_id, signature);
    if (duplicate) return _result(kind, item, location_or(item, kScene), STATUS_DUPLICATE, kDuplicateDetail, false, false);

    // An empty result is cached as well, so an id without a scene is looked up once. The reference
    // taken below points into the hash and stays valid because nothing is inserted into `scenes`
    // before the function returns.
    auto cached = seen.scenes.find(scene_id);
    if (cached == seen.scenes.end()) cached = seen.scenes.insert(scene_id, storage.scene(scene_id));
    const std::optional<StorageRow>& scene = *cached;
    const QString numbered = kScene + QLatin1Char(' ') + QString::number(scene_id);
    if (!scene)
        return _result(kind, item, location_or(item, numbered), STATUS_MISSING_SCENE, kMissingSceneDetail, false,
                       false);

    const QString title = scene->text(key("title"));
    const QString scene_title = title.isEmpty() ? numbered : title;
    if (comment && quote.isEmpty())
        return _result(kind, item, scene_title, STATUS_READY, kWholeSceneDetail, true, true);

    const qint64 start = item.anchor_start;
    const qint64 end = item.anchor_end;
    // Only the quote is remembered, not the anchors, so the shortcut relies on a failed search
    // failing wherever the anchors point.
    QSet<QString>& lost = seen.lost_quotes[scene_id];
    const std::optional<TextAnchor> found =
        lost.contains(quote) ? std::nullopt : resolve_text_anchor(scene->text(key("content")), quote, start, end);
    // A lost quote can still be imported, but the author has to tick it; its anchors stay as they
    // came.
    if (!found) {
        lost.insert(quote);
        return _result(kind, item, scene_title, STATUS_MISSING_QUOTE, kMissingQuoteDetail, true, false);
    }
    // The file's own anchors were copied to `start` and `end` first, so the comparison still sees
    // them. An item sent with 120 to 125 and found at 134 to 139 is relocated; found at 120 to 125
    // it is ready.
    item.anchor_start = found->start;
    item.anchor_end = found->end;
    if (found->start == start && found->end == end)
        return _result(kind, item, scene_title, STATUS_READY, kReadyDetail, true, true);
    return _result(kind, item, scene_title, STATUS_RELOCATED, kRelocatedDetail, true, true);
}

ReviewImportAnalysis analyze_review_feedback(Storage& storage, const ReviewFeedback& feedback) {
    ReviewImportAnalysis analysis;
    analysis.reviewer = _reviewer(feedback);
    analysis.package_id = feedback.package_id;
    analysis.notes = feedback.notes;
    KnownFeedback seen = _existing_feedback(storage);
    analysis.items.reserve(feedback.comments.size() + feedback.suggestions.size());
    for (const ReviewFeedbackItem& source : feedback.comments)
        analysis.items.append(_analyze_item(storage, KIND_COMMENT, source, seen));
    for (const ReviewFeedbackItem& source : feedback.suggestions)
        analysis.items.append(_analyze_item(storage, KIND_SUGGESTION, source, seen));
    // A missing key starts at 0 on first access, so the counts add up to `total` and statuses that
    // do not occur have no entry.
    for (const ReviewImportCandidate& candidate : analysis.items) ++analysis.summary[candidate.status];
    analysis.total = int(analysis.items.size());
    return analysis;
}

}  // namespace orvel::review
