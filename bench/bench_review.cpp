// Figures of editorial review: re-anchoring the open scene's marks after a key typed before
// all of them, the «Правки» page's reload on the synthetic book with its review items, the
// offline review package on the synthetic 500,000-word book (40 chapters, 250 scenes), then
// its page in Debian's chromium (first scene shown, scene switch) when node, chromium and
// playwright-core are there (scripts/setup.sh --tests); then a 20,000-item feedback file read,
// analysed and imported against that book, and the import dialog with 20,000 rows. Before the
// book: 20,000-item feedback files analysed against one scene of 3 million characters
// (ORVEL_BENCH_ONE_SCENE_ONLY=1 stops after them).
// Usage: bench_review [folder] — without a folder the book is made in a temporary one. Runs
// offscreen unless QT_QPA_PLATFORM says otherwise.

#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/services/exchange/zip_archive.h"
#include "app/services/review/review_import.h"
#include "app/services/review/review_package.h"
#include "app/ui/editor/editor.h"
#include "app/ui/review/review_comments_panel.h"
#include "app/ui/review/review_import_dialog.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/window/studio_window.h"
#include "support/synthetic_book.h"
#include "tests/support/storage_test_access.h"

#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cstdio>

using namespace orvel;
using namespace orvel::bench;

namespace {

// Prints one line of figures: the median and 99th percentile of the samples, in milliseconds,
// beside a target that is only text, so nothing here fails when a target is missed. With few
// samples, such as the 3 runs of an import, the 99th percentile says little more than the slowest
// run. The flush lets a long benchmark show each result as soon as it has it.
void report(const char* what, const QList<double>& samples, const char* target) {
    std::printf("%-40s median %8.1f ms   p99 %8.1f ms   (%lld runs)   target %s\n", what, median_ms(samples),
                percentile_ms(samples, 99.0), static_cast<long long>(samples.size()), target);
    std::fflush(stdout);
}

// One 20,000-word scene with 100 comments and 100 suggestions spread over it, open in the
// the studio; each run types one character at the very start, which moves every anchor, then
// times the refresh the «Правки» page asks for (resolving 200 anchors and storing all 200
// moves), with the studio's timers held.
void bench_marks(const QString& scratch) {
    const QString project = QDir(scratch).filePath(QStringLiteral("marks"));
    QDir().mkpath(project);
    {
        // This store lives only in the inner block, so it is destroyed before the studio opens the
        // same folder with a store of its own.
        Storage store(project);
        const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
        const qint64 scene = store.add_scene(chapter, QStringLiteral("Сцена"));
        const QString text = synthetic_russian_text(20000, 4242);
        store.save_scene_content(scene, text);
        // One transaction spans all 200 inserts, so the setup does not pay for a commit per mark.
        SqliteDb::Transaction tx(raw_con(store));
        // Dividing by 201 rather than 200 keeps the marks off both ends. With 130,000 characters
        // the step is 646: the first mark starts at 646, the last at 129,200, which leaves 800
        // characters after it for its 24-character quote. No mark starts at 0, so a key typed
        // there lies before all of them.
        const qsizetype step = text.size() / 201;
        for (int i = 0; i < 200; ++i) {
            qsizetype start = step * (i + 1);
            // An offset counts UTF-16 units and can land in the middle of a surrogate pair.
            // Stepping over the low half makes the quote begin with a whole character.
            if (text.at(start).isLowSurrogate()) ++start;
            const QString quote = text.mid(start, 24);
            if (i % 2 == 0) {
                store.add_review_comment(scene, QStringLiteral("Глава / Сцена"), quote, QStringLiteral("Замечание"),
                                         start, start + quote.size());
            } else {
                store.add_review_suggestion(scene, QStringLiteral("Глава / Сцена"), quote, QStringLiteral("Замена"), {},
                                            start, start + quote.size());
            }
        }
        tx.commit();
    }
    // Settings and credentials are kept to the scratch folder and to memory, so a run neither
    // reads nor changes the ones of the person running it.
    config::Settings settings(QDir(scratch).filePath(QStringLiteral("settings.json")), QString(),
                              std::make_unique<config::MemoryCredentialStore>());
    const std::unique_ptr<StudioWindow> studio = StudioWindow::make(settings, false);
    QMainWindow& window = studio->main_window();
    StudioContext& context = studio->context();
    window.show();
    QApplication::processEvents();
    studio->open_project(project);
    // Without an open scene there is no text to type into and no marks to refresh, so the
    // benchmark ends here with a message instead of figures.
    if (!context.session().open_scene()) {
        std::printf("marks: the scene did not open\n");
        return;
    }
    auto* panel = context.page<ReviewCommentsPanel>();
    QList<double> samples;
    for (int i = 0; i < 21; ++i) {
        // A cursor made from a document stands at position 0, so each run inserts before every
        // anchor and shifts all 200 by one. The insert itself is outside the measure.
        QTextCursor caret(context.editor().document());
        caret.insertText(QStringLiteral("ж"));
        // The timers are found by object name, and a name that finds nothing is skipped without a
        // word. If one of them is renamed, its work is no longer held back and nothing reports it.
        for (const char* name : {"comment_refresh_timer", "quick_save_timer", "proofread_timer"}) {
            if (auto* held = window.findChild<QTimer*>(QString::fromLatin1(name))) held->stop();
        }
        QElapsedTimer timer;
        timer.start();
        // Slots connected directly run before the emit returns, so the sample holds their whole
        // work. Anything they queue for the event loop is not in it, because no events are
        // processed in this loop.
        emit panel->comments_changed();
        samples << double(timer.nsecsElapsed()) / 1e6;
    }
    // A check that the work was really done: a comment seeded at 646 should read 667 after 21
    // keys, if each refresh stored its move. An unchanged number would mean the timings above
    // measured a refresh that moved nothing.
    const qint64 first =
        context.session().store()->review_comments(false).last().integer(QStringLiteral("anchor_start"));
    report("_refresh_review_marks, 200 moved", samples, "under 50 ms");
    std::printf("(first comment now at %lld after 21 keys)\n", static_cast<long long>(first));
    window.close();
}

// The synthetic book with 20 anchored comments (one reply each) per scene and 5,000
// suggestions; the page shown offscreen at the studio dock's width, listing the whole book.
void bench_panel(const QString& scratch) {
    const QString dir = QDir(scratch).filePath(QStringLiteral("panel"));
    QDir().mkpath(dir);
    SyntheticBookOptions options;
    options.history_per_scene = 0;
    options.comments_per_scene = 20;
    const SyntheticBook book = make_synthetic_book(dir, options);
    Storage store(dir);
    {
        SqliteDb::Transaction tx(raw_con(store));
        for (int i = 0; i < 5000; ++i) {
            // The remainder deals the suggestions out evenly: over 250 scenes, 5,000 suggestions
            // come to 20 each. Their quotes and offsets are made from the counter and not taken
            // from the scene's text, unlike those in the marks benchmark.
            const qint64 scene = book.scene_ids.at(i % book.scene_ids.size());
            store.add_review_suggestion(scene, QStringLiteral("Глава / Сцена"), QStringLiteral("фраза %1").arg(i),
                                        QStringLiteral("Новая формулировка номер %1, чуть длиннее прежней").arg(i),
                                        QStringLiteral("Так яснее"), i, i + 8);
        }
        tx.commit();
    }
    ReviewCommentsPanel panel;
    panel.resize(350, 900);
    panel.show();
    // The storage is handed over and the events are processed before the loop, so the first
    // filling of the page stays out of the samples and each run measures a reload of a page
    // already filled.
    panel.set_storage(&store);
    QApplication::processEvents();
    std::printf("page: %d comments, %d suggestions listed\n", panel.comment_list->count(),
                panel.suggestion_list->count());
    QList<double> samples;
    QList<double> shown;
    for (int i = 0; i < 11; ++i) {
        QElapsedTimer timer;
        timer.start();
        panel.reload();
        // The timer is read twice without a restart. The first reading is the reload call alone;
        // the second, after the event loop has run, holds the reload plus the layout and painting
        // it caused, so the two figures must not be added together.
        samples << double(timer.nsecsElapsed()) / 1e6;
        QApplication::processEvents();
        shown << double(timer.nsecsElapsed()) / 1e6;
    }
    report("ReviewCommentsPanel::reload", samples, "under 200 ms");
    report("  the same until laid out and painted", shown, "");
    store.close();
}

// A feedback file of 20,000 items (10,000 comments, 10,000 suggestions, just under the 10 MiB
// limit) quoting the synthetic book: most quotes in place, every tenth moved, every
// twentieth lost. Reading and analysing it, then importing every tickable item as one round
// (taken back after each run).
void bench_feedback(const SyntheticBook& book, const QString& dir, const QString& scratch) {
    Storage store(dir);
    QHash<qint64, QString> texts;
    // Each text is fetched once and kept by scene, since the loop below comes back to the same
    // scene many times. The result is dereferenced unchecked, so every id of the book must exist
    // in the store at `dir`.
    for (const qint64 id : book.scene_ids) texts.insert(id, store.scene(id)->text(QStringLiteral("content")));
    QJsonArray comments, suggestions;
    const QString padding = QStringLiteral("Здесь стоит сказать точнее и короче, иначе читатель теряет нить. ");
    for (int i = 0; i < 20000; ++i) {
        const qint64 scene = book.scene_ids.at(i % book.scene_ids.size());
        const QString& text = texts[scene];
        // The multiplier scatters the quotes over the scene, and the remainder keeps at least 40
        // characters after the start, enough for a 24-character quote. In a text of 12,040
        // characters, item 2 gives 15,838 % 12,000 = 3,838. The lower bound of 1 prevents a
        // division by zero for a text of exactly 40 characters.
        qsizetype start = (qsizetype(i) * 7919) % qMax<qsizetype>(1, text.size() - 40);
        if (text.at(start).isLowSurrogate()) ++start;
        QString quote = text.mid(start, 24).trimmed();
        // Trimming may have cut a space from the front, which leaves the old start too low.
        // Searching again from there gives the true offset: a quote cut at 3,838 with one leading
        // space is found at 3,839. Without this, items meant to be in place would count as moved.
        start = text.indexOf(quote, start);
        // The extra letter is added after the offset was found, so the offset still points at the
        // original words while the quote as a whole no longer matches them.
        if (i % 20 == 0) quote += QStringLiteral("Ъ");
        // Moved items are those whose number ends in 5, lost ones the multiples of 20, so no item
        // is both: 2,000 are shifted and 1,000 lost. As even numbers become comments and odd ones
        // suggestions, every lost item is a comment and every shifted one a suggestion. Near the
        // start of a scene the shift is cut short at 0.
        const qint64 given = i % 10 == 5 ? qMax<qint64>(0, start - 300) : start;
        QJsonObject item{{"scene_id", scene},
                         {"location", QStringLiteral("Глава / Сцена")},
                         {"quote", quote},
                         {"anchor_start", given},
                         {"anchor_end", given + quote.size()},
                         {"id", QStringLiteral("item-%1").arg(i)},
                         {"external_id", QStringLiteral("review-%1").arg(i)},
                         {"author", QStringLiteral("Редактор")},
                         {"created_at", QStringLiteral("2026-12-18T10:00:00.000Z")}};
        if (i % 2 == 0) {
            // The repeated padding brings the file close to the size limit, and the number at the
            // end keeps the comments from being identical. Changing the padding changes the file's
            // size, which is printed below for that reason.
            item.insert("comment", padding.repeated(2) + QString::number(i));
            comments.append(item);
        } else {
            item.insert("replacement", QStringLiteral("иначе"));
            item.insert("note", padding);
            item.insert("status", QStringLiteral("open"));
            suggestions.append(item);
        }
    }
    const QJsonObject feedback{{"format", review::REVIEW_FORMAT_V2},
                               {"project_id", QStringLiteral("p")},
                               {"package_id", QStringLiteral("k")},
                               {"reviewer", QJsonObject{{"name", QStringLiteral("Редактор")}, {"round", "1"}}},
                               {"comments", comments},
                               {"suggestions", suggestions}};
    const QByteArray bytes = QJsonDocument(feedback).toJson(QJsonDocument::Compact);
    const QString path = QDir(scratch).filePath(QStringLiteral("ORVEL-правки.json"));
    QFile file(path);
    // A file that cannot be opened or is written only in part ends the benchmark without figures,
    // since timings of a truncated file would mean nothing.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return;
    file.close();
    std::printf("feedback file: %.2f MiB, %lld items\n", double(bytes.size()) / 1048576.0,
                static_cast<long long>(comments.size() + suggestions.size()));
    if (bytes.size() > review::MAX_FEEDBACK_BYTES) std::printf("  (over the limit: the reader refuses it)\n");

    QList<double> reading, analysing, importing;
    review::ReviewImportAnalysis analysis;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        const review::ReviewFeedback read = review::read_review_feedback(path);
        reading << double(timer.nsecsElapsed()) / 1e6;
        analysis = review::analyze_review_feedback(store, read);
        // The timer has run since before the read, so this sample includes the reading. The target
        // therefore covers both steps together, and the analysis alone is the difference between
        // the two figures.
        analysing << double(timer.nsecsElapsed()) / 1e6;
    }
    // The analysis of the last run feeds the import. Items that cannot be ticked are left out, and
    // the rest are split by kind because the import takes comments and suggestions as separate
    // lists.
    QList<ReviewImportRow> chosen_comments, chosen_suggestions;
    for (const review::ReviewImportCandidate& c : analysis.items)
        if (c.selectable) (c.kind == review::KIND_COMMENT ? chosen_comments : chosen_suggestions) << c.item;
    std::printf("analysis: ready %d, relocated %d, missing quote %d\n", analysis.summary.value(review::STATUS_READY),
                analysis.summary.value(review::STATUS_RELOCATED), analysis.summary.value(review::STATUS_MISSING_QUOTE));
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        const ReviewImportResult result =
            store.import_review_feedback(chosen_comments, chosen_suggestions, QStringLiteral("Редактор"),
                                         QStringLiteral("1"), QStringLiteral("k"), path);
        importing << double(timer.nsecsElapsed()) / 1e6;
        if (i == 0) std::printf("imported: %d comments, %d suggestions\n", result.comments, result.suggestions);
        // Taking the round back happens after the sample is stored, so it costs the figure
        // nothing. It also lets the next run import the same items into a store that does not hold
        // them yet.
        store.delete_review_import(result.id);
    }
    report("read_review_feedback, 10 MiB", reading, "");
    report("  and analyze_review_feedback", analysing, "under 1000 ms");
    report("import_review_feedback, 20,000 items", importing, "under 2000 ms");
    store.close();
}

// A manuscript imported without chapter breaks: one scene of 3 million characters, and
// feedback files of 20,000 items whose offsets no longer hold, so each quote is searched for.
void bench_one_scene_feedback(const QString& scratch) {
    const QString project = QDir(scratch).filePath(QStringLiteral("one-scene"));
    QDir().mkpath(project);
    Storage store(project);
    const qint64 chapter = store.add_chapter(QStringLiteral("Глава 1"));
    const qint64 scene = store.add_scene(chapter, QStringLiteral("Текст главы"));
    QString text;
    // The loop below stops at the first length of 3,000,000 or more, so the text may overshoot by
    // part of a sentence. The spare 100,000 characters take that up without the string having to
    // grow again.
    text.reserve(3100000);
    // The run of six exclamation marks serves the overlapping quote: \"!!\" fits into it at five
    // offsets, 0 to 4, but only three times if each match starts after the previous one ends.
    const QString sentence = synthetic_russian_text(60, 3) + QStringLiteral(" Вот!!!!!! ");
    while (text.size() < 3000000) text += sentence;
    store.save_scene_content(scene, text);
    std::printf("one scene: %lld characters\n", static_cast<long long>(text.size()));
    struct Case {
        const char* what;
        QString quote;
        int items;
        const char* target;
    };
    // The first two quotes occur throughout the text, and the offsets given lie near its end, so a
    // search that starts from the beginning each time passes over very many matches. The third is
    // absent but shared by all its items, so one search could answer for all. The fourth differs
    // from item to item, which rules that out, and it has a tenth of the items and no target.
    for (const Case& c : {Case{"20,000 items, a frequent letter near the end", QStringLiteral("о"), 20000, "under 2000 ms"},
                          Case{"20,000 items, a quote that overlaps itself", QStringLiteral("!!"), 20000, "under 2000 ms"},
                          Case{"20,000 items, one quote no longer there", QStringLiteral("ъъъ"), 20000, "under 2000 ms"},
                          Case{"2,000 items, each its own lost quote", QStringLiteral("ъъъ%1"), 2000, "-"}}) {
        // Half comments, half suggestions (a file holds at most 10,000 of each).
        QJsonArray comments, suggestions;
        for (int i = 0; i < c.items; ++i) {
            // Offsets as the page measured them before the author wrote on: they hold nothing now.
            const qint64 start = text.size() - 200 - i * 7;
            // Only a quote with a placeholder gets the number, giving \"ъъъ0\", \"ъъъ1\" and so
            // on; calling arg on the others would make Qt print a warning for each item.
            const QString quote = c.quote.contains(QLatin1String("%1")) ? c.quote.arg(i) : c.quote;
            // The range is one character longer than the quote, so the text it covers can never
            // equal the quote, even where the same letter happens to stand at that offset. For the
            // one-letter quote it covers two characters.
            QJsonObject item{{"scene_id", scene}, {"quote", quote}, {"anchor_start", start},
                             {"anchor_end", start + quote.size() + 1}, {"external_id", QStringLiteral("one-%1").arg(i)}};
            if (i % 2) {
                item.insert("replacement", QStringLiteral("иначе %1").arg(i));
                suggestions.append(item);
            } else {
                item.insert("comment", QStringLiteral("Проверить %1").arg(i));
                comments.append(item);
            }
        }
        const QJsonObject feedback{{"format", review::REVIEW_FORMAT_V2},
                                   {"reviewer", QJsonObject{{"name", QStringLiteral("Редактор")}}},
                                   {"comments", comments},
                                   {"suggestions", suggestions}};
        const QString path = QDir(scratch).filePath(QStringLiteral("one-scene-правки.json"));
        QFile file(path);
        const QByteArray bytes = QJsonDocument(feedback).toJson(QJsonDocument::Compact);
        // All four cases write to the same path, so the previous file has to be truncated. A
        // failed write ends the whole function, and the remaining cases are not run.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) return;
        file.close();
        QList<double> samples;
        review::ReviewImportAnalysis analysis;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer timer;
            timer.start();
            // Reading is part of this measure, unlike in the benchmark on the whole book, where it
            // has a figure of its own.
            analysis = review::analyze_review_feedback(store, review::read_review_feedback(path));
            samples << double(timer.nsecsElapsed()) / 1e6;
        }
        std::printf("  relocated %d, missing quote %d\n", analysis.summary.value(review::STATUS_RELOCATED),
                    analysis.summary.value(review::STATUS_MISSING_QUOTE));
        report(c.what, samples, c.target);
    }
    store.close();
}

// 20,000 incoming items as the analysis hands them to the dialog: comments and suggestions in
// every status, texts long enough to be cut in the preview.
review::ReviewImportAnalysis synthetic_analysis(int count) {
    review::ReviewImportAnalysis analysis;
    analysis.reviewer = {QStringLiteral("Ольга"), QStringLiteral("Первая вычитка")};
    const QString filler = synthetic_russian_text(40, 7);
    for (int i = 0; i < count; ++i) {
        // The statuses are taken in turn, so each gets about the same share of the rows and the
        // dialog has to show every one of them.
        const QString status = review::STATUS_ORDER.at(i % review::STATUS_ORDER.size());
        const bool selectable = status == review::STATUS_READY || status == review::STATUS_RELOCATED ||
                                status == review::STATUS_MISSING_QUOTE;
        const bool comment = i % 2 == 0;
        review::ReviewFeedbackItem item;
        item.scene_id = 1 + i % 250;
        item.quote = QStringLiteral("фраза %1").arg(i);
        item.external_id = QStringLiteral("review-%1").arg(i);
        if (comment) item.comment = filler;
        else item.replacement = QStringLiteral("новая фраза %1").arg(i);
        // The values are matched to the candidate's members by position, so a change in the order
        // of those members has to be repeated here. The last two flags differ only for a missing
        // quote, which can be selected but has the final flag off.
        analysis.items.append({comment ? review::KIND_COMMENT : review::KIND_SUGGESTION, item,
                               QStringLiteral("Сцена %1").arg(1 + i % 250), status, review::STATUS_LABELS.value(status),
                               QStringLiteral("Подробности"), selectable,
                               selectable && status != review::STATUS_MISSING_QUOTE});
        ++analysis.summary[status];
    }
    analysis.total = count;
    return analysis;
}

void bench_import_dialog() {
    const review::ReviewImportAnalysis analysis = synthetic_analysis(20000);
    QList<double> shown;
    QList<double> allowed;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        // A new dialog is built in each run, so its constructor is part of the first figure and no
        // run profits from rows made by an earlier one. It is shown without a modal loop, which
        // would wait here for someone to close it.
        ReviewImportDialog dialog(analysis);
        dialog.show();
        QApplication::processEvents();
        shown << double(timer.nsecsElapsed()) / 1e6;
        // Restarting separates the click from the building of the dialog. The click runs its
        // direct slots at once, and the events processed after it add the repainting of the
        // changed rows.
        timer.restart();
        dialog.allowed_button->click();
        QApplication::processEvents();
        allowed << double(timer.nsecsElapsed()) / 1e6;
    }
    report("import dialog, 20,000 rows shown", shown, "under 1000 ms");
    report("  \"Выбрать допустимые\"", allowed, "under 200 ms");
}

}  // namespace

int main(int argc, char** argv) {
    // The platform has to be chosen before the application object is made, because Qt loads its
    // platform plugin there. A value already set is respected, so the benchmark can still be
    // watched on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir temp;
    // A book made in a folder given on the command line stays there after the run; one made in the
    // temporary folder goes away with it. The marks, one-scene and panel data go to the temporary
    // folder in both cases.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.filePath("book");
    QDir().mkpath(dir);
    // The state folder is moved before any window or store is made, so what is kept under it does
    // not mix with the user's own state.
    qputenv("XDG_STATE_HOME", QFile::encodeName(temp.filePath("state")));

    bench_marks(temp.path());
    bench_one_scene_feedback(temp.path());
    if (qEnvironmentVariableIsSet("ORVEL_BENCH_ONE_SCENE_ONLY")) return 0;

    SyntheticBookOptions options;
    options.history_per_scene = 0;
    const SyntheticBook book = make_synthetic_book(dir, options);
    std::printf("book: %lld words in %lld scenes\n", static_cast<long long>(book.words),
                static_cast<long long>(book.scene_ids.size()));

    {
        // The block ends this store's life before the feedback benchmark opens the same folder
        // again.
        Storage store(dir);
        const QString zip = temp.filePath("review.zip");
        QList<double> samples;
        for (int i = 0; i < 7; ++i) {
            QElapsedTimer timer;
            timer.start();
            review::create_review_package(store, zip);
            samples << double(timer.nsecsElapsed()) / 1e6;
        }
        report("create_review_package", samples, "under 2000 ms");
        std::printf("package %.1f MB\n", double(QFileInfo(zip).size()) / 1048576.0);

        // The child process writes straight to the same output, past this program's buffer.
        // Without the flush, the package size could appear after the figures of the page.
        std::fflush(stdout);
        const QString page = temp.filePath(review::PAGE_MEMBER);
        ZipReader(zip).extract_to(review::PAGE_MEMBER, page);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A path given in the environment wins over the one in the build folder.
        if (!env.contains("ORVEL_PLAYWRIGHT_CORE"))
            env.insert("ORVEL_PLAYWRIGHT_CORE", ORVEL_BINARY_DIR "/_deps/playwright/node_modules/playwright-core");
        QProcess node;
        node.setProcessEnvironment(env);
        node.setProcessChannelMode(QProcess::ForwardedChannels);
        node.start("node", {ORVEL_SOURCE_DIR "/bench/review_page_bench.cjs", page});
        // Three failures lead to the same message: node cannot be started, it runs longer than ten
        // minutes, or it ends with an error code. None of them stops the program, so the later
        // benchmarks run on machines without a browser too.
        if (!node.waitForStarted() || !node.waitForFinished(600000) || node.exitCode() != 0) {
            std::printf("page in chromium: not measured (node, chromium or playwright-core missing or failed)\n");
        }
    }

    bench_feedback(book, dir, temp.path());
    bench_panel(temp.path());
    bench_import_dialog();
    return 0;
}
