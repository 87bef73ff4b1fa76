/*
 * Builds a size-limited prompt from the book and the open scene, sends it through `AIClient::ask`,
 * and turns a loosely formatted JSON reply into typed results. Both requests share
 * `_limited_prompt` on the way out and `_payload` on the way back. A review then passes every
 * accepted quote through `_anchor`, so findings carry offsets into the scene, while continuations
 * are only trimmed and cut. The connection test sends a fixed scene along the same review path.
 * The replies are held to the JSON member names written in the system prompts, so prompts and
 * parsers have to change together.
 */
#include "app/ai/writing_coach.h"

#include "app/ai/ai_client.h"
#include "app/config/reader_limits.h"
#include "app/core/count_words.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace orvel {

using config::Json;

// The member names and the kind and severity words here are the ones `parse_review_response`
// reads. The limits match too: 20 findings is MAX_REVIEW_ISSUES and three tips is MAX_NEXT_STEPS.
// The demand for an exact substring is what lets `_anchor` find the quote.
const QString REVIEW_SYSTEM = QStringLiteral(
    "Ты — строгий литературный редактор русского художественного текста.\n"
    "Проверяй орфографию, грамматику, стиль и логику сцены с учётом контекста книги.\n"
    "Не переписывай сцену целиком и не придумывай ошибки. Цитата обязана быть точной\n"
    "подстрокой присланной сцены. Верни ТОЛЬКО валидный JSON без Markdown:\n"
    "{\n"
    "  \"summary\": \"краткий итог\",\n"
    "  \"issues\": [\n"
    "    {\n"
    "      \"kind\": \"spelling|grammar|logic|style\",\n"
    "      \"severity\": \"error|warning|tip\",\n"
    "      \"quote\": \"точная цитата из сцены\",\n"
    "      \"replacement\": \"исправленный вариант или пустая строка\",\n"
    "      \"explanation\": \"короткое понятное объяснение\"\n"
    "    }\n"
    "  ],\n"
    "  \"next_steps\": [\"до трёх конкретных советов автору\"]\n"
    "}\n"
    "Не больше 20 замечаний. Для спорного стилевого решения используй tip, а не error.\n"
    "Расхождение факта, места, времени, состояния героя или причинно-следственной связи\n"
    "с контекстом книги всегда помечай kind=\"logic\", а не style. В объяснении назови\n"
    "конкретный конфликт с контекстом.");

// Asks for exactly three directions, but the parser accepts one to three and drops an entry
// without a "direction". The other three members may be missing from a reply.
const QString CONTINUATION_SYSTEM = QStringLiteral(
    "Ты — соавтор-навигация, но решение всегда оставляешь автору.\n"
    "Предложи разные способы продолжить открытую сцену. Учитывай героев, логику и тон.\n"
    "Верни ТОЛЬКО валидный JSON без Markdown:\n"
    "{\n"
    "  \"suggestions\": [\n"
    "    {\n"
    "      \"title\": \"короткое название направления\",\n"
    "      \"direction\": \"что произойдёт и зачем это сцене\",\n"
    "      \"sample\": \"одно возможное следующее предложение\",\n"
    "      \"risk\": \"чего не стоит допускать\"\n"
    "    }\n"
    "  ]\n"
    "}\n"
    "Нужно ровно три действительно разных направления. Не продолжай книгу длинным текстом.");

const QString REVIEW_INSTRUCTION = QStringLiteral(
    "Проверь прежде всего открытую сцену. Логические замечания сверяй с контекстом книги и обязательно помечай "
    "kind=logic.");
const QString CONTINUATION_INSTRUCTION = QStringLiteral("Предложи ровно три разных направления продолжения.");
const QString PROBE_SCENE = QStringLiteral("Вообщем он он ответил ,что согласен!!");
const QString PROBE_SUCCESS = QStringLiteral("Подключение, структурированный ответ и контрольная проверка работают.");

const std::array<const char*, 4> KINDS = {"spelling", "grammar", "logic", "style"};
const std::array<const char*, 3> SEVERITIES = {"error", "warning", "tip"};
// The left words are UTF-8 Cyrillic and must be lower case, because the reply's kind is
// lower-cased before the comparison. The right words are plain ASCII and must be listed in KINDS,
// or the result falls back to "style".
const std::array<std::pair<const char*, const char*>, 6> KIND_ALIASES = {{
    {"орфография", "spelling"},
    {"опечатка", "spelling"},
    {"грамматика", "grammar"},
    {"пунктуация", "grammar"},
    {"логика", "logic"},
    {"стиль", "style"},
}};

namespace {

const QString CUT_NOTE = QStringLiteral("\n[контекст обрезан по лимиту автора]");
const QString CONTEXT_OFF = QStringLiteral("КОНТЕКСТ КНИГИ ОТКЛЮЧЁН АВТОРОМ.");
// Given up from the cut context to make room for CUT_NOTE. The note has 36 characters, so a longer
// wording must stay within 48 or the marked context would exceed its cap.
constexpr qsizetype CONTEXT_CUT_SLACK = 48;
// Floor for the caller's limit: a request for 200 characters is treated as 1000. It also keeps the
// cap minus the slack well above zero.
constexpr qsizetype MIN_CONTEXT_CAP = 1000;
constexpr qsizetype TITLE_CHARS = 80;
constexpr qsizetype DIRECTION_CHARS = 700;
constexpr qsizetype SAMPLE_CHARS = 500;
constexpr qsizetype RISK_CHARS = 400;

template <std::size_t N>
bool listed(const std::array<const char*, N>& values, const QString& value) {
    // The comparison is exact, so callers lower-case and trim the value first.
    return std::any_of(values.begin(), values.end(), [&value](const char* item) { return value == QLatin1String(item); });
}

// Any reply value as text: a missing or null value is empty, a string is itself, anything
// else its JSON form.
QString as_text(const Json& value) {
    // Null has to be tested before the dump, which would give the word "null". A number 5 becomes
    // "5" and a list becomes its compact JSON. The `replace` handler puts a substitute character
    // in place of invalid UTF-8 instead of throwing.
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Trimming makes a member of pure whitespace look the same as a missing one, so callers need just
// one `isEmpty` check.
QString member_text(const Json& map, const char* key) { return as_text(config::json_member(map, key)).trimmed(); }

// A member the contract asks to be a list: anything else reads as absent.
const Json& list_member(const Json& map, const char* key) {
    // Static because the function returns a reference: a local empty array would be gone before
    // the caller's loop began. The other branch points into `map`, so the payload must outlive the
    // returned list.
    static const Json empty = Json::array();
    const Json& value = config::json_member(map, key);
    return value.is_array() ? value : empty;
}

QString normalized_kind(const Json& item) {
    // For example "Пунктуация" is lower-cased, found among the aliases and becomes "grammar",
    // while an unlisted word such as "typo" ends as "style". An unknown kind therefore never
    // discards a finding.
    QString kind = member_text(item, "kind").toLower();
    if (kind.isEmpty()) return QStringLiteral("style");
    for (const auto& [word, alias] : KIND_ALIASES) {
        if (kind == QString::fromUtf8(word)) {
            kind = QLatin1String(alias);
            break;
        }
    }
    return listed(KINDS, kind) ? kind : QStringLiteral("style");
}

QString normalized_severity(const Json& item) {
    // There is no alias table here, so a severity written in Russian also reads as "warning".
    const QString severity = member_text(item, "severity").toLower();
    return listed(SEVERITIES, severity) ? severity : QStringLiteral("warning");
}

QString cut_context(QString context, qsizetype max_chars) {
    // With a limit of 12000, a context of up to 12000 code points is returned untouched. A longer
    // one is cut at 11952, loses its trailing whitespace and gets the 36-character note, which
    // ends at no more than 11988.
    const qsizetype cap = std::max(MIN_CONTEXT_CAP, max_chars);
    if (code_point_count(context) <= cap) return context;
    return trim_end(cut_text(context, cap - CONTEXT_CUT_SLACK)) + CUT_NOTE;
}

// The starts of the other non-blank scenes in book order, until they reach the total. Only
// the scenes taken are read, and only their first characters: the rich texts and the rest of
// each plain text never leave SQLite.
QStringList other_scene_blocks(Storage& storage, qint64 scene_id) {
    // The total is checked after a block is added, so the last block may overshoot it. With blocks
    // of 920 characters, six make 5520 and the walk goes on; the seventh makes 6440 and ends it.
    // Chapter and scene titles count towards the total, the blank lines between blocks do not.
    QStringList blocks;
    qsizetype total = 0;
    for (const OutlineChapter& chapter : storage.outline().chapters) {
        for (const OutlineScene& scene : chapter.scenes) {
            if (scene.id == scene_id) continue;
            const std::optional<StorageRow> opening = storage.scene_opening(scene.id, COACH_EXCERPT_CHARS);
            if (!opening) continue;
            const QString start = opening->value(0).toString();
            if (start.trimmed().isEmpty()) {
                // Blank at the start: only the whole text says whether the scene is blank.
                if (!opening->value(1).toBool()) continue;
                // The full text is loaded just for this question. A scene whose words begin after
                // the excerpt still gets a block, made of its titles and the blank start.
                if (storage.scene_text(scene.id).trimmed().isEmpty()) continue;
            }
            const QString block =
                u'[' + chapter.title + QStringLiteral(" / ") + scene.title + QStringLiteral("]\n") + start;
            blocks << block;
            total += code_point_count(block);
            if (total >= COACH_EXCERPTS_TOTAL) return blocks;
        }
    }
    return blocks;
}

// The member list of a finding lives in `WritingIssue::to_map` and `from_map`, so a new field has
// to be added there to survive the round trip.
QJsonObject issue_object(const WritingIssue& issue) { return QJsonObject::fromVariantMap(issue.to_map()); }

// Text that is not JSON gives a null document, whose `object()` is empty. Both `from_json` readers
// rely on this to return an empty result without an error path.
QJsonDocument parse_document(const QString& json) { return QJsonDocument::fromJson(json.toUtf8()); }

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// One JSON value read from the start of the text; whatever follows it is not looked at.
std::optional<Json> leading_value(const QString& text) {
    // Stream extraction stops after one complete value, whereas `Json::parse` rejects anything
    // left over. That lets a model's closing remark after the JSON pass. A syntax error becomes
    // `nullopt`, so the caller can try another starting point.
    std::istringstream in(text.toStdString());
    Json value;
    try {
        in >> value;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// ---- Records --------------------------------------------------------------------------------

QString SceneReviewReport::to_json() const {
    QJsonArray issue_list;
    for (const WritingIssue& issue : issues) issue_list.append(issue_object(issue));
    return compact({{QStringLiteral("summary"), summary},
                    {QStringLiteral("issues"), issue_list},
                    {QStringLiteral("next_steps"), QJsonArray::fromStringList(next_steps)}});
}

// Applies no limits, fallbacks or duplicate checks: `parse_review_response` has done that before
// the report is written. Missing members read as empty strings and lists.
SceneReviewReport SceneReviewReport::from_json(const QString& json) {
    const QJsonObject object = parse_document(json).object();
    SceneReviewReport report;
    report.summary = object.value(QStringLiteral("summary")).toString();
    for (const QJsonValue& item : object.value(QStringLiteral("issues")).toArray()) {
        report.issues.append(WritingIssue::from_map(item.toObject().toVariantMap()));
    }
    for (const QJsonValue& step : object.value(QStringLiteral("next_steps")).toArray()) {
        report.next_steps << step.toString();
    }
    return report;
}

QString ContinuationResult::to_json() const {
    QJsonArray list;
    for (const ContinuationSuggestion& item : suggestions) {
        list.append(QJsonObject{{QStringLiteral("title"), item.title},
                                {QStringLiteral("direction"), item.direction},
                                {QStringLiteral("sample"), item.sample},
                                {QStringLiteral("risk"), item.risk}});
    }
    return compact({{QStringLiteral("suggestions"), list}});
}

// Unlike `parse_continuation_response`, this does not throw when nothing is found; unreadable text
// simply gives zero suggestions.
ContinuationResult ContinuationResult::from_json(const QString& json) {
    ContinuationResult result;
    for (const QJsonValue& value : parse_document(json).object().value(QStringLiteral("suggestions")).toArray()) {
        const QJsonObject item = value.toObject();
        result.suggestions.append({item.value(QStringLiteral("title")).toString(),
                                   item.value(QStringLiteral("direction")).toString(),
                                   item.value(QStringLiteral("sample")).toString(),
                                   item.value(QStringLiteral("risk")).toString()});
    }
    return result;
}

// ---- Requests -------------------------------------------------------------------------------

QString build_book_context(Storage& storage, qint64 scene_id, qsizetype max_chars, const ContextFlags& flags) {
    const BookMemory memory(storage);
    // The order of the sections is their priority, because `cut_context` removes text from the
    // end. The scene excerpts come last and are the first to go when the limit is tight, while the
    // structure goes last.
    QStringList sections;
    if (flags.structure) sections << QStringLiteral("СТРУКТУРА:\n") + memory.structure_overview();
    if (flags.cards) sections << QStringLiteral("КАРТОЧКИ:\n") + memory.cards_summary(COACH_CARDS_CHARS);
    if (flags.timeline) sections << QStringLiteral("ХРОНОЛОГИЯ:\n") + memory.timeline_summary();
    if (flags.excerpts) {
        const QStringList blocks = other_scene_blocks(storage, scene_id);
        sections << QStringLiteral("ДРУГИЕ СЦЕНЫ (фрагменты):\n") +
                        (blocks.isEmpty() ? QStringLiteral("(нет)") : blocks.join(QStringLiteral("\n\n")));
    }
    // With every section switched off the model is told so in words, instead of meeting an empty
    // space before the scene.
    if (sections.isEmpty()) return CONTEXT_OFF;
    return cut_context(sections.join(QStringLiteral("\n\n")), max_chars);
}

QString scene_header(const QString& chapter_title, const QString& scene_title) {
    return QStringLiteral("ОТКРЫТАЯ СЦЕНА [") + chapter_title + QStringLiteral(" / ") + scene_title + u']';
}

QString _limited_prompt(const QString& book_context, const QString& scene_header, const QString& scene_text,
                        const QString& instruction, int max_chars, bool tail) {
    // The limit is settled first and the scene takes its share of it. A limit of 24000 gives the
    // scene up to 16320 code points and 6000 gives 4080; for 60000 the 68 % would be 40800, so the
    // clamp holds it at 18000.
    const int limit = clamp_context_limit(max_chars);
    const int scene_cap = std::clamp(limit * 68 / 100, MIN_SCENE_PART, MAX_SCENE_PART);
    // A continuation has to follow from the scene's last lines, so it keeps the end. A review of a
    // scene longer than the cap sees its beginning.
    const QString part = tail ? cut_text_tail(scene_text, scene_cap) : cut_text(scene_text, scene_cap);
    const QString frame = QStringLiteral("\n\n") + scene_header + QStringLiteral(":\n---\n") + part +
                          QStringLiteral("\n---\n") + instruction;
    // The frame is measured before the context is cut, so the context gets exactly what is left.
    // With a limit of 24000 and a full scene part of 16320, that is under 7680. Very long titles
    // could make the difference negative, hence the zero; the final cut then still holds the whole
    // prompt to the limit.
    const qsizetype room = std::max<qsizetype>(0, limit - code_point_count(frame));
    return cut_text(trim_end(cut_text(book_context, room)) + frame, limit);
}

QString build_review_prompt(const QString& book_context, const QString& chapter_title, const QString& scene_title,
                            const QString& scene_text, int max_chars) {
    return _limited_prompt(book_context, scene_header(chapter_title, scene_title), scene_text, REVIEW_INSTRUCTION,
                           max_chars, false);
}

QString build_continuation_prompt(const QString& book_context, const QString& chapter_title,
                                  const QString& scene_title, const QString& scene_text, int max_chars) {
    return _limited_prompt(book_context, scene_header(chapter_title, scene_title), scene_text,
                           CONTINUATION_INSTRUCTION, max_chars, true);
}

SceneReviewReport review_scene(const AIClient& client, const QString& book_context, const QString& chapter_title,
                               const QString& scene_title, const QString& scene_text, int max_chars) {
    const QString prompt = build_review_prompt(book_context, chapter_title, scene_title, scene_text, max_chars);
    // The prompt may hold only the first part of the scene, but the quotes are searched in the
    // uncut text. The offsets therefore fit the scene as the editor shows it, and not the
    // shortened copy.
    return parse_review_response(client.ask(REVIEW_SYSTEM, prompt, REVIEW_REPLY_TOKENS), scene_text);
}

ContinuationResult suggest_continuations(const AIClient& client, const QString& book_context,
                                         const QString& chapter_title, const QString& scene_title,
                                         const QString& scene_text, int max_chars) {
    const QString prompt = build_continuation_prompt(book_context, chapter_title, scene_title, scene_text, max_chars);
    return parse_continuation_response(client.ask(CONTINUATION_SYSTEM, prompt, CONTINUATION_REPLY_TOKENS));
}

// ---- Replies --------------------------------------------------------------------------------

Json _payload(const QString& raw) {
    // The text is trimmed before the fences are removed, because both patterns are tied to its
    // very start and end. A reply of "```json", an object and "```" on separate lines is left as
    // the bare object.
    static const QRegularExpression leading_fence(QStringLiteral("^```(?:json)?\\s*"),
                                                  QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression trailing_fence(QStringLiteral("\\s*```$"));
    QString text = raw.trimmed();
    text.remove(leading_fence);
    text.remove(trailing_fence);

    const std::string bytes = text.toStdString();
    // An answer is outside bytes too: the reading of the value below recurses into it.
    if (!json_nesting_within(bytes.data(), bytes.data() + bytes.size()))
        throw AIError(QStringLiteral("ИИ вернул ответ не в формате ORVEL. Повторите проверку или смените модель."));
    // Parsing without exceptions: failure gives a discarded value and leads to the search below. A
    // bare number or string is valid JSON and is returned as well, which is why both callers check
    // for an object.
    Json whole = Json::parse(bytes, nullptr, false);
    if (!whole.is_discarded()) return whole;

    // At most two places are tried. In `Список [черновик]: {"issues": []}` the bracket at 7 comes
    // first but does not parse, so the brace at 19 is read and gives the object. Sorting also
    // keeps a top-level list from being mistaken for the first object inside it.
    QList<qsizetype> starts;
    for (const QChar opener : {u'{', u'['}) {
        if (const qsizetype at = text.indexOf(opener); at >= 0) starts << at;
    }
    std::sort(starts.begin(), starts.end());
    for (const qsizetype at : std::as_const(starts)) {
        if (auto value = leading_value(text.mid(at))) return *value;
    }
    throw AIError(QStringLiteral("ИИ вернул ответ не в формате ORVEL. Повторите проверку или смените модель."));
}

std::pair<qint64, qint64> _anchor(const QString& text, const QString& quote, std::optional<qint64> preferred) {
    const QString needle = quote.trimmed();
    // This return is needed for more than the result: an empty needle matches everywhere and has
    // length zero, so the search loop below would not move forward.
    if (needle.isEmpty()) return {-1, -1};

    // Lower case that keeps the UTF-16 length, so offsets found here hold in the text itself.
    const QString haystack = lower_keeping_offsets(text);
    const QString lowered = lower_keeping_offsets(needle);
    qint64 best = -1;
    // Each step jumps past the whole match, which is why overlapping occurrences are not seen.
    for (qsizetype at = haystack.indexOf(lowered); at >= 0; at = haystack.indexOf(lowered, at + lowered.size())) {
        if (!preferred) {
            best = at;
            break;
        }
        // Suppose the quote occurs at 10, 50 and 90 and the hint is 60. The distances are 50, 10
        // and 30, so 50 is kept, and the loop ends at 90 because it lies past the hint. The strict
        // comparison keeps the earlier one on a tie.
        if (best < 0 || std::abs(at - *preferred) < std::abs(best - *preferred)) best = at;
        if (at > *preferred) break;  // later ones are only farther away
    }
    if (best >= 0) return {best, best + needle.size()};

    // Second attempt, for a quote whose spacing differs from the scene, such as a space where the
    // scene has a line break. The Unicode option makes `\s` cover non-breaking spaces and lets
    // case folding work for Cyrillic.
    static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList pieces = needle.split(spaces, Qt::SkipEmptyParts);
    // Escaped so that dots, brackets and question marks of the quote match themselves instead of
    // acting as pattern syntax.
    for (QString& piece : pieces) piece = QRegularExpression::escape(piece);
    const QRegularExpression spread(pieces.join(QStringLiteral("\\s+")),
                                    QRegularExpression::CaseInsensitiveOption |
                                        QRegularExpression::UseUnicodePropertiesOption);
    // The pattern runs on the original text, so its offsets need no conversion. The range is as
    // long as the match, which can differ from the quote's length. The first match is taken and
    // `preferred` plays no part.
    if (const QRegularExpressionMatch match = spread.match(text); match.hasMatch()) {
        return {match.capturedStart(), match.capturedEnd()};
    }
    return {-1, -1};
}

SceneReviewReport parse_review_response(const QString& raw, const QString& scene_text) {
    const Json payload = _payload(raw);
    if (!payload.is_object()) throw AIError(QStringLiteral("ИИ вернул список вместо редакторского отчёта."));

    SceneReviewReport report;
    QSet<QString> taken;
    const Json& items = list_member(payload, "issues");
    // Skipped entries do not use up the limit, since it counts accepted findings. The id keeps the
    // position in the reply: if entry 1 has no quote, the ids run "ai-0", "ai-2".
    for (std::size_t position = 0; position < items.size() && report.issues.size() < MAX_REVIEW_ISSUES; ++position) {
        const Json& item = items[position];
        if (!item.is_object()) continue;
        WritingIssue issue;
        issue.id = QStringLiteral("ai-%1").arg(position);
        issue.source = QStringLiteral("ai");
        issue.kind = normalized_kind(item);
        issue.severity = normalized_severity(item);
        issue.quote = member_text(item, "quote");
        issue.explanation = member_text(item, "explanation");
        if (issue.quote.isEmpty() || issue.explanation.isEmpty()) continue;
        // Built from the normalized kind, so "орфография" and "spelling" count as the same.
        // Severity and replacement are left out: of two findings that differ only there, the first
        // is kept.
        const QString key = issue.kind + u'\n' + issue.quote.toLower() + u'\n' + issue.explanation.toLower();
        if (taken.contains(key)) continue;
        taken.insert(key);

        // The prompt does not ask for "start", but an integer given there helps to choose between
        // repeated occurrences. A value of another type is ignored.
        const Json& hint = config::json_member(item, "start");
        std::optional<qint64> preferred;
        if (hint.is_number_integer()) preferred = hint.get<qint64>();
        // A quote that is not found leaves both offsets at -1 and the finding stays in the report,
        // so users of the range must test for that.
        std::tie(issue.start, issue.end) = _anchor(scene_text, issue.quote, preferred);

        issue.replacement = member_text(item, "replacement");
        // A replacement equal to the quote would change nothing. The comparison respects case, so
        // a correction of a capital letter is kept.
        if (issue.replacement == issue.quote) issue.replacement.clear();
        report.issues.append(issue);
    }

    report.summary = member_text(payload, "summary");
    if (report.summary.isEmpty()) report.summary = QStringLiteral("Проверка завершена.");
    for (const Json& step : list_member(payload, "next_steps")) {
        // Blank steps are passed over without counting towards the three, and a step that is not a
        // string is kept as its JSON text.
        const QString text = as_text(step).trimmed();
        if (!text.isEmpty()) report.next_steps << text;
        if (report.next_steps.size() == MAX_NEXT_STEPS) break;
    }
    return report;
}

ContinuationResult parse_continuation_response(const QString& raw) {
    const Json payload = _payload(raw);
    if (!payload.is_object()) throw AIError(QStringLiteral("ИИ вернул продолжения в неизвестном формате."));

    ContinuationResult result;
    for (const Json& item : list_member(payload, "suggestions")) {
        if (!item.is_object()) continue;
        ContinuationSuggestion suggestion;
        // The direction is read first because it decides whether the entry counts at all; the
        // other texts may be empty or get a default.
        suggestion.direction = cut_text(member_text(item, "direction"), DIRECTION_CHARS);
        if (suggestion.direction.isEmpty()) continue;
        suggestion.title = cut_text(member_text(item, "title"), TITLE_CHARS);
        if (suggestion.title.isEmpty()) suggestion.title = QStringLiteral("Направление");
        suggestion.sample = cut_text(member_text(item, "sample"), SAMPLE_CHARS);
        suggestion.risk = cut_text(member_text(item, "risk"), RISK_CHARS);
        result.suggestions.append(suggestion);
        if (result.suggestions.size() == MAX_CONTINUATIONS) break;
    }
    // An empty list is an error here, while a review without findings is a valid outcome.
    if (result.suggestions.isEmpty()) throw AIError(QStringLiteral("ИИ не предложил ни одного продолжения сцены."));
    return result;
}

// ---- Connection test ------------------------------------------------------------------------

QString probe_writing_coach(const AIClient& client) {
    // Uses the review's own system prompt and parser, so a pass shows that the model can follow
    // the real reply format. The book context and `_limited_prompt` are left out because the scene
    // is one short sentence.
    const QString user =
        QStringLiteral("Контроль качества. Проверь сцену и перечисли очевидные ошибки точными цитатами:\n---\n") +
        PROBE_SCENE + QStringLiteral("\n---");
    const SceneReviewReport report = parse_review_response(client.ask(REVIEW_SYSTEM, user, PROBE_REPLY_TOKENS),
                                                           PROBE_SCENE);
    // A well-formed reply is not enough. Quoting "Вообщем" gives start 0 and passes, while quoting
    // the corrected "В общем" is not found, gives -1 and does not count.
    const bool anchored =
        std::any_of(report.issues.cbegin(), report.issues.cend(), [](const WritingIssue& issue) { return issue.start >= 0; });
    if (!anchored) {
        throw AIError(QStringLiteral("Подключение работает, но модель не нашла контрольную ошибку точной цитатой. Для "
                                     "ИИ-редактора нужна более сильная instruct-модель."));
    }
    return PROBE_SUCCESS;
}

}  // namespace orvel
