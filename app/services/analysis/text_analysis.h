#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <utility>

// The proofreader and manuscript adviser that work without network: plain functions over a
// text or the open store, no state kept, GUI thread (the store is read there).
//
// Two text rules hold for every count here, and they differ from the store's `count_words`:
// a word is a maximal run of `text_rules::is_local_word_char` (А–Я а–я Ё ё A–Z a–z and "-",
// a lone hyphen being a word); a sentence is a maximal run of characters other than . ! ? …
// plus the one mark right after it (line breaks do not end a sentence; the further marks of
// "..." belong to none).
// Offsets are UTF-16 units of the plain text.

namespace orvel {

class Storage;
struct ChapterScene;

// One finding anchored in a scene's plain text. Local findings always hold
// quote == text.mid(start, end - start); AI findings may be unanchored (-1, -1).
struct WritingIssue {
    QString id;           // "local-N" / "ai-N", N the position at which the producer made it
    QString source;       // "local" or "ai"
    QString kind;         // spelling, grammar, logic, style
    QString severity;     // error, warning, tip
    QString quote;
    QString replacement;  // empty: no automatic fix
    QString explanation;
    qint64 start = -1;
    qint64 end = -1;

    QVariantMap to_map() const;
    // Missing or non-numeric `start`/`end` read as -1 (unanchored).
    static WritingIssue from_map(const QVariantMap& map);
    bool operator==(const WritingIssue& other) const = default;
};
using WritingIssues = QList<WritingIssue>;

// One remark of the chapter, consistency or manuscript check.
struct AdviceItem {
    QString level;   // info, ok, tip, warning, error
    QString title;
    QString detail;

    // {"level", "title", "detail"}: the form the journey's next-step rule reads.
    QVariantMap to_map() const;
    bool operator==(const AdviceItem& other) const = default;
};
using AdviceItems = QList<AdviceItem>;

struct SceneMetrics {
    qint64 words = 0;
    qint64 sentences = 0;        // sentences holding at least one word
    qint64 characters = 0;       // UTF-16 units
    qint64 reading_minutes = 0;  // words / 200, rounded up
    bool operator==(const SceneMetrics& other) const = default;
};

// The filler words and phrases, in the order the chapter check reports them.
extern const std::array<const char*, 12> FILLERS;
// Frequent misspellings (lower case) and their corrections.
extern const std::array<std::pair<const char*, const char*>, 24> COMMON_MISSPELLINGS;

// The most findings one scene gets; later rules lose theirs first.
inline constexpr int MAX_WRITING_ISSUES = 40;

SceneMetrics scene_metrics(const QString& text);
// At most MAX_WRITING_ISSUES findings, in rule order; linear in the text.
WritingIssues analyze_scene_ranges(const QString& text);
// Local findings first, then the AI findings that neither overlap a local range (a
// "logic" one stays even then) nor repeat a finding already kept; at most 40.
WritingIssues merge_writing_issues(const WritingIssues& local_issues, const WritingIssues& ai_issues);

// Remarks on one chapter's text (its scenes joined by a blank line).
AdviceItems analyze_text(const QString& text, const QString& chapter_title = QStringLiteral("Глава"));
// Scene cards and simple contradictions across the book.
AdviceItems consistency_issues(Storage& storage);
// The construction of the whole book, the book map first.
AdviceItems manuscript_issues(Storage& storage);
// The same from the scenes as `Storage::iter_scenes_without_html` gives them, read once by a
// caller that needs them for more than this check.
AdviceItems manuscript_issues(Storage& storage, const QList<ChapterScene>& scenes);

// The words of the local rule, as written (the shared tokeniser of the checks).
QStringList local_words(const QString& text);

}  // namespace orvel
