// Scene editor figures: the cost of one keystroke (key press handled and the view
// repainted) in a 2,000-word and a 20,000-word scene with review marks painted, and the
// time to load and to produce the storage form of a 20,000-word scene.
//
// Rich text coming in: a stored scene with tables nested 12, 16 and 20 deep opening in the
// editor (shown and laid out), Qt's own reading of such a scene for comparison, and the paste
// cleaner with Qt's reading after it on unclosed `div`, `script` and nested tables at three
// sizes each.
//
// Run with QT_QPA_PLATFORM=offscreen; targets: keystroke p99 under 8 ms, set_scene and
// storage_html under 50 ms, a scene with 20 nested tables open under 1 s, the cleaner's cost
// per element flat. `bench_editor intake` runs only the rich-text figures.

#include "app/core/rich_text.h"
#include "app/ui/editor/editor.h"
#include "app/ui/editor/stored_html_reader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <vector>

using orvel::IssueMarkRow;
using orvel::ReviewMarkRow;
using orvel::SceneEditor;

namespace {

const QStringList kWords = {
    QStringLiteral("тишина"), QStringLiteral("дорога"), QStringLiteral("утром"), QStringLiteral("она"),
    QStringLiteral("сказала"), QStringLiteral("что"), QStringLiteral("ветер"), QStringLiteral("принёс"),
    QStringLiteral("запах"), QStringLiteral("дождя"), QStringLiteral("и"), QStringLiteral("старого"),
    QStringLiteral("сада"), QStringLiteral("никто"), QStringLiteral("не"), QStringLiteral("ответил"),
};

// A scene as the studio stores it: paragraphs of about forty words, a heading every
// fifty paragraphs and some bold and italic words.
QString scene_html(int words) {
    QRandomGenerator random(2026);
    QString html = QStringLiteral("<html><body>");
    int written = 0;
    int paragraph = 0;
    while (written < words) {
        if (paragraph % 50 == 0)
            html += QStringLiteral("<h1>Глава %1</h1>").arg(paragraph / 50 + 1);
        html += QStringLiteral("<p>");
        for (int i = 0; i < 40 && written < words; ++i, ++written) {
            const QString& word = kWords.at(int(random.bounded(kWords.size())));
            if (i % 17 == 5)
                html += QStringLiteral("<b>%1</b> ").arg(word);
            else if (i % 23 == 7)
                html += QStringLiteral("<i>%1</i> ").arg(word);
            else
                html += word + u' ';
        }
        html += QStringLiteral("</p>");
        ++paragraph;
    }
    return html + QStringLiteral("</body></html>");
}

void paint_marks(SceneEditor& editor) {
    const int length = int(editor.toPlainText().size());
    QList<ReviewMarkRow> comments;
    QList<ReviewMarkRow> suggestions;
    QList<IssueMarkRow> findings;
    const QStringList kinds = {QStringLiteral("spelling"), QStringLiteral("grammar"), QStringLiteral("logic"),
                               QStringLiteral("style")};
    for (int i = 0; i < 20; ++i) {
        const int start = length * i / 20;
        comments << ReviewMarkRow{i + 1, start, start + 30};
        suggestions << ReviewMarkRow{i + 100, start + 40, start + 55};
    }
    for (int i = 0; i < 40; ++i) {
        const int start = length * i / 40 + 10;
        findings << IssueMarkRow{QString::number(i), start, start + 6, kinds.at(i % 4)};
    }
    editor.set_comment_ranges(comments);
    editor.set_suggestion_ranges(suggestions);
    editor.set_ai_issue_ranges(findings);
}

// CPU time of this thread: on a busy machine it shows what the editor itself costs,
// while the wall clock also counts the time other programs held the processor.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    return values[index];
}

// `full_repaint`: repaint the whole view after every key, the worst case; otherwise
// only what the editor itself asks to repaint, as on screen.
void keystrokes(const char* label, int words, bool full_repaint) {
    SceneEditor editor;
    editor.apply_style(orvel::EditorStyle{});
    editor.resize(900, 700);
    editor.show();
    QApplication::processEvents();
    editor.set_scene(QString(), scene_html(words));
    paint_marks(editor);
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(int(editor.toPlainText().size() / 2));
    editor.setTextCursor(cursor);
    editor.ensureCursorVisible();
    QApplication::processEvents();

    const QString typed = QStringLiteral("быстрая лиса прыгает через ленивую собаку ");
    std::vector<double> costs;
    std::vector<double> cpu;
    QElapsedTimer timer;
    for (int round = 0; round < 12; ++round) {
        for (const QChar ch : typed) {
            const auto key = ch == u' ' ? Qt::Key_Space : Qt::Key(ch.toUpper().unicode());
            const double cpu_start = thread_cpu_ms();
            timer.start();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(&editor, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(&editor, &release);
            QApplication::processEvents();
            if (full_repaint)
                editor.viewport()->repaint();
            costs.push_back(double(timer.nsecsElapsed()) / 1.0e6);
            cpu.push_back(thread_cpu_ms() - cpu_start);
        }
        // Backspace is the other key the author presses all day.
        const double cpu_start = thread_cpu_ms();
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(&editor, &press);
        QApplication::processEvents();
        if (full_repaint)
            editor.viewport()->repaint();
        costs.push_back(double(timer.nsecsElapsed()) / 1.0e6);
        cpu.push_back(thread_cpu_ms() - cpu_start);
    }
    std::printf("keystroke, %-12s %-14s %zu keys: wall p50 %.2f ms, p99 %.2f ms, max %.2f ms; "
                "cpu p50 %.2f ms, p99 %.2f ms (target p99 < 8 ms)\n",
                label, full_repaint ? "full repaint," : "own repaints,", costs.size(), percentile(costs, 0.5),
                percentile(costs, 0.99), percentile(costs, 1.0), percentile(cpu, 0.5), percentile(cpu, 0.99));
}

void load_and_store(int words) {
    QString html = scene_html(words);
    {
        SceneEditor writer;
        writer.set_scene(QString(), html);
        html = writer.storage_html();  // the form the store hands back
    }
    SceneEditor editor;
    editor.apply_style(orvel::EditorStyle{});
    editor.resize(900, 700);
    editor.show();
    QApplication::processEvents();

    std::vector<double> bare;
    std::vector<double> fast;
    std::vector<double> loads;
    std::vector<double> stores;
    std::vector<double> load_cpu;
    std::vector<double> store_cpu;
    QElapsedTimer timer;
    for (int round = 0; round < 9; ++round) {
        // The floor: Qt's HTML reader alone, on a document no view shows.
        timer.start();
        {
            QTextDocument reference;
            reference.setHtml(html);
        }
        bare.push_back(double(timer.nsecsElapsed()) / 1.0e6);
        // The editor's own reader of its stored form, on the same kind of document.
        timer.start();
        {
            QTextDocument reference;
            if (!orvel::read_stored_html(reference, html))
                std::printf("read_stored_html refused the stored form\n");
        }
        fast.push_back(double(timer.nsecsElapsed()) / 1.0e6);

        double cpu_start = thread_cpu_ms();
        timer.start();
        editor.set_scene(QString(), html);
        loads.push_back(double(timer.nsecsElapsed()) / 1.0e6);
        load_cpu.push_back(thread_cpu_ms() - cpu_start);
        paint_marks(editor);
        QApplication::processEvents();
        cpu_start = thread_cpu_ms();
        timer.start();
        const QString stored = editor.storage_html();
        stores.push_back(double(timer.nsecsElapsed()) / 1.0e6);
        store_cpu.push_back(thread_cpu_ms() - cpu_start);
        if (stored.isEmpty())
            std::printf("storage_html gave nothing\n");
    }
    std::printf("QTextDocument::setHtml alone, %d words: wall median %.1f ms\n", words, percentile(bare, 0.5));
    std::printf("read_stored_html alone, %d words: wall median %.1f ms\n", words, percentile(fast, 0.5));
    std::printf("set_scene,    %d words: wall median %.1f ms, max %.1f ms; cpu median %.1f ms (target < 50 ms)\n",
                words, percentile(loads, 0.5), percentile(loads, 1.0), percentile(load_cpu, 0.5));
    std::printf("storage_html, %d words: wall median %.1f ms, max %.1f ms; cpu median %.1f ms (target < 50 ms)\n",
                words, percentile(stores, 0.5), percentile(stores, 1.0), percentile(store_cpu, 0.5));
}

QString nested_tables(int depth) {
    QString html = QStringLiteral("<html><body><p>До таблиц.</p>");
    for (int i = 0; i < depth; ++i)
        html += QStringLiteral("<table border=\"1\"><tr><td>ячейка %1</td><td>").arg(i + 1);
    html += QStringLiteral("самая глубокая");
    for (int i = 0; i < depth; ++i)
        html += QStringLiteral("</td></tr></table>");
    return html + QStringLiteral("<p>После таблиц.</p></body></html>");
}

int table_depth(QTextFrame* frame) {
    int deepest = 0;
    for (QTextFrame* child : frame->childFrames())
        deepest = std::max(deepest, table_depth(child));
    return deepest + (qobject_cast<QTextTable*>(frame) ? 1 : 0);
}

// Opening a stored scene with deep tables: set_scene and the event loop until the editor is
// painted, on a shown editor.
void deep_tables() {
    SceneEditor editor;
    editor.apply_style(orvel::EditorStyle{});
    editor.resize(900, 700);
    editor.show();
    QApplication::processEvents();
    QElapsedTimer timer;
    for (const int depth : {12, 16, 20}) {
        const QString html = nested_tables(depth);
        std::vector<double> opens;
        for (int round = 0; round < 3; ++round) {
            editor.set_scene(std::nullopt);
            QApplication::processEvents();
            timer.start();
            editor.set_scene(QString(), html);
            editor.repaint();
            QApplication::processEvents();
            opens.push_back(double(timer.nsecsElapsed()) / 1.0e6);
        }
        std::printf("set_scene, tables nested %d deep: wall median %.1f ms, max %.1f ms; tables left %d deep "
                    "(target < 1000 ms)\n",
                    depth, percentile(opens, 0.5), percentile(opens, 1.0), table_depth(editor.document()->rootFrame()));
    }
    // What the same scene cost before the limit: Qt reading it whole into a shown view.
    for (const int depth : {10, 12}) {
        QTextEdit plain;
        plain.resize(900, 700);
        plain.show();
        QApplication::processEvents();
        timer.start();
        plain.setHtml(nested_tables(depth));
        plain.repaint();
        QApplication::processEvents();
        std::printf("QTextEdit::setHtml unbounded, tables nested %d deep: %.1f ms\n", depth,
                    double(timer.nsecsElapsed()) / 1.0e6);
    }
}

// The paste cleaner and Qt's reading of what it gives, as a paste or a portable scene runs
// them; a linear path keeps the cost per element flat from size to size.
void paste_cleaner() {
    struct Case {
        const char* label;
        QString unit;
        QString tail;
        std::array<int, 3> counts;
    };
    const std::vector<Case> cases = {
        {"unclosed <div>", QStringLiteral("<div>слово "), QString(), {5000, 20000, 80000}},
        {"unclosed <script>", QStringLiteral("<script>x"), QString(), {10000, 40000, 160000}},
        {"unclosed <object>", QStringLiteral("<object>слово "), QString(), {10000, 40000, 160000}},
        {"<table><tr><td>", QStringLiteral("<table><tr><td>слово "), QString(), {1000, 4000, 16000}},
        {"closed <p><b>", QStringLiteral("<p><b>слово</b> и слово</p>"), QString(), {10000, 40000, 160000}},
    };
    QElapsedTimer timer;
    for (const Case& c : cases) {
        for (const int count : c.counts) {
            const QString html = c.unit.repeated(count) + c.tail;
            std::vector<double> cleans;
            std::vector<double> reads;
            for (int round = 0; round < 3; ++round) {
                timer.start();
                const QString cleaned = orvel::clean_pasted_html(html);
                cleans.push_back(double(timer.nsecsElapsed()) / 1.0e6);
                timer.start();
                QTextDocument staging;
                staging.setHtml(cleaned);
                reads.push_back(double(timer.nsecsElapsed()) / 1.0e6);
            }
            const double clean = percentile(cleans, 0.5);
            const double read = percentile(reads, 0.5);
            std::printf("clean_pasted_html, %-18s x %6d: clean %7.1f ms, Qt reads it %7.1f ms; "
                        "per 1,000 elements %.2f ms\n",
                        c.label, count, clean, read, (clean + read) * 1000.0 / count);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "intake") {
        deep_tables();
        paste_cleaner();
        return 0;
    }
    deep_tables();
    paste_cleaner();
    for (const bool full_repaint : {false, true}) {
        keystrokes("2,000 words", 2000, full_repaint);
        keystrokes("20,000 words", 20000, full_repaint);
    }
    load_and_store(20000);
    return 0;
}
