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

class NextWordPredictor {
public:
    void clear();
    // Rebuilds the model from `texts`; sequences never run from one text into the next.
    void train(const QStringList& texts);
    // At most max(1, limit) suggestions, best first; `context` is the text before `prefix`.
    QStringList suggest(const QString& context, const QString& prefix = {}, int limit = 6) const;

    bool is_empty() const { return names_.isEmpty(); }

private:
    // Followers of a word or a word pair, in the order first seen; that order breaks ties.
    struct Followers {
        QList<int> order;
        QHash<int, qint64> counts;
        void add(int id);
    };
    struct Surface {
        QString form;
        qint64 count = 0;
    };

    int id_of(const QString& word) const { return ids_.value(word, -1); }
    QString surface(int id) const;

    // Words are kept once, as whole numbers in the order first seen: the tables key on them.
    QHash<QString, int> ids_;
    QStringList names_;                  // normalised, by id
    QList<qint64> unigrams_;             // by id
    QList<QList<Surface>> surfaces_;     // written forms by id, in the order first seen
    QHash<int, Followers> bigrams_;
    QHash<quint64, Followers> trigrams_;  // key: first id << 32 | second id
};

}  // namespace orvel
