/*
 * Ranks a book's scenes against a query by word stems, so inflected forms and listed synonyms
 * match too. Text is lowered without moving offsets, cut into runs of letters and digits, and each
 * run loses a known ending. search stems the query, adds the synonyms' stems, scores the tokens of
 * each scene against that set and sorts the hits. Query, scenes and synonym table must go through
 * the same normalising and stemming, or their stems would not meet. The ending and synonym tables
 * are built at first use and then shared.
 */
#include "app/services/analysis/smart_search.h"

#include "app/core/count_words.h"
#include "app/core/storage.h"

#include <QHash>

#include <optional>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace orvel {

namespace {

// The tables as plain text: the stemmer reads them whatever order static objects come to life in.
constexpr const char* kEndings[] = {
    "иями ться",
    "ями ами иях ией ого его ому ему ыми ими ешь ете ишь ите ала али ила или тся ять ует уют",
    "ях ах ей ой ий ый ая яя ое ее ие ые ом ем ым им ую юю ов ев ье ья ью ам ям ет ут ют ит ат ят ал ил ть на но ны",
    "ы и а я о е у ю ь л",
};

// Each line is one group, split at spaces, so an entry has to be a single word. Entries may keep
// "ё" and their dictionary form, since synonyms() stems them.
constexpr const char* kSynonymGroups[] = {
    "сражение битва бой схватка поединок драка",
    "война поход нашествие",
    "страх ужас боязнь испуг",
    "смерть гибель кончина",
    "убить прикончить зарезать застрелить погубить",
    "дом жилище изба хижина особняк",
    "дорога путь тропа тракт",
    "лошадь конь скакун кобыла жеребец",
    "меч клинок сабля шпага",
    "король царь князь государь монарх правитель",
    "колдун маг волшебник чародей ведьма колдунья",
    "лес чаща бор роща",
    "город град столица",
    "деньги золото монеты богатство",
    "корабль судно ладья парусник",
    "ночь тьма темнота мрак сумрак",
    "свет сияние зарево",
    "любовь влюблённость страсть",
    "друг товарищ приятель союзник",
    "враг противник недруг неприятель",
    "письмо послание записка весть",
    "тайна секрет загадка",
    "кровь рана ранение",
    "еда пища трапеза ужин обед",
    "глаза взгляд взор очи",
    "говорить сказать молвить произнести прошептать",
    "идти шагать брести ступать",
    "бежать мчаться нестись удирать",
    "бояться страшиться опасаться",
    "красивый прекрасный привлекательный миловидный",
    "ребёнок дитя малыш мальчик девочка",
    "оружие ружьё пистолет револьвер",
};

QStringList words_of(const char* line) {
    return QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
}

QStringList all_endings() {
    QStringList endings;
    for (const char* line : kEndings) endings += words_of(line);
    return endings;
}

QList<QStringList> all_synonym_groups() {
    QList<QStringList> groups;
    for (const char* line : kSynonymGroups) groups.append(words_of(line));
    return groups;
}

}  // namespace

// The code below does not read these two lists but parses the plain tables again, so calling stem
// while static objects are still being set up does not depend on them.
const QStringList _ENDINGS = all_endings();
const QList<QStringList> SYNONYM_GROUPS = all_synonym_groups();

namespace {

constexpr int SNIPPET_FALLBACK = 220;
// Relevance is summed in tenths so that equal relevance is equal exactly and keeps book order.
constexpr int EXACT_TENTHS = 10;
// Five synonyms weigh as much as three exact words: 30 tenths either way.
constexpr int SYNONYM_TENTHS = 6;

// Capitals and "ё" lie outside these ranges, so the text must be normalised first or words would
// break at them. A hyphen separates: "кто-то" gives "кто" and "то".
bool is_token_unit(char16_t c) {
    return (c >= u'а' && c <= u'я') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

// Calls `f(start, length)` for every token of a normalised text.
template <typename F>
void for_each_token(QStringView normalised, F&& f) {
    const qsizetype n = normalised.size();
    const char16_t* data = normalised.utf16();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && !is_token_unit(data[i])) ++i;
        const qsizetype start = i;
        while (i < n && is_token_unit(data[i])) ++i;
        // Separators at the end of the text leave an empty run, which is not reported.
        if (i > start) f(start, i - start);
    }
}

// The endings as bitmaps over their letters packed five bits apiece (а..я is 32 letters): a
// token's tail is looked up in at most four probes, with no string built.
class EndingTable {
public:
    EndingTable() {
        // One bit for each possible ending of k letters. The added word is needed for k = 1, where
        // 32 / 64 rounds down to 0; k = 4 takes about 128 KB.
        for (int k = 1; k <= 4; ++k) bits_[k].assign((size_t(1) << (5 * k)) / 64 + 1, 0);
        for (const QString& ending : all_endings()) {
            const auto key = pack(ending);
            // The key is used unchecked, so an entry of kEndings must have one to four letters
            // from а to я. A longer one would index past the array, and one with "ё" has no key.
            bits_[ending.size()][*key / 64] |= quint64(1) << (*key % 64);
        }
    }

    // The length of the normalised word once its ending is cut.
    qsizetype stem_length(QStringView word) const {
        const qsizetype n = word.size();
        if (n <= 3) return n;
        // The longest ending wins: "книгами" fails on "гами", matches "ами" and keeps 4 letters,
        // "книг".
        for (qsizetype k = 4; k >= 1; --k) {
            // At least three letters must remain, so for "дома" only the last letter is tried,
            // which gives "дом".
            if (n - k < 3) continue;
            const auto key = pack(word.right(k));
            if (key && (bits_[k][*key / 64] >> (*key % 64) & 1)) return n - k;
        }
        return n;
    }

private:
    // Gives no key when a character is outside а..я, so Latin words and numbers are never
    // shortened. As "а" packs to 0, "ам" and "м" both give 12; this is why each length has its own
    // bitmap.
    static std::optional<quint32> pack(QStringView letters) {
        quint32 key = 0;
        for (QChar c : letters) {
            if (c.unicode() < u'а' || c.unicode() > u'я') return std::nullopt;
            key = key << 5 | quint32(c.unicode() - u'а');
        }
        return key;
    }

    std::array<std::vector<quint64>, 5> bits_;
};

const EndingTable& endings() {
    static const EndingTable table;
    return table;
}

// Stem -> its group's number; a stem in two groups would belong to the later one.
struct SynonymTable {
    QList<QSet<QString>> groups;
    QHash<QString, int> group_of;
};

const SynonymTable& synonyms() {
    static const SynonymTable table = [] {
        SynonymTable t;
        for (const QStringList& words : all_synonym_groups()) {
            QSet<QString> stems;
            for (const QString& word : words) {
                const QString s = stem(word);
                stems.insert(s);
                // Read before the group is appended, so the size is the index the group is about
                // to get. Words with one stem, such as "колдун" and "колдунья", merge into a
                // single entry.
                t.group_of.insert(s, int(t.groups.size()));
            }
            t.groups.append(stems);
        }
        return t;
    }();
    return table;
}

// Lines count from 1: the result is one more than the number of line breaks before `offset`.
qsizetype line_of(QStringView text, qsizetype offset) {
    return 1 + text.left(offset).count(u'\n');
}

// `text` and `normalised` must have equal lengths, because a position found in one is used to cut
// the other. An empty needle, or one not found from `at` on, yields the beginning of the text.
QString snippet_in(const QString& text, const QString& normalised, const QString& needle, int radius, qsizetype at) {
    const qsizetype p = needle.isEmpty() ? -1 : normalised.indexOf(needle, qMax<qsizetype>(0, at));
    if (p < 0) return cut_text(text, SNIPPET_FALLBACK).simplified();
    // A 5-letter needle at 300 with radius 110 gives the window 190 to 415 before the ends are
    // adjusted.
    const qsizetype from = snap_to_code_point(text, qMax<qsizetype>(0, p - radius), false);
    const qsizetype to = snap_to_code_point(text, qMin<qsizetype>(text.size(), p + needle.size() + radius), true);
    QString window = text.mid(from, to - from).simplified();
    if (from > 0) window.prepend(u'…');
    if (to < text.size()) window.append(u'…');
    return window;
}

}  // namespace

QString normalize_for_search(const QString& text) {
    // Lowering comes first so that "Ё" becomes "ё" and one replacement covers both. That
    // replacement swaps one unit for one, so offsets still fit the original text.
    QString out = lower_keeping_offsets(text);
    out.replace(u'ё', u'е');
    return out;
}

QString stem(const QString& word) {
    const QString normalised = normalize_for_search(word);
    return normalised.left(endings().stem_length(normalised));
}

// Keeps short tokens and full endings, unlike stem_set.
QStringList tokenize(const QString& text) {
    QStringList tokens;
    const QString normalised = normalize_for_search(text);
    for_each_token(normalised, [&](qsizetype start, qsizetype length) { tokens.append(normalised.mid(start, length)); });
    return tokens;
}

QSet<QString> stem_set(const QString& text) {
    QSet<QString> stems;
    const QString normalised = normalize_for_search(text);
    const EndingTable& table = endings();
    for_each_token(normalised, [&](qsizetype start, qsizetype length) {
        // Words of one or two characters give no stem, so a query such as "я и он" comes out empty
        // and search returns nothing.
        if (length <= 2) return;
        const QStringView token = QStringView(normalised).mid(start, length);
        stems.insert(token.left(table.stem_length(token)).toString());
    });
    return stems;
}

ExpandedStems expand_stems(const QSet<QString>& stems) {
    ExpandedStems expanded;
    expanded.exact = stems;
    const SynonymTable& table = synonyms();
    for (const QString& s : stems) {
        const auto group = table.group_of.constFind(s);
        if (group == table.group_of.cend()) continue;
        // Stems already in the query are skipped, so the two sets never overlap and a word is
        // weighed once, as exact. The query "битва" has the stem "битв" and gains "сражен" and
        // "бой" among others.
        for (const QString& other : table.groups[*group])
            if (!stems.contains(other)) expanded.synonyms.insert(other);
    }
    return expanded;
}

QString _snippet(const QString& text, const QString& needle_word, int radius, qsizetype at) {
    return snippet_in(text, normalize_for_search(text), normalize_for_search(needle_word), radius, at);
}

QList<SemanticHit> search(Storage& storage, const QString& query, int limit) {
    QList<SemanticHit> hits;
    const QSet<QString> query_stems = stem_set(query);
    if (query_stems.isEmpty() || limit <= 0) return hits;
    const ExpandedStems expanded = expand_stems(query_stems);
    // Views into the sets above, which outlive the walk.
    QHash<QStringView, int> tenths_of;
    for (const QString& s : expanded.synonyms) tenths_of.insert(s, SYNONYM_TENTHS);
    for (const QString& s : expanded.exact) tenths_of.insert(s, EXACT_TENTHS);
    const EndingTable& table = endings();

    // Titles first and each text on its own: sorting the texts along would copy the whole book
    // through SQLite's sorter.
    const StorageRows scenes = storage.scene_headings();
    for (const StorageRow& row : scenes) {
        const qint64 id = row.value(0).toLongLong();
        const QString content = storage.scene_text(id);
        if (content.trimmed().isEmpty()) continue;
        const QString normalised = normalize_for_search(content);
        qsizetype tokens = 0;
        int tenths = 0;
        qsizetype first_start = -1;
        qsizetype first_length = 0;
        for_each_token(normalised, [&](qsizetype start, qsizetype length) {
            // Tokens that match nothing count too, because the score is set against the full
            // length of the scene.
            ++tokens;
            const QStringView token = QStringView(normalised).mid(start, length);
            const auto found = tenths_of.constFind(token.left(table.stem_length(token)));
            if (found == tenths_of.cend()) return;
            tenths += *found;
            if (first_start < 0) {
                first_start = start;
                first_length = length;
            }
        });
        // A query word found only in the scene's title does not make a hit. The test also keeps
        // zero out of the division below.
        if (tokens == 0 || tenths == 0) continue;

        SemanticHit hit;
        // Two exact words and one synonym make 26 tenths: 0.26 in a scene of 100 tokens, 0.13 in
        // one of 400. The root softens the lead of long scenes without cancelling repeated
        // matches.
        hit.score = (tenths / 10.0) / std::sqrt(double(tokens));
        const QSet<QString> title_stems = stem_set(row.value(2).toString());
        // Added once however many title words match, and not for synonyms; the 0.26 above would
        // become 1.26.
        if (title_stems.intersects(expanded.exact)) hit.score += 1.0;
        hit.scene_id = id;
        hit.chapter_title = row.value(1).toString();
        hit.scene_title = row.value(2).toString();
        // The scoring token's own place: a plain substring search could land inside an
        // earlier, longer word that merely contains it.
        hit.start = first_start;
        hit.end = first_start + first_length;
        hit.line = int(line_of(content, first_start));
        // Taken from the normalised text, so the match is in lower case with "е" for "ё", while
        // start and end also fit the original content.
        hit.match = normalised.mid(first_start, first_length);
        hit.snippet = snippet_in(content, normalised, hit.match, 110, first_start);
        hits.append(std::move(hit));
    }
    std::stable_sort(hits.begin(), hits.end(),
                     [](const SemanticHit& a, const SemanticHit& b) { return a.score > b.score; });
    // Cut only after sorting, since the best hit may come from the last scene read.
    if (hits.size() > limit) hits.resize(limit);
    return hits;
}

}  // namespace orvel
