/*
 * Exercises how a book project is created, how its set-up checklist is counted, which next step is
 * recommended, and how the list of recent projects is kept. Tests that need a book run against a
 * real storage in a temporary folder, filled by a small fixture, while the recent-list tests pass
 * Json values in and read the result back. The clock is replaced by a shared global time, reset
 * before each test row, so that "latest scene" depends on times the test sets. Most rules are
 * tables: a data function lists inputs with expected results, and the function of the same name
 * checks one row at a time.
 */
#include "app/config/clock.h"
#include "app/config/user_error.h"
#include "app/core/storage.h"
#include "app/services/project/project_journey.h"
#include "tests/support/storage_test_access.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvel;
using namespace orvel::journey;
using config::Json;

namespace {

using MetaMap = QMap<QString, QString>;
// The time the replaced clock reports. It is a global because the function handed to the clock
// captures nothing and reads this variable each time it is called.
QDateTime g_time;

// Moves the test clock to a local time written as "2026-05-04 10:00:00". Text in another format
// gives an invalid QDateTime without any error, so callers must keep to this pattern.
void set_time(const QString& text) {
    g_time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    clock::set_for_tests([] { return g_time; });
}

// Creates an empty file; the folder must already exist, because opening a file does not create its
// parents. A failed QVERIFY here leaves only this helper: the test is marked failed, but the
// caller carries on.
void touch(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// A small book: meta entries as given, `scenes` scenes in one chapter, the first `written` of
// them with a few words.
struct Book {
    // Declared before the storage so that it is destroyed after it: members go in reverse order,
    // and the storage must release its files before the temporary folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<Storage> store;
    // Ids in the order the scenes were added, so index 0 is "Сцена 1". The next-step table names
    // its expected scene by this index, since ids are known only at run time.
    QList<qint64> scene_ids;

    // `written` must not exceed `scenes`, otherwise the last loop indexes past the end of
    // scene_ids. With zero scenes no chapter is added either, which gives the table its book with
    // nothing in it.
    Book(const QMap<QString, QString>& meta, int scenes, int written) {
        store = std::make_unique<Storage>(dir.path());
        for (auto it = meta.begin(); it != meta.end(); ++it) store->set_meta(it.key(), it.value());
        if (scenes > 0) {
            const qint64 chapter = store->add_chapter(QStringLiteral("Глава"));
            for (int i = 0; i < scenes; ++i) scene_ids << store->add_scene(chapter, QStringLiteral("Сцена %1").arg(i + 1));
        }
        // These saves happen while the clock stands still, so scenes written here do not differ in
        // time. A test that needs an order must move the clock and save the scenes itself.
        for (int i = 0; i < written; ++i) store->save_scene_content(scene_ids[i], QStringLiteral("Тёмный лес шумел."));
    }
};

// Meta entries that satisfy title, author, genre and goal at once. Tests copy the map and spoil a
// single entry, so a changed outcome can be put down to that entry; changing a copy leaves this
// one as it is.
const QMap<QString, QString> FULL_CARD = {{QStringLiteral("title"), QStringLiteral("Северный ветер")},
                                          {QStringLiteral("author"), QStringLiteral("Анна Крылова")},
                                          {QStringLiteral("book_genre"), QStringLiteral("Роман")},
                                          {QStringLiteral("goal_words"), QStringLiteral("80000")}};

// Builds one item in the shape of the stored recent list. The text goes in untouched, blanks and
// trailing slashes included, because cleaning it up is what the tests check.
Json entry(const QString& path, const QString& title = {}) {
    return Json{{"path", config::to_json(path)}, {"title", config::to_json(title)}};
}

// Keeps the order of the list, which matters because the most recent project comes first. It is
// applied to lists returned by remember_recent_project, not to raw stored ones, whose items may be
// no objects at all.
QStringList paths_of(const Json& list) {
    QStringList out;
    for (const Json& item : list) out << config::json_text(item["path"]);
    return out;
}

}  // namespace

// Lets a Json value travel through QVariant, which a test column of that type relies on.
Q_DECLARE_METATYPE(orvel::config::Json)

class TestProjectJourney : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so a time set
    // by one test does not carry over to the next.
    void init() { set_time(QStringLiteral("2026-05-04 10:00:00")); }
    // Runs once after the last test and hands the clock an empty function in place of the one that
    // reads g_time.
    void cleanupTestCase() { clock::set_for_tests({}); }

    void presets_in_order();
    void initialize_applies_the_preset_data();
    void initialize_applies_the_preset();
    void initialize_writes_the_profile();
    void initialize_refuses_before_writing_data();
    void initialize_refuses_before_writing();
    void setup_checks_data();
    void setup_checks();
    void next_step_rules_data();
    void next_step_rules();
    void latest_scene_wins_by_time_then_id();
    void remember_rules_data();
    void remember_rules();
    void remember_resolves_links_and_relative_parts();
    void remember_keeps_a_missing_folder_absolute();
    void available_offers_only_live_projects();
};

void TestProjectJourney::presets_in_order() {
    QStringList ids;
    QStringList labels;
    for (const StructurePreset& preset : STRUCTURE_PRESETS) {
        ids << preset.id;
        labels << preset.label;
    }
    // The order is part of the check, not only the set of ids. The extra parentheses keep the
    // commas inside the braces from being read as further macro arguments.
    QCOMPARE(ids, (QStringList{"fiction", "stories", "nonfiction", "blank"}));
    QCOMPARE(labels, (QStringList{"Роман или повесть", "Сборник рассказов", "Нон-фикшн", "Чистый проект"}));
    // An unknown id yields a result that tests as false instead of falling back to some preset;
    // initialize_project is expected to turn such an id into a refusal.
    QVERIFY(!find_structure_preset(QStringLiteral("poems")));
}

// Each row pairs a structure id with the titles of the one chapter and the one scene that a new
// project of that kind starts with.
void TestProjectJourney::initialize_applies_the_preset_data() {
    QTest::addColumn<QString>("structure");
    QTest::addColumn<QString>("chapter");
    QTest::addColumn<QString>("scene");
    QTest::newRow("fiction") << "fiction" << "Глава 1" << "Сцена 1";
    QTest::newRow("stories") << "stories" << "Рассказ 1" << "Начало";
    QTest::newRow("nonfiction") << "nonfiction" << "Раздел 1" << "Основная мысль";
    QTest::newRow("blank") << "blank" << "Часть 1" << "Новый текст";
}

void TestProjectJourney::initialize_applies_the_preset() {
    QFETCH(QString, structure);
    QFETCH(QString, chapter);
    QFETCH(QString, scene);
    QTemporaryDir dir;
    Storage store(dir.path());
    ProjectProfile profile;
    profile.title = QStringLiteral("Книга");
    profile.structure = structure;
    // The returned id must be that of the scene just created, which the last comparison confirms
    // against the scene read back from the storage.
    const qint64 scene_id = initialize_project(store, profile);

    const StorageRows chapters = store.chapters();
    QCOMPARE(chapters.size(), 1);
    QCOMPARE(chapters[0].text("title"), chapter);
    const StorageRows scenes = store.scenes(chapters[0].id());
    QCOMPARE(scenes.size(), 1);
    QCOMPARE(scenes[0].text("title"), scene);
    QCOMPARE(scenes[0].id(), scene_id);
}

// Checks what reaches the meta table from an untidy profile and from a sparse one. Neither profile
// sets a structure, so the default of ProjectProfile must be an id that initialize_project
// accepts.
void TestProjectJourney::initialize_writes_the_profile() {
    QTemporaryDir dir;
    Storage store(dir.path());
    ProjectProfile profile;
    profile.title = QStringLiteral("  Северный ветер ");
    profile.author = QStringLiteral(" Анна ");
    // Blanks only: trimming leaves nothing, and the stored genre becomes "Другое". The second
    // profile shows the other case, where " Киберпанк " is a free genre that is trimmed and kept.
    profile.genre = QStringLiteral("   ");
    // A negative goal is stored as "0", not as "-5" and not as an error.
    profile.goal_words = -5;
    profile.deadline = QStringLiteral(" 2026-09-01 ");
    initialize_project(store, profile);

    // Each pair must be present, but their order and any further meta entries are left open. On
    // failure the message names the missing key.
    const QList<QPair<QString, QString>> expected = {
        {"title", "Северный ветер"}, {"author", "Анна"},          {"book_genre", "Другое"},
        {"goal_words", "0"},         {"goal_deadline", "2026-09-01"}, {"onboarding_version", "1"}};
    // Reads the table directly, so the comparison sees the stored text itself and not a value that
    // passed through get_meta.
    const StorageRows rows = raw_con(store).query(QStringLiteral("SELECT key, value FROM meta ORDER BY rowid"));
    QList<QPair<QString, QString>> stored;
    for (const StorageRow& row : rows) stored.append({row.text("key"), row.text("value")});
    for (const auto& pair : expected) QVERIFY2(stored.contains(pair), qPrintable(pair.first));

    ProjectProfile typed;
    typed.title = QStringLiteral("Б");
    typed.genre = QStringLiteral(" Киберпанк ");
    typed.goal_words = 120000;
    QTemporaryDir other;
    Storage second(other.path());
    initialize_project(second, typed);
    QCOMPARE(second.get_meta("book_genre"), QStringLiteral("Киберпанк"));
    QCOMPARE(second.get_meta("goal_words"), QStringLiteral("120000"));
    // QString compares null and empty as equal, so this holds whether the deadline is stored as
    // empty text or has no entry.
    QCOMPARE(second.get_meta("goal_deadline"), QString());
}

// Titles that are empty or blank, and structures that are no known id, each with the exact message
// the user gets.
void TestProjectJourney::initialize_refuses_before_writing_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("structure");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty title") << "" << "fiction" << "Укажите название книги.";
    QTest::newRow("blank title") << " \t " << "fiction" << "Укажите название книги.";
    // Both fields are wrong here, and the title message is expected, which fixes the order of the
    // two checks.
    QTest::newRow("title before structure") << "" << "poems" << "Укажите название книги.";
    QTest::newRow("unknown structure") << "Книга" << "poems" << "Неизвестный тип структуры книги.";
    // "Чистый проект" is the label of the "blank" preset. Lookup goes by id alone, so the label is
    // refused like any unknown word.
    QTest::newRow("label is not an id") << "Книга" << "Чистый проект" << "Неизвестный тип структуры книги.";
}

void TestProjectJourney::initialize_refuses_before_writing() {
    QFETCH(QString, title);
    QFETCH(QString, structure);
    QFETCH(QString, message);
    QTemporaryDir dir;
    Storage store(dir.path());
    // A fresh storage may hold meta entries of its own, so the count is taken before the call and
    // compared afterwards instead of being expected to be zero.
    const qint64 meta_before = raw_con(store).query(QStringLiteral("SELECT count(*) AS n FROM meta"))[0].integer("n");
    ProjectProfile profile;
    profile.title = title;
    profile.structure = structure;
    try {
        initialize_project(store, profile);
        // Reached only when nothing was thrown. Without it, a call that wrongly accepts the
        // profile would skip the message check.
        QFAIL("no refusal");
    } catch (const UserError& error) {
        QCOMPARE(error.message(), message);
    }
    // A refusal must leave no trace: neither a new meta entry nor a chapter. This would fail if
    // the title were written before the structure had been checked.
    QCOMPARE(raw_con(store).query(QStringLiteral("SELECT count(*) AS n FROM meta"))[0].integer("n"), meta_before);
    QVERIFY(store.chapters().isEmpty());
}

// The flags in "met" follow the order of the checks: title, author, genre, goal, first text. The
// goal is given as text because that is how meta holds it.
void TestProjectJourney::setup_checks_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("genre");
    QTest::addColumn<QString>("goal");
    QTest::addColumn<int>("written");
    QTest::addColumn<QList<bool>>("met");
    using L = QList<bool>;
    // Even this book has one scene, as setup_checks adds one in each row. The last flag stays
    // false because the scene has no words, not because it is missing.
    QTest::newRow("empty book") << "" << "" << "" << "" << 0 << L{false, false, false, false, false};
    QTest::newRow("complete") << "Ветер" << "Анна" << "Роман" << "80000" << 1 << L{true, true, true, true, true};
    QTest::newRow("placeholder Моя книга") << "Моя книга" << "Анна" << "Роман" << "100" << 1
                                           << L{false, true, true, true, true};
    // The placeholder title is recognised with blanks around it, so trimming comes before the
    // comparison. The goal "0" does not count either.
    QTest::newRow("placeholder Без названия") << " Без названия " << "" << "" << "0" << 0
                                              << L{false, false, false, false, false};
    QTest::newRow("blanks only") << "  " << " " << "\t" << " 000 " << 0 << L{false, false, false, false, false};
    // "000" is text but amounts to zero, so the goal is not met: title, author and genre give 3 of
    // 5. A check for non-empty text alone would wrongly give 4.
    QTest::newRow("goal 000") << "Ветер" << "Анна" << "Роман" << "000" << 0 << L{true, true, true, false, false};
    QTest::newRow("goal 100") << "Ветер" << "Анна" << "Роман" << "100" << 0 << L{true, true, true, true, false};
}

void TestProjectJourney::setup_checks() {
    QFETCH(QString, title);
    QFETCH(QString, author);
    QFETCH(QString, genre);
    QFETCH(QString, goal);
    QFETCH(int, written);
    QFETCH(QList<bool>, met);
    Book book({{"title", title}, {"author", author}, {"book_genre", genre}, {"goal_words", goal}}, 1, written);
    const SetupProgress progress = setup_progress(*book.store);
    QCOMPARE(progress.total, 5);
    QStringList labels;
    QList<bool> flags;
    for (const auto& check : progress.checks) {
        labels << check.first;
        flags << check.second;
    }
    QCOMPARE(labels, (QStringList{"Название", "Автор", "Жанр", "Цель", "Первый текст"}));
    QCOMPARE(flags, met);
    // The count must agree with the flags: for "goal 100" four flags are true, so done is 4 and
    // complete is false.
    QCOMPARE(progress.done, int(met.count(true)));
    QCOMPARE(progress.complete, progress.done == 5);
}

// The rows fix the precedence of the advice: no scene, then no words, then an unfinished card,
// then no goal, then issues, and finally the latest scene. Several rows also meet a later
// condition, to prove that the earlier one wins.
void TestProjectJourney::next_step_rules_data() {
    QTest::addColumn<MetaMap>("meta");
    QTest::addColumn<int>("scenes");
    QTest::addColumn<int>("written");
    QTest::addColumn<QStringList>("levels");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("scene_index");  // -1: no scene
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("button");
    using M = QMap<QString, QString>;
    // Three copies of the full card, each with one defect: a placeholder title, a missing author
    // entry and a goal of zero.
    M placeholder = FULL_CARD;
    placeholder["title"] = QStringLiteral("Моя книга");
    M no_author = FULL_CARD;
    no_author.remove("author");
    M no_goal = FULL_CARD;
    no_goal["goal_words"] = QStringLiteral("000");

    // The card is complete, yet the missing scene decides, because there is nothing to open or to
    // continue.
    QTest::newRow("no scene") << FULL_CARD << 0 << 0 << QStringList{} << "new_scene" << -1
                              << "Создайте первую сцену"
                              << "Добавьте сцену в панели книги слева, чтобы начать рукопись." << "Открыть книгу";
    // An empty card and an error are both present, but a book without words still gets the writing
    // advice. With two empty scenes the first is offered, index 0.
    QTest::newRow("no words, whatever the card") << M{} << 2 << 0 << QStringList{"error"} << "scene" << 0
                                                 << "Напишите первый абзац"
                                                 << "Структура уже готова. Откройте первую сцену и начните с одной мысли."
                                                 << "Перейти к сцене";
    QTest::newRow("placeholder title") << placeholder << 1 << 1 << QStringList{} << "book_info" << -1
                                       << "Заполните карточку книги"
                                       << "Название, автор и жанр попадут в экспорт и помогут подготовить выпуск."
                                       << "Заполнить данные";
    QTest::newRow("no author") << no_author << 1 << 1 << QStringList{} << "book_info" << -1
                               << "Заполните карточку книги"
                               << "Название, автор и жанр попадут в экспорт и помогут подготовить выпуск."
                               << "Заполнить данные";
    // An error is waiting as well, so this row shows that a missing goal comes before the
    // analyzer. "000" counts as no goal, as it does in the checklist.
    QTest::newRow("no goal") << no_goal << 1 << 1 << QStringList{"error"} << "goal" << -1
                             << "Задайте ориентир по объёму"
                             << "ORVEL покажет прогресс и мягкий темп без жёстких ограничений." << "Настроить цель";
    // Of the four levels only "warning" and "error" are counted, giving 2. The noun and the
    // relative clause both follow the number: "2 пункта, которые".
    QTest::newRow("issues") << FULL_CARD << 1 << 1 << QStringList{"warning", "tip", "error", "info"} << "analyzer"
                            << -1 << "Разберите замечания рукописи"
                            << "Анализатор нашёл 2 пункта, которые стоит проверить." << "Открыть анализатор";
    QTest::newRow("one issue") << FULL_CARD << 1 << 1 << QStringList{"tip", "error"} << "analyzer" << -1
                               << "Разберите замечания рукописи"
                               << "Анализатор нашёл 1 пункт, который стоит проверить." << "Открыть анализатор";
    // Five takes the third Russian form, "5 пунктов", while the clause stays plural.
    QTest::newRow("five issues") << FULL_CARD << 1 << 1 << QStringList(5, "warning") << "analyzer" << -1
                                 << "Разберите замечания рукописи"
                                 << "Анализатор нашёл 5 пунктов, которые стоит проверить." << "Открыть анализатор";
    // Twenty-one ends in one and takes the singular again, "21 пункт, который стоит". A rule that
    // tests only for n == 1 would fail here.
    QTest::newRow("21 issues") << FULL_CARD << 1 << 1 << QStringList(21, "error") << "analyzer" << -1
                               << "Разберите замечания рукописи"
                               << "Анализатор нашёл 21 пункт, который стоит проверить." << "Открыть анализатор";
    // "tip" and "ok" do not count as issues, so the book falls through to the last rule and its
    // only scene is offered for more writing.
    QTest::newRow("tips only") << FULL_CARD << 1 << 1 << QStringList{"tip", "ok"} << "scene" << 0
                               << "Продолжите последнюю сцену"
                               << "Последняя работа: «Сцена 1». Текст сохранён локально." << "Продолжить писать";
}

void TestProjectJourney::next_step_rules() {
    // The alias MetaMap is needed in this macro: the comma in QMap<QString, QString> would
    // otherwise split the type into two arguments.
    QFETCH(MetaMap, meta);
    QFETCH(int, scenes);
    QFETCH(int, written);
    QFETCH(QStringList, levels);
    QFETCH(QString, key);
    QFETCH(int, scene_index);
    Book book(meta, scenes, written);
    QVariantList issues;
    // Only the level differs between the issues; the title is a filler that the expected texts do
    // not mention.
    for (const QString& level : levels) issues.append(QVariantMap{{"level", level}, {"title", "x"}});
    const NextAction action = recommended_action(*book.store, issues);
    QCOMPARE(action.key, key);
    // An action that leads to no scene carries the id 0, which the table writes as index -1.
    QCOMPARE(action.scene_id, scene_index < 0 ? qint64(0) : book.scene_ids[scene_index]);
    // QTEST compares with the named column of the current row, which is why title, detail and
    // button are not fetched above.
    QTEST(action.title, "title");
    QTEST(action.detail, "detail");
    QTEST(action.button, "button");
}

// Decides between scenes by the time of their last save and, when the times are equal, in favour
// of the scene added last. The book starts without words, so the saves below set the order.
void TestProjectJourney::latest_scene_wins_by_time_then_id() {
    Book book(FULL_CARD, 3, 0);
    Storage& store = *book.store;
    // The second scene is saved at 12:00 and then the third at 11:00. The second must win, which
    // shows that the clock time counts and not the order of the calls.
    set_time(QStringLiteral("2026-05-04 12:00:00"));
    store.save_scene_content(book.scene_ids[1], QStringLiteral("Позже всех."));
    set_time(QStringLiteral("2026-05-04 11:00:00"));
    store.save_scene_content(book.scene_ids[2], QStringLiteral("Раньше."));
    QCOMPARE(recommended_action(store).scene_id, book.scene_ids[1]);

    // Now all three scenes carry 12:00:00. The tie goes to the scene with index 2, and the detail
    // text must name that same scene.
    set_time(QStringLiteral("2026-05-04 12:00:00"));
    store.save_scene_content(book.scene_ids[0], QStringLiteral("Одновременно."));
    store.save_scene_content(book.scene_ids[2], QStringLiteral("Тоже одновременно."));
    const NextAction action = recommended_action(store);
    QCOMPARE(action.scene_id, book.scene_ids[2]);
    QCOMPARE(action.detail, QStringLiteral("Последняя работа: «Сцена 3». Текст сохранён локально."));
}

// Each row gives a stored list, the project being opened, and the complete list expected
// afterwards, newest first.
void TestProjectJourney::remember_rules_data() {
    QTest::addColumn<Json>("stored");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("titles");

    // A list that is already full: six books, b1 the most recent and b6 the oldest.
    Json six = Json::array();
    for (int i = 1; i <= 6; ++i) six.push_back(entry(QStringLiteral("/books/b%1").arg(i), QStringLiteral("Книга %1").arg(i)));

    // A null Json, as when nothing has been stored yet, is treated as an empty list. The title is
    // trimmed on the way in.
    QTest::newRow("first book") << Json() << "/books/a" << " Ветер " << QStringList{"/books/a"} << QStringList{"Ветер"};
    QTest::newRow("empty title takes the folder") << Json::array() << "/books/Северный ветер" << "  "
                                                  << QStringList{"/books/Северный ветер"}
                                                  << QStringList{"Северный ветер"};
    // The new book goes to the head and the list is cut back to six, so b6 falls off while b1 to
    // b5 keep their order.
    QTest::newRow("seventh drops the oldest") << six << "/books/new" << "Новая"
                                              << QStringList{"/books/new", "/books/b1", "/books/b2", "/books/b3",
                                                             "/books/b4", "/books/b5"}
                                              << QStringList{"Новая", "Книга 1", "Книга 2", "Книга 3", "Книга 4",
                                                             "Книга 5"};
    // b4 leaves its fourth place and returns at the head with its new title. As it is not counted
    // twice, the list stays at six and b6 survives.
    QTest::newRow("known book moves to the head once") << six << "/books/b4" << "Четвёртая"
                                                       << QStringList{"/books/b4", "/books/b1", "/books/b2",
                                                                      "/books/b3", "/books/b5", "/books/b6"}
                                                       << QStringList{"Четвёртая", "Книга 1", "Книга 2", "Книга 3",
                                                                      "Книга 5", "Книга 6"};
    // "/books/x/../a" and "/books/a/" both reduce to "/books/a", so the old entry is replaced. The
    // other entry keeps its spelling "/books/./b": paths are normalised for comparison, not
    // rewritten in passing.
    QTest::newRow("written differently is the same folder")
        << Json::array({entry("/books/a/", "Старое"), entry("/books/./b", "Б")}) << "/books/x/../a" << "А"
        << QStringList{"/books/a", "/books/./b"} << QStringList{"А", "Б"};
    // Only " /books/d " survives: its path is trimmed and its blank title becomes the folder name
    // "d". The later "/books/d" is then a duplicate and is dropped, so the first entry of a folder
    // wins.
    QTest::newRow("malformed entries skipped")
        << Json::array({Json("text"), Json(5), Json::object(), entry(""), entry("   ", "Пусто"),
                        Json{{"path", 7}, {"title", "Число"}}, Json::array({"/books/c"}), entry(" /books/d ", " "),
                        entry("/books/d", "Повтор")})
        << "/books/a" << "А" << QStringList{"/books/a", "/books/d"} << QStringList{"А", "d"};
    // An object is not a list even though it has a path, so its content is ignored and the result
    // starts afresh.
    QTest::newRow("stored value not a list") << Json{{"path", "/books/q"}} << "/books/a" << "А"
                                             << QStringList{"/books/a"} << QStringList{"А"};
#ifdef Q_OS_WIN
    // Paths that differ only in case count as one folder here, and the spelling just used replaces
    // the stored one.
    QTest::newRow("letter case is the same folder on Windows")
        << Json::array({entry("C:/Books/Wind", "Старое")}) << "C:/books/wind" << "Ветер"
        << QStringList{"C:/books/wind"} << QStringList{"Ветер"};
#else
    // Outside Windows, case tells folders apart, so both entries stay, the new one in front.
    QTest::newRow("letter case names another folder here")
        << Json::array({entry("/books/Wind", "Старое")}) << "/books/wind" << "Ветер"
        << QStringList{"/books/wind", "/books/Wind"} << QStringList{"Ветер", "Старое"};
#endif
}

void TestProjectJourney::remember_rules() {
    QFETCH(Json, stored);
    QFETCH(QString, path);
    QFETCH(QString, title);
    QFETCH(QStringList, paths);
    const Json result = remember_recent_project(stored, path, title);
    QVERIFY(result.is_array());
    QCOMPARE(paths_of(result), paths);
    QStringList titles;
    for (const Json& item : result) titles << config::json_text(item["title"]);
    QTEST(titles, "titles");
}

// A project opened through a link and then by its real path must fill one place in the list, not
// two.
void TestProjectJourney::remember_resolves_links_and_relative_parts() {
    QTemporaryDir dir;
    const QString real = QDir(dir.path()).filePath(QStringLiteral("real"));
    QVERIFY(QDir().mkpath(real));
    const QString link = QDir(dir.path()).filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(real, link));
    // The temporary folder may itself lie behind a link on some systems, so the expected path is
    // resolved too instead of being built from dir.path().
    const QString canonical = QFileInfo(real).canonicalFilePath();

    Json list = remember_recent_project(Json::array(), link + QStringLiteral("/../link"), QStringLiteral("А"));
    QCOMPARE(paths_of(list), QStringList{canonical});
    // The real folder matches the entry stored through the link. The list keeps one item, which
    // takes the newer title "Б".
    list = remember_recent_project(list, real, QStringLiteral("Б"));
    QCOMPARE(paths_of(list), QStringList{canonical});
    QCOMPARE(config::json_text(list[0]["title"]), QStringLiteral("Б"));
}

void TestProjectJourney::remember_keeps_a_missing_folder_absolute() {
    // canonicalFilePath() is empty for a folder that does not exist (any more).
    const QString relative = QStringLiteral("no-such-folder-%1/book").arg(QCoreApplication::applicationPid());
    // The process id in the name makes it unlikely that such a folder exists in the working
    // directory. The empty title is replaced by the last part of the path, "book".
    const Json list = remember_recent_project(Json::array(), relative, {});
    const QString stored = config::json_text(list[0]["path"]);
    QVERIFY(QDir::isAbsolutePath(stored));
    QVERIFY(stored.endsWith(relative));
    QCOMPARE(config::json_text(list[0]["title"]), QStringLiteral("book"));
}

// A project is offered when its folder holds a file book.db or book.db.enc. The result keeps the
// stored order and leaves out malformed, repeated and bookless entries.
void TestProjectJourney::available_offers_only_live_projects() {
    QTemporaryDir dir;
    const QDir root(dir.path());
    // Each folder stands for one case; those that get no book file below must not be offered.
    for (const char* name : {"plain", "protected", "vanished", "empty", "both"}) QVERIFY(root.mkpath(name));
    touch(root.filePath("plain/book.db"));
    touch(root.filePath("protected/book.db.enc"));
    touch(root.filePath("both/book.db"));
    touch(root.filePath("both/book.db.enc"));
    QVERIFY(root.mkpath("dir-named/book.db"));  // a folder named book.db is no book

    const Json stored = Json::array(
        {entry(root.filePath("protected"), " Тайна "), Json("junk"), entry(""), entry(root.filePath("vanished"), "Пропала"),
         entry(root.filePath("plain") + "/", ""), entry(root.filePath("plain"), "Повтор"), entry(root.filePath("empty"), "Пусто"),
         entry(root.filePath("dir-named"), "Папка"), entry(root.filePath("both"), "Обе")});
    // A copy to compare with afterwards: filtering is for display and must leave the stored list
    // as it is.
    const Json before = stored;
    const QList<RecentProject> offered = available_recent_projects(stored);
    QStringList got;
    // Returned paths may use the separators of the platform, while the expected ones are written
    // with "/", so they are converted before comparing.
    for (const RecentProject& item : offered) got << QDir::fromNativeSeparators(item.path) + " | " + item.title;
    // "plain" was listed twice, first with a slash and no title. That first entry wins, so the
    // title is the folder name and not "Повтор".
    QCOMPARE(got, (QStringList{root.filePath("protected") + " | Тайна", root.filePath("plain") + " | plain",
                               root.filePath("both") + " | Обе"}));
    QCOMPARE(stored, before);
    QVERIFY(available_recent_projects(Json("not a list")).isEmpty());
}

// Needs no display, as it creates only a core application. The .moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestProjectJourney)
#include "test_project_journey.moc"
