/*
 * Turns the book's scenes into AI requests and merges the JSON replies into the store as cards,
 * facts, events and relations. A plan built from the store fixes the scene order; the sending step
 * returns replies in that same order, and the merging step pairs them with the plan by index. A
 * content hash travels with each scene and is stored only together with its merged reply, which is
 * how a later run knows what it can skip. A partly failed run therefore keeps what it merged and
 * picks up the remaining scenes next time.
 */
#include "app/ai/extractor.h"

#include "app/ai/ai_client.h"
#include "app/core/count_words.h"
#include "app/core/number_format.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace orvel {

// Bare JSON is requested here, yet _parse_json still copes with fences and surrounding prose,
// since a model may add them anyway.
const QString EXTRACTION_SYSTEM = QStringLiteral(
    "Ты извлекаешь структурированные данные из художественного текста. Отвечай ТОЛЬКО валидным JSON без "
    "пояснений и без markdown-ограждений.");

namespace {

// The key names in this sample are the ones _merge looks up, so a key renamed here must be renamed
// there as well. The three numbered places are filled in the order chapter, scene, text.
const QString REQUEST_TEMPLATE = QStringLiteral(
    "Извлеки из фрагмента книги данные строго в таком JSON-формате:\n"
    "{\"characters\": [{\"name\": \"Имя\", \"facts\": [\"возраст …\", \"внешность …\", \"характер …\", \"цель …\"]}],\n"
    " \"locations\": [{\"name\": \"Название\", \"facts\": [\"что это\", \"где находится\"]}],\n"
    " \"events\": [{\"time_label\": \"когда (возраст героя/дата/или пусто)\", \"title\": \"краткое название\", "
    "\"description\": \"1-2 предложения\"}],\n"
    " \"relations\": [{\"source\": \"Кто\", \"target\": \"К кому\", \"kind\": "
    "\"любит/ненавидит/боится/дружит/враждует/родня/служит\"}]}\n"
    "\n"
    "Включай только то, что ПРЯМО сказано в тексте. Пустые списки допустимы.\n"
    "\n"
    "Фрагмент (%1 / %2):\n"
    "---\n"
    "%3\n"
    "---");

const QString STOPPED = QStringLiteral("Извлечение остановлено: книга закрыта.");

// A field as trimmed text; anything but a string counts as empty.
QString field(const QJsonObject& object, const char* key) {
    // A missing key, a number or null all end up as an empty string, which lets callers test
    // isEmpty() alone.
    return object.value(QLatin1String(key)).toString().trimmed();
}

// The text elements of a "facts" list as card lines, each once; a value that is not a
// list gives none.
QStringList fact_lines(const QJsonValue& facts, const QString& ref) {
    QStringList lines;
    // A missing list is treated like an empty one, so a character named without facts still gets a
    // card.
    if (!facts.isArray()) return lines;
    for (const QJsonValue& value : facts.toArray()) {
        if (!value.isString()) continue;
        const QString fact = value.toString().trimmed();
        if (fact.isEmpty()) continue;
        // The fact "tall" from chapter One, scene Arrival becomes "- tall (One / Arrival)". As the
        // reference is part of the line, the same fact from another scene is a different line.
        const QString line = QStringLiteral("- ") + fact + u' ' + ref;
        if (!lines.contains(line)) lines << line;
    }
    return lines;
}

QString nothing_sent_report(const ExtractionPlan& plan) {
    // Scenes below the minimum length are not counted as skipped, so a book holding only very
    // short scenes gets this message too.
    if (plan.skipped == 0) return QStringLiteral("В книге пока нет текста для анализа.");
    return QStringLiteral("Все сцены (%1) не менялись с прошлого сканирования — запросы к ИИ не отправлялись. "
                          "При необходимости запустите «ИИ → Пересканировать всю книгу».")
        .arg(grouped(plan.skipped));
}

}  // namespace

ExtractionCounts& ExtractionCounts::operator+=(const ExtractionCounts& other) {
    characters += other.characters;
    facts += other.facts;
    locations += other.locations;
    events += other.events;
    relations += other.relations;
    return *this;
}

QString Extractor::request_for(const QString& chapter, const QString& scene, const QString& text) {
    // One pass of arg: a title holding "%2" must not be filled in again.
    return REQUEST_TEMPLATE.arg(chapter, scene, cut_text(text, EXTRACTION_TEXT_CHARS));
}

QString Extractor::_content_hash(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QJsonObject Extractor::_parse_json(const QString& raw) {
    QString text = raw.trimmed();
    const QString fence = QStringLiteral("```");
    // For a reply fenced as json, the scan passes the three backticks, the four letters of the
    // language tag and the line break, so the text then starts at the brace.
    if (text.startsWith(fence)) {
        qsizetype at = fence.size();
        while (at < text.size() && text.at(at).unicode() < 128 && text.at(at).isLetter()) ++at;
        while (at < text.size() && text.at(at).isSpace()) ++at;
        text = text.mid(at);
        qsizetype end = text.size();
        // The closing fence is optional: a reply that was cut off may lack it, and the text is
        // then kept to its end.
        if (text.endsWith(fence)) {
            end -= fence.size();
            while (end > 0 && text.at(end - 1).isSpace()) --end;
        }
        text.truncate(end);
    }
    // Taking the span from the first opening to the last closing brace drops prose on both sides.
    // The second test covers a missing closing brace (-1) as well as one that stands only before
    // the opening one.
    const qsizetype first = text.indexOf(u'{');
    const qsizetype last = text.lastIndexOf(u'}');
    if (first < 0 || last < first) throw AIError(QStringLiteral("В ответе ИИ нет JSON-объекта."));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.mid(first, last - first + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw AIError(QStringLiteral("Ответ ИИ не удалось прочитать как JSON."));
    }
    return document.object();
}

ExtractionPlan Extractor::prepare(bool only_changed) {
    ExtractionPlan plan;
    plan.project_dir = storage_.project_dir();
    plan.only_changed = only_changed;
    for (const ChapterScene& step : storage_.iter_scenes()) {
        // Length, hash and request all use the trimmed text, so blank space added at either end of
        // a scene does not cause it to be sent again.
        const QString text = step.scene.text(QStringLiteral("content")).trimmed();
        // A scene of 39 code points is left out and one of 40 is taken.
        if (code_point_count(text) < EXTRACTION_MIN_CHARS) continue;
        // The hash covers the whole trimmed text, while the request carries at most its first
        // 12000 code points, so an edit further on also marks the scene as changed.
        const QString hash = _content_hash(text);
        const qint64 scene_id = step.scene.id();
        // In a full rescan the stored hash is not consulted, so each scene that is long enough is
        // sent.
        if (only_changed && storage_.scan_hash(scene_id) == hash) {
            ++plan.skipped;
            continue;
        }
        const QString chapter = step.chapter.text(QStringLiteral("title"));
        const QString scene = step.scene.text(QStringLiteral("title"));
        plan.scenes.append({scene_id, chapter, scene, hash, request_for(chapter, scene, text)});
    }
    return plan;
}

QString Extractor::send(const AIClient& client, const QList<ExtractionScene>& scenes,
                        const std::function<bool()>& stop_requested) {
    // Sending stops at the first failure and leaves no gap, so reply i belongs to scene i. Going
    // on after an error would need a placeholder here to keep that pairing.
    QJsonArray replies;
    QJsonValue error = QJsonValue::Null;
    for (const ExtractionScene& scene : scenes) {
        // Checked between requests only, so a request already under way runs to its end before the
        // stop takes effect. An empty function means that the run cannot be stopped.
        if (stop_requested && stop_requested()) {
            error = STOPPED;
            break;
        }
        try {
            // A reply is stored as raw text and is not parsed here, so one malformed reply does
            // not end the sending of the others.
            replies.append(client.ask(EXTRACTION_SYSTEM, scene.request, EXTRACTION_REPLY_TOKENS));
        } catch (const UserError& failure) {
            error = failure.message();
            break;
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
            break;
        }
    }
    // A null error marks a run that reached the last scene; merge_and_report tells the two
    // outcomes apart by whether this value is a string.
    const QJsonObject result{{QStringLiteral("replies"), replies}, {QStringLiteral("error"), error}};
    return QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact));
}

void Extractor::_merge(const QJsonObject& data, const QString& chapter, const QString& scene, ExtractionCounts& added) {
    const QString ref = u'(' + chapter + QStringLiteral(" / ") + scene + u')';

    // A missing key or a value that is not a list gives an empty array here, so a reply may leave
    // out whole sections.
    for (const QJsonValue& item : data.value(QStringLiteral("characters")).toArray()) {
        if (!item.isObject()) continue;
        const QJsonObject character = item.toObject();
        const QString name = field(character, "name");
        if (name.isEmpty()) continue;
        qint64 id = 0;
        // The card is looked up first, so a character named in several scenes, or twice in one
        // reply, collects facts on one card and is counted as new once.
        if (const auto row = storage_.find_character(name)) {
            id = row->id();
        } else {
            id = storage_.add_character(name);
            ++added.characters;
        }
        // The count comes from the store's return value and not from the number of lines offered.
        added.facts += storage_.append_character_facts(id, fact_lines(character.value(QStringLiteral("facts")), ref));
    }

    for (const QJsonValue& item : data.value(QStringLiteral("locations")).toArray()) {
        if (!item.isObject()) continue;
        const QJsonObject location = item.toObject();
        const QString name = field(location, "name");
        if (name.isEmpty()) continue;
        qint64 id = 0;
        if (const auto row = storage_.find_location(name)) {
            id = row->id();
        } else {
            id = storage_.add_location(name);
            ++added.locations;
        }
        // Lines added to place cards are not counted as facts.
        storage_.append_location_facts(id, fact_lines(location.value(QStringLiteral("facts")), ref));
    }

    for (const QJsonValue& item : data.value(QStringLiteral("events")).toArray()) {
        if (!item.isObject()) continue;
        const QJsonObject event = item.toObject();
        const QString title = field(event, "title");
        // The title alone identifies an event across the book: a second one with the same title is
        // dropped even when its time or description differs.
        if (title.isEmpty() || storage_.event_exists(title)) continue;
        storage_.add_event(field(event, "time_label"), title, field(event, "description") + u' ' + ref);
        ++added.events;
    }

    for (const QJsonValue& item : data.value(QStringLiteral("relations")).toArray()) {
        if (!item.isObject()) continue;
        const QJsonObject relation = item.toObject();
        const QString source = field(relation, "source");
        const QString target = field(relation, "target");
        const QString kind = field(relation, "kind");
        // A relation needs both ends and a kind. The same pair with another kind is a separate
        // relation, and so is the pair reversed, since source and target are passed in order.
        if (source.isEmpty() || target.isEmpty() || kind.isEmpty() || storage_.has_relation(source, target, kind)) continue;
        storage_.add_relation(source, target, kind, ref);
        ++added.relations;
    }
}

QString Extractor::merge_and_report(const ExtractionPlan& plan, const QString& sent) {
    // Reset before any return or throw, so merged() does not report the previous run's number.
    merged_ = 0;
    // Leaves before the JSON is parsed, which is why run may pass an empty string when there is
    // nothing to send.
    if (plan.scenes.isEmpty()) return nothing_sent_report(plan);

    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(sent.toUtf8(), &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject()) {
        throw AIError(QStringLiteral("Ответ фоновой задачи не удалось прочитать: карточки не изменены."));
    }
    const QJsonObject result = document.object();
    const QJsonArray replies = result.value(QStringLiteral("replies")).toArray();

    ExtractionCounts added;
    int scanned = 0;
    // Each reply is merged with its scene's hash in a transaction of its own, all of them
    // inside one for the run: a durable commit per reply would cost more than the merging
    // itself (about 15 ms each on a busy disk, while the window waits).
    Storage::Batch whole_run(storage_);
    try {
        // After a failure there are fewer replies than scenes: with five scenes and an error on
        // the third, two replies are merged and the other three scenes keep their old scan state.
        for (qsizetype i = 0; i < replies.size() && i < plan.scenes.size(); ++i) {
            const ExtractionScene& scene = plan.scenes.at(i);
            // Counted before parsing, so the report's scanned number includes unreadable replies
            // while merged_ does not. Three replies with one unreadable give 3 scanned and 2
            // merged.
            ++scanned;
            QJsonObject data;
            try {
                // A reply that is not a string reads as empty text, which holds no object and is
                // passed over in the same way.
                data = _parse_json(replies.at(i).toString());
            } catch (const AIError&) {
                continue;  // sent again by the next run, since its hash stays unstored
            }
            ExtractionCounts got;
            // Declared inside the loop so that an exception ends this inner batch during
            // unwinding, before the handler below commits the outer one.
            Storage::Batch reply(storage_);
            _merge(data, scene.chapter, scene.scene, got);
            // The hash is the one taken in prepare, not a fresh one: if the author edited the
            // scene while the request was out, the next run sees a difference and sends it again.
            // Storing it in the same batch as the cards keeps a scene from being marked as done
            // without its data.
            storage_.set_scan_hash(scene.scene_id, scene.hash);
            reply.commit();
            added += got;
            ++merged_;
        }
    } catch (...) {
        // The failing reply is taken back whole; the replies merged before it are kept.
        try {
            whole_run.commit();
        } catch (...) {
            // If the outer commit fails too, none of the run is kept, so the count returns to zero
            // and the commit's own exception is the one passed on.
            merged_ = 0;
            throw;
        }
        throw;
    }
    whole_run.commit();

    // Read only after the commit, so the replies received before the failure are already saved
    // when the report shows just the error.
    const QJsonValue error = result.value(QStringLiteral("error"));
    if (error.isString()) return QStringLiteral("Ошибка: ") + error.toString();

    QString report = QStringLiteral("Просканировано сцен: ") + grouped(scanned);
    if (plan.skipped > 0) report += QStringLiteral(", пропущено без изменений: ") + grouped(plan.skipped);
    // The numbers are filled in by a single arg call on this piece alone, before it is appended,
    // so the text already in the report is not scanned for placeholders.
    report += QStringLiteral(". Добавлено — персонажей: %1, фактов: %2, локаций: %3, событий: %4, связей: %5. "
                             "Смотрите вкладки «Персонажи», «Места», «Сюжет», «Связи».")
                  .arg(grouped(added.characters), grouped(added.facts), grouped(added.locations),
                       grouped(added.events), grouped(added.relations));
    return report;
}

QString Extractor::run(bool only_changed) {
    const ExtractionPlan plan = prepare(only_changed);
    if (plan.scenes.isEmpty()) return merge_and_report(plan, QString());
    // No stop function is passed, so the calling thread is held until the last scene is answered
    // or a request fails.
    return merge_and_report(plan, send(client_, plan.scenes));
}

}  // namespace orvel
