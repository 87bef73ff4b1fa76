/*
 * Checks the audit that scores how ready a manuscript is for release. Each test fills a temporary
 * Book, runs assess_manuscript on its store and looks up single results by key through check.
 * Sixteen weighted checks add up to a score out of 100, stage_for turns the score into a stage
 * name, and format_readiness_report writes it all out as text. A report is a snapshot, so the
 * tests that change the book afterwards assess it again.
 */
#include "app/core/storage.h"
#include "app/services/analysis/manuscript_readiness.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvel;

namespace {

// Each member is initialised from the one before it: the store from dir, the chapter from the
// store. Reordering them would use a member before it exists.
struct Book {
    QTemporaryDir dir;
    std::unique_ptr<Storage> store = std::make_unique<Storage>(dir.path());
    qint64 chapter = store->add_chapter(QStringLiteral("Глава"));

    qint64 scene(const QString& title, const QString& text = {}, const QString& status = {}, const QString& summary = {}) {
        const qint64 id = store->add_scene(chapter, title);
        // Only an empty text is skipped. A single blank is saved, which lets a test make a scene
        // that has content but no words. An empty status likewise leaves whatever the store gives
        // a new scene.
        if (!text.isEmpty()) store->save_scene_content(id, text);
        store->save_scene_details(id, {{QStringLiteral("summary"), summary}});
        if (!status.isEmpty()) store->set_scene_status(id, status);
        return id;
    }
    void meta(const QString& key, const QString& value) { store->set_meta(key, value); }
};

// Joins with single blanks, so the text has exactly count words; 0 gives an empty string.
QString words(int count) {
    QStringList out;
    for (int i = 0; i < count; ++i) out << QStringLiteral("слово");
    return out.join(QLatin1Char(' '));
}

// Returns a reference into the report, which therefore has to outlive it. An unknown key gives a
// default check, static so that the reference stays valid after the return.
const ReadinessCheck& check(const ReadinessReport& report, const QString& key) {
    for (const ReadinessCheck& c : report.checks) {
        if (c.key == key) return c;
    }
    static const ReadinessCheck none;
    return none;
}

}  // namespace

class TestManuscriptReadiness : public QObject {
    Q_OBJECT

private slots:
    void weights_and_order() {
        Book book;
        const ReadinessReport report = assess_manuscript(*book.store);
        QCOMPARE(report.checks.size(), 16);
        QStringList keys;
        QList<int> weights;
        for (const ReadinessCheck& c : report.checks) {
            keys << c.key;
            weights << c.weight;
        }
        QCOMPARE(keys, (QStringList{"title", "author", "genre", "annotation", "age_rating", "rights", "cover", "manuscript",
                                    "volume", "empty_scenes", "duplicate_titles", "scene_statuses", "scene_cards",
                                    "comments", "suggestions", "promises"}));
        // The weights add up to 100: 40 for the first seven, 36 for the next six, 16 for comments
        // and suggestions and 8 for promises. These are the four groups of the text report.
        QCOMPARE(weights, (QList<int>{6, 6, 4, 8, 6, 6, 4, 8, 4, 8, 4, 8, 4, 8, 8, 8}));
        // A book without scenes: different titles pass, nothing else does.
        QCOMPARE(report.score, 4);
        QCOMPARE(report.stage, QStringLiteral("Начало"));
        // Zero offenders does not mean a pass in a book without scenes: these checks stay pending,
        // and 16 less the one that passes leaves 15.
        QCOMPARE(check(report, "empty_scenes").detail, QStringLiteral("Пустых сцен: 0."));
        QCOMPARE(check(report, "scene_statuses").detail, QStringLiteral("Не завершили маршрут: 0 сцен."));
        QCOMPARE(check(report, "scene_cards").detail, QStringLiteral("Без краткого содержания: 0 сцен."));
        QCOMPARE(check(report, "comments").detail, QStringLiteral("Открытых комментариев: 0."));
        QCOMPARE(report.pending.size(), 15);
    }

    void new_project_scores_twenty() {
        Book book;
        book.meta("title", "Северный ветер");
        book.meta("author", "Анна");
        book.meta("book_genre", "Роман");
        const qint64 empty = book.scene(QStringLiteral("Сцена 1"));
        const ReadinessReport report = assess_manuscript(*book.store);
        // Title 6, author 6, genre 4 and distinct scene titles 4 make 20. The one empty scene
        // keeps the manuscript and editing checks from scoring.
        QCOMPARE(report.score, 20);
        QCOMPARE(report.stage, QStringLiteral("Начало"));
        // A failing check names a scene to go to; here both checks point at the only one.
        QCOMPARE(check(report, "empty_scenes").scene_id, empty);
        QCOMPARE(check(report, "manuscript").scene_id, empty);
        QCOMPARE(check(report, "title").detail, QStringLiteral("Северный ветер"));
    }

    void titles_and_rights_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("meta");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("ready");
        QTest::newRow("new book") << "title" << "title" << "Новая книга" << false;
        QTest::newRow("untitled") << "title" << "title" << "Без названия" << false;
        // Placeholder titles are matched without regard to case or outer blanks, but as a whole,
        // so the title with a 2 after it passes.
        QTest::newRow("my book loud") << "title" << "title" << "  МОЯ КНИГА " << false;
        QTest::newRow("my book 2") << "title" << "title" << "Моя книга 2" << true;
        // Rights need the exact lower-case yes; only blanks around it are forgiven.
        QTest::newRow("rights Yes") << "rights" << "rights_confirmed" << "Yes" << false;
        QTest::newRow("rights да") << "rights" << "rights_confirmed" << "да" << false;
        QTest::newRow("rights yes spaced") << "rights" << "rights_confirmed" << " yes " << true;
    }
    void titles_and_rights() {
        QFETCH(QString, key);
        QFETCH(QString, meta);
        QFETCH(QString, value);
        QFETCH(bool, ready);
        Book book;
        book.meta(meta, value);
        // The report is a temporary, but it lives until the whole comparison is done, so the
        // reference from check is still good.
        QCOMPARE(check(assess_manuscript(*book.store), key).ready, ready);
    }

    void manuscript_checks() {
        Book book;
        // The three scenes hold 998, 0 and 1 words. That is 999, one short of the 1000 with which
        // the volume check passes in full_score_and_report.
        const qint64 first = book.scene(QStringLiteral("Глава"), words(998), QStringLiteral("Готово"), QStringLiteral("итог"));
        const qint64 second = book.scene(QStringLiteral("глава "), QStringLiteral(" "), QStringLiteral("Черновик"));
        // The blank title does not count as a duplicate, and the status is trimmed before it is
        // compared, so this scene counts as finished.
        book.scene(QString(), QStringLiteral("Текст"), QStringLiteral(" Готово "), QStringLiteral("итог"));
        ReadinessReport report = assess_manuscript(*book.store);
        QVERIFY(check(report, "manuscript").ready);
        QVERIFY(!check(report, "volume").ready);
        // Both scenes of the repeated title are counted, not just the second, and the check points
        // at the first. Case and outer blanks are ignored.
        QCOMPARE(check(report, "duplicate_titles").count, 2);
        QCOMPARE(check(report, "duplicate_titles").scene_id, first);
        QCOMPARE(check(report, "empty_scenes").count, 1);
        QCOMPARE(check(report, "empty_scenes").scene_id, second);
        QCOMPARE(check(report, "scene_statuses").detail, QStringLiteral("Не завершили маршрут: 1 сцена."));
        QCOMPARE(check(report, "scene_cards").scene_id, second);

        // 998 + 11346 + 1 = 12345, large enough to show the digit grouping in the detail text.
        book.store->save_scene_content(second, words(11346));
        report = assess_manuscript(*book.store);
        QCOMPARE(check(report, "manuscript").detail, QStringLiteral("В рукописи 12 345 слов."));
        QVERIFY(check(report, "volume").ready);
        QCOMPARE(report.words, 12345);
    }

    void editorial_checks() {
        Book book;
        const qint64 scene = book.scene(QStringLiteral("Сцена"), QStringLiteral("Текст книги здесь."));
        book.store->add_review_comment(scene, QStringLiteral("Глава / Сцена"), QStringLiteral("Текст"), QStringLiteral("Почему?"));
        book.store->add_review_suggestion(scene, QStringLiteral("Глава / Сцена"), QStringLiteral("Текст"), QStringLiteral("Слово"));
        book.store->add_story_promise(QStringLiteral("Ружьё"));
        const ReadinessReport report = assess_manuscript(*book.store);
        QCOMPARE(check(report, "comments").count, 1);
        QCOMPARE(check(report, "comments").scene_id, scene);
        QCOMPARE(check(report, "suggestions").detail, QStringLiteral("Ожидают решения: 1 замена."));
        QCOMPARE(check(report, "promises").detail, QStringLiteral("Без развязки: 1 обещание."));
        // A story promise is added without a scene, so its check has none to point at.
        QVERIFY(!check(report, "promises").has_scene);
    }

    void full_score_and_report() {
        Book book;
        // No cover file is created here: a path in the settings is enough for the cover check to
        // pass.
        for (const auto& [key, value] : QList<QPair<QString, QString>>{{"title", "Ветер"}, {"author", "Анна"},
                                                                      {"book_genre", "Роман"}, {"book_annotation", "О ветре"},
                                                                      {"age_rating", "12+"}, {"rights_confirmed", "yes"},
                                                                      {"cover_path", "media/cover.png"}}) {
            book.meta(key, value);
        }
        book.scene(QStringLiteral("Одна"), words(1000), QStringLiteral("Готово"), QStringLiteral("итог"));
        ReadinessReport report = assess_manuscript(*book.store);
        QCOMPARE(report.score, 100);
        QCOMPARE(report.stage, QStringLiteral("Готово к выпуску"));
        QCOMPARE(format_readiness_report(report),
                 QStringLiteral("ORVEL — готовность рукописи\n"
                                "Оценка: 100 из 100 · Готово к выпуску\n"
                                "Глав: 1; сцен: 1; слов: 1 000\n"
                                "\n"
                                "Карточка книги: 7 из 7 (40/40 баллов)\n"
                                "Рукопись: 6 из 6 (36/36 баллов)\n"
                                "Редактура: 2 из 2 (16/16 баллов)\n"
                                "Сюжет: 1 из 1 (8/8 баллов)\n"
                                "\n"
                                "Что осталось:\n"
                                "— Обязательных шагов не осталось."));
        book.meta("cover_path", "");
        report = assess_manuscript(*book.store);
        // An empty path counts as no cover and costs its 4 points, 100 - 4 = 96.
        QCOMPARE(report.score, 96);
        QCOMPARE(report.stage, QStringLiteral("Почти готово"));
        QVERIFY(format_readiness_report(report).endsWith(QStringLiteral("Что осталось:\n— Обложка: Для выпуска понадобится обложка.")));
    }

    void stages_data() {
        QTest::addColumn<int>("score");
        QTest::addColumn<QString>("stage");
        QTest::newRow("0") << 0 << "Начало";
        // 24 and 25 sit on either side of a boundary, as do 99 and 100 below: only a full score
        // earns the last stage.
        QTest::newRow("24") << 24 << "Начало";
        QTest::newRow("25") << 25 << "Черновик";
        QTest::newRow("50") << 50 << "Редактура";
        QTest::newRow("70") << 70 << "Подготовка к выпуску";
        QTest::newRow("99") << 99 << "Почти готово";
        QTest::newRow("100") << 100 << "Готово к выпуску";
    }
    void stages() {
        QFETCH(int, score);
        QFETCH(QString, stage);
        QCOMPARE(stage_for(score), stage);
    }

    void folded_titles_agree_with_python() {
        // Python's str.casefold() says which of these titles repeat; the audit must agree.
        const QStringList titles{"Straße", "STRASSE", "Ёлка", "ёлка ", "ﬁre", "FIRE", "Σίσυφος", "ΣΊΣΥΦΟΣ", "İstanbul", "istanbul"};
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{QStringLiteral("-c"), QStringLiteral("import sys\n"
                                                           "t = [x.strip().casefold() for x in sys.argv[1:]]\n"
                                                           "print(sum(1 for x in t if x and t.count(x) > 1))\n")} +
                         titles);
        QVERIFY(python.waitForFinished(30000));
        const qint64 expected = python.readAllStandardOutput().trimmed().toLongLong();
        Book book;
        for (const QString& title : titles) book.scene(title, QStringLiteral("текст"));
        QCOMPARE(check(assess_manuscript(*book.store), "duplicate_titles").count, expected);
    }
};

QTEST_GUILESS_MAIN(TestManuscriptReadiness)
#include "test_manuscript_readiness.moc"
