#include "app/services/review/review_import.h"

#include "app/core/storage.h"
#include "app/services/review/text_anchors.h"


namespace orvel::review {

namespace {

const QString kScene = QStringLiteral("Сцена");
const QString kUnknownScene = QStringLiteral("Неизвестная сцена");
const QString kDefaultAuthor = QStringLiteral("Редактор");

const QString kReadyDetail = QStringLiteral("Фраза находится на исходном месте.");
const QString kWholeSceneDetail = QStringLiteral("Комментарий относится ко всей сцене и готов к импорту.");
const QString kRelocatedDetail =
    QStringLiteral("Текст менялся после отправки, но ORVEL нашла ближайшее совпадение цитаты.");
const QString kMissingQuoteDetail =
    QStringLiteral("Фраза изменилась или удалена. Правку можно импортировать без подсветки.");
const QString kDuplicateDetail = QStringLiteral("Эта правка уже есть в открытом проекте или повторяется в файле.");
const QString kMissingSceneDetail = QStringLiteral("Идентификатор сцены отсутствует в открытой книге.");

QString key(const char* name) { return QString::fromLatin1(name); }

template <typename Field>
ReviewSignature signature_of(const QString& kind, Field field) {
    const QString scene = QString::number(_as_int(field("scene_id"), 0));
    const QString quote = _as_text(field("quote"));
    const QString author = _as_text(field("author")).trimmed();
    if (kind == KIND_COMMENT) return {scene, quote, _as_text(field("comment")).trimmed(), author};
    return {scene, quote, _as_text(field("replacement")), _as_text(field("note")).trimmed(), author};
}

void remember(KnownFeedback& known, const QString& kind, const QString& external_id, const ReviewSignature& sig) {
    const bool comment = kind == KIND_COMMENT;
    if (!external_id.isEmpty()) (comment ? known.comment_ids : known.suggestion_ids).insert(external_id);
    (comment ? known.comment_signatures : known.suggestion_signatures).insert(sig);
}

void coerce_text(QVariantMap& item, const QString& field) {
    const auto it = item.find(field);
    if (it != item.end()) *it = _as_text(*it);
}

QVariantMap normalised(const QString& kind, const QVariantMap& source, const ReviewerInfo& reviewer) {
    QVariantMap item = source;
    item.insert(key("scene_id"), _as_int(source.value(key("scene_id")), 0));
    item.insert(key("anchor_start"), _as_int(source.value(key("anchor_start")), -1));
    item.insert(key("anchor_end"), _as_int(source.value(key("anchor_end")), -1));
    QString author = _as_text(source.value(key("author"))).trimmed();
    if (author.isEmpty()) author = reviewer.name.trimmed();
    if (author.isEmpty()) author = kDefaultAuthor;
    item.insert(key("author"), author);
    item.insert(key("external_id"), _as_text(source.value(key("external_id"))).trimmed());
    // Texts the store keeps go to it as texts, so that nothing it reads can be refused.
    coerce_text(item, key("location"));
    coerce_text(item, key("created_at"));
    if (kind == KIND_COMMENT) {
        item.insert(key("comment"), _as_text(source.value(key("comment"))).trimmed());
        coerce_text(item, key("quote"));
    } else {
        item.insert(key("quote"), _as_text(source.value(key("quote"))).trimmed());
        item.insert(key("replacement"), _as_text(source.value(key("replacement"))));
        item.insert(key("note"), _as_text(source.value(key("note"))).trimmed());
    }
    return item;
}

QString location_or(const QVariantMap& item, const QString& fallback) {
    const QString location = _as_text(item.value(key("location")));
    return location.isEmpty() ? fallback : location;
}

}  // namespace

qint64 _as_int(const QVariant& value, qint64 default_value) {
    return review_whole_number(value).value_or(default_value);
}

ReviewerInfo _reviewer(const ReviewFeedback& feedback) {
    return {feedback.reviewer.name.trimmed(), feedback.reviewer.round.trimmed()};
}

ReviewSignature _signature(const QString& kind, const QVariantMap& item) {
    return signature_of(kind, [&](const char* name) { return item.value(key(name)); });
}

KnownFeedback _existing_feedback(Storage& storage) {
    KnownFeedback known;
    const auto take = [&](const QString& kind, const StorageRows& rows) {
        for (const StorageRow& row : rows)
            remember(known, kind, row.text(key("external_id")).trimmed(),
                     signature_of(kind, [&](const char* name) { return row.value(key(name)); }));
    };
    take(KIND_COMMENT, storage.review_comments(true));
    take(KIND_SUGGESTION, storage.review_suggestions(true));
    return known;
}

ReviewImportCandidate _result(const QString& kind, const QVariantMap& item, const QString& scene_title,
                              const QString& status, const QString& detail, bool selectable, bool selected) {
    return {kind, item, scene_title, status, STATUS_LABELS.value(status), detail, selectable, selectable && selected};
}

ReviewImportCandidate _analyze_item(Storage& storage, const QString& kind, const QVariantMap& source,
                                    const ReviewerInfo& reviewer, KnownFeedback& seen) {
    QVariantMap item = normalised(kind, source, reviewer);
    const bool comment = kind == KIND_COMMENT;
    const qint64 scene_id = item.value(key("scene_id")).toLongLong();
    const QString quote = item.value(key("quote")).toString();
    const bool complete = comment ? !item.value(key("comment")).toString().isEmpty()
                                  : !quote.isEmpty() && item.value(key("replacement")).toString() != quote;
    if (!complete || scene_id <= 0) {
        const QString word = comment ? QStringLiteral("Комментарий") : QStringLiteral("Замена");
        return _result(kind, item, kUnknownScene, STATUS_INVALID,
                       word + QStringLiteral(" содержит неполные или неверные данные."), false, false);
    }

    const QString external_id = item.value(key("external_id")).toString();
    const ReviewSignature signature = _signature(kind, item);
    const bool duplicate =
        (!external_id.isEmpty() && (comment ? seen.comment_ids : seen.suggestion_ids).contains(external_id)) ||
        (comment ? seen.comment_signatures : seen.suggestion_signatures).contains(signature);
    remember(seen, kind, external_id, signature);
    if (duplicate) return _result(kind, item, location_or(item, kScene), STATUS_DUPLICATE, kDuplicateDetail, false, false);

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

    const qint64 start = item.value(key("anchor_start")).toLongLong();
    const qint64 end = item.value(key("anchor_end")).toLongLong();
    const std::optional<TextAnchor> found = resolve_text_anchor(scene->text(key("content")), quote, start, end);
    if (!found) return _result(kind, item, scene_title, STATUS_MISSING_QUOTE, kMissingQuoteDetail, true, false);
    item.insert(key("anchor_start"), found->start);
    item.insert(key("anchor_end"), found->end);
    if (found->start == start && found->end == end)
        return _result(kind, item, scene_title, STATUS_READY, kReadyDetail, true, true);
    return _result(kind, item, scene_title, STATUS_RELOCATED, kRelocatedDetail, true, true);
}

ReviewImportAnalysis analyze_review_feedback(Storage& storage, const ReviewFeedback& feedback) {
    ReviewImportAnalysis analysis;
    analysis.reviewer = _reviewer(feedback);
    analysis.package_id = feedback.package_id;
    KnownFeedback seen = _existing_feedback(storage);
    analysis.items.reserve(feedback.comments.size() + feedback.suggestions.size());
    for (const QVariantMap& source : feedback.comments)
        analysis.items.append(_analyze_item(storage, KIND_COMMENT, source, analysis.reviewer, seen));
    for (const QVariantMap& source : feedback.suggestions)
        analysis.items.append(_analyze_item(storage, KIND_SUGGESTION, source, analysis.reviewer, seen));
    for (const ReviewImportCandidate& candidate : analysis.items) ++analysis.summary[candidate.status];
    analysis.total = int(analysis.items.size());
    return analysis;
}

}  // namespace orvel::review
