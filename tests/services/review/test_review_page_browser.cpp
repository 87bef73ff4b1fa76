/*
 * Follows one round of editing from end to end: the sample book is packed twice, the pages are
 * unpacked and worked on by a node script, and the feedback file it downloads is compared with the
 * store. The author's text is then changed before the feedback is analysed and imported, which
 * shows that quotes are found at their new places. The steps depend on each other in this order,
 * and a last analysis shows that a second import would find only duplicates.
 */
#include "app/core/storage.h"
#include "app/services/exchange/zip_archive.h"
#include "app/services/review/review_import.h"
#include "app/services/review/review_package.h"
#include "services/review/review_sample_book.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvel;
using namespace orvel::review;

// The page in a real browser: review_page_browser.cjs drives Debian's chromium through
// playwright-core on two unpacked packages of this book; the download it saves is then held
// against the store's own text.
class TestReviewPageBrowser : public QObject {
    Q_OBJECT

private slots:
    void page_in_chromium() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("book"));
        Storage store(dir.filePath("book"));
        const test::ReviewSampleBook book = test::fill_review_sample_book(store);
        const qint64 entrance = book.entrance;
        // A reference into book, which therefore has to outlive it. It keeps the original text
        // even after the scene in the store is rewritten further down.
        const QString& scene1 = book.entrance_text;

        QStringList pages;
        // Two packages of one store share the project id and differ in package id, so the script
        // gets two distinct pages of the same book.
        for (const char* name : {"a", "b"}) {
            const QString zip = dir.filePath(QStringLiteral("%1.zip").arg(name));
            create_review_package(store, zip);
            QVERIFY(QDir(dir.path()).mkpath(name));
            pages << dir.filePath(QStringLiteral("%1/%2").arg(name, PAGE_MEMBER));
            ZipReader(zip).extract_to(PAGE_MEMBER, pages.last());
        }

        // Screenshots and the download stay in the build tree for a person to look at.
        const QString binary_dir = qEnvironmentVariable("ORVEL_TEST_BINARY_DIR");
        const QString out = binary_dir.isEmpty() ? dir.filePath("out") : binary_dir + "/review_page_browser";
        // Clears what an earlier run left, so that old screenshots or an old download cannot pass
        // for the result of this one.
        QDir(out).removeRecursively();
        QProcess node;
        // Error output goes straight to the console. Standard output then holds the JSON report
        // alone and can be parsed as it is.
        node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        node.start(QStringLiteral("node"),
                   {QStringLiteral(ORVEL_SOURCE_DIR "/tests/services/review/review_page_browser.cjs"), pages[0],
                    pages[1], out});
        QVERIFY2(node.waitForStarted(), "node is not on PATH; run scripts/setup.sh --tests");
        // Allows five minutes for the whole browser session.
        QVERIFY(node.waitForFinished(300000));
        const QByteArray report = node.readAllStandardOutput();
        // Logged before the exit code is checked, so that a failed run still shows its report.
        qInfo().noquote() << report;
        QCOMPARE(node.exitCode(), 0);

        // Offsets of the download against the store's text, in UTF-16 units.
        const QJsonObject result = QJsonDocument::fromJson(report).object();
        QFile file(result.value("download").toString());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject feedback = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(feedback.value("project_id").toString(), store.get_meta("review_project_id"));
        const QJsonArray comments = feedback.value("comments").toArray();
        const QJsonArray suggestions = feedback.value("suggestions").toArray();
        QCOMPARE(comments.size(), 2);
        QCOMPARE(suggestions.size(), 1);
        // Cuts the anchored range out of the stored scene: anchor_start is included, anchor_end is
        // not. QString counts UTF-16 units, as JavaScript strings do, so the numbers from the page
        // can be used directly.
        auto text_of = [&](const QJsonObject& item) {
            const QString content = store.scene(item.value("scene_id").toInteger())->text("content");
            const int a = item.value("anchor_start").toInt(), b = item.value("anchor_end").toInt();
            return content.mid(a, b - a);
        };
        const QJsonObject word = comments[0].toObject();
        QCOMPARE(word.value("scene_id").toInteger(), entrance);
        QCOMPARE(word.value("quote").toString(), QStringLiteral("фразой"));
        QCOMPARE(word.value("anchor_start").toInt(), scene1.indexOf(QStringLiteral("фразой")));
        QCOMPARE(text_of(word), QStringLiteral("фразой"));
        QCOMPARE(word.value("location").toString(), QStringLiteral("Глава первая / Вход"));
        QCOMPARE(word.value("author").toString(), QStringLiteral("Ирина Петровна"));
        const QJsonObject across = suggestions[0].toObject();
        // The selection runs over a paragraph border, and the quote holds the line feed between
        // the two. Comparing it with the store's own range shows that the break is counted in the
        // anchors.
        QCOMPARE(across.value("quote").toString(), QStringLiteral("внутри.\nВторой"));
        QCOMPARE(text_of(across), across.value("quote").toString());
        // An empty replacement is a valid suggestion, here with a note beside it.
        QCOMPARE(across.value("replacement").toString(), QString());
        QCOMPARE(across.value("note").toString(), QStringLiteral("лишнее"));
        QCOMPARE(across.value("status").toString(), QStringLiteral("open"));
        const QJsonObject whole = comments[1].toObject();
        // A comment on a scene as a whole has an empty quote and -1 for both anchors. It must not
        // go through text_of, which expects a real range.
        QCOMPARE(whole.value("quote").toString(), QString());
        QCOMPARE(whole.value("anchor_start").toInt(), -1);
        QCOMPARE(whole.value("anchor_end").toInt(), -1);
        QCOMPARE(whole.value("location").toString(), QStringLiteral("Глава первая / Пустая"));
        // The author is recorded with each item. This one says "Ирина", while the first comment
        // and the reviewer read from the file say "Ирина Петровна", so the two names need not
        // agree.
        QCOMPARE(whole.value("author").toString(), QStringLiteral("Ирина"));
        QVERIFY(whole.value("external_id").toString().startsWith("review-"));
        QVERIFY(whole.value("id").toString().startsWith("comment-"));
        QVERIFY(across.value("id").toString().startsWith("suggestion-"));

        // The studio reads the download back after the author wrote on: the quotes have moved.
        const QString prefix = QStringLiteral("Новое начало. ");
        store.save_scene_content(entrance, prefix + scene1);
        const ReviewFeedback read = read_review_feedback(file.fileName());
        // The extra parentheses keep the comma inside the braces from being taken as a separator
        // of macro arguments.
        QCOMPARE(read.reviewer, (ReviewerInfo{QStringLiteral("Ирина Петровна"), QStringLiteral("Раунд 1")}));
        const ReviewImportAnalysis analysis = analyze_review_feedback(store, read);
        QStringList statuses;
        for (const ReviewImportCandidate& c : analysis.items) statuses << c.status;
        // Comments come before suggestions. The word and the passage have moved with the text,
        // while the comment on a whole scene has no position to lose and is ready as it is.
        QCOMPARE(statuses, (QStringList{STATUS_RELOCATED, STATUS_READY, STATUS_RELOCATED}));
        const ReviewFeedbackItem moved = analysis.items.at(0).item;
        QCOMPARE(moved.anchor_start, word.value("anchor_start").toInt() + prefix.size());
        QList<ReviewImportRow> chosen_comments, chosen_suggestions;
        // Import takes comments and suggestions as separate lists, so the single list of
        // candidates is split by kind. The items passed on carry the relocated anchors, not those
        // of the download.
        for (const ReviewImportCandidate& c : analysis.items)
            (c.kind == KIND_COMMENT ? chosen_comments : chosen_suggestions) << c.item;
        const ReviewImportResult imported = store.import_review_feedback(
            chosen_comments, chosen_suggestions, analysis.reviewer.name, analysis.reviewer.round, analysis.package_id,
            file.fileName());
        QCOMPARE(imported.comments, 2);
        QCOMPARE(imported.suggestions, 1);
        // The same feedback object is analysed again. Only the store has changed, so the status
        // comes from comparing with what is already imported.
        for (const ReviewImportCandidate& c : analyze_review_feedback(store, read).items)
            QCOMPARE(c.status, STATUS_DUPLICATE);
    }
};

QTEST_GUILESS_MAIN(TestReviewPageBrowser)
#include "test_review_page_browser.moc"
