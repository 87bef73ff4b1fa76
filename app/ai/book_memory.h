#pragma once

#include "app/config/settings.h"

#include <QString>

#include <optional>

namespace orvel {

class AIClient;
class Storage;

// The plain-text material an AI request carries about the open book: the outline, the
// cards, the timeline, the manuscript cut to a size and the scenes that match a question
// by word forms and built-in synonyms. Nothing is indexed or kept: every call reads the
// store afresh. Lengths and cuts count code points, as the store's `all_text` does.
//
// Thread rule: every operation reads the store, so it runs on the GUI thread.
class BookMemory {
public:
    explicit BookMemory(Storage& storage) : storage_(storage) {}

    // Chapter titles in book order, each followed by "  - {scene title}" lines.
    QString structure_overview() const;
    // Character blocks, then location blocks, each in name order, cut to `max_chars`
    // without a marker.
    QString cards_summary(qsizetype max_chars = 5000) const;
    // One line per event in timeline order: "{time} — {title}: {description}" without the
    // separators an empty part leaves at either end.
    QString timeline_summary() const;
    // The store's `all_text` with that limit.
    QString full_text(qsizetype max_chars = 50000) const;
    // The scenes whose words match the question's stems (exact ones weigh 1.0, synonyms
    // 0.6), best first and in book order among equals, as "[chapter / scene]" blocks of at
    // most 1500 characters each; taking stops at the first block that would pass
    // `max_chars`.
    QString relevant_excerpts(const QString& query, qsizetype max_chars = 6000) const;

    static constexpr qsizetype EXCERPT_SCENE_CHARS = 1500;
    // Exact and synonym matches in tenths: integer sums keep equal scores equal whatever
    // the order of the words (in doubles 0.6 + 1.0 + 0.6 + 0.6 is not 0.6 + 0.6 + 0.6 + 1.0).
    static constexpr int EXACT_SCORE = 10;
    static constexpr int SYNONYM_SCORE = 6;

private:
    Storage& storage_;
};

// Which parts of the book go with a question; each is on unless the author switched it off.
struct ContextFlags {
    bool structure = true;
    bool cards = true;
    bool timeline = true;
    bool excerpts = true;

    // The `context` map of the `ai` settings laid over the defaults: a missing switch, or
    // one that is not a boolean, is on.
    static ContextFlags from_json(const config::Json& context);
    config::Json to_json() const;
    bool operator==(const ContextFlags&) const = default;
};
inline constexpr ContextFlags DEFAULT_FLAGS{};

// The author's limit of characters per request: missing, zero or not a number gives 24000,
// anything else is clamped to 6000..60000.
inline constexpr int DEFAULT_CONTEXT_LIMIT = 24000;
inline constexpr int MIN_CONTEXT_LIMIT = 6000;
inline constexpr int MAX_CONTEXT_LIMIT = 60000;
int clamp_context_limit(qint64 max_chars);
// `context_max_chars` of an `ai` settings map, clamped.
int context_limit_from(const config::Json& ai);

// Answers the author's questions about the book from the parts they chose, within their
// limit. `context_for` and `user_prompt` without a context read the store (GUI thread);
// `answer` with a context only talks to the service. A secretary is made for one question.
class Secretary {
public:
    static const QString SYSTEM;
    static constexpr int REPLY_TOKENS = 2048;
    static constexpr qsizetype CARDS_CHARS = 5000;
    static constexpr qsizetype EXCERPTS_CHARS = 6000;

    // `client` may be null for a secretary that only builds requests (the preview).
    Secretary(const AIClient* client, Storage& storage, ContextFlags flags = DEFAULT_FLAGS,
              qint64 max_chars = DEFAULT_CONTEXT_LIMIT);

    int max_chars() const { return max_chars_; }
    const ContextFlags& flags() const { return flags_; }

    // The switched-on parts joined by blank lines, cut to leave the question room.
    QString context_for(const QString& question) const;
    // context + "\n\nВОПРОС АВТОРА: " + question, cut to the limit.
    QString user_prompt(const QString& question, const std::optional<QString>& context = std::nullopt) const;
    // Throws AIError (and UserError without a client).
    QString answer(const QString& question, const std::optional<QString>& context = std::nullopt) const;

    // The request text for a context already built: touches nothing but its arguments.
    static QString prompt_for(const QString& question, const QString& context, int max_chars);

private:
    const AIClient* client_;
    Storage& storage_;
    BookMemory memory_;
    ContextFlags flags_;
    int max_chars_;
};

}  // namespace orvel
