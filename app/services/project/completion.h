#pragma once

// Next-word completion learned from the book itself: a small n-gram model in memory that
// never goes to the network and never changes the manuscript.

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace orvel {

// A word: a Latin or Russian letter followed by letters and hyphens. Digits, apostrophes,
// other alphabets, punctuation and white space end a word and belong to none.
inline constexpr const char16_t* WORD_RE = u"[A-Za-zА-Яа-яЁё][A-Za-zА-Яа-яЁё-]*";

// The words of `text`, in order.
QStringList words(const QString& text);

struct BuiltInFollowers {
    const char16_t* word;
    QList<const char16_t*> followers;  // best first
};

// Followers of seven frequent words, offered before the book has taught anything.
extern const QList<BuiltInFollowers> DEFAULT_TRANSITIONS;
// Offered when nothing else scores.
extern const QList<const char16_t*> FALLBACK_WORDS;

// Counts that remember the order in which their keys were first seen; that order breaks ties.
class OrderedCounts {
public:
    void add(const QString& key, qint64 by = 1);
    qint64 count(const QString& key) const;
    bool isEmpty() const { return keys_.isEmpty(); }
    const QStringList& keys() const { return keys_; }
    void clear();

private:
    QStringList keys_;
    QHash<QString, qint64> counts_;
};

class NextWordPredictor {
public:
    void clear();
    // Rebuilds the model from `texts`; sequences never run from one text into the next.
    void train(const QStringList& texts);
    // At most max(1, limit) suggestions, best first; `context` is the text before `prefix`.
    QStringList suggest(const QString& context, const QString& prefix = {}, int limit = 6) const;

    const OrderedCounts& unigrams() const { return unigrams_; }

private:
    QString surface(const QString& word) const;

    OrderedCounts unigrams_;
    QHash<QString, OrderedCounts> bigrams_;
    QHash<QString, OrderedCounts> trigrams_;  // key: "first second"
    QHash<QString, OrderedCounts> surfaces_;
};

}  // namespace orvel
