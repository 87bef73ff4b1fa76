/*
 * Runs the book tree panel against a real store with scripted dialog answers, and checks what the
 * tree shows, what the store holds and which signals come out. A typical test fills the store with
 * build_book, hands it over with set_storage, acts through buttons, rows or direct calls, then
 * compares stored_book or shown_book and the log in events_. The store has to be filled before
 * set_storage, because that call builds the rows; later direct writes need a reload to show.
 * Selecting a row can itself emit signals, so tests clear events_ between the setup and the action
 * they measure.
 */
#include "app/core/storage.h"
#include "app/ui/book/project_tree.h"
#include "ui/support/page_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace orvel;

namespace {

// Records the prefilled texts of the input dialogs as well as the questions.
class RecordingPrompter : public test::ScriptedPrompter {
public:
    // One entry for each text dialog, oldest first, so initials.last() is the suggestion of the
    // latest one. Questions and information boxes add nothing here.
    QStringList initials;
    // The suggestion is noted before the scripted answer is fetched, so a cancelled dialog leaves
    // its entry too.
    std::optional<QString> text(QWidget* parent, const QString& title, const QString& label,
                                const QString& initial) override {
        initials << initial;
        return ScriptedPrompter::text(parent, title, label, initial);
    }
};

// Column 0 holds the title. The order of the items is kept, so a comparison checks the order of
// the rows as well as their names.
QStringList texts(const QList<QTreeWidgetItem*>& items) {
    QStringList out;
    for (auto* item : items) out << item->text(0);
    return out;
}

}  // namespace

// QObject has to be the first base, as moc requires. The fixture supplies the store, the page and
// the prompter. Qt Test runs all slots on one object, so the fields below outlive a single test:
// init empties the log, and the ids are valid for the current store only after build_book has run.
class TestProjectTree : public QObject, test::PageFixture<ProjectTreePanel, RecordingPrompter> {
    Q_OBJECT

    QStringList events_;  // signal names in the order they came

    // Chapter "Глава первая" (s1 "Сцена у реки", s2 "Ночь", s3 "Утро"), "Вторая" (s4 "Сцена в лесу"),
    // "Пустая" without scenes.
    qint64 c1 = 0, c2 = 0, c3 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;

    // Three chapters cover the cases the tests need: several scenes, one scene, none. The ids are
    // kept because tests address scenes by id while rows are replaced on a rebuild.
    void build_book() {
        c1 = store_->add_chapter(QStringLiteral("Глава первая"));
        c2 = store_->add_chapter(QStringLiteral("Вторая"));
        c3 = store_->add_chapter(QStringLiteral("Пустая"));
        s1 = store_->add_scene(c1, QStringLiteral("Сцена у реки"));
        s2 = store_->add_scene(c1, QStringLiteral("Ночь"));
        s3 = store_->add_scene(c1, QStringLiteral("Утро"));
        s4 = store_->add_scene(c2, QStringLiteral("Сцена в лесу"));
        // s3 gets no status on purpose of contrast: its tooltip must then show the default,
        // "Задумка".
        store_->set_scene_status(s1, QStringLiteral("Готово"));
        store_->set_scene_status(s2, QStringLiteral("Черновик"));
        store_->set_scene_status(s4, QStringLiteral("Готово"));
        // Given out of alphabetical order, so that the sorted "ночь, тайна" in the tooltip proves
        // sorting. The tag of s4 differs from "тайна" just in its capital letter, which the filter
        // tests rely on.
        store_->set_scene_tags(s2, {QStringLiteral("тайна"), QStringLiteral("ночь")});
        store_->set_scene_tags(s4, {QStringLiteral("Тайна")});
        QString words;
        // Each round adds five letters and a space, so s2 gets 12345 words and 12345 * 6 = 74070
        // characters, the trailing space included. No other scene has text, so these are also the
        // totals of the book.
        for (int i = 0; i < 12345; ++i) words += QStringLiteral("слово ");
        store_->save_scene_content(s2, words);
    }

    // Gives the scenes an author could see, in tree order. Walks exactly two levels, chapters and
    // their direct children.
    QList<QTreeWidgetItem*> visible_scenes() const {
        QList<QTreeWidgetItem*> out;
        auto* tree = page_->tree();
        for (int c = 0; c < tree->topLevelItemCount(); ++c)
            for (int s = 0; s < tree->topLevelItem(c)->childCount(); ++s) {
                auto* item = tree->topLevelItem(c)->child(s);
                // A child of a hidden chapter may still report isHidden() as false, since the flag
                // belongs to the item itself, so the chapter has to be asked too.
                if (!item->isHidden() && !tree->topLevelItem(c)->isHidden()) out << item;
            }
        return out;
    }

    // Reads the flag of the chapter row alone, so a chapter without scenes is counted as long as
    // it is not hidden.
    QList<QTreeWidgetItem*> visible_chapters() const {
        QList<QTreeWidgetItem*> out;
        for (int c = 0; c < page_->tree()->topLevelItemCount(); ++c)
            if (!page_->tree()->topLevelItem(c)->isHidden()) out << page_->tree()->topLevelItem(c);
        return out;
    }

    // The book as stored: "chapter title: scene title@position, ..." per chapter, in book order.
    QStringList stored_book() {
        QStringList out;
        for (const StorageRow& ch : store_->chapters()) {
            QStringList scenes;
            for (const StorageRow& sc : store_->scenes(ch.id()))
                scenes << QStringLiteral("%1@%2").arg(sc.text(QStringLiteral("title"))).arg(sc.integer(QStringLiteral("position")));
            // The chapter's own position follows its title after a slash, as in "Глава первая/1:
            // Сцена у реки@1, Ночь@2". A chapter without scenes ends after the colon and space.
            out << QStringLiteral("%1/%2: %3").arg(ch.text(QStringLiteral("title"))).arg(ch.integer(QStringLiteral("position"))).arg(scenes.join(QStringLiteral(", ")));
        }
        return out;
    }

    // The tree's counterpart of stored_book, without positions. It ignores hiding and reads two
    // levels, so a scene lying at the top level would appear as a chapter of its own, and one
    // lying under another scene would be missing; either makes the comparison fail.
    QStringList shown_book() const {
        QStringList out;
        for (int c = 0; c < page_->tree()->topLevelItemCount(); ++c) {
            auto* ch = page_->tree()->topLevelItem(c);
            QStringList scenes;
            for (int s = 0; s < ch->childCount(); ++s) scenes << ch->child(s)->text(0);
            out << ch->text(0) + QStringLiteral(": ") + scenes.join(QStringLiteral(", "));
        }
        return out;
    }

    // Looks a button up by its accessible name, because the add buttons lose their visible text
    // when the panel is narrow. Gives the first match, or null when there is none.
    QPushButton* button(const QString& accessible) const {
        for (auto* b : page_->findChildren<QPushButton*>())
            if (b->accessibleName() == accessible) return b;
        return nullptr;
    }

    // «Переименовать» from the menu of a right click on the current row.
    void rename_current() {
        QTreeWidget* tree = page_->tree();
        QVERIFY(tree->currentItem());
        // visualItemRect works in viewport coordinates, which is why the menu is requested on the
        // viewport and not on the tree.
        const QPoint at = tree->visualItemRect(tree->currentItem()).center();
        QVERIFY(choose_in_context_menu(tree->viewport(), at, QStringLiteral("Переименовать")));
    }

private slots:
    // Qt Test calls this before each test and each data row. The page must exist before the
    // connections are made, and all three signals go into one list so that their order relative to
    // each other can be checked, which separate spies would not show.
    void init() {
        open_book();
        make_page();
        events_.clear();
        connect(page_.get(), &ProjectTreePanel::scene_selected, this,
                [this](qint64 id) { events_ << QStringLiteral("scene_selected:%1").arg(id); });
        connect(page_.get(), &ProjectTreePanel::structure_changed, this,
                [this] { events_ << QStringLiteral("structure_changed"); });
        connect(page_.get(), &ProjectTreePanel::item_deleted, this,
                [this](const CapturePayload& p) { events_ << QStringLiteral("item_deleted:") + p.kind; });
    }

    void cleanup() {
        close_book();
    }

    // With no chapter to hold it, a new scene ends in an information box: no title is asked for
    // and no signal is sent. Taking the storage away empties the totals, which differs from
    // showing zeros for an empty book.
    void empty_book_has_zero_totals_and_refuses_a_scene() {
        page_->set_storage(store_.get());
        QCOMPARE(page_->tree()->topLevelItemCount(), 0);
        QCOMPARE(page_->project_stats()->text(), QStringLiteral("Слов: 0    Знаков: 0"));
        click(button(QStringLiteral("Добавить сцену")));
        QCOMPARE(prompter_->kinds(), QStringList{QStringLiteral("information")});
        QCOMPARE(prompter_->asked.first().title, QStringLiteral("Нет глав"));
        QCOMPARE(prompter_->asked.first().text, QStringLiteral("Сначала добавьте главу."));
        QVERIFY(events_.isEmpty());
        page_->set_storage(nullptr);
        QCOMPARE(page_->project_stats()->text(), QString());
    }

    // The rows cover the three Russian plural forms: 1 and 21 take "слово", 2 and 54 take "слова",
    // 5 and 11 take "слов". 11 matters because it ends in 1 and still does not follow 21.
    void scene_tooltip_counts_data() {
        QTest::addColumn<qint64>("words");
        QTest::addColumn<QString>("tip");
        QTest::newRow("1") << qint64(1) << QStringLiteral("1 слово · Черновик");
        QTest::newRow("2") << qint64(2) << QStringLiteral("2 слова · Черновик");
        QTest::newRow("5") << qint64(5) << QStringLiteral("5 слов · Черновик");
        QTest::newRow("11") << qint64(11) << QStringLiteral("11 слов · Черновик");
        QTest::newRow("21") << qint64(21) << QStringLiteral("21 слово · Черновик");
        QTest::newRow("54") << qint64(54) << QStringLiteral("54 слова · Черновик");
    }
    void scene_tooltip_counts() {
        QFETCH(qint64, words);
        QFETCH(QString, tip);
        // Called on the class without a page or a store; with an empty tag list the text ends
        // after the status.
        QCOMPARE(ProjectTreePanel::scene_tooltip(words, QStringLiteral("Черновик"), {}), tip);
    }

    void reload_shows_book_order_colours_tooltips_and_totals() {
        build_book();
        page_->set_storage(store_.get());
        QCOMPARE(shown_book(), (QStringList{QStringLiteral("Глава первая: Сцена у реки, Ночь, Утро"),
                                            QStringLiteral("Вторая: Сцена в лесу"), QStringLiteral("Пустая: ")}));
        auto* chapter = page_->tree()->topLevelItem(0);
        QVERIFY(chapter->font(0).bold());
        QVERIFY(chapter->isExpanded());
        // ROLE carries the kind and the id as a pair, since a chapter and a scene may have the
        // same id in their own tables.
        QCOMPARE(chapter->data(0, ProjectTreePanel::ROLE).toList(), (QVariantList{QStringLiteral("chapter"), c1}));

        auto* night = page_->scene_item(s2);
        QCOMPARE(night->data(0, ProjectTreePanel::ROLE).toList(), (QVariantList{QStringLiteral("scene"), s2}));
        QCOMPARE(night->toolTip(0), QStringLiteral("12 345 слов · Черновик · ночь, тайна"));
        QCOMPARE(night->data(0, ProjectTreePanel::ROLE_STATUS).toString(), QStringLiteral("Черновик"));
        QCOMPARE(night->data(0, ProjectTreePanel::ROLE_TAGS).toStringList(),
                 (QStringList{QStringLiteral("ночь"), QStringLiteral("тайна")}));
        // "Черновик" keeps the theme's text colour.
        QCOMPARE(night->foreground(0).style(), Qt::NoBrush);
        // s1 is "Готово" and s3 has the default status, so the two colours show that the row is
        // coloured by status.
        QCOMPARE(page_->scene_item(s1)->foreground(0).color(), QColor(QStringLiteral("#8fb9a0")));
        QCOMPARE(page_->scene_item(s3)->foreground(0).color(), QColor(QStringLiteral("#8a948e")));
        QCOMPARE(page_->scene_item(s3)->toolTip(0), QStringLiteral("0 слов · Задумка"));

        // The 74070 characters are 12345 repeats of a six-character string, so spaces count as
        // characters.
        QCOMPARE(page_->project_stats()->text(), QStringLiteral("Слов: 12 345    Знаков: 74 070"));
        QStringList tags;
        for (int i = 0; i < page_->tag_filter()->count(); ++i) tags << page_->tag_filter()->itemText(i);
        // The entry for all tags comes first, then the tags with capitals before small letters.
        // "Тайна" and "тайна" remain two entries, although filtering by one also finds scenes with
        // the other.
        QCOMPARE(tags, (QStringList{QStringLiteral("Все теги"), QStringLiteral("Тайна"), QStringLiteral("ночь"),
                                    QStringLiteral("тайна")}));
        QVERIFY(events_.isEmpty());  // a reload without a scene announces nothing
        QCOMPARE(page_->tree()->currentItem(), nullptr);
    }

    void filters_data() {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QStringList>("scenes");
        QTest::addColumn<QStringList>("chapters");
        const QStringList all_chapters{QStringLiteral("Глава первая"), QStringLiteral("Вторая"), QStringLiteral("Пустая")};
        QTest::newRow("none") << "" << "" << ""
                              << QStringList{"Сцена у реки", "Ночь", "Утро", "Сцена в лесу"} << all_chapters;
        // The spaces around the needle and its capitals must not matter. "Ночь" and "Утро" do not
        // contain the word themselves; they stay because their chapter's title does.
        QTest::newRow("chapter title brings its scenes") << "  ГЛАВА " << "" << ""
                                                         << QStringList{"Сцена у реки", "Ночь", "Утро"}
                                                         << QStringList{"Глава первая"};
        // The text is matched against scene titles here, and both scenes found are also "Готово".
        // Their chapters stay visible as parents though neither title contains the word.
        QTest::newRow("scene title and stage") << "сцена" << "Готово" << ""
                                               << QStringList{"Сцена у реки", "Сцена в лесу"}
                                               << QStringList{"Глава первая", "Вторая"};
        QTest::newRow("stage alone") << "" << "Черновик" << "" << QStringList{"Ночь"} << QStringList{"Глава первая"};
        // "пуст" is found in "Пустая", but under an active filter a chapter needs at least one
        // visible scene. With no filter the same chapter is shown, as in the first row.
        QTest::newRow("empty chapter hidden though its title matches") << "пуст" << "" << "" << QStringList{}
                                                                       << QStringList{};
        // s2 is tagged "тайна" and s4 "Тайна"; either spelling has to find both.
        QTest::newRow("tag ignores letter case") << "" << "" << "Тайна" << QStringList{"Ночь", "Сцена в лесу"}
                                                 << QStringList{"Глава первая", "Вторая"};
        // The conditions are joined with "and": s2 has the tag but lacks "лес", so s4 alone
        // remains.
        QTest::newRow("tag and text") << "лес" << "" << "тайна" << QStringList{"Сцена в лесу"}
                                      << QStringList{"Вторая"};
        QTest::newRow("nothing matches") << "дракон" << "" << "" << QStringList{} << QStringList{};
    }

    void filters() {
        QFETCH(QString, needle);
        QFETCH(QString, stage);
        QFETCH(QString, tag);
        QFETCH(QStringList, scenes);
        QFETCH(QStringList, chapters);
        build_book();
        page_->set_storage(store_.get());
        // The filters are set after set_storage because the tag box is filled from the stored
        // tags; before that, findData would not find the tag and give -1.
        page_->search()->setText(needle);
        page_->status_filter()->setCurrentIndex(page_->status_filter()->findData(stage));
        page_->tag_filter()->setCurrentIndex(page_->tag_filter()->findData(tag));
        QCOMPARE(texts(visible_scenes()), scenes);
        QCOMPARE(texts(visible_chapters()), chapters);
        // A match inside a collapsed chapter would not be seen, so the chapters left by the filter
        // must be open.
        for (auto* ch : visible_chapters()) QVERIFY(ch->isExpanded());
        // A reload keeps the filter in force; clearing every filter shows the whole book again.
        page_->reload();
        QCOMPARE(texts(visible_scenes()), scenes);
        page_->search()->clear();
        page_->status_filter()->setCurrentIndex(0);
        page_->tag_filter()->setCurrentIndex(0);
        // All three chapters are back, the empty one included, with 3 + 1 + 0 = 4 scenes.
        QCOMPARE(visible_chapters().size(), 3);
        QCOMPARE(visible_scenes().size(), 4);
    }

    void reload_keeps_a_tag_choice_only_while_the_tag_exists() {
        build_book();
        page_->set_storage(store_.get());
        page_->tag_filter()->setCurrentIndex(page_->tag_filter()->findData(QStringLiteral("ночь")));
        page_->reload();
        QCOMPARE(page_->tag_filter()->currentData().toString(), QStringLiteral("ночь"));
        // s2 was the one scene tagged "ночь". Once the tag is gone from the book, the choice must
        // fall back to the first entry, or the filter would hang on a tag that no longer exists.
        store_->set_scene_tags(s2, {QStringLiteral("тайна")});
        page_->reload();
        QCOMPARE(page_->tag_filter()->currentIndex(), 0);
    }

    // The place of a new scene follows the current row. The suggested title is the number of
    // scenes in that chapter plus one: "Сцена 4" for the three of chapter 1, "Сцена 2" for the
    // single one of chapter 2.
    void add_scene_goes_to_the_right_chapter_and_is_announced_first() {
        build_book();
        page_->set_storage(store_.get());
        page_->select_scene(s1);
        // select_scene has just announced s1; without clearing, that entry would stand before the
        // two expected ones.
        events_.clear();
        prompter_->answers_text = {QStringLiteral("  Рассвет  ")};
        click(button(QStringLiteral("Добавить сцену")));
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Новая сцена"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Название сцены:"));
        QCOMPARE(prompter_->initials.last(), QStringLiteral("Сцена 4"));
        const qint64 added = store_->scenes(c1).last().id();
        QCOMPARE(store_->scenes(c1).last().text(QStringLiteral("title")), QStringLiteral("Рассвет"));
        // The selection comes before the structure change, so a listener that reacts to the change
        // already knows the new scene as the selected one.
        QCOMPARE(events_, (QStringList{QStringLiteral("scene_selected:%1").arg(added), QStringLiteral("structure_changed")}));
        QCOMPARE(page_->tree()->currentItem(), page_->scene_item(added));

        // A scene of chapter 2 current: the end of chapter 2.
        page_->select_scene(s4);
        prompter_->answers_text = {QStringLiteral("Чаща")};
        page_->add_scene_dialog();
        QCOMPARE(prompter_->initials.last(), QStringLiteral("Сцена 2"));
        QCOMPARE(store_->scenes(c2).last().text(QStringLiteral("title")), QStringLiteral("Чаща"));

        // No current item: the last chapter of the book.
        page_->tree()->setCurrentItem(nullptr);
        prompter_->answers_text = {QStringLiteral("Пролог")};
        page_->add_scene_dialog();
        QCOMPARE(store_->scenes(c3).size(), 1);

        // Cancelled or blank: nothing.
        events_.clear();
        // An empty optional stands for a cancelled dialog, and the three spaces are nothing once
        // trimmed. The two answers serve the two calls below in turn.
        prompter_->answers_text = {std::nullopt, QStringLiteral("   ")};
        page_->add_scene_dialog();
        page_->add_scene_dialog();
        QVERIFY(events_.isEmpty());
        QCOMPARE(store_->scenes(c3).size(), 1);
    }

    void add_chapter_is_appended() {
        build_book();
        page_->set_storage(store_.get());
        // The open scene stays selected, and no new choice is announced.
        page_->select_scene(s3);
        events_.clear();
        prompter_->answers_text = {QStringLiteral(" Эпилог ")};
        click(button(QStringLiteral("Добавить главу")));
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Новая глава"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Название главы:"));
        QCOMPARE(prompter_->initials.last(), QStringLiteral("Глава 4"));
        QCOMPARE(store_->chapters().last().text(QStringLiteral("title")), QStringLiteral("Эпилог"));
        // Unlike a new scene, a new chapter leaves the selection where it was, so the rebuild has
        // to restore s3 without sending scene_selected.
        QCOMPARE(events_, QStringList{QStringLiteral("structure_changed")});
        QCOMPARE(page_->tree()->currentItem(), page_->scene_item(s3));
        QVERIFY(page_->scene_item(s3)->isSelected());
    }

    // The number picks the misplaced row that the test builds by hand. All three break the rule
    // that chapters lie at the top level and scenes directly under a chapter.
    void invalid_drop_snaps_back_data() {
        QTest::addColumn<int>("shape");
        QTest::newRow("scene at the top level") << 0;
        QTest::newRow("chapter inside a chapter") << 1;
        QTest::newRow("scene onto a scene") << 2;
    }

    // After a drop of the wrong shape the store must stay as it was and the tree must be rebuilt
    // from it. The current scene is announced again, but structure_changed must not come, since
    // nothing in the book has changed.
    void invalid_drop_snaps_back() {
        QFETCH(int, shape);
        build_book();
        page_->set_storage(store_.get());
        page_->select_scene(s2);
        const QStringList stored = stored_book();
        const QStringList shown = shown_book();
        events_.clear();
        auto* tree = page_->tree();
        // What the base class leaves behind after such a drop.
        if (shape == 0) {
            // A taken item belongs to the caller until it is inserted again, so each branch puts
            // it back into the tree at once. The three branches move s3, chapter 2 and s1, and
            // leave s2 under chapter 1, where it can still be looked up.
            auto* item = tree->topLevelItem(0)->takeChild(2);
            tree->insertTopLevelItem(1, item);
        } else if (shape == 1) {
            auto* item = tree->takeTopLevelItem(1);
            tree->topLevelItem(0)->addChild(item);
        } else {
            auto* item = tree->topLevelItem(0)->takeChild(0);
            tree->topLevelItem(1)->child(0)->addChild(item);
        }
        // Taking rows out may move the current item, so s2 is made current again. What that
        // announces is cleared before the drop is reported.
        tree->setCurrentItem(page_->scene_item(s2));
        events_.clear();
        // Qt signals are public, so the end of a drop can be reported without simulating a mouse
        // drag.
        emit tree->dropped();
        QCOMPARE(stored_book(), stored);
        QCOMPARE(shown_book(), shown);
        QCOMPARE(events_, QStringList{QStringLiteral("scene_selected:%1").arg(s2)});
        QCOMPARE(tree->currentItem(), page_->scene_item(s2));
    }

    void valid_drop_writes_the_whole_book_order() {
        build_book();
        page_->set_storage(store_.get());
        page_->select_scene(s3);
        events_.clear();
        auto* tree = page_->tree();
        // Moves s3 from the end of chapter 1 to the start of chapter 2, the tree state that a
        // valid drop leaves.
        auto* item = tree->topLevelItem(0)->takeChild(2);
        tree->topLevelItem(1)->insertChild(0, item);
        tree->setCurrentItem(item);
        events_.clear();
        emit tree->dropped();
        // Scene positions run on through the whole book instead of starting again in each chapter:
        // chapter 1 keeps 1 and 2, so "Утро" gets 3 and "Сцена в лесу" moves on to 4.
        QCOMPARE(stored_book(), (QStringList{QStringLiteral("Глава первая/1: Сцена у реки@1, Ночь@2"),
                                             QStringLiteral("Вторая/2: Утро@3, Сцена в лесу@4"),
                                             QStringLiteral("Пустая/3: ")}));
        QCOMPARE(store_->scene(s3)->integer(QStringLiteral("chapter_id")), c2);
        QCOMPARE(events_, (QStringList{QStringLiteral("scene_selected:%1").arg(s3), QStringLiteral("structure_changed")}));
        // The row is looked up again by id, because a pointer taken before the drop may not
        // survive a rebuild of the tree.
        QCOMPARE(tree->currentItem(), page_->scene_item(s3));
    }

    void moves_rebuild_and_announce_even_at_the_edge() {
        build_book();
        page_->set_storage(store_.get());
        const QStringList before = stored_book();
        page_->tree()->setCurrentItem(page_->tree()->topLevelItem(0));
        events_.clear();
        // The first chapter cannot go higher, so the stored order stays the same, yet
        // structure_changed is still sent. No scene is current, so no scene_selected comes with
        // it.
        click(button(QStringLiteral("Переместить выбранное выше")));
        QCOMPARE(stored_book(), before);
        QCOMPARE(events_, QStringList{QStringLiteral("structure_changed")});
        // Rebuilt with the chapter still current, ready for the next move.
        QCOMPARE(page_->tree()->currentItem(), page_->tree()->topLevelItem(0));

        page_->select_scene(s1);
        events_.clear();
        click(button(QStringLiteral("Переместить выбранное ниже")));
        QCOMPARE(texts({page_->tree()->topLevelItem(0)->child(0), page_->tree()->topLevelItem(0)->child(1)}),
                 (QStringList{QStringLiteral("Ночь"), QStringLiteral("Сцена у реки")}));
        // Moving a scene announces it again before the structure change, in the same order as
        // adding one.
        QCOMPARE(events_, (QStringList{QStringLiteral("scene_selected:%1").arg(s1), QStringLiteral("structure_changed")}));
        QCOMPARE(page_->tree()->currentItem(), page_->scene_item(s1));

        // Without a current item the buttons do nothing.
        page_->tree()->setCurrentItem(nullptr);
        events_.clear();
        click(button(QStringLiteral("Переместить выбранное ниже")));
        click(button(QStringLiteral("Удалить выбранную главу или сцену")));
        QVERIFY(events_.isEmpty());
        // Deleting without a current row must stop before the question, not after it.
        QVERIFY(prompter_->asked.isEmpty());
    }

    // A scene is renamed with the spaces around the new title removed, and is announced again. A
    // blank title is tried on a chapter and must leave both the store and the signal log
    // untouched.
    void rename_trims_and_reselects_a_scene() {
        build_book();
        page_->set_storage(store_.get());
        page_->select_scene(s2);
        events_.clear();
        prompter_->answers_text = {QStringLiteral("  Полночь ")};
        rename_current();
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Переименовать"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Новое название:"));
        QCOMPARE(prompter_->initials.last(), QStringLiteral("Ночь"));
        QCOMPARE(store_->scene(s2)->text(QStringLiteral("title")), QStringLiteral("Полночь"));
        QCOMPARE(events_, (QStringList{QStringLiteral("scene_selected:%1").arg(s2), QStringLiteral("structure_changed")}));

        page_->tree()->setCurrentItem(page_->tree()->topLevelItem(1));
        events_.clear();
        prompter_->answers_text = {QStringLiteral("  ")};
        rename_current();
        QVERIFY(events_.isEmpty());
        QCOMPARE(store_->chapter(c2)->text(QStringLiteral("title")), QStringLiteral("Вторая"));
    }

    // A refusal leaves the book and the log as they were. After a yes, structure_changed comes
    // before item_deleted, so listeners can bring themselves up to date before they receive the
    // payload for undoing.
    void delete_chapter_asks_then_announces_structure_before_payload() {
        build_book();
        page_->set_storage(store_.get());
        page_->tree()->setCurrentItem(page_->tree()->topLevelItem(0));
        events_.clear();
        prompter_->answers_yes_no = {false};
        click(button(QStringLiteral("Удалить выбранную главу или сцену")));
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Удаление"));
        QCOMPARE(prompter_->asked.last().text,
                 QStringLiteral("Удалить главу со всеми её сценами? Сразу после удаления внизу окна появится "
                                "кнопка «Отменить» (10 секунд)."));
        QVERIFY(events_.isEmpty());
        QCOMPARE(store_->chapters().size(), 3);

        CapturePayload payload;
        // The payload is copied because the reference is good only during the signal. It must hold
        // the chapter's title and its three scenes, which the store no longer has by then.
        connect(page_.get(), &ProjectTreePanel::item_deleted, this, [&](const CapturePayload& p) { payload = p; });
        prompter_->answers_yes_no = {true};
        click(button(QStringLiteral("Удалить выбранную главу или сцену")));
        QCOMPARE(events_, (QStringList{QStringLiteral("structure_changed"), QStringLiteral("item_deleted:chapter")}));
        QCOMPARE(payload.data.value(QStringLiteral("title")).toString(), QStringLiteral("Глава первая"));
        QCOMPARE(payload.scenes.size(), 3);
        QCOMPARE(store_->chapters().size(), 2);
        QVERIFY(!page_->scene_item(s1));
        // s2 held all the text of the book and went with its chapter, so the totals drop to zero.
        QCOMPARE(page_->project_stats()->text(), QStringLiteral("Слов: 0    Знаков: 0"));
    }

    // Text still being typed must reach the store before the scene is captured for undo, or
    // undoing would bring back an older text. When it cannot be written, the deletion is dropped.
    void delete_scene_writes_pending_text_first_and_stops_when_it_cannot() {
        build_book();
        page_->set_storage(store_.get());
        page_->select_scene(s3);
        QStringList order;
        bool can_write = false;
        // The page calls this before deleting, and false cancels the deletion. The flag is
        // captured by reference, so the same callback refuses the first click and agrees to the
        // second.
        page_->set_before_delete([&] {
            order << QStringLiteral("save");
            if (!can_write) return false;
            store_->save_scene_content(s3, QStringLiteral("Только что набранный текст"));
            return true;
        });
        connect(page_.get(), &ProjectTreePanel::item_deleted, this, [&](const CapturePayload& p) {
            order << QStringLiteral("deleted:") + p.data.value(QStringLiteral("content")).toString();
        });
        // One yes for each of the two clicks, so the first attempt fails because of the callback
        // and not because of the answer.
        prompter_->answers_yes_no = {true, true};
        click(button(QStringLiteral("Удалить выбранную главу или сцену")));
        QCOMPARE(prompter_->asked.last().text,
                 QStringLiteral("Удалить сцену? Сразу после удаления внизу окна появится кнопка «Отменить» (10 секунд)."));
        QVERIFY(store_->scene(s3));
        QCOMPARE(order, QStringList{QStringLiteral("save")});

        can_write = true;
        click(button(QStringLiteral("Удалить выбранную главу или сцену")));
        QVERIFY(!store_->scene(s3));
        // The content in the payload is the text saved inside the callback, which proves that the
        // capture happens after it.
        QCOMPARE(order, (QStringList{QStringLiteral("save"), QStringLiteral("save"),
                                     QStringLiteral("deleted:Только что набранный текст")}));
    }

    // At 600 pixels both words fit; at the smallest width the page allows, the icon alone has to
    // identify the button. Going back to 600 must restore the words.
    void add_buttons_drop_their_words_only_when_the_row_does_not_fit() {
        page_->resize(600, 500);
        page_->show();
        QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
        QCOMPARE(button(QStringLiteral("Добавить главу"))->text(), QStringLiteral("Глава"));
        QCOMPARE(button(QStringLiteral("Добавить сцену"))->text(), QStringLiteral("Сцена"));
        page_->resize(page_->minimumSizeHint().width(), 500);
        // The words may change only after the resize has passed through the event loop, so this
        // waits and checks again instead of comparing at once.
        QTRY_VERIFY(button(QStringLiteral("Добавить главу"))->text().isEmpty());
        QVERIFY(!button(QStringLiteral("Добавить главу"))->icon().isNull());
        page_->resize(600, 500);
        QTRY_COMPARE(button(QStringLiteral("Добавить сцену"))->text(), QStringLiteral("Сцена"));
    }

    // Counts scene_selected for each way a row can become current. select_scene sends it once per
    // call, even for the scene already current, while an unknown id sends nothing.
    void select_scene_announces_once() {
        build_book();
        page_->set_storage(store_.get());
        QSignalSpy spy(page_.get(), &ProjectTreePanel::scene_selected);
        page_->select_scene(s2);
        QCOMPARE(spy.count(), 1);
        page_->select_scene(s2);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.last().first().toLongLong(), s2);
        page_->select_scene(987654);
        QCOMPARE(spy.count(), 2);
        // Making a chapter current announces nothing; the keyboard moving onto a scene does.
        page_->tree()->setCurrentItem(page_->tree()->topLevelItem(1));
        QCOMPARE(spy.count(), 2);
        page_->tree()->setCurrentItem(page_->scene_item(s4));
        QCOMPARE(spy.count(), 3);
        // A refused switch puts the old scene back without announcing it.
        page_->show_scene(s2);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(page_->tree()->currentItem(), page_->scene_item(s2));
    }

    // A click on a scene row says the author means to write there, also on the row already
    // current (the overview may cover its scene); the arrow keys only walk the rows.
    void a_click_chooses_a_scene_the_arrow_keys_do_not() {
        build_book();
        page_->set_storage(store_.get());
        // The rows need a real layout and a window on screen before their rectangles can be
        // clicked and the tree can take key presses.
        page_->resize(320, 600);
        page_->show();
        QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
        QSignalSpy chosen(page_.get(), &ProjectTreePanel::scene_chosen);
        QSignalSpy selected(page_.get(), &ProjectTreePanel::scene_selected);
        QTreeWidget* tree = page_->tree();
        // Hides the fixture's click, which is used for buttons, with one that presses the middle
        // of a tree row.
        const auto click = [tree](QTreeWidgetItem* item) {
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        };

        click(page_->scene_item(s2));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.last().first().toLongLong(), s2);
        // The row is already current, so the selection does not change and selected stays at 1,
        // but the click still counts as a choice.
        click(page_->scene_item(s2));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(chosen.count(), 2);

        tree->setFocus();
        // From s2 the next row down is s3: it becomes selected but not chosen until Return is
        // pressed on it.
        QTest::keyClick(tree, Qt::Key_Down);
        QCOMPARE(tree->currentItem(), page_->scene_item(s3));
        QCOMPARE(selected.count(), 2);
        QCOMPARE(chosen.count(), 2);
        QTest::keyClick(tree, Qt::Key_Return);
        QCOMPARE(chosen.count(), 3);
        QCOMPARE(chosen.last().first().toLongLong(), s3);

        click(tree->topLevelItem(1));
        // A chapter row has no scene to open, so clicking it leaves the count at 3.
        QCOMPARE(chosen.count(), 3);
    }
};

// Creates the application object that widgets need and runs the slots. The moc output is included
// after it because the class with Q_OBJECT is defined in a source file and must be complete before
// the generated code is compiled.
QTEST_MAIN(TestProjectTree)
#include "test_project_tree.moc"
