// The whole round trip as the author and the editor live it, in one test: the studio writes
// the review package, the editor works on its page in Debian's chromium (the playwright-core
// script of the page's own test, which also downloads the feedback file), the author writes
// on, and the studio imports the download and paints the ranges in the editor.

#include "app/core/storage.h"
#include "app/services/exchange/zip_archive.h"
#include "app/services/review/review_package.h"
#include "app/ui/editor/editor.h"
#include "app/ui/review/review_import_dialog.h"
#include "services/review/review_sample_book.h"
#include "ui/support/studio_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTextCursor>
#include <QTreeWidget>
#include <QtTest>

using namespace orvel;
using namespace orvel::test;

class TestReviewRoundTripBrowser : public QObject {
    Q_OBJECT

private slots:
    void package_browser_feedback_import_marks() {
        StudioFixture studio;
        const QString folder = studio.folder("book");
        test::ReviewSampleBook book;
        {
            QVERIFY(QDir().mkpath(folder));
            Storage store(folder);
            book = test::fill_review_sample_book(store);
            QVERIFY(store.close().ok);
        }
        const qint64 entrance = book.entrance;
        const QString& scene1 = book.entrance_text;
        SceneEditor& editor = studio.editor();
        studio.studio->open_project(folder);
        QCOMPARE(studio.session().open_scene(), std::optional<qint64>(entrance));

        // Two packages from the File menu's command, as the script expects (the second made later).
        QStringList pages;
        for (const char* name : {"a", "b"}) {
            const QString zip = studio.folder(QStringLiteral("%1.zip").arg(name));
            studio.prompter->answers_text << zip;
            studio.trigger(QStringLiteral("create_review_package"));
            QCOMPARE(studio.prompter->asked.last().title, QStringLiteral("Пакет редактора готов"));
            QVERIFY(QDir().mkpath(studio.folder(name)));
            pages << studio.folder(QStringLiteral("%1/%2").arg(name, review::PAGE_MEMBER));
            ZipReader(zip).extract_to(review::PAGE_MEMBER, pages.last());
        }

        QProcess node;
        node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        node.start(QStringLiteral("node"),
                   {QStringLiteral(ORVEL_SOURCE_DIR "/tests/services/review/review_page_browser.cjs"), pages[0],
                    pages[1], studio.folder("out")});
        QVERIFY2(node.waitForStarted(), "node is not on PATH; run scripts/setup.sh --tests");
        QVERIFY(node.waitForFinished(300000));
        const QByteArray report = node.readAllStandardOutput();
        QVERIFY2(node.exitCode() == 0, report.constData());
        const QString download = QJsonDocument::fromJson(report).object().value("download").toString();
        QVERIFY(QFile::exists(download));

        // The author wrote on meanwhile (not saved yet): every quote of the scene moved.
        const QString prefix = QStringLiteral("Новое начало. ");
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(0);
        cursor.insertText(prefix);

        studio.prompter->asked.clear();
        studio.prompter->answers_text << download;
        QStringList statuses;
        studio.prompter->answers_dialog << [&statuses](QDialog& shown) {
            auto& dialog = dynamic_cast<ReviewImportDialog&>(shown);
            for (int i = 0; i < dialog.list->topLevelItemCount(); ++i)
                statuses << dialog.list->topLevelItem(i)->text(2);
            dialog.import_button->click();
        };
        studio.trigger(QStringLiteral("import_review_comments"));
        QCOMPARE(statuses, (QStringList{"Цитата найдена", "Готово", "Цитата найдена"}));
        QCOMPARE(studio.prompter->asked.last().text, QStringLiteral("Добавлено комментариев: 2.\nДобавлено "
                                                                   "предложений: 1.\nРаунд сохранён в истории приёмки."));

        // Painted where the editor's text holds the quotes now.
        Storage& store = *studio.store();
        const QString text = prefix + scene1;
        const auto painted_at = [&](bool found, const QString& quote) {
            QVERIFY(found);
            const QTextCursor selected = editor.textCursor();
            QCOMPARE(selected.selectionStart(), int(text.indexOf(quote)));
            QCOMPARE(selected.selectionEnd(), int(text.indexOf(quote) + quote.size()));
        };
        StorageRows comments = store.review_comments(true, entrance);
        QCOMPARE(comments.size(), 1);
        painted_at(editor.focus_comment(comments.first().id()), QStringLiteral("фразой"));
        const StorageRows suggestions = store.review_suggestions(true, entrance);
        QCOMPARE(suggestions.size(), 1);
        painted_at(editor.focus_suggestion(suggestions.first().id()), QStringLiteral("внутри.\nВторой"));
        QCOMPARE(store.scene(entrance)->text("content"), text);
    }
};

QTEST_MAIN(TestReviewRoundTripBrowser)
#include "test_review_round_trip_browser.moc"
