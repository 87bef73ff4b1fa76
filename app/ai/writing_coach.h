#pragma once

#include "app/ai/book_memory.h"
#include "app/config/settings.h"
#include "app/services/analysis/text_analysis.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>

namespace orvel {

class AIClient;
class Storage;

// The AI writing coach ("ИИ-редактор") without widgets: the two reply formats it asks for,
// the book context sent with the open scene, a request kept within the author's limit, the
// lenient reading of the replies and the anchoring of each quoted finding in the scene.
//
// Thread rule: `build_book_context` reads the store and runs on the GUI thread. The prompt
// builders only compute. `review_scene`, `suggest_continuations`, `probe_writing_coach` and
// the parsers touch neither store nor widget and run in a worker; their results go back as
// JSON text (`to_json` / `from_json`).
//
// Lengths and cuts of the request count code points, as the book memory does; the ranges of
// findings are UTF-16 offsets of the scene's plain text (`toPlainText()` of the editor).

// One review: at most 20 findings in reply order, at most 3 next steps.
struct SceneReviewReport {
    QString summary;  // "Проверка завершена." when the reply gives none
    WritingIssues issues;
    QStringList next_steps;

    // {"summary", "issues", "next_steps"} as compact JSON, non-ASCII kept as it is.
    QString to_json() const;
    // Reads what `to_json` wrote; anything else gives an empty report.
    static SceneReviewReport from_json(const QString& json);
    bool operator==(const SceneReviewReport&) const = default;
};

// One way to continue the open scene. Texts are trimmed and cut: title 80 ("Направление"
// when the reply has none), direction 700 (never empty), sample 500, risk 400.
struct ContinuationSuggestion {
    QString title;
    QString direction;
    QString sample;  // one possible next sentence, may be empty
    QString risk;    // what to avoid, may be empty
    bool operator==(const ContinuationSuggestion&) const = default;
};

// A continuation result: one to three suggestions.
struct ContinuationResult {
    QList<ContinuationSuggestion> suggestions;

    // {"suggestions": [{"title", "direction", "sample", "risk"}…]} as compact JSON.
    QString to_json() const;
    static ContinuationResult from_json(const QString& json);
    bool operator==(const ContinuationResult&) const = default;
};

extern const QString REVIEW_SYSTEM;
extern const QString CONTINUATION_SYSTEM;
extern const QString REVIEW_INSTRUCTION;
extern const QString CONTINUATION_INSTRUCTION;
// The fixed control scene of the connection test: a misspelt word, a doubled word, a space
// before a comma and none after it, a doubled exclamation mark.
extern const QString PROBE_SCENE;
extern const QString PROBE_SUCCESS;
// The finding kinds and severities an AI finding may have (anything else falls back to
// "style" and "warning").
extern const std::array<const char*, 4> KINDS;
extern const std::array<const char*, 3> SEVERITIES;
// Russian kind words accepted in replies, compared trimmed and lower-cased.
extern const std::array<std::pair<const char*, const char*>, 6> KIND_ALIASES;

inline constexpr int REVIEW_REPLY_TOKENS = 3200;
inline constexpr int CONTINUATION_REPLY_TOKENS = 1800;
inline constexpr int PROBE_REPLY_TOKENS = 900;
inline constexpr int MAX_REVIEW_ISSUES = 20;
inline constexpr int MAX_NEXT_STEPS = 3;
inline constexpr int MAX_CONTINUATIONS = 3;
inline constexpr qsizetype COACH_EXCERPT_CHARS = 900;       // of each other scene
inline constexpr qsizetype COACH_EXCERPTS_TOTAL = 6000;     // the walk stops once reached
inline constexpr qsizetype COACH_CARDS_CHARS = 3500;
inline constexpr qsizetype COACH_CONTEXT_CHARS = 12000;     // default of build_book_context
inline constexpr int MIN_SCENE_PART = 2000;
inline constexpr int MAX_SCENE_PART = 18000;

// The book context for the scene `scene_id`: the switched-on sections (structure, cards,
// timeline, the starts of the other scenes) joined by blank lines, cut to about `max_chars`
// (at least 1000) with a marker. GUI thread: reads the store.
QString build_book_context(Storage& storage, qint64 scene_id, qsizetype max_chars = COACH_CONTEXT_CHARS,
                           const ContextFlags& flags = DEFAULT_FLAGS);

// "ОТКРЫТАЯ СЦЕНА [{chapter} / {scene}]"
QString scene_header(const QString& chapter_title, const QString& scene_title);
// The user texts of the two requests: the context gives way, the scene part (the first, or
// for continuations the last, 68 % of the limit, 2000..18000) never does.
QString build_review_prompt(const QString& book_context, const QString& chapter_title, const QString& scene_title,
                            const QString& scene_text, int max_chars = DEFAULT_CONTEXT_LIMIT);
QString build_continuation_prompt(const QString& book_context, const QString& chapter_title,
                                  const QString& scene_title, const QString& scene_text,
                                  int max_chars = DEFAULT_CONTEXT_LIMIT);

// One request each; the review is parsed against the whole `scene_text`. Throw AIError.
SceneReviewReport review_scene(const AIClient& client, const QString& book_context, const QString& chapter_title,
                               const QString& scene_title, const QString& scene_text,
                               int max_chars = DEFAULT_CONTEXT_LIMIT);
ContinuationResult suggest_continuations(const AIClient& client, const QString& book_context,
                                         const QString& chapter_title, const QString& scene_title,
                                         const QString& scene_text, int max_chars = DEFAULT_CONTEXT_LIMIT);

// Lenient readers of the replies. Throw AIError.
SceneReviewReport parse_review_response(const QString& raw, const QString& scene_text);
ContinuationResult parse_continuation_response(const QString& raw);

// The AI settings dialog's connection test: the control scene must come back as a review
// with at least one finding anchored. The success sentence begins with "Подключение".
// Throws AIError.
QString probe_writing_coach(const AIClient& client);

// ---- Steps, public for the tests -----------------------------------------------------------

// The reply as JSON: code fences removed, the whole text decoded, else one value read from
// the first "{" or the first "[" (whichever comes first, then the other), whatever follows
// it ignored. Throws AIError.
config::Json _payload(const QString& raw);
// The range of the quote in the text (UTF-16 offsets): letter case ignored; of the
// non-overlapping occurrences the one nearest `preferred` (the earlier on a tie), else the
// first; failing that the quote's words separated by any whitespace; (-1, -1) otherwise.
std::pair<qint64, qint64> _anchor(const QString& text, const QString& quote,
                                  std::optional<qint64> preferred = std::nullopt);
// Context + blank line + header + scene part between "---" lines + instruction, within the
// limit (`max_chars` clamped to 6000..60000, 0 = 24000). `tail` takes the scene's end.
QString _limited_prompt(const QString& book_context, const QString& scene_header, const QString& scene_text,
                        const QString& instruction, int max_chars, bool tail);

}  // namespace orvel
