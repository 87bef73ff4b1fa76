// The studio's cache of recent scene documents: going back to a scene shows its prepared
// document, and whatever writes a scene's text outside the editor never lets the cache show
// anything but the stored text.

#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/capture_payload.h"
#include "app/core/storage.h"
#include "app/services/exchange/portable_project.h"
#include "app/ui/analysis/book_replace_dialog.h"
#include "app/ui/analysis/history_dialog.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/editor/editor.h"
#include "app/ui/editor/scene_document_cache.h"
#include "app/ui/exchange/import_preview_dialog.h"
#include "app/ui/review/review_comments_panel.h"
#include "ui/editor/scene_studio.h"
#include "tests/support/storage_test_access.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTextDocument>
#include <QtTest>

#include <functional>
#include <memory>

using namespace orvel;

namespace {

// A closed book with one chapter and two scenes; `first` is what the first scene says.
QList<qint64> make_book(const QString& folder, const QString& first) {
    QDir().mkpath(folder);
    Storage store(folder);
    const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
    const qint64 a = store.add_scene(chapter, QStringLiteral("Первая"));
    const qint64 b = store.add_scene(chapter, QStringLiteral("Вторая"));
    store.save_scene_content(a, first, false, QStringLiteral("<p>%1</p>").arg(first.toHtmlEscaped()));
    store.save_scene_content(b, QStringLiteral("Вторая сцена, совсем короткая."));
    store.close();
    return {a, b};
}

}  // namespace

class TestSceneDocuments : public QObject {
    Q_OBJECT

public:
    std::unique_ptr<test::SceneStudio> studio_;
    test::ScriptedPrompter* prompter_ = nullptr;
    qint64 a = 0, b = 0;

    test::SceneStudio& studio() { return *studio_; }
    SceneEditor& editor() { return studio_->editor(); }
    Storage& store() { return *studio_->store(); }
    const SceneDocumentCache& cache() { return studio_->scene_documents(); }
    QString book(const QString& name) const { return studio_->folder(name); }
    QString stored_text(qint64 id) { return store().scene(id)->text(QStringLiteral("content")); }
    void select(qint64 id) { studio_->tree().select_scene(id); }

private slots:
    void init();
    void cleanup();
    void going_back_shows_the_prepared_document();
    void edits_come_back_and_unsaved_text_is_never_kept();
    void outside_writers_never_show_stale_text_data();
    void outside_writers_never_show_stale_text();
    void the_cache_keeps_the_newest_scenes_for_one_look();
    void a_scene_made_ready_shows_what_the_store_holds_data();
    void a_scene_made_ready_shows_what_the_store_holds();
    void typing_around_the_work_after_the_first_paint_is_saved_data();
    void typing_around_the_work_after_the_first_paint_is_saved();
};

void TestSceneDocuments::init() {
    studio_ = std::make_unique<test::SceneStudio>(test::StudioOptions{.simple_mode = std::nullopt});
    qputenv("XDG_STATE_HOME", QFile::encodeName(book(QStringLiteral("state"))));
    prompter_ = studio_->prompter;
    const QList<qint64> ids = make_book(book(QStringLiteral("one")), QStringLiteral("Первая сцена первой книги."));
    a = ids.at(0);
    b = ids.at(1);
    studio_->studio->open_project(book(QStringLiteral("one")));
    QVERIFY(studio_->store());
    QCOMPARE(studio_->open_scene(), std::optional<qint64>(a));
}

void TestSceneDocuments::cleanup() { studio_.reset(); }

void TestSceneDocuments::going_back_shows_the_prepared_document() {
    QTextDocument* first = editor().document();
    QTextCursor caret = editor().textCursor();
    caret.setPosition(7);
    editor().setTextCursor(caret);
    select(b);
    QVERIFY(cache().contains(a));
    select(a);
    // The same document, not a new reading of the stored text; the caret where it was.
    QCOMPARE(editor().document(), first);
    QVERIFY(!cache().contains(a));
    QCOMPARE(editor().textCursor().position(), 7);
    QCOMPARE(editor().toPlainText(), stored_text(a));
    QVERIFY(!editor().isReadOnly());
    QVERIFY(!studio().session().has_unsaved_text());
}

void TestSceneDocuments::edits_come_back_and_unsaved_text_is_never_kept() {
    editor().moveCursor(QTextCursor::End);
    editor().textCursor().insertText(QStringLiteral(" Дописано."));
    select(b);  // saves with a snapshot first
    QCOMPARE(stored_text(a), QStringLiteral("Первая сцена первой книги. Дописано."));
    select(a);
    QCOMPARE(editor().toPlainText(), stored_text(a));
    // Undo still reaches the typing from before the switch; undone, the text is unsaved.
    editor().undo();
    QVERIFY(studio().session().has_unsaved_text());

    // A changed document that has not been written is never parked: the project's close saves
    // it, but a load that does not save (the tree refused elsewhere) must not keep it.
    studio().context().load_scene(b);
    QVERIFY(!cache().contains(a));

    // A document changed behind the window's back (signals blocked) is not parked either.
    select(a);
    studio().session().save_open_scene(false);
    {
        const QSignalBlocker quiet(&editor());
        editor().textCursor().insertText(QStringLiteral("тайком "));
    }
    QVERIFY(!studio().session().has_unsaved_text());
    studio().context().load_scene(b);
    QVERIFY(!cache().contains(a));
}

using Writer = std::function<void(TestSceneDocuments&)>;
Q_DECLARE_METATYPE(Writer)

void TestSceneDocuments::outside_writers_never_show_stale_text_data() {
    // Each row writes the first scene's text while its document waits in the cache, then opens
    // it again. Writers that exist call the invalidation point; the last row does not, and the
    // cache must still refuse to show what the store no longer holds.
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<bool>("dropped_at_once");
    QTest::newRow("the window's book-wide replace") << Writer([](TestSceneDocuments& t) {
        t.prompter_->answers_dialog << [](QDialog& shown) {
            auto& dialog = dynamic_cast<BookReplaceDialog&>(shown);
            dialog.find_field()->setText(QStringLiteral("первой книги"));
            dialog.replace_field()->setText(QStringLiteral("после замены"));
            dialog._preview();
            dialog._accept();
        };
        t.prompter_->answers_yes_no << true;
        t.studio().trigger(QStringLiteral("replace_book"));
    }) << true;
    QTest::newRow("the window's history restore") << Writer([](TestSceneDocuments& t) {
        // The scene is opened and given two more versions, and the middle one restored: the
        // restored text is the editor's unsaved change, written by the next save.
        t.select(t.a);
        t.editor().selectAll();
        t.editor().textCursor().insertText(QStringLiteral("Вторая редакция первой сцены."));
        QVERIFY(t.studio().session().save_open_scene(true));
        t.editor().selectAll();
        t.editor().textCursor().insertText(QStringLiteral("Третья редакция."));
        t.prompter_->answers_dialog << [](QDialog& shown) {
            auto& dialog = dynamic_cast<HistoryDialog&>(shown);
            dialog.versions()->setCurrentRow(1);
            dialog._restore();
        };
        t.studio().trigger(QStringLiteral("scene_history"));
        QVERIFY(t.studio().session().has_unsaved_text());
        QCOMPARE(t.editor().toPlainText(), QStringLiteral("Вторая редакция первой сцены."));
    }) << true;
    QTest::newRow("the store's replace") << Writer([](TestSceneDocuments& t) {
        t.store().replace_in_scenes(QStringLiteral("первой"), QStringLiteral("заменённой"), {t.a});
        t.studio().context().invalidate_scene_documents(QList<qint64>{t.a});
    }) << true;
    QTest::newRow("an accepted review suggestion") << Writer([](TestSceneDocuments& t) {
        const QString quote = QStringLiteral("первой книги");
        const qint64 at = t.stored_text(t.a).indexOf(quote);
        const qint64 id = t.store().add_review_suggestion(t.a, QString(), quote,
                                                                    QStringLiteral("принятой правки"), {}, at,
                                                                    at + quote.size());
        // Accepted on the «Правки» page.
        auto* panel = t.studio().page<ReviewCommentsPanel>();
        QVERIFY(panel);
        panel->reload();
        panel->select_suggestion(id);
        panel->accept_button->click();
        QCOMPARE(t.stored_text(t.a), QStringLiteral("Первая сцена принятой правки."));
    }) << true;
    QTest::newRow("the undo of a deletion") << Writer([](TestSceneDocuments& t) {
        Storage& store = t.store();
        const auto payload = store.capture_scene(t.a);
        store.delete_scene(t.a);
        // The book tree offers the undo of what it deleted; the author clicks it.
        emit t.studio().tree().item_deleted(*payload);
        QTest::mouseClick(t.studio().undo_delete_button(), Qt::LeftButton);
        // The restored scene has a new id; the old one is gone from the book.
        const BookOutline outline = store.outline();
        t.a = outline.chapters.first().scenes.first().id == t.b ? outline.chapters.first().scenes.last().id
                                                                 : outline.chapters.first().scenes.first().id;
        store.save_scene_content(t.a, QStringLiteral("Текст после восстановления."));
    }) << true;
    QTest::newRow("a closed project and another book") << Writer([](TestSceneDocuments& t) {
        // The other book's first scene has the same id and other text.
        make_book(t.book(QStringLiteral("two")), QStringLiteral("Совсем другая книга."));
        t.studio().studio->open_project(t.book(QStringLiteral("two")));
        QVERIFY(t.studio().store());
        QVERIFY(t.cache().scene_ids().size() <= 1);
    }) << true;
    QTest::newRow("an imported manuscript opened as a new book") << Writer([](TestSceneDocuments& t) {
        // The new book's first scene has the same id and the manuscript's text.
        const QString source = t.book(QStringLiteral("рукопись.txt"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Глава 1\nИмпортированный текст.\nГлава 2\nВторая сцена.");
        file.close();
        t.prompter_->answers_text = {source, t.book(QStringLiteral("imported"))};
        t.prompter_->answers_dialog << [](QDialog& shown) { dynamic_cast<ImportPreviewDialog&>(shown)._create(); };
        t.studio().trigger(QStringLiteral("import_manuscript"));
        QCOMPARE(t.studio().session().folder(), std::optional<QString>(t.book(QStringLiteral("imported"))));
    }) << true;
    QTest::newRow("the merge of a portable file") << Writer([](TestSceneDocuments& t) {
        nlohmann::ordered_json file = export_portable_project(t.store());
        auto& scene = file["chapters"][0]["scenes"][0];
        scene["text"] = "Первая сцена с телефона.";
        scene["contentHtml"] = "";
        const QString path = t.book(QStringLiteral("phone.orvel.json"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(file.dump(2)));
        out.close();
        t.prompter_->answers_text << path;
        t.studio().trigger(QStringLiteral("import_portable_project"));
        QCOMPARE(t.prompter_->asked.last().title, QStringLiteral("Книга обновлена"));
    }) << true;
    QTest::newRow("a statement that forgot the invalidation point") << Writer([](TestSceneDocuments& t) {
        raw_con_at(t.studio().session().shared_store()).execute(QStringLiteral("UPDATE scenes SET content = 'Тихая правка.', "
                                                         "content_html = '' WHERE id = ?"),
                                          {t.a});
    }) << false;
}

void TestSceneDocuments::outside_writers_never_show_stale_text() {
    QFETCH(Writer, writer);
    QFETCH(bool, dropped_at_once);
    select(b);
    QVERIFY(cache().contains(a));
    const qint64 cached = a;
    writer(*this);
    if (dropped_at_once) QVERIFY(!cache().contains(cached));
    if (studio().open_scene() == a) select(b);
    select(a);
    QCOMPARE(studio().open_scene(), std::optional<qint64>(a));
    QCOMPARE(editor().toPlainText(), stored_text(a));
    QVERIFY(editor().toPlainText() != QStringLiteral("Первая сцена первой книги."));
}

void TestSceneDocuments::the_cache_keeps_the_newest_scenes_for_one_look() {
    SceneDocumentCache cache(2);
    const auto doc = [](const QString& text) {
        auto made = std::make_unique<QTextDocument>();
        made->setPlainText(text);
        return made;
    };
    const StoredSceneText one{QStringLiteral("1"), QString()};
    cache.put(1, doc("1"), one, QStringLiteral("k"));
    cache.put(2, doc("2"), {QStringLiteral("2"), QString()}, QStringLiteral("k"));
    cache.put(3, doc("3"), {QStringLiteral("3"), QString()}, QStringLiteral("k"));
    QCOMPARE(cache.scene_ids(), (QList<qint64>{3, 2}));
    // Another look (a new font size) makes every older entry useless.
    cache.put(4, doc("4"), {QStringLiteral("4"), QString()}, QStringLiteral("bigger"));
    QCOMPARE(cache.scene_ids(), (QList<qint64>{4}));
    QVERIFY(!cache.take(4, {QStringLiteral("4"), QString()}, QStringLiteral("k")));
    QVERIFY(!cache.contains(4));
    cache.put(5, doc("5"), {QStringLiteral("5"), QStringLiteral("<p>5</p>")}, QStringLiteral("k"));
    QVERIFY(!cache.take(5, {QStringLiteral("5"), QString()}, QStringLiteral("k")));
    cache.put(5, doc("5"), {QStringLiteral("5"), QString()}, QStringLiteral("k"));
    const auto back = cache.take(5, {QStringLiteral("5"), QString()}, QStringLiteral("k"));
    QVERIFY(back);
    QCOMPARE(back->toPlainText(), QStringLiteral("5"));
}

void TestSceneDocuments::a_scene_made_ready_shows_what_the_store_holds_data() {
    // Each row writes the second scene's text from outside the editor while the window holds it
    // made ready in the background (never opened since it was stored), then opens it. The last
    // row writes while the document is still being made from the text read before the write.
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<bool>("while_making");
    QTest::newRow("nothing written") << Writer() << false;
    QTest::newRow("the window's book-wide replace") << Writer([](TestSceneDocuments& t) {
        t.prompter_->answers_dialog << [](QDialog& shown) {
            auto& dialog = dynamic_cast<BookReplaceDialog&>(shown);
            dialog.find_field()->setText(QStringLiteral("совсем короткая"));
            dialog.replace_field()->setText(QStringLiteral("после замены"));
            dialog._preview();
            dialog._accept();
        };
        t.prompter_->answers_yes_no << true;
        t.studio().trigger(QStringLiteral("replace_book"));
    }) << false;
    QTest::newRow("an accepted review suggestion") << Writer([](TestSceneDocuments& t) {
        const QString quote = QStringLiteral("совсем короткая");
        const qint64 at = t.stored_text(t.b).indexOf(quote);
        const qint64 id = t.store().add_review_suggestion(t.b, QString(), quote, QStringLiteral("принятая правка"), {},
                                                          at, at + quote.size());
        auto* panel = t.studio().page<ReviewCommentsPanel>();
        QVERIFY(panel);
        panel->reload();
        panel->select_suggestion(id);
        panel->accept_button->click();
        QVERIFY(t.stored_text(t.b).contains(QStringLiteral("принятая правка")));
    }) << false;
    const Writer quiet_statement = [](TestSceneDocuments& t) {
        raw_con_at(t.studio().session().shared_store())
            .execute(QStringLiteral("UPDATE scenes SET content = 'Тихая правка.', content_html = '' WHERE id = ?"), {t.b});
    };
    QTest::newRow("a statement that forgot the invalidation point") << quiet_statement << false;
    QTest::newRow("a statement while the document is being made") << quiet_statement << true;
}

void TestSceneDocuments::a_scene_made_ready_shows_what_the_store_holds() {
    QFETCH(Writer, writer);
    QFETCH(bool, while_making);
    // The second scene gets a stored form of the editor's own (a heading, a bold word), which
    // is what the window makes ready away from the GUI thread.
    select(b);
    editor().moveCursor(QTextCursor::Start);
    editor().apply_block_style(QStringLiteral("heading"));
    editor().moveCursor(QTextCursor::End);
    editor().textCursor().insertText(QStringLiteral(" Вторая строка, "));
    editor().set_bold(true);
    editor().textCursor().insertText(QStringLiteral("жирная"));
    select(a);
    const QString stored_html = store().scene(b)->text(QStringLiteral("content_html"));
    QVERIFY(stored_html.contains(QStringLiteral("<h")));
    const QString text_before = stored_text(b);

    // Nothing of the visit is kept: what comes back is made from the store alone.
    auto* making = studio().window().findChild<QTimer*>(QStringLiteral("prepare_scenes_timer"));
    QVERIFY(making);
    studio().context().invalidate_scene_documents();
    QVERIFY(!cache().contains(b));
    if (while_making) {
        QTRY_VERIFY(!making->isActive());
        writer(*this);
        QTRY_VERIFY(cache().contains(b));
    } else {
        QTRY_VERIFY(cache().contains(b));
        if (writer) writer(*this);
    }
    QApplication::processEvents();
    select(b);
    QCOMPARE(studio().open_scene(), std::optional<qint64>(b));
    QCOMPARE(editor().toPlainText(), stored_text(b));
    QVERIFY(!studio().session().has_unsaved_text());
    if (writer) {
        QVERIFY(editor().toPlainText() != text_before);
        return;
    }
    // Made away from the editor, the document is the one a reading on the switch gives.
    QVERIFY(!cache().contains(b));
    const QString made_ready = editor().document()->toHtml();
    QCOMPARE(editor().storage_html(), stored_html);
    select(a);
    studio().context().invalidate_scene_documents();
    select(b);
    QCOMPARE(editor().document()->toHtml(), made_ready);
}

void TestSceneDocuments::typing_around_the_work_after_the_first_paint_is_saved_data() {
    QTest::addColumn<bool>("pause_first");
    QTest::newRow("typed before the pause") << false;
    QTest::newRow("typed after the pause") << true;
}

void TestSceneDocuments::typing_around_the_work_after_the_first_paint_is_saved() {
    // A scene read from the store has its storage form worked out once it is on screen; an
    // edit before or after that work must still be what the switch away writes.
    QFETCH(bool, pause_first);
    select(b);
    studio().context().invalidate_scene_documents();
    select(a);
    if (pause_first) QApplication::processEvents();
    editor().moveCursor(QTextCursor::End);
    editor().textCursor().insertText(QStringLiteral(" Ещё строка."));
    QApplication::processEvents();
    select(b);
    const auto row = store().scene(a);
    QCOMPARE(row->text(QStringLiteral("content")), QStringLiteral("Первая сцена первой книги. Ещё строка."));
    QVERIFY(row->text(QStringLiteral("content_html")).contains(QStringLiteral("Ещё строка.")));
}

QTEST_MAIN(TestSceneDocuments)
#include "test_scene_documents.moc"
