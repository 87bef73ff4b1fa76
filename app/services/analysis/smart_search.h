#pragma once

#include "app/core/storage_search.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Search by meaning without a network: a crude Russian suffix stemmer makes word forms meet
// ("комнате" finds "комнату") and a built-in table of synonym groups makes related words meet
// ("битва" finds "сражение"). The assistant's book memory scores scenes with the same pieces.
//
// Normalised text is the text lower-cased unit by unit (lower_keeping_offsets) with "ё" written
// as "е": it keeps the text's length, so every offset found in it is an offset of the scene's
// plain text. A token is a maximal run of а–я, a–z and 0–9 in normalised text.

namespace orvel {

class Storage;

// One result of the search by meaning: the scene, the first token that scored (its range in
// the plain text, `match` in normalised form) and the relevance, higher is better.
struct SemanticHit : SearchHit {
    double score = 0.0;
};

// The endings the stemmer cuts, longest first.
extern const QStringList _ENDINGS;
// The built-in synonym groups, words as written; each group is stemmed once on first use.
extern const QList<QStringList> SYNONYM_GROUPS;

QString normalize_for_search(const QString& text);

// The word's stem: a normalised word of 3 units or fewer is its own stem; otherwise the
// longest ending after whose removal at least 3 units remain is cut.
QString stem(const QString& word);

// The tokens of the normalised text, in order.
QStringList tokenize(const QString& text);

// The stems of the text's tokens longer than 2 units.
QSet<QString> stem_set(const QString& text);

struct ExpandedStems {
    QSet<QString> exact;     // the stems given
    QSet<QString> synonyms;  // every stem of a group that holds one of them, less the given ones
};
ExpandedStems expand_stems(const QSet<QString>& stems);

// Scenes in book order scored 1.0 per token whose stem is a query stem and 0.6 per synonym
// stem, divided by the square root of the scene's token count, plus 1.0 when the scene's title
// shares a stem with the query; best first, equal relevance in book order, at most `limit`.
// A query without a stem longer than 2 units finds nothing.
QList<SemanticHit> search(Storage& storage, const QString& query, int limit = 30);

// One line of context: the text as written from `radius` units before the needle to `radius`
// after it, white space collapsed, "…" on a cut side. The needle is looked for in the
// normalised text from `at` on (its first occurrence when `at` is -1); without it, the first
// 220 units of the text.
QString _snippet(const QString& text, const QString& needle_word, int radius = 110, qsizetype at = -1);

}  // namespace orvel
