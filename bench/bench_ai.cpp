// What the AI commands read from the store before a request leaves, on the synthetic
// 500,000-word book with 100 character cards, 40 places and 200 events: the assistant's
// context for a question (outline, cards, timeline, excerpts scored with the stemmer) and
// the whole-book logic check's request; the writing coach's book context and review request.
// Then the art studio, which needs no service: its subject list for every scene (each scene's
// opening read from the store) and its gallery of 100 pictures of 1024 × 1536 pixels, first
// with every thumbnail decoded, then after a mark, when the thumbnails come from the page's
// cache. Then card extraction: choosing the 250 scenes to send and merging 250 replies. Last
// the writing coach's size line on the window itself, measured at every pause in typing.
//
// `bench_ai [scratch folder]`; targets: context under 250 ms, logic-check request under 150 ms,
// the coach's context under 30 ms (it is measured again at every typing pause),
// subjects under 100 ms, the first gallery under 2 s and a cached one under 100 ms, choosing
// the scenes to extract under 300 ms, merging 250 replies under 1 s and the coach's size line on
// the window under 30 ms.

#include "app/ai/ai_client.h"
#include "app/ai/book_memory.h"
#include "app/ai/extractor.h"
#include "app/ai/writing_coach.h"
#include "app/ai/writing_tools.h"
#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/ui/ai/ai_commands.h"
#include "app/ui/ai/art_studio_panel.h"
#include "app/ui/ai/coach_commands.h"
#include "app/ui/ai/writing_coach_panel.h"
#include "app/ui/editor/editor.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/window/studio_window.h"
#include "support/synthetic_book.h"
#include "tests/support/storage_test_access.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

using namespace orvel;

namespace {

void measure(const char* what, int runs, const char* target, const std::function<qsizetype()>& step) {
    QList<double> times;
    qsizetype size = step();  // one run unmeasured: the database pages are in memory afterwards
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        size = step();
        times << double(timer.nsecsElapsed()) / 1e6;
    }
    std::printf("%-62s median %7.1f ms  p99 %7.1f ms  (%d runs, %lld chars; target %s)\n", what,
                bench::median_ms(times), bench::percentile_ms(times, 99), runs, static_cast<long long>(size), target);
    std::fflush(stdout);
}

double time_ms(const std::function<void()>& run) {
    QElapsedTimer t;
    t.start();
    run();
    return double(t.nsecsElapsed()) / 1e6;
}

void measure_ui(const char* what, int runs, const std::function<void()>& run) {
    QList<double> times;
    for (int i = 0; i < runs; ++i) times << time_ms(run);
    std::printf("%-64s %9.1f ms\n", what, bench::median_ms(times));
    std::fflush(stdout);
}

// A picture with the detail of an illustration: gradients, shapes and grain.
QImage illustration(int seed) {
    QImage image(1024, 1536, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 1024, 1536);
    sky.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 120, 200));
    sky.setColorAt(1, QColor::fromHsv(seed * 53 % 360, 160, 60));
    painter.fillRect(image.rect(), sky);
    QRandomGenerator random{quint32(seed)};
    for (int i = 0; i < 60; ++i) {
        painter.setBrush(QColor::fromHsv(random.bounded(360), 140, 50 + random.bounded(200)));
        painter.drawEllipse(QPoint(random.bounded(1024), random.bounded(1536)), 20 + random.bounded(200),
                            20 + random.bounded(200));
    }
    painter.end();
    for (int y = 0; y < image.height(); y += 2) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) line[x] ^= random.bounded(8);
    }
    return image;
}

// The art studio over the book: subjects, then a gallery of 100 pictures in media/art.
void art_studio(Storage& store, const QString& folder) {
    config::Settings settings(QDir(folder).filePath(QStringLiteral("settings.json")), QString(),
                              std::make_unique<config::MemoryCredentialStore>());
    AIClient ai(settings);
    std::printf("\nart studio\n");
    {
        ArtStudioPanel panel(settings, ai);
        panel.set_storage(&store);
        panel.kind_combo->setCurrentIndex(2);
        measure_ui("reload_subjects, every scene (target under 100 ms)", 9, [&] { panel.reload_subjects(); });
        panel.kind_combo->setCurrentIndex(0);
        measure_ui("reload_subjects, 100 characters", 9, [&] { panel.reload_subjects(); });
    }
    const QString art = QDir(folder).filePath(QStringLiteral("media/art"));
    QDir().mkpath(art);
    for (int i = 0; i < ArtStudioPanel::GALLERY_LIMIT; ++i) {
        const QString path = QDir(art).filePath(QStringLiteral("art_%1.png").arg(i, 3, 10, QLatin1Char('0')));
        illustration(i).save(path);
        store.add_art_asset(QStringLiteral("character"), 1 + i % 5, QStringLiteral("Портрет %1").arg(i), QString(), path);
    }
    std::printf("gallery: %d PNG pictures of 1024 × 1536\n", ArtStudioPanel::GALLERY_LIMIT);
    QList<double> first;
    for (int run = 0; run < 3; ++run) {
        ArtStudioPanel fresh(settings, ai);
        first << time_ms([&] { fresh.set_storage(&store); });
    }
    std::printf("%-64s %9.1f ms\n", "set_storage with reload_gallery, first (target under 2000 ms)", bench::median_ms(first));
    ArtStudioPanel panel(settings, ai);
    panel.set_storage(&store);
    measure_ui("favourite mark and reload_gallery, cached (target under 100 ms)", 9, [&] {
        panel.gallery->setCurrentRow(3);
        panel._toggle_favorite();
    });
}

// Card extraction over the whole book: choosing what to send (every scene read, trimmed and
// hashed, its stored hash compared), then merging one reply per scene in one transaction
// each, into a fresh copy of the book so every run writes new cards.
void extraction(Storage& store, const QString& folder) {
    std::printf("\ncard extraction\n");
    const AIClient client{config::AiSnapshot{}};
    store.clear_scan_hashes();
    measure("prepare(only changed), no scene hashed yet (target under 300 ms)", 9, "under 300 ms", [&] {
        return Extractor(client, store).prepare(true).scenes.size();
    });
    const ExtractionPlan plan = Extractor(client, store).prepare(true);

    QJsonArray replies;
    for (qsizetype i = 0; i < plan.scenes.size(); ++i) {
        QJsonArray characters;
        for (int c = 0; c < 4; ++c) {
            QJsonArray facts;
            for (int f = 0; f < 4; ++f) facts.append(QStringLiteral("черта %1 из сцены %2").arg(f).arg(i));
            characters.append(QJsonObject{{"name", QStringLiteral("Герой %1").arg((i * 4 + c) % 80)}, {"facts", facts}});
        }
        QJsonArray locations;
        for (int l = 0; l < 2; ++l) {
            locations.append(QJsonObject{{"name", QStringLiteral("Край %1").arg((i + l) % 30)},
                                         {"facts", QJsonArray{QStringLiteral("деталь из сцены %1").arg(i)}}});
        }
        QJsonArray events;
        QJsonArray relations;
        for (int e = 0; e < 3; ++e) {
            events.append(QJsonObject{{"time_label", QStringLiteral("день %1").arg(i)},
                                      {"title", QStringLiteral("Случай %1-%2").arg(i).arg(e)},
                                      {"description", QStringLiteral("Что-то произошло у реки.")}});
            relations.append(QJsonObject{{"source", QStringLiteral("Герой %1").arg(i % 80)},
                                         {"target", QStringLiteral("Герой %1").arg((i + e + 1) % 80)},
                                         {"kind", QStringLiteral("дружит")}});
        }
        const QJsonObject reply{{"characters", characters}, {"locations", locations}, {"events", events},
                                {"relations", relations}};
        replies.append(QStringLiteral("```json\n") + QString::fromUtf8(QJsonDocument(reply).toJson()) +
                       QStringLiteral("```"));
    }
    const QString sent = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"replies", replies}, {"error", QJsonValue::Null}}).toJson(QJsonDocument::Compact));

    // One durable commit per reply: on a busy disk the waits for the commits outweigh the work,
    // so the processor time is printed beside the wall time.
    QList<double> first;
    QList<double> first_cpu;
    QString report;
    for (int run = 0; run < 3; ++run) {
        const QString copy = QDir(folder).filePath(QStringLiteral("merge_%1").arg(run));
        QDir().mkpath(copy);
        raw_con(store).backup_to(QDir(copy).filePath(QStringLiteral("book.db")));
        Storage fresh(copy);
        const std::clock_t cpu = std::clock();
        first << time_ms([&] { report = Extractor(client, fresh).merge_and_report(plan, sent); });
        first_cpu << 1000.0 * double(std::clock() - cpu) / CLOCKS_PER_SEC;
        if (run == 0) {
            measure("merge_and_report again, nothing new", 3, "", [&] {
                return Extractor(client, fresh).merge_and_report(plan, sent).size();
            });
        }
    }
    std::printf("%-64s %9.1f ms (processor %.1f ms)\n", "merge_and_report, 250 replies into new cards (target under 1000 ms)",
                bench::median_ms(first), bench::median_ms(first_cpu));
    std::printf("  %s\n", qPrintable(report));
    {
        // The disk's share: the same 250 commits, each storing one hash and nothing else.
        const QString copy = QDir(folder).filePath(QStringLiteral("commits"));
        QDir().mkpath(copy);
        raw_con(store).backup_to(QDir(copy).filePath(QStringLiteral("book.db")));
        Storage fresh(copy);
        std::printf("%-64s %9.1f ms\n", "250 commits of one scene hash each", time_ms([&] {
                        for (const ExtractionScene& scene : plan.scenes) {
                            SqliteDb::Transaction transaction(raw_con(fresh));
                            fresh.set_scan_hash(scene.scene_id, scene.hash);
                            transaction.commit();
                        }
                    }));
    }
    for (const ExtractionScene& scene : plan.scenes) store.set_scan_hash(scene.scene_id, scene.hash);
    measure("prepare(only changed), every scene unchanged", 9, "", [&] {
        return Extractor(client, store).prepare(true).skipped;
    });
}

// The writing coach's size line, which the window measures at every pause in typing: the
// review request of the open scene (book context and prompt) built on the window itself.
void writing_coach(const QString& folder, qint64 scene_id) {
    config::Settings settings(QDir(folder).filePath(QStringLiteral("coach_settings.json")), QString(),
                              std::make_unique<config::MemoryCredentialStore>());
    const std::unique_ptr<StudioWindow> studio = StudioWindow::make(settings, false);
    StudioContext& context = studio->context();
    studio->open_project(folder);
    context.open_scene(scene_id);
    std::printf("\nwriting coach, scene %lld open (%lld characters)\n", static_cast<long long>(scene_id),
                static_cast<long long>(context.editor().toPlainText().size()));
    const auto* coach = context.page<WritingCoachPanel>();
    auto* ai = studio->main_window().findChild<AiCommands*>();
    const auto* checks = studio->main_window().findChild<CoachCommands*>();
    // Saved AI settings measure the size line again, and nothing else of the coach.
    measure("_refresh_writing_context_size", 21, "under 30 ms", [&] {
        emit ai->ai_settings_saved();
        return coach->size_label->text().size();
    });
    QAction* quick_check = studio->commands().action(QStringLiteral("quick_check"));
    measure("_run_local_writing_check (findings, page, size line)", 21, "", [&] {
        quick_check->trigger();
        return qsizetype(checks->writing_issues().size());
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir scratch(argc > 1 ? QString::fromLocal8Bit(argv[1]) + QStringLiteral("/bench_ai-XXXXXX")
                                   : QString());
    bench::SyntheticBookOptions options;
    options.characters = 100;
    options.locations = 40;
    options.history_per_scene = 0;
    const bench::SyntheticBook book = bench::make_synthetic_book(scratch.path(), options);
    Storage store(book.dir);
    {
        SqliteDb::Transaction transaction(raw_con(store));
        for (int i = 0; i < 200; ++i) {
            store.add_event(QStringLiteral("день %1").arg(i + 1), QStringLiteral("Событие %1").arg(i + 1),
                            bench::synthetic_russian_text(25, 7000 + i));
        }
        transaction.commit();
    }
    std::printf("book: %lld words, %lld scenes\n", static_cast<long long>(book.words),
                static_cast<long long>(book.scene_ids.size()));

    // The first outline read counts the book once; the window has done it long before.
    store.outline();
    const Secretary secretary(nullptr, store);
    const BookMemory memory(store);
    const QString question = QStringLiteral("Когда впервые появилась дорога у реки и что было в доме?");
    measure("the store's iter_scenes alone (every scene with its rich text)", 9, "", [&] {
        return store.iter_scenes().size();
    });
    measure("the store's all_text(45000) alone", 9, "", [&] { return store.all_text(45000).size(); });
    measure("excerpts alone (every scene tokenised and stemmed)", 9, "", [&] {
        return memory.relevant_excerpts(question).size();
    });
    measure("context_for: outline, cards, timeline, excerpts", 9, "under 250 ms", [&] {
        return secretary.context_for(question).size();
    });
    measure("user_prompt with the context built", 9, "under 250 ms", [&] {
        return secretary.user_prompt(question).size();
    });
    measure("logic-check request (cards, timeline, 45,000 characters)", 9, "under 150 ms", [&] {
        return build_report_request(store).size();
    });
    measure("writing tool «Куда движется сюжет» request", 9, "", [&] {
        return build_prompt(QStringLiteral("plot"), store).user.size();
    });
    const qint64 open_scene = book.scene_ids.at(book.scene_ids.size() / 2);
    measure("writing coach book context (outline, cards, timeline, starts)", 9, "under 30 ms", [&] {
        return build_book_context(store, open_scene, DEFAULT_CONTEXT_LIMIT).size();
    });
    const QString context = build_book_context(store, open_scene, DEFAULT_CONTEXT_LIMIT);
    const QString scene_text = bench::synthetic_russian_text(20000, 4242);
    measure("writing coach review prompt, 20,000-word scene, context built", 9, "", [&] {
        return build_review_prompt(context, QStringLiteral("Глава"), QStringLiteral("Сцена"), scene_text).size();
    });
    art_studio(store, book.dir);
    extraction(store, scratch.path());
    writing_coach(book.dir, book.scene_ids.at(book.scene_ids.size() / 2));
    return 0;
}
