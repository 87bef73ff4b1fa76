/*
 * Learns which words follow which from the texts it is trained on, then ranks candidates for the
 * next or half-typed word. Training gives each lower-cased word an integer id, and the counts of
 * single words, pairs and triples are all keyed on those ids. A suggestion adds up points from
 * triples, pairs, the built-in table and prefix matches, and turns to frequent and fallback words
 * when none of these scored. The ranked lower-case words are then filtered and shown in their
 * commonest written form. Suggesting only reads the model, so it also answers before any training,
 * from the built-in words.
 */
#include "app/services/project/completion.h"

#include "app/core/text_rules.h"

#include <algorithm>

namespace orvel {

namespace {

bool is_word_letter(QChar c) { return text_rules::is_local_letter(c.unicode()); }

bool is_word_char(QChar c) { return text_rules::is_local_word_char(c.unicode()); }

// Every maximal run of letters and hyphens holds at most one word: from its first letter to
// its end (the pattern starts with a letter and then takes letters and hyphens).
template <class Visit>
void for_each_word(const QString& text, Visit visit) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && !is_word_letter(text[i])) ++i;
        if (i >= n) break;
        const qsizetype start = i;
        while (i < n && is_word_char(text[i])) ++i;
        visit(text.mid(start, i - start));
    }
}

// The last `wanted` words of `text`, oldest first, found by scanning back from its end.
QStringList last_words(const QString& text, int wanted) {
    QStringList found;
    qsizetype i = text.size();
    while (i > 0 && found.size() < wanted) {
        while (i > 0 && !is_word_char(text[i - 1])) --i;
        const qsizetype end = i;
        while (i > 0 && is_word_char(text[i - 1])) --i;
        // A run may open with hyphens, which cannot start a word, so they are cut: "--да" gives
        // "да". A run of hyphens alone leaves start equal to end, adds nothing, and the scan moves
        // on to the left.
        qsizetype start = i;
        while (start < end && !is_word_letter(text[start])) ++start;
        if (start < end) found.prepend(text.mid(start, end - start));
    }
    return found;
}

QString normalised(const QString& word) { return word.toLower(); }

// Scores in the order candidates first received one; that order breaks ties.
class Scores {
public:
    void add(const QString& word, qint64 score) {
        const auto it = index_.constFind(word);
        if (it == index_.cend()) {
            // The index holds a position in entries_, so it must be taken before the append. It
            // stays valid because entries_ is never reordered: best_first sorts a copy.
            index_.insert(word, entries_.size());
            entries_.append({word, score});
        } else {
            entries_[*it].second += score;
        }
    }
    bool isEmpty() const { return entries_.isEmpty(); }
    QList<QPair<QString, qint64>> best_first() const {
        QList<QPair<QString, qint64>> sorted = entries_;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        return sorted;
    }

private:
    QList<QPair<QString, qint64>> entries_;
    QHash<QString, qsizetype> index_;
};

}  // namespace

const QList<BuiltInFollowers> DEFAULT_TRANSITIONS = {
    {u"он", {u"сказал", u"посмотрел", u"подумал", u"остановился"}},
    {u"она", {u"сказала", u"посмотрела", u"подумала", u"остановилась"}},
    {u"они", {u"увидели", u"поняли", u"остановились", u"ответили"}},
    {u"не", {u"мог", u"могла", u"хотел", u"хотела", u"знал", u"знала"}},
    {u"я", {u"сказал", u"сказала", u"увидел", u"увидела", u"понял", u"поняла"}},
    {u"но", {u"он", u"она", u"теперь", u"всё", u"это"}},
    {u"если", {u"он", u"она", u"это", u"только"}},
};

const QList<const char16_t*> FALLBACK_WORDS = {u"однако", u"тогда", u"вдруг", u"поэтому",
                                               u"снова",  u"рядом", u"теперь"};

QStringList words(const QString& text) {
    QStringList out;
    for_each_word(text, [&out](const QString& word) { out.append(word); });
    return out;
}

void NextWordPredictor::Followers::add(int id) {
    auto it = counts.find(id);
    if (it == counts.end()) {
        // A QHash iterates in no dependable order, so the first sighting is also recorded in a
        // list that suggest can walk.
        order.append(id);
        counts.insert(id, 1);
    } else {
        ++*it;
    }
}

void NextWordPredictor::clear() {
    ids_.clear();
    names_.clear();
    unigrams_.clear();
    surfaces_.clear();
    bigrams_.clear();
    trigrams_.clear();
}

void NextWordPredictor::train(const QStringList& texts) {
    clear();
    for (const QString& text : texts) {
        // Ids start at 0, so -1 stands for "no word yet". The first word of a text feeds neither
        // table, the second feeds only the pairs.
        int before_last = -1;
        int last = -1;
        for_each_word(text, [&](const QString& written) {
            const QString word = normalised(written);
            auto found = ids_.constFind(word);
            int id = 0;
            if (found == ids_.cend()) {
                // The id is the index into names_, unigrams_ and surfaces_, so all three must grow
                // together here.
                id = int(names_.size());
                ids_.insert(word, id);
                names_.append(word);
                unigrams_.append(0);
                surfaces_.append(QList<Surface>());
            } else {
                id = *found;
            }
            ++unigrams_[id];
            QList<Surface>& forms = surfaces_[id];
            auto form = std::find_if(forms.begin(), forms.end(), [&](const Surface& s) { return s.form == written; });
            if (form == forms.end()) {
                forms.append(Surface{written, 1});
            } else {
                ++form->count;
            }
            if (last >= 0) bigrams_[last].add(id);
            // Packs the ordered pair into one key: ids 3 and 7 give 3 * 2^32 + 7, which differs
            // from the key of 7 and 3.
            if (before_last >= 0) trigrams_[(quint64(quint32(before_last)) << 32) | quint32(last)].add(id);
            before_last = last;
            last = id;
        });
    }
}

QString NextWordPredictor::surface(int id) const {
    if (id < 0) return {};
    QString best;
    qint64 best_count = 0;
    for (const Surface& s : surfaces_[id]) {
        // The strict comparison keeps the form seen first on a tie: with "Он" twice and then "он"
        // twice, "Он" wins.
        if (s.count > best_count) {
            best = s.form;
            best_count = s.count;
        }
    }
    return best.isEmpty() ? names_[id] : best;
}

QStringList NextWordPredictor::suggest(const QString& context, const QString& prefix, int limit) const {
    const QString start = normalised(prefix);
    // Only the last two words of the context can score: the scan stops there, so a long
    // scene before the caret costs nothing.
    QStringList recent = last_words(context, 2);
    for (QString& word : recent) word = normalised(word);

    Scores scores;
    const int last = recent.isEmpty() ? -1 : id_of(recent.last());
    if (recent.size() >= 2) {
        const int first = id_of(recent[0]);
        if (first >= 0 && last >= 0) {
            // In training, each triple also counts as a pair, so a triple seen once brings its
            // last word 12 + 5 = 17 points here, against 5 for a pair alone.
            const auto it = trigrams_.constFind((quint64(quint32(first)) << 32) | quint32(last));
            if (it != trigrams_.cend())
                for (int next : it->order) scores.add(names_[next], it->counts.value(next) * 12);
        }
    }
    if (!recent.isEmpty()) {
        if (last >= 0) {
            const auto it = bigrams_.constFind(last);
            if (it != bigrams_.cend())
                for (int next : it->order) scores.add(names_[next], it->counts.value(next) * 5);
        }
        // Matched by text, not by id, so the row applies even when the book has never used the
        // word.
        for (const BuiltInFollowers& row : DEFAULT_TRANSITIONS) {
            if (recent.last() != QStringView(row.word)) continue;
            // Points fall with the position but stay at least 1: the six followers of "не" get 4,
            // 3, 2, 1, 1, 1.
            for (qsizetype i = 0; i < row.followers.size(); ++i)
                scores.add(QString::fromUtf16(row.followers[i]), std::max<qint64>(1, 4 - i));
        }
    }
    if (!start.isEmpty()) {
        // Capped at 12, the worth of one triple, so that a word seen 500 times does not drown what
        // the context says.
        for (qsizetype id = 0; id < names_.size(); ++id)
            if (names_[id].startsWith(start)) scores.add(names_[id], std::min<qint64>(unigrams_[id], 12));
    }
    if (scores.isEmpty()) {
        QList<int> frequent(names_.size());
        for (qsizetype id = 0; id < names_.size(); ++id) frequent[id] = int(id);
        std::stable_sort(frequent.begin(), frequent.end(),
                         [this](int a, int b) { return unigrams_[a] > unigrams_[b]; });
        // Words shorter than three letters are passed over but still use up one of the 40 places.
        for (qsizetype i = 0; i < frequent.size() && i < 40; ++i) {
            const int id = frequent[i];
            if (names_[id].size() >= 3) scores.add(names_[id], std::min<qint64>(unigrams_[id], 6));
        }
        // Integer division scores the seven words 3, 3, 2, 2, 1, 1, 1.
        for (qsizetype i = 0; i < FALLBACK_WORDS.size(); ++i)
            scores.add(QString::fromUtf16(FALLBACK_WORDS[i]), std::max<qint64>(1, 3 - i / 2));
    }

    const QString previous = recent.isEmpty() ? QString() : recent.last();
    const bool capitalise = start.isEmpty() && recent.isEmpty();
    const qsizetype wanted = std::max(1, limit);
    QStringList result;
    for (const auto& [word, score] : scores.best_first()) {
        // Context points were given without regard to the prefix, so words that do not continue it
        // are dropped here, as is the word already typed in full.
        if (!start.isEmpty() && (!word.startsWith(start) || word == start)) continue;
        // Repeating the previous word needs real evidence: a pair seen once gives 5 and is
        // dropped, seen twice it gives 10 and stays.
        if (word == previous && score < 10) continue;
        // Built-in words the book never used have no id and are shown as they stand in the tables.
        QString form = id_of(word) >= 0 ? surface(id_of(word)) : word;
        if (capitalise && !form.isEmpty()) form[0] = form[0].toUpper();
        if (result.contains(form)) continue;
        result.append(form);
        if (result.size() >= wanted) break;
    }
    return result;
}

}  // namespace orvel
