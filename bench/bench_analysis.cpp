// The local checks: the live check of one open scene (ranged findings and metrics, what runs
// after every pause in typing), the full analysis the analyser runs over the synthetic book
// of 500,000 words with 200 character cards, the character appearance map and the search by
// meaning.

#include "app/core/storage.h"
#include "app/core/backup.h"
#include "app/services/analysis/appearance_map.h"
#include "app/services/analysis/diff.h"
#include "app/services/analysis/health.h"
#include "app/services/analysis/manuscript_readiness.h"
#include "app/services/analysis/smart_search.h"
#include "app/services/analysis/text_analysis.h"
#include "app/core/security.h"
#include "app/ui/analysis/project_dashboard.h"
#include "support/synthetic_book.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace orvel;

namespace {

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

void report(const char* what, double ms, const QString& note) {
    std::printf("%-60s %9.1f ms  %s\n", what, ms, note.toUtf8().constData());
    std::fflush(stdout);
}

// The live check as the window runs it: findings and the metrics of the same text.
void live_check(const char* what, qint64 words, unsigned seed) {
    const QString text = bench::synthetic_russian_text(words, seed);
    qsizetype found = 0;
    const double ms = timed_median(15, [&] {
        found = analyze_scene_ranges(text).size();
        scene_metrics(text);
    });
    report(what, ms, QStringLiteral("%1 findings").arg(found));
}

// The text with `percent` of its words changed: replaced, dropped or doubled, spread evenly.
QString edited(const QString& text, int percent, unsigned seed) {
    QStringList words = text.split(u' ');
    std::srand(seed);
    QStringList out;
    for (const QString& word : words) {
        if (std::rand() % 100 >= percent) {
            out << word;
            continue;
        }
        switch (std::rand() % 3) {
        case 0: out << word + QStringLiteral("ов"); break;
        case 1: break;
        default: out << word << QStringLiteral("вставка");
        }
    }
    return out.join(u' ');
}

// The history dialog's three views of one version against the current text.
void three_views(const char* what, const QString& old_text, const QString& new_text) {
    qsizetype added = 0;
    const double ms = timed_median(7, [&] {
        added = diff_stats(old_text, new_text).added;
        side_by_side_diff_html(old_text, new_text);
        diff_html(old_text, new_text);
    });
    report(what, ms, QStringLiteral("%1 words added").arg(added));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    live_check("live check, 10,000-word scene (target under 10 ms)", 10000, 11);
    live_check("live check, 100,000-word scene (target under 100 ms)", 100000, 12);
    // A text with no mark at all: one sentence, the long-sentence rule over all of it.
    {
        QString paragraph;
        for (int i = 0; i < 100000; ++i) paragraph += QStringLiteral("слово ");
        const double ms = timed_median(9, [&] { analyze_scene_ranges(paragraph); });
        report("live check, one 100,000-word sentence", ms, QString());
    }

    {
        const QString version = bench::synthetic_russian_text(10000, 21);
        three_views("word diff, three views, 10,000 words, 5% edits (target under 300 ms)", version,
                    edited(version, 5, 22));
        three_views("word diff, three views, two unrelated 5,000-word texts (target under 1 s)",
                    bench::synthetic_russian_text(5000, 23), bench::synthetic_russian_text(5000, 24));
    }

    QTemporaryDir dir;
    bench::SyntheticBookOptions options;
    options.history_per_scene = 0;
    options.characters = 200;
    const bench::SyntheticBook book = bench::make_synthetic_book(dir.path(), options);
    Storage storage(book.dir);

    qsizetype remarks = 0;
    const double full = timed_median(5, [&] {
        AdviceItems items;
        for (const StorageRow& chapter : storage.chapters()) {
            QStringList texts;
            for (const StorageRow& scene : storage.scenes(chapter.id())) texts << scene.text(QStringLiteral("content"));
            items += analyze_text(texts.join(QStringLiteral("\n\n")), chapter.text(QStringLiteral("title")));
        }
        items += consistency_issues(storage);
        items += manuscript_issues(storage);
        remarks = items.size();
    });
    report("full analysis, 500,000 words, 200 cards (target under 2 s)", full, QStringLiteral("%1 remarks").arg(remarks));

    const double logic = timed_median(5, [&] { consistency_issues(storage); });
    report("  of which the consistency check", logic, QString());

    qsizetype rows = 0;
    const double map = timed_median(5, [&] { rows = build_appearance_map(storage).rows.size(); });
    report("appearance map, 500,000 words, 200 cards (target under 1 s)", map, QStringLiteral("%1 rows").arg(rows));

    // Every token of the book stemmed, no index: a query with synonym groups (дорога, ночь) and
    // one whose words the book never holds.
    qsizetype semantic_hits = 0;
    const double semantic = timed_median(9, [&] {
        semantic_hits = search(storage, QStringLiteral("дорогу в комнате ночью"), 200).size();
    });
    report("semantic search, 500,000 words (target under 150 ms)", semantic,
           QStringLiteral("%1 hits").arg(semantic_hits));
    const double semantic_none = timed_median(9, [&] { search(storage, QStringLiteral("корабли"), 200); });
    report("semantic search without hits, 500,000 words", semantic_none, QString());

    const double audit = timed_median(9, [&] { assess_manuscript(storage); });
    report("readiness audit, 500,000 words (target under 150 ms)", audit, QString());

    // 60 plain copies, the way the backup folder looks after a long day of work.
    BackupManager backup(storage.db_path());
    for (int i = 0; i < 60; ++i) backup.backup_now();
    bool healthy = false;
    const double health = timed_median(5, [&] { healthy = inspect_project(storage, backup).ok; });
    report("inspect_project, 60 copies (target under 500 ms)", health, healthy ? QStringLiteral("ok") : QStringLiteral("NOT ok"));

    // The overview's refresh: what it shows before its first paint (set-up and next step, goal,
    // recent scenes from the outline), then the whole of it with the checks that follow the
    // paint (audit, manuscript check, health check).
    storage.set_meta(QStringLiteral("goal_words"), QStringLiteral("600000"));
    ProjectDashboard overview;
    overview.show();
    const auto refresh_whole = [&overview] {
        overview.refresh();
        QElapsedTimer waited;
        waited.start();
        while (overview.checks_pending() && waited.elapsed() < 10000) QCoreApplication::processEvents();
    };
    overview.bind(&storage, &backup, {});
    refresh_whole();
    const double before_paint = timed_median(5, [&] { overview.refresh(); });
    report("overview refresh, rows shown before the first paint", before_paint, QString());
    const double refresh = timed_median(5, refresh_whole);
    report("overview refresh with its checks, 60 copies (target under 500 ms)", refresh, overview.protection_label()->text());

    // A protected newest copy: the first check decrypts it, later ones keep its verdict while
    // its path, size and modification time stay.
    const QString password = QStringLiteral("пароль для замера");
    const std::optional<QString> newest = backup.backup_now();
    const QString protected_copy = security::encrypt_file(*newest, password);
    const qint64 copy_mb = QFileInfo(protected_copy).size() / (1024 * 1024);
    const ProtectedCopyReader reader = [&password](const QString& path) { return security::decrypt_bytes(path, password); };
    const double first = timed_median(1, [&] { healthy = inspect_project(storage, backup, reader).ok; });
    report("inspect_project, protected newest copy, first check", first,
           QStringLiteral("%1 MB copy, %2").arg(copy_mb).arg(healthy ? QStringLiteral("ok") : QStringLiteral("NOT ok")));
    const double again = timed_median(5, [&] { healthy = inspect_project(storage, backup, reader).ok; });
    report("inspect_project, protected newest copy, verdict kept", again, healthy ? QStringLiteral("ok") : QStringLiteral("NOT ok"));
    overview.bind(&storage, &backup, reader);
    refresh_whole();
    const double protected_refresh = timed_median(5, refresh_whole);
    report("overview refresh, protected newest copy kept", protected_refresh, overview.protection_label()->text());
    return 0;
}
