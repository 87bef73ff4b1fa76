// A scene of many plain paragraphs (a manuscript imported without chapter breaks) opens in
// time linear in its paragraphs: the cost per paragraph stays flat as the scene grows.

#include "app/ui/editor/editor.h"

#include <QElapsedTimer>
#include <QTextDocument>
#include <QtTest>

#include <limits>

using namespace orvel;

class TestSceneLoading : public QObject {
    Q_OBJECT

private slots:
    void cost_per_paragraph_stays_flat() {
        SceneEditor editor;
        editor.resize(900, 700);
        editor.show();
        const auto per_paragraph = [&](int paragraphs) {
            QStringList lines;
            for (int i = 0; i < paragraphs; ++i)
                lines << QStringLiteral("Абзац %1: она сказала тихо и ушла в сад, где ветер гнал листья.").arg(i);
            const QString text = lines.join(u'\n');
            qint64 best = std::numeric_limits<qint64>::max();
            for (int run = 0; run < 3; ++run) {
                editor.set_scene(std::nullopt);
                QElapsedTimer clock;
                clock.start();
                editor.set_scene(text);
                QCoreApplication::processEvents();
                best = std::min(best, clock.nsecsElapsed());
            }
            return editor.document()->blockCount() == paragraphs ? double(best) / paragraphs : -1.0;
        };
        const double small = per_paragraph(1500);
        const double large = per_paragraph(12000);
        QVERIFY(small > 0 && large > 0);
        // Eight times the paragraphs: a quadratic load costs eight times as much per paragraph.
        QVERIFY2(large < small * 3.0, qPrintable(QStringLiteral("%1 ns then %2 ns per paragraph").arg(small).arg(large)));
    }
};

QTEST_MAIN(TestSceneLoading)
#include "test_scene_loading.moc"
