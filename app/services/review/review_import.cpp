#include "app/services/review/review_import.h"

#include "app/core/number_format.h"
#include "app/core/storage.h"
#include "app/services/review/review_text.h"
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
    const QString author = review_trimmed(_as_text(field("author")));
    if (kind == KIND_COMMENT) return {scene, quote, review_trimmed(_as_text(field("comment"))), author};
    return {scene, quote, _as_text(field("replacement")), review_trimmed(_as_text(field("note"))), author};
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
    QString author = review_trimmed(_as_text(source.value(key("author"))));
    if (author.isEmpty()) author = review_trimmed(reviewer.name);
    if (author.isEmpty()) author = kDefaultAuthor;
    item.insert(key("author"), author);
    item.insert(key("external_id"), review_trimmed(_as_text(source.value(key("external_id")))));
    // Texts the store keeps go to it as texts, so that nothing it reads can be refused.
    coerce_text(item, key("location"));
    coerce_text(item, key("created_at"));
    if (kind == KIND_COMMENT) {
        item.insert(key("comment"), review_trimmed(_as_text(source.value(key("comment")))));
        coerce_text(item, key("quote"));
    } else {
        item.insert(key("quote"), review_trimmed(_as_text(source.value(key("quote")))));
        item.insert(key("replacement"), _as_text(source.value(key("replacement"))));
        item.insert(key("note"), review_trimmed(_as_text(source.value(key("note")))));
    }
    // The place is only shown: one the page could not have written is cut, not refused.
    const QString location = item.value(key("location")).toString();
    if (location.size() > MAX_LOCATION) item.insert(key("location"), cut_to(location, MAX_LOCATION));
    return item;
}

// Why a complete item cannot be imported as it came, or nothing: a field past the page's
// own limit, or a text with a broken character that the store could not keep unchanged.
std::optional<QString> refusal_of(const QString& kind, const QVariantMap& item) {
    const auto text = [&](const char* name) { return item.value(key(name)).toString(); };
    const auto over = [&](const char* name, qsizetype limit, const QString& what) -> std::optional<QString> {
        if (text(name).size() <= limit) return std::nullopt;
        return QStringLiteral("%1 длиннее %2 знаков").arg(what, QString::number(limit));
    };
    const bool comment = kind == KIND_COMMENT;
    for (const auto& reason :
         {comment ? over("comment", MAX_COMMENT, QStringLiteral("текст комментария"))
                  : over("replacement", MAX_REPLACEMENT, QStringLiteral("новый вариант")),
          comment ? std::nullopt : over("note", MAX_NOTE, QStringLiteral("пояснение")),
          over("author", MAX_AUTHOR, QStringLiteral("имя автора")),
          over("external_id", MAX_ITEM_ID, QStringLiteral("идентификатор")),
          over("id", MAX_ITEM_ID, QStringLiteral("идентификатор")),
          over("created_at", MAX_ITEM_ID, QStringLiteral("время создания"))})
        if (reason) return reason;
    for (const char* name : {"quote", "comment", "replacement", "note", "author", "location", "external_id", "created_at"})
        if (has_lone_surrogate(text(name))) return QStringLiteral("в тексте есть повреждённый знак");
    return std::nullopt;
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
    return {review_trimmed(feedback.reviewer.name), review_trimmed(feedback.reviewer.round)};
}

ReviewSignature _signature(const QString& kind, const QVariantMap& item) {
    return signature_of(kind, [&](const char* name) { return item.value(key(name)); });
}

KnownFeedback _existing_feedback(Storage& storage) {
    KnownFeedback known;
    const auto take = [&](const QString& kind, const StorageRows& rows) {
        for (const StorageRow& row : rows)
            remember(known, kind, review_trimmed(row.text(key("external_id"))),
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
    const QString word = comment ? QStringLiteral("Комментарий") : QStringLiteral("Замена");
    if (!complete || scene_id <= 0)
        return _result(kind, item, kUnknownScene, STATUS_INVALID,
                       word + QStringLiteral(" содержит неполные или неверные данные."), false, false);
    if (const std::optional<QString> reason = refusal_of(kind, item))
        return _result(kind, item, kUnknownScene, STATUS_INVALID,
                       word + QStringLiteral(" содержит неполные или неверные данные: ") + *reason + QLatin1Char('.'), false,
                       false);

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
    QSet<QString>& lost = seen.lost_quotes[scene_id];
    const std::optional<TextAnchor> found =
        lost.contains(quote) ? std::nullopt : resolve_text_anchor(scene->text(key("content")), quote, start, end);
    if (!found) {
        lost.insert(quote);
        return _result(kind, item, scene_title, STATUS_MISSING_QUOTE, kMissingQuoteDetail, true, false);
    }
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
    analysis.notes = feedback.notes;
    KnownFeedback seen = _existing_feedback(storage);
    analysis.items.reserve(feedback.comments.size() + feedback.suggestions.size());
    for (const QVariantMap& source : feedback.comments)
        analysis.items.append(_analyze_item(storage, KIND_COMMENT, source, analysis.reviewer, seen));
    for (const QVariantMap& source : feedback.suggestions)
        analysis.items.append(_analyze_item(storage, KIND_SUGGESTION, source, analysis.reviewer, seen));
    for (const ReviewImportCandidate& candidate : analysis.items) ++analysis.summary[candidate.status];
    qsizetype cut_places = 0;
    for (const QList<QVariantMap>* list : {&feedback.comments, &feedback.suggestions})
        for (const QVariantMap& source : *list)
            if (_as_text(source.value(key("location"))).size() > MAX_LOCATION) ++cut_places;
    if (cut_places)
        analysis.notes << QStringLiteral("Правок, у которых место в книге длиннее %1 знаков: %2; оставлено начало.")
                              .arg(grouped(MAX_LOCATION), grouped(cut_places));
    analysis.total = int(analysis.items.size());
    return analysis;
}

}  // namespace orvel::review
