#pragma once

#include <QList>
#include <QString>

// A synthetic Russian book for the benchmarks: deterministic for a given seed, written through
// the store itself so the database has the shape the studio gives it.
namespace orvel::bench {

struct SyntheticBookOptions {
    int chapters = 40;
    int scenes = 250;              // spread evenly over the chapters
    qint64 words = 500000;         // of the whole book, spread evenly over the scenes
    int history_per_scene = 20;    // automatic snapshots: growing drafts of the final text
    bool rich_text = true;         // content_html as the editor writes it
    int comments_per_scene = 0;    // anchored review comments (with one reply each)
    int characters = 0;            // character cards
    int locations = 0;             // location cards
    unsigned seed = 20261218;
};

struct SyntheticBook {
    QString dir;
    QList<qint64> chapter_ids;
    QList<qint64> scene_ids;       // in book order
    qint64 words = 0;              // count_words of the whole book
};

// Creates (or fills) a project in `dir` with the book. Writes in one transaction per scene.
SyntheticBook make_synthetic_book(const QString& dir, const SyntheticBookOptions& options = {});

// `words` words of Russian prose: sentences with capitals, commas, dialogue dashes, Ё,
// paragraphs separated by line feeds. Deterministic for the seed.
QString synthetic_russian_text(qint64 words, unsigned seed);

// The plain text as a rich-text document in the form the toolkit's HTML writer produces,
// one paragraph per line, with some bold and italic runs.
QString synthetic_rich_text(const QString& plain, unsigned seed);

// Median and 99th percentile of a list of timings in milliseconds.
double median_ms(QList<double> values);
double percentile_ms(QList<double> values, double percentile);

}  // namespace orvel::bench
