/*
 * Finds mechanical writing faults in a scene by fixed rules, counts its words and sentences, and
 * merges the findings with those of an AI. `analyze_scene_ranges` runs the rules one after another
 * over the same unchanged text; each adds to a shared `IssueList`, which numbers the findings and
 * stops at the limit. The rules take their ranges from the scanners in `text_rules` or scan the
 * text themselves. All ranges are half-open, from `start` up to but not including `end`.
 */
#include "app/core/number_format.h"
#include "app/services/analysis/text_analysis.h"

#include "app/core/count_words.h"
#include "app/services/analysis/text_analysis_internal.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace orvel {

const std::array<const char*, 12> FILLERS{
    "очень", "просто", "буквально", "как бы", "на самом деле", "вдруг",
    "немного", "довольно", "в общем", "кажется", "словно", "будто",
};

// Keys are compared with whole lower-cased words, so a key with a capital or a space would never
// match, while a correction may hold a space. Only the listed form is found, not its inflections.
// The size in the type must follow the number of pairs, or null entries fill the rest.
const std::array<std::pair<const char*, const char*>, 24> COMMON_MISSPELLINGS{{
    {"вообщем", "в общем"},
    {"вобщем", "в общем"},
    {"врятли", "вряд ли"},
    {"извените", "извините"},
    {"будующий", "будущий"},
    {"учавствовать", "участвовать"},
    {"координально", "кардинально"},
    {"скурпулёзно", "скрупулёзно"},
    {"чересчюр", "чересчур"},
    {"прийдёт", "придёт"},
    {"еденица", "единица"},
    {"симпотичный", "симпатичный"},
    {"агенство", "агентство"},
    {"дермантин", "дерматин"},
    {"инжинер", "инженер"},
    {"инциндент", "инцидент"},
    {"компроментировать", "компрометировать"},
    {"константировать", "констатировать"},
    {"наврятли", "навряд ли"},
    {"прецендент", "прецедент"},
    {"пробывать", "пробовать"},
    {"сдесь", "здесь"},
    {"следущий", "следующий"},
    {"экспрессо", "эспрессо"},
}};

// ---- Records --------------------------------------------------------------------------------

QVariantMap WritingIssue::to_map() const {
    // `from_map` reads these same keys; renaming one here alone would lose that field on the way
    // back.
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("source"), source},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("severity"), severity},
        {QStringLiteral("quote"), quote},
        {QStringLiteral("replacement"), replacement},
        {QStringLiteral("explanation"), explanation},
        {QStringLiteral("start"), start},
        {QStringLiteral("end"), end},
    };
}

namespace {

// A plain `toLongLong` would read a missing offset as 0, which is a real position and would anchor
// the finding at the start of the scene.
qint64 offset_field(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    if (!value.isValid() || value.isNull()) return -1;
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? number : -1;
}

}  // namespace

// Missing strings become empty. The range is taken as given, without a check that it is ordered or
// still matches the quote.
WritingIssue WritingIssue::from_map(const QVariantMap& map) {
    WritingIssue issue;
    issue.id = map.value(QStringLiteral("id")).toString();
    issue.source = map.value(QStringLiteral("source")).toString();
    issue.kind = map.value(QStringLiteral("kind")).toString();
    issue.severity = map.value(QStringLiteral("severity")).toString();
    issue.quote = map.value(QStringLiteral("quote")).toString();
    issue.replacement = map.value(QStringLiteral("replacement")).toString();
    issue.explanation = map.value(QStringLiteral("explanation")).toString();
    issue.start = offset_field(map, QStringLiteral("start"));
    issue.end = offset_field(map, QStringLiteral("end"));
    return issue;
}

QVariantMap AdviceItem::to_map() const {
    return {{QStringLiteral("level"), level}, {QStringLiteral("title"), title}, {QStringLiteral("detail"), detail}};
}

// ---- Shared text rules ----------------------------------------------------------------------

namespace text_rules {

// "как-то раз" gives {0, 6} and {7, 10}: the hyphen keeps the first word whole.
QList<Span> word_spans(const QString& text) {
    QList<Span> spans;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (!is_local_word_char(text[i].unicode())) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && is_local_word_char(text[i].unicode())) ++i;
        spans.append({start, i});
    }
    return spans;
}

// "Да... Нет!" gives {0, 3} and {5, 10}: the second span includes the space before its word. Text
// after the last mark forms a span without a mark, and a span may hold no word at all.
QList<Span> sentence_spans(const QString& text) {
    QList<Span> spans;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // Marks after a sentence's own mark ("..." past its first point) belong to none.
        if (is_sentence_mark(text[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && !is_sentence_mark(text[i])) ++i;
        if (i < n) ++i;
        spans.append({start, i});
    }
    return spans;
}

// Counts the places where a word begins, without building a list. A word cut by `start` counts as
// one; the range must lie within the text.
qsizetype words_in(const QString& text, qsizetype start, qsizetype end) {
    qsizetype words = 0;
    bool in_word = false;
    for (qsizetype i = start; i < end; ++i) {
        const bool word = is_local_word_char(text[i].unicode());
        if (word && !in_word) ++words;
        in_word = word;
    }
    return words;
}

// Judges the character starting at `i`, joining a surrogate pair into one code point first,
// because half a pair says nothing about being a letter. Positions outside the text give false, so
// the text's edges act as word boundaries.
bool is_boundary_word_char_at(const QString& text, qsizetype i) {
    if (i < 0 || i >= text.size()) return false;
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        return is_phrase_word_char(QChar::surrogateToUcs4(c, text[i + 1]));
    }
    return is_phrase_word_char(c.unicode());
}

// The mirror of the function above for the character ending at `i`; here `i` may equal the text's
// size, which asks about the last character.
bool is_boundary_word_char_before(const QString& text, qsizetype i) {
    if (i <= 0 || i > text.size()) return false;
    const QChar c = text[i - 1];
    if (c.isLowSurrogate() && i >= 2 && text[i - 2].isHighSurrogate()) {
        return is_phrase_word_char(QChar::surrogateToUcs4(text[i - 2], c));
    }
    return is_phrase_word_char(c.unicode());
}

namespace {

// Narrower in one respect than the sentence marks: "…" is absent, so a space before it is not
// reported.
bool is_rule3_mark(QChar c) {
    const char16_t u = c.unicode();
    return u == ',' || u == '.' || u == '!' || u == '?' || u == ';' || u == ':';
}

}  // namespace

// A span covers the whole run of white space, line breaks included, plus exactly one mark, so the
// mark is found at `end - 1`. "Да  , нет" gives {2, 5}.
QList<Span> space_before_mark_spans(const QString& text) {
    QList<Span> spans;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (!text[i].isSpace()) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && text[i].isSpace()) ++i;
        if (i < n && is_rule3_mark(text[i])) {
            spans.append({start, i + 1});
            ++i;
        }
    }
    return spans;
}

// Single marks are passed over; "Что?!" gives {3, 5}.
QList<Span> emotional_mark_spans(const QString& text) {
    QList<Span> spans;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto is_emotional = [](QChar c) { return c == QLatin1Char('!') || c == QLatin1Char('?'); };
    while (i < n) {
        if (!is_emotional(text[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && is_emotional(text[i])) ++i;
        if (i - start >= 2) spans.append({start, i});
    }
    return spans;
}

}  // namespace text_rules

QStringList local_words(const QString& text) {
    QStringList words;
    const QList<text_rules::Span> spans = text_rules::word_spans(text);
    words.reserve(spans.size());
    for (const text_rules::Span& span : spans) words.append(text.mid(span.start, span.end - span.start));
    return words;
}

// ---- Scene metrics --------------------------------------------------------------------------

SceneMetrics scene_metrics(const QString& text) {
    using namespace text_rules;
    SceneMetrics metrics;
    metrics.characters = text.size();
    // One pass: a sentence counts when a word starts inside it.
    bool in_word = false;
    // Set at a word's first character and cleared at each sentence mark. In "Да... Нет" the first
    // point closes a sentence, the next two find no word and add nothing.
    bool sentence_has_word = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool word = is_local_word_char(c.unicode());
        if (word && !in_word) {
            ++metrics.words;
            sentence_has_word = true;
        }
        in_word = word;
        if (is_sentence_mark(c)) {
            if (sentence_has_word) ++metrics.sentences;
            sentence_has_word = false;
        }
    }
    // The last sentence may lack its closing mark.
    if (sentence_has_word) ++metrics.sentences;
    // Rounded up: 0 words give 0 minutes, 1 to 200 give 1, and 201 give 2.
    metrics.reading_minutes = (metrics.words + 199) / 200;
    return metrics;
}

// ---- Ranged findings ------------------------------------------------------------------------

namespace {

using text_rules::Span;

// Wider than "\n" because the gaps tested with it are matched as Unicode white space, which
// includes these other breaks too.
bool is_line_break(QChar c) {
    const char16_t u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x2028 || u == 0x2029 || u == 0x0085 || u == 0x000B || u == 0x000C;
}

// Ё (0x0401) lies outside the А–Я range and needs its own test.
bool is_upper_local_letter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0410 && u <= 0x042F) || u == 0x0401 || (u >= 'A' && u <= 'Z');
}

// What may stand right before the marks that end a sentence for a capital after them to
// need a space: the end of a word or number, or a closing quote or bracket. A leading
// "…Когда" (line start, after «, after "— ") is correct Russian.
bool ends_a_phrase(const QString& text, qsizetype i) {
    if (i < 0) return false;
    const QChar c = text[i];
    if (c.isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()) {
        return QChar::isLetterOrNumber(QChar::surrogateToUcs4(text[i - 1], c));
    }
    if (c.isLetterOrNumber()) return true;
    const char16_t u = c.unicode();
    if (u == ')' || u == ']' || u == '}' || u == 0x00BB || u == 0x201D || u == 0x2019) return true;
    // A straight quote closes when it follows text, and opens after a space or the line start.
    if (u == '"' || u == '\'') return i > 0 && !text[i - 1].isSpace() && text[i - 1] != QChar(0x00AB);
    return false;
}

// Built on first use and kept, so each word costs one hash lookup instead of a walk through the
// pairs.
const QHash<QString, QString>& misspellings() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> out;
        for (const auto& [wrong, right] : COMMON_MISSPELLINGS) out.insert(QString::fromUtf8(wrong), QString::fromUtf8(right));
        return out;
    }();
    return table;
}

// The Unicode option makes \b see Cyrillic letters as word characters; without it the boundaries
// would fail around them. The closing \b keeps "на нас" from matching as a repeated "на", and the
// case option lets "Он он" match. The first character must be a letter, so two lone hyphens are no
// pair.
const QRegularExpression& doubled_word_pattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(\b([а-яёa-z][а-яёa-z-]*)\b\s+\1\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Collects the findings for one text. The text is held by reference and must outlive the list.
// `add` enforces the limit itself; the rules ask `full` only to stop scanning early.
class IssueList {
public:
    explicit IssueList(const QString& text) : text_(text) {}

    bool full() const { return issues_.size() >= MAX_WRITING_ISSUES; }

    void add(const char* kind, const char* severity, qsizetype start, qsizetype end, const QString& replacement,
             const QString& explanation) {
        if (full()) return;
        WritingIssue issue;
        // The number is the size before appending, so the first finding is "local-0".
        issue.id = QStringLiteral("local-%1").arg(issues_.size());
        issue.source = QStringLiteral("local");
        issue.kind = QString::fromLatin1(kind);
        issue.severity = QString::fromLatin1(severity);
        // Cutting the quote from the same range keeps quote and offsets in agreement.
        issue.quote = text_.mid(start, end - start);
        issue.replacement = replacement;
        issue.explanation = explanation;
        issue.start = start;
        issue.end = end;
        issues_.append(std::move(issue));
    }

    // Moves the findings out, so it must be the last call on the list.
    WritingIssues take() { return std::move(issues_); }

private:
    const QString& text_;
    WritingIssues issues_;
};

void rule_misspellings(const QString& text, IssueList& out) {
    const QString explanation = QStringLiteral("Слово, вероятно, написано с ошибкой.");
    for (const Span& span : text_rules::word_spans(text)) {
        if (out.full()) return;
        const QString word = text.mid(span.start, span.end - span.start);
        const auto found = misspellings().constFind(word.toLower());
        if (found == misspellings().constEnd()) continue;
        QString replacement = *found;
        // Only the first letter's case is carried over: "Вобщем" becomes "В общем", but "СДЕСЬ"
        // becomes "Здесь".
        if (word[0].isUpper()) replacement[0] = replacement[0].toUpper();
        out.add("spelling", "error", span.start, span.end, replacement, explanation);
    }
}

// Matches do not overlap: in "да да да" the first two words form one finding and the third is left
// without a partner.
void rule_doubled_words(const QString& text, IssueList& out) {
    const QString explanation = QStringLiteral("Слово повторено подряд.");
    QRegularExpressionMatchIterator it = doubled_word_pattern().globalMatch(text);
    while (it.hasNext() && !out.full()) {
        const QRegularExpressionMatch match = it.next();
        // Dropping the second word of a pair split by a line break would join two paragraphs.
        const QStringView gap = QStringView(text).mid(match.capturedEnd(1), match.capturedEnd() - match.capturedEnd(1));
        // The gap runs from the end of the first word to the end of the match, so it also contains
        // the second word, which cannot hold a break. With a break the finding is still reported,
        // but its replacement stays empty.
        const bool breaks_line = std::any_of(gap.begin(), gap.end(), is_line_break);
        out.add("spelling", "error", match.capturedStart(), match.capturedEnd(),
                breaks_line ? QString() : match.captured(1), explanation);
    }
}

void rule_space_before_mark(const QString& text, IssueList& out) {
    const QString explanation = QStringLiteral("Перед знаком препинания пробел не ставится.");
    for (const Span& span : text_rules::space_before_mark_spans(text)) {
        if (out.full()) return;
        const QChar mark = text[span.end - 1];
        // The iterator range stops before the mark and covers the white space alone.
        const bool breaks_line =
            std::any_of(text.constBegin() + span.start, text.constBegin() + span.end - 1, is_line_break);
        QString replacement;
        // Fixing a mark at the start of a line would join two paragraphs: no automatic fix.
        if (!breaks_line) {
            replacement = mark;
            // "слово ,другое" needs the space moved, not just removed, so the replacement is ", ".
            // `rule_space_after_mark` skips a mark with white space before it and leaves both
            // corrections to this finding.
            const bool needs_space = mark == QLatin1Char(',') || mark == QLatin1Char(';') || mark == QLatin1Char(':');
            if (needs_space && span.end < text.size() && text_rules::is_local_letter(text[span.end].unicode())) {
                replacement += QLatin1Char(' ');
            }
        }
        out.add("grammar", "error", span.start, span.end, replacement, explanation);
    }
}

// Asks for a letter right after the mark, so "3,5" and "12:30" pass. The range is the mark alone:
// in "да,нет" it is {2, 3}, replaced by a comma and a space.
void rule_space_after_mark(const QString& text, IssueList& out) {
    const QString explanation = QStringLiteral("После запятой, точки с запятой или двоеточия нужен пробел.");
    for (qsizetype i = 0; i + 1 < text.size() && !out.full(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char(',') && c != QLatin1Char(';') && c != QLatin1Char(':')) continue;
        if (i > 0 && text[i - 1].isSpace()) continue;
        if (!text_rules::is_local_letter(text[i + 1].unicode())) continue;
        out.add("grammar", "error", i, i + 1, QString(c) + QLatin1Char(' '), explanation);
    }
}

// Tabs and no-break spaces count as spaces here, while "\n" and "\r" end a run, so blank lines
// between paragraphs are left as they are.
void rule_double_spaces(const QString& text, IssueList& out) {
    const QString explanation = QStringLiteral("Между словами достаточно одного пробела.");
    auto is_inline_space = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && !out.full()) {
        if (!is_inline_space(text[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && is_inline_space(text[i])) ++i;
        if (i - start >= 2) out.add("grammar", "error", start, i, QStringLiteral(" "), explanation);
    }
}

void rule_emotional_marks(const QString& text, IssueList& out) {
    const QString explanation = QStringLiteral("Несколько эмоциональных знаков подряд обычно ослабляют фразу.");
    for (const Span& span : text_rules::emotional_mark_spans(text)) {
        if (out.full()) return;
        // The first mark of the run is the one kept: "Что?!" is offered "?" and "!!!" is offered
        // "!".
        out.add("style", "warning", span.start, span.end, QString(text[span.start]), explanation);
    }
}

// In "Да...Нет" the capital is at 5 and the walk back over the marks stops at 2, so the letter at
// 1 decides. The range is the capital itself, replaced by a space and the same letter, which keeps
// the quote from being empty. A small letter after a mark is not reported.
void rule_space_after_sentence(const QString& text, IssueList& out) {
    const QString explanation = QStringLiteral("После точки или другого конца предложения нужен пробел.");
    for (qsizetype i = 1; i < text.size() && !out.full(); ++i) {
        if (!is_upper_local_letter(text[i]) || !text_rules::is_sentence_mark(text[i - 1])) continue;
        qsizetype first_mark = i - 1;
        while (first_mark > 0 && text_rules::is_sentence_mark(text[first_mark - 1])) --first_mark;
        if (!ends_a_phrase(text, first_mark - 1)) continue;
        out.add("grammar", "error", i, i + 1, QLatin1Char(' ') + text[i], explanation);
    }
}

void rule_long_sentences(const QString& text, IssueList& out) {
    for (const Span& span : text_rules::sentence_spans(text)) {
        if (out.full()) return;
        const qsizetype words = text_rules::words_in(text, span.start, span.end);
        // 37 words pass, 38 are reported. As line breaks do not end a sentence, a heading without
        // a mark is counted together with the text below it.
        if (words < 38) continue;
        out.add("style", "warning", span.start, span.end, QString(),
                QStringLiteral("В предложении %1. Проверьте, можно ли разделить мысль.")
                    .arg(plural_count(words, u"слово", u"слова", u"слов")));
    }
}

}  // namespace

// No rule changes the text, so all offsets refer to it as passed in. Applying a replacement of
// another length shifts the ranges that lie after it.
WritingIssues analyze_scene_ranges(const QString& text) {
    IssueList issues(text);
    // Rule order is the list's order: with many findings the later rules lose theirs first.
    rule_misspellings(text, issues);
    if (!issues.full()) rule_doubled_words(text, issues);
    if (!issues.full()) rule_space_before_mark(text, issues);
    if (!issues.full()) rule_space_after_mark(text, issues);
    if (!issues.full()) rule_double_spaces(text, issues);
    if (!issues.full()) rule_emotional_marks(text, issues);
    if (!issues.full()) rule_space_after_sentence(text, issues);
    if (!issues.full()) rule_long_sentences(text, issues);
    return issues.take();
}

// ---- Merge ----------------------------------------------------------------------------------

WritingIssues merge_writing_issues(const WritingIssues& local_issues, const WritingIssues& ai_issues) {
    WritingIssues result = local_issues;
    auto folded_quote = [](const WritingIssue& issue) { return full_case_fold(issue.quote.trimmed()); };
    // Runs parallel to `result`, one folded quote per finding at the same index, so the loop below
    // need not fold kept quotes again. Both lists must grow together.
    QList<QString> folded;
    folded.reserve(result.size() + ai_issues.size());
    for (const WritingIssue& issue : std::as_const(result)) folded.append(folded_quote(issue));

    for (const WritingIssue& ai : ai_issues) {
        // Local findings come first, so 40 of them leave no room for any from the AI.
        if (result.size() >= MAX_WRITING_ISSUES) break;
        const qint64 start = ai.start;
        const qint64 end = ai.end;
        // Unanchored findings have no range to compare and go straight to the repeat test.
        if (start >= 0 && ai.kind != QLatin1String("logic")) {
            // Ranges that only touch do not overlap: {5, 8} and {8, 10} fail at 8 < 8. The test is
            // against the local findings alone, so two AI findings may overlap each other.
            const bool overlaps = std::any_of(local_issues.cbegin(), local_issues.cend(), [&](const WritingIssue& l) {
                return l.start < end && start < l.end;
            });
            if (overlaps) continue;
        }
        const QString quote = folded_quote(ai);
        bool repeat = false;
        // A repeat needs the same kind, range and quote, the quote compared without regard to case
        // or outer white space. This also drops duplicates within the AI's own list.
        for (qsizetype i = 0; i < result.size() && !repeat; ++i) {
            const WritingIssue& kept = result[i];
            repeat = kept.kind == ai.kind && kept.start == start && kept.end == end && folded[i] == quote;
        }
        if (repeat) continue;
        result.append(ai);
        folded.append(quote);
    }
    // The loop never exceeds the limit, but the local list passed in may already do so.
    if (result.size() > MAX_WRITING_ISSUES) result.resize(MAX_WRITING_ISSUES);
    return result;
}

}  // namespace orvel
