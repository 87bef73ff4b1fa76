// Book-wide search, replace preview, replace and reordering over the synthetic book of
// 500,000 words with rich text. Prints one line per figure: the median of several runs where
// a run leaves the book as it was, a single run otherwise.

#include "app/core/storage.h"
#include "support/synthetic_book.h"
#include "tests/support/storage_test_access.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdio>
#include <functional>
#include <random>

using namespace orvel;

namespace {

// Makes a synthetic book in a temporary folder, plants two marker words at random places in its
// scenes, then times the store's operations on that one book. The steps share state and must keep
// their order: the note of the replace preview collects the scene ids that both replacements use,
// and the second replacement puts the planted word back. Each step hands its result to a note
// through captured variables, and the note turns it into the text printed after the time.
double timed_median(int runs, const std::function<void()>& f) {
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        times << double(t.nsecsElapsed()) / 1e6;
    }
    return bench::median_ms(times);
}

// The note is called once, after the last run, so its cost stays out of the figure and it
// describes the last run's result. A note may therefore have side effects, and the one for the
// replace preview does.
void measure(const char* what, int runs, const std::function<void()>& run, const std::function<QString()>& note) {
    const double ms = timed_median(runs, run);
    std::printf("%-56s %9.1f ms  %s\n", what, ms, note().toUtf8().constData());
    std::fflush(stdout);
}

// Puts `word` after the `n`-th blank of the text (counted round the text).
QString plant(const QString& text, const QString& word, std::mt19937& random) {
    QList<qsizetype> blanks;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == u' ') blanks << i;
    // Without this return a text with no blanks would give the distribution below the invalid
    // range 0 to -1.
    if (blanks.isEmpty()) return text + u' ' + word;
    std::uniform_int_distribution<qsizetype> pick(0, blanks.size() - 1);
    QString out = text;
    // The +1 steps past the chosen blank and the added space parts the word from the next one: "a
    // b" becomes "a W b".
    out.insert(blanks[pick(random)] + 1, word + u' ');
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Set before the application object exists, because Qt chooses its platform plugin while
    // constructing it. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QTemporaryDir dir;
    QElapsedTimer built;
    built.start();
    bench::SyntheticBookOptions options;
    options.history_per_scene = 2;
    const bench::SyntheticBook book = bench::make_synthetic_book(dir.path(), options);
    Storage store(dir.path());

    // 1,000 occurrences of one word spread over the book at random places (the rich form
    // puts some of them in bold or italic runs), and three of a rare one.
    const QString planted = QStringLiteral("Зеленоглазка");
    const QString rare = QStringLiteral("Кракозябра");
    // The fixed seed repeats the same planting on each run with the same standard library, so
    // figures stay comparable.
    std::mt19937 random(4242);
    std::uniform_int_distribution<qsizetype> pick_scene(0, book.scene_ids.size() - 1);
    QHash<qint64, int> per_scene;
    // A scene may be drawn several times. Its count then grows, and the counts still add up to
    // 1,000.
    for (int i = 0; i < 1000; ++i) per_scene[book.scene_ids[pick_scene(random)]] += 1;
    QSet<qint64> rare_scenes;
    // Picks scenes at a quarter, a half and three quarters of the book: with 250 scenes, indices
    // 62, 125 and 187.
    for (int i = 1; i <= 3; ++i) rare_scenes.insert(book.scene_ids[i * book.scene_ids.size() / 4]);
    {
        // One transaction spans all the rewritten scenes, so they are committed together.
        auto tx = SqliteDb::Transaction(raw_con(store));
        for (qint64 id : book.scene_ids) {
            const int n = per_scene.value(id);
            if (n == 0 && !rare_scenes.contains(id)) continue;
            QString text = store.scene(id)->text("content");
            // Each pass works on the result of the one before, so blanks next to words already
            // planted can be picked too.
            for (int k = 0; k < n; ++k) text = plant(text, planted, random);
            if (rare_scenes.contains(id)) text = plant(text, rare, random);
            QTextDocument doc;
            doc.setHtml(bench::synthetic_rich_text(text, unsigned(id)));
            // The plain text is read back from the document, not taken from the string, so both
            // stored forms come from the same source.
            store.save_scene_content(id, doc.toPlainText(), false, doc.toHtml());
        }
        tx.commit();
    }
    std::printf("synthetic book: %lld words, %lld chapters, %lld scenes, rich text; made in %.1f s\n\n",
                qlonglong(store.total_words()), qlonglong(book.chapter_ids.size()), qlonglong(book.scene_ids.size()),
                double(built.elapsed()) / 1000.0);

    int hits = 0;
    // Captures by reference, so it reads the count left by the last search rather than the zero
    // present here.
    const auto hit_note = [&] { return QString("%1 hits").arg(hits); };
    measure("search_occurrences common word «и» (limit 2000)", 9,
            [&] { hits = int(store.search_occurrences("и").size()); }, hit_note);
    measure("search_occurrences common word «и» (limit 10000)", 9,
            [&] { hits = int(store.search_occurrences("и", false, false, 10000).size()); }, hit_note);
    // The word was planted with a capital, so this lower-case query finds it only when case is
    // ignored. The next step searches for the exact spelling.
    measure("search_occurrences rare word (whole book read)", 9,
            [&] { hits = int(store.search_occurrences(rare.toLower()).size()); }, hit_note);
    measure("search_occurrences rare word, exact case, whole words", 9,
            [&] { hits = int(store.search_occurrences(rare, true, true).size()); }, hit_note);

    ReplacePreview preview;
    const int all_scenes = int(book.scene_ids.size());
    QList<qint64> ids;
    int previewed = 0;
    measure("preview_replace, 1,000 occurrences", 5,
            [&] { preview = store.preview_replace(planted.toLower(), all_scenes, "Синеглазка"); }, [&] {
                // Filling the list here and not in the timed step matters: the preview runs five
                // times, and appending on each run would repeat every id.
                for (const QVariantMap& row : preview.rows) {
                    ids << row.value("id").toLongLong();
                    previewed += row.value("count").toInt();
                }
                return QString("%1 occurrences in %2 scenes").arg(previewed).arg(ids.size());
            });

    ReplaceResult done;
    const auto done_note = [&] { return QString("%1 replacements in %2 scenes").arg(done.replacements).arg(done.scenes); };
    // A single run, because the first pass uses up the occurrences and a second would have nothing
    // left to replace.
    measure("replace_in_scenes, 1,000 occurrences, rich text", 1,
            [&] { done = store.replace_in_scenes(planted.toLower(), "Синеглазка", ids); }, done_note);
    measure("replace_in_scenes back again", 1,
            [&] { done = store.replace_in_scenes("синеглазка", planted, ids); }, done_note);

    BookStructure reversed;
    for (const StorageRow& chapter : store.chapters()) {
        StructureEntry entry{chapter.id(), {}};
        // Prepending at both levels reverses chapters and the scenes inside them: 1(a, b), 2(c)
        // becomes 2(c), 1(b, a).
        for (const StorageRow& scene : store.scenes(chapter.id())) entry.scene_ids.prepend(scene.id());
        reversed.prepend(entry);
    }
    measure("apply_structure of the whole book (reversed)", 5, [&] { store.apply_structure(reversed); },
            [&] { return QString("%1 chapters, %2 scenes").arg(reversed.size()).arg(all_scenes); });
    return 0;
}
