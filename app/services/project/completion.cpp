#include "app/services/project/completion.h"

#include <algorithm>

namespace orvel {

namespace {

bool is_word_letter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'А' && u <= u'я') || u == u'Ё' ||
           u == u'ё';
}

bool is_word_char(QChar c) { return c == u'-' || is_word_letter(c); }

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

void OrderedCounts::add(const QString& key, qint64 by) {
    auto it = counts_.find(key);
    if (it == counts_.end()) {
        keys_.append(key);
        counts_.insert(key, by);
    } else {
        *it += by;
    }
}

qint64 OrderedCounts::count(const QString& key) const { return counts_.value(key, 0); }

void OrderedCounts::clear() {
    keys_.clear();
    counts_.clear();
}

void NextWordPredictor::clear() {
    unigrams_.clear();
    bigrams_.clear();
    trigrams_.clear();
    surfaces_.clear();
}

void NextWordPredictor::train(const QStringList& texts) {
    clear();
    for (const QString& text : texts) {
        QString before_last;
        QString last;
        for_each_word(text, [&](const QString& written) {
            const QString word = normalised(written);
            unigrams_.add(word);
            surfaces_[word].add(written);
            if (!last.isEmpty()) bigrams_[last].add(word);
            if (!before_last.isEmpty()) trigrams_[before_last + u' ' + last].add(word);
            before_last = last;
            last = word;
        });
    }
}

QString NextWordPredictor::surface(const QString& word) const {
    const auto it = surfaces_.constFind(word);
    if (it == surfaces_.cend()) return word;
    QString best;
    qint64 best_count = 0;
    for (const QString& form : it->keys()) {
        const qint64 n = it->count(form);
        if (n > best_count) {
            best = form;
            best_count = n;
        }
    }
    return best.isEmpty() ? word : best;
}

QStringList NextWordPredictor::suggest(const QString& context, const QString& prefix, int limit) const {
    const QString start = normalised(prefix);
    // Only the last two words of the context can score: the scan stops there, so a long
    // scene before the caret costs nothing.
    QStringList recent = last_words(context, 2);
    for (QString& word : recent) word = normalised(word);

    Scores scores;
    if (recent.size() >= 2) {
        const auto it = trigrams_.constFind(recent[0] + u' ' + recent[1]);
        if (it != trigrams_.cend())
            for (const QString& next : it->keys()) scores.add(next, it->count(next) * 12);
    }
    if (!recent.isEmpty()) {
        const auto it = bigrams_.constFind(recent.last());
        if (it != bigrams_.cend())
            for (const QString& next : it->keys()) scores.add(next, it->count(next) * 5);
        for (const BuiltInFollowers& row : DEFAULT_TRANSITIONS) {
            if (recent.last() != QStringView(row.word)) continue;
            for (qsizetype i = 0; i < row.followers.size(); ++i)
                scores.add(QString::fromUtf16(row.followers[i]), std::max<qint64>(1, 4 - i));
        }
    }
    if (!start.isEmpty()) {
        for (const QString& word : unigrams_.keys())
            if (word.startsWith(start)) scores.add(word, std::min<qint64>(unigrams_.count(word), 12));
    }
    if (scores.isEmpty()) {
        QStringList frequent = unigrams_.keys();
        std::stable_sort(frequent.begin(), frequent.end(), [this](const QString& a, const QString& b) {
            return unigrams_.count(a) > unigrams_.count(b);
        });
        for (qsizetype i = 0; i < frequent.size() && i < 40; ++i)
            if (frequent[i].size() >= 3) scores.add(frequent[i], std::min<qint64>(unigrams_.count(frequent[i]), 6));
        for (qsizetype i = 0; i < FALLBACK_WORDS.size(); ++i)
            scores.add(QString::fromUtf16(FALLBACK_WORDS[i]), std::max<qint64>(1, 3 - i / 2));
    }

    const QString previous = recent.isEmpty() ? QString() : recent.last();
    const bool capitalise = start.isEmpty() && recent.isEmpty();
    const qsizetype wanted = std::max(1, limit);
    QStringList result;
    for (const auto& [word, score] : scores.best_first()) {
        if (!start.isEmpty() && (!word.startsWith(start) || word == start)) continue;
        if (word == previous && score < 10) continue;
        QString form = surface(word);
        if (capitalise && !form.isEmpty()) form[0] = form[0].toUpper();
        if (result.contains(form)) continue;
        result.append(form);
        if (result.size() >= wanted) break;
    }
    return result;
}

}  // namespace orvel
