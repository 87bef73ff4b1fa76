// Release planning figures. The publication page's check over the synthetic book of 500,000
// words: the whole text read from the store, the age label, the legal risks and the checklist,
// as every bind runs them. Then a 100,000-row sales report read by `parse_sales_report` and
// stored by `import_sales_report`, the iCalendar text of 500 tasks, the «Выпуск» page reloaded
// over those 100,000 sales lines and 500 tasks, and the cover canvas: a repaint while the
// author draws over a 4000 × 6000 background, and the 2400 × 3405 PNG.

#include "app/ai/ai_client.h"
#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/services/release/publication_calendar.h"
#include "app/services/release/publication_checks.h"
#include "app/services/release/sales_reports.h"
#include "app/ui/release/cover_canvas.h"
#include "app/ui/release/publication_panel.h"
#include "app/ui/release/release_monitor_panel.h"
#include "app/ui/release/series_panel.h"
#include "app/services/release/series.h"
#include "support/synthetic_book.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

using namespace orvel;

namespace {

// Runs the work `runs` times in a row and prints the median, without discarding a warm-up run.
// Whatever the lambda captures by reference carries over from run to run; several callers count
// their runs that way.
void measure(const char* what, int runs, const std::function<void()>& run) {
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        times << double(t.nsecsElapsed()) / 1e6;
    }
    std::printf("%-56s %9.1f ms\n", what, bench::median_ms(times));
    std::fflush(stdout);
}

// A UTF-8 report of MAX_REPORT_ROWS rows: quoted titles holding the separator and doubled
// quotes, rouble amounts with decimal commas, and a padding column.
QString write_sales_report(const QTemporaryDir& dir) {
    // The path is returned for the parser to open.
    const QString path = dir.filePath(QStringLiteral("ozon_2024.csv"));
    QByteArray text = "Дата продажи;Книга;Артикул;Количество;Выручка;Валюта;Заметка\r\n";
    const QByteArray padding(110, 'x');
    for (int i = 0; i < sales::MAX_REPORT_ROWS; ++i) {
        // Row 30, for example, begins 3.7.2024;"Книга 30; том ""2""";SKU-30;1;130,30 ₽;RUB; and
        // the padding follows. Days stop at 28, so the date exists in every month. The row number
        // goes into both the title and the article, which makes each row distinct.
        text += QStringLiteral("%1.%2.2024;\"Книга %3; том \"\"%4\"\"\";SKU-%3;%5;%6,%7 ₽;RUB;")
                    .arg(1 + i % 28)
                    .arg(1 + i % 12)
                    .arg(i)
                    .arg(i % 7)
                    .arg(1 + i % 5)
                    .arg(100 + i % 900)
                    .arg(i % 100, 2, 10, QLatin1Char('0'))
                    .toUtf8() +
                padding + "\r\n";
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(text);
    return path;
}

// One report file serves both the parsing and the import figures. The first import's folder is
// then reopened and given the 500 tasks, so the store queries and the page are timed over the same
// data.
void sales_and_calendar(const QTemporaryDir& dir) {
    const QString report = write_sales_report(dir);
    std::printf("\nsales report: %.1f MiB\n", double(QFileInfo(report).size()) / 1048576.0);
    measure("parse_sales_report, 100,000 rows (target under 1500 ms)", 5,
            [&] { (void)sales::parse_sales_report(report); });
    // Each run imports into a folder of its own, sales0 to sales4, so no run meets the rows of an
    // earlier one. Opening the new store and destroying it fall within the timing.
    int run = 0;
    measure("parse and import_sales_report (target under 3000 ms)", 5, [&] {
        const QString folder = dir.filePath(QStringLiteral("sales%1").arg(run++));
        QDir().mkpath(folder);
        Storage store(folder);
        store.import_sales_report(sales::parse_sales_report(report));
    });

    StorageRows tasks;
    // Due dates fall on consecutive days from 2025-01-01 to 2026-05-15, reminders cycle through 0
    // to 3 days, and every third task is done. The two-line note puts a line break into the text
    // to be written out.
    for (int i = 0; i < 500; ++i) {
        tasks << StorageRow::from_pairs({{"id", i + 1},
                                         {"title", QStringLiteral("Задача выпуска номер %1, проверить карточку").arg(i)},
                                         {"category", "Контроль"},
                                         {"due_date", QDate(2025, 1, 1).addDays(i).toString(Qt::ISODate)},
                                         {"reminder_days", i % 4},
                                         {"note", "Заметка на две строки\nвторая строка заметки"},
                                         {"done", i % 3 == 0 ? 1 : 0}});
    }
    measure("calendar_text, 500 tasks", 20,
            [&] { (void)release::calendar_text(tasks, QStringLiteral("0123456789abcdef0123456789abcdef")); });

    // sales0 is the folder of the first import run, so its sales lines are already there.
    Storage imported(dir.filePath(QStringLiteral("sales0")));
    // The id and the done mark of the rows are not passed on; they serve only the calendar text
    // above.
    for (const StorageRow& task : std::as_const(tasks)) {
        imported.add_publication_task(task.text("title"), task.text("due_date"), task.text("category"),
                                      int(task.integer("reminder_days")), task.text("note"));
    }
    measure("  the store's sales_totals over 100,000 lines", 11, [&] { (void)imported.sales_totals(); });
    measure("  the store's sales_by_source over 100,000 lines", 11, [&] { (void)imported.sales_by_source(); });
    measure("  the store's publication_tasks, 500 tasks", 11, [&] { (void)imported.publication_tasks(); });
    // The page is given a pointer to the store. Declared after `imported`, it is destroyed first
    // and never outlives it.
    ReleaseMonitorPanel page;
    page.resize(350, 800);
    page.show();
    page.set_storage(&imported);
    measure("«Выпуск» page reload, 100,000 lines, 500 tasks (target under 200 ms)", 11, [&] {
        page.reload();
        // Handles the events the reload has posted, so the layout and painting they cause count
        // towards the figure.
        QApplication::processEvents();
    });
}

void cover(const QTemporaryDir& dir) {
    QImage photo(4000, 6000, QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is handed to the canvas; an image must
        // not be passed on while a painter is still active on it.
        QPainter painter(&photo);
        QLinearGradient light(0, 0, 4000, 6000);
        light.setColorAt(0, QColor(QStringLiteral("#d8c09a")));
        light.setColorAt(1, QColor(QStringLiteral("#1d2a40")));
        painter.fillRect(photo.rect(), light);
        // Multiplying and wrapping scatters the ellipses without a random generator, so the
        // picture is the same at every run. Number 50 has its centre at (850, 1550), hue 350 and
        // brightness 110.
        for (int i = 0; i < 400; ++i) {
            painter.setBrush(QColor::fromHsv(i * 7 % 360, 120, 60 + i % 180));
            painter.drawEllipse(QPoint(i * 97 % 4000, i * 151 % 6000), 40 + i % 300, 30 + i % 200);
        }
    }
    CoverCanvas canvas;
    canvas.resize(400, 600);
    canvas.show();
    canvas.age_rating = QStringLiteral("16+");
    canvas.background_zoom = 140;
    canvas.set_background_image(photo);
    std::printf("\ncover canvas 400 × 600 over a 4000 × 6000 background\n");
    // Painted into an image of the widget's size: the same paint event, nothing skipped.
    QImage screen(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    // A single run, because the cost of the first paint would vanish in a median with later ones.
    measure("first paint (scales the background once)", 1, [&] { canvas.render(&screen); });
    // The press starts the stroke and no release follows, so the left button counts as held
    // through all the moves below.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 50), QPointF(50, 50), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&canvas, &press);
    int step = 0;
    measure("repaint while drawing, per mouse move (target under 16 ms)", 200, [&] {
        // Over 200 steps x goes from 50 to 249, while y climbs by 7 and wraps: step 71 is at 547,
        // step 72 at 54. Every point stays inside the 400 × 600 canvas.
        const QPointF at(50 + step % 300, 50 + (step * 7) % 500);
        ++step;
        // A move changes no button, hence NoButton, while the held buttons still include the left
        // one, as Qt reports a drag.
        QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        // `sendEvent` returns only after the canvas has handled the move, so the render that
        // follows shows its effect without waiting for the event loop.
        QCoreApplication::sendEvent(&canvas, &move);
        canvas.render(&screen);
    });
    const QString path = dir.filePath(QStringLiteral("cover.png"));
    measure("save_png, 2400 × 3405 (target under 1000 ms)", 5, [&] { canvas.save_png(path); });
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform plugin while being constructed.
    // A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    bench::SyntheticBookOptions options;
    options.history_per_scene = 0;
    bench::make_synthetic_book(dir.path(), options);
    Storage store(dir.path());
    std::printf("synthetic book: %lld words\n\n", qlonglong(store.total_words()));

    // Read once outside the timings, so the age and risk figures below hold the analysis alone.
    // The checklist takes the store itself instead of this text.
    const QString text = store.all_text();
    measure("all_text", 7, [&] { (void)store.all_text(); });
    measure("classify_age", 7, [&] { (void)classify_age(text); });
    measure("legal_risks", 7, [&] { (void)legal_risks(text); });
    measure("publication_checklist", 7, [&] { (void)publication_checklist(store); });

    // The settings file lies in the temporary folder, away from the user's own. Settings, client
    // and panel are declared in the order they depend on each other, so they are destroyed in
    // reverse.
    config::Settings settings(dir.filePath(QStringLiteral("settings.json")), QString(),
                              std::make_unique<config::MemoryCredentialStore>());
    AIClient ai(settings);
    PublicationPanel panel(settings, ai);
    panel.set_storage(&store);
    measure("PublicationPanel::run_check (target under 300 ms)", 7, [&] { panel.run_check(); });

    // A series of three such books, each with 200 cards, read anew at every reload.
    QTemporaryDir series_dir;
    const QString series_path = QDir(series_dir.path()).filePath(QStringLiteral("series.json"));
    SeriesJson series = new_series(series_path, QStringLiteral("Сага"));
    for (int i = 1; i <= 3; ++i) {
        const QString folder = QDir(series_dir.path()).filePath(QStringLiteral("Book%1").arg(i));
        QDir().mkpath(folder);
        bench::SyntheticBookOptions book_options;
        book_options.history_per_scene = 0;
        book_options.characters = 100;
        book_options.locations = 100;
        // Seeds 101, 102 and 103 give each of the three books its own.
        book_options.seed = 100 + unsigned(i);
        bench::make_synthetic_book(folder, book_options);
        // The path is stored relative, as Book1 to Book3, beside the series file.
        series["books"].push_back({{"path", QStringLiteral("Book%1").arg(i).toStdString()}});
    }
    // The panel loads the series by path, so the books added in memory must be on disk first.
    save_series(series_path, series);
    SeriesPanel series_panel;
    series_panel._load(series_path);
    measure("SeriesPanel::reload, three books (target under 600 ms)", 5, [&] { series_panel.reload(); });

    // A series reference of n cards of distinct names, read whole: each name folds once, so
    // the time per card stays flat from 1,000 to 20,000.
    for (const int cards : {1000, 5000, 20000}) {
        // The JSON is put together by hand, with a comma before each card but the first. Names
        // count down, from "Персонаж 1000" to "Персонаж 1" in the smallest case.
        QByteArray bytes = R"({"name": "Сага", "reference": {"characters": [)";
        for (int i = 0; i < cards; ++i)
            bytes += (i ? "," : "") + QStringLiteral(R"({"name": "Персонаж %1", "card": "Карточка"})").arg(cards - i).toUtf8();
        bytes += "]}}";
        const QString path = QDir(series_dir.path()).filePath(QStringLiteral("reference-%1.json").arg(cards));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
        // The temporary string behind `qPrintable` lives until the end of the full expression, so
        // the label stays valid through the whole of `measure`.
        measure(qPrintable(QStringLiteral("load_series, reference of %1 cards").arg(cards)), 3,
                [&] { (void)load_series(path); });
    }

    sales_and_calendar(dir);
    cover(dir);
    return 0;
}
