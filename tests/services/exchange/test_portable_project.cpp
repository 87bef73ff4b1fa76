/*
 * Runs a real book store on disk through export, outside edits and merge, then checks the returned
 * counts and the rows left in the database. Every test starts from the same fresh book; exporting
 * gives it an exchange id and a baseline of scene hashes, one side or both are edited, and the
 * import judges the two sides against that baseline. Order matters: a local edit made before the
 * export belongs to the baseline and no longer counts as a change. Other tests feed damaged,
 * oversized or foreign documents and expect a refusal with a given message.
 */
#include "app/config/user_error.h"
#include "app/core/storage.h"
#include "app/services/exchange/portable_project.h"
#include "support/peer.h"
#include "tests/support/storage_test_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace orvel;
using namespace orvel::test;
using Json = nlohmann::ordered_json;

namespace {

// The edits of one merge case: `here` changes the book, `there` the exported file; both see
// the ids of the book's three scenes.
struct SceneIds {
    // These are row ids in the local database. The exported file names the same scenes by ids of
    // its own, so the two must not be mixed.
    qint64 first = 0, second = 0, third = 0;
};
using Edit = std::function<void(Storage&, Json&, const SceneIds&)>;

// Chapter and scene are zero-based positions, not ids. The result is a reference into the
// document, so adding or erasing scenes in the same list can leave it dangling; copy the scene
// first.
Json& scene_of(Json& project, int chapter, int scene) { return project["chapters"][chapter]["scenes"][scene]; }

// Both forms have to change together. The merge takes its text from contentHtml when that is
// filled, so a new text beside the old HTML would not arrive. Escaping keeps characters such as <
// from turning into markup.
void set_remote_text(Json& scene, const QString& text) {
    scene["text"] = text.toStdString();
    scene["contentHtml"] = ("<p>" + text.toHtmlEscaped() + "</p>").toStdString();
}

// Keeps the order in which scene_history returns the versions, and repeated labels stay, so two
// stored versions with one label show as two entries.
QStringList history_labels(Storage& store, qint64 scene_id) {
    QStringList labels;
    for (const StorageRow& row : store.scene_history(scene_id)) labels << row.text(QStringLiteral("label"));
    return labels;
}

// The order is updated/added/kept/conflicts. "0/1/2/1" means nothing updated, one scene added, two
// kept and one in conflict.
QString counts_text(const PortableMergeCounts& counts) {
    return QStringLiteral("%1/%2/%3/%4").arg(counts.updated).arg(counts.added).arg(counts.kept).arg(counts.conflicts);
}

QByteArray dump(const Json& json) { return QByteArray::fromStdString(json.dump(2)); }

}  // namespace

// Lets QtTest store an Edit in a data column and fetch it again. The macro specialises a Qt
// template, so it has to stand outside the namespaces.
Q_DECLARE_METATYPE(Edit)

class TestPortableProject : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init and cleanup around every data row, not just around every slot, so a row
    // can edit its book without affecting the next.
    void init();
    void cleanup();
    void merge_table_data();
    void merge_table();
    void unchanged_file_writes_nothing();
    void file_reads_in_python_and_companion_edits_merge();
    void failed_write_keeps_the_old_baseline();
    void failing_merge_leaves_nothing();
    void foreign_files_are_refused();
    void bad_files_data();
    void bad_files();
    void book_fields_and_limits();
    void deep_value_refused_before_any_copy();
    void incoming_rich_text_is_cleaned_and_canonical();
    void suffix_data();
    void suffix();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    // A book of two chapters: "Утро" and "День" in the first, "Вечер" in the second.
    void make_book();

    // Declared before store_ so that it is destroyed after it: the folder has to outlive the
    // database open inside it.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Storage> store_;
    SceneIds ids_;
    // Kept for the merge row that renames the second chapter in the file and then reads its title
    // by row id.
    qint64 second_chapter_ = 0;
};

void TestPortableProject::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    make_book();
}

void TestPortableProject::cleanup() {
    // The store goes first. Removing the folder while the database is still open can fail on
    // platforms that lock open files.
    store_.reset();
    dir_.reset();
}

// Also called in the middle of a test to build the same book again without exchange history. A
// failing QVERIFY returns only from this helper, not from the test that called it.
void TestPortableProject::make_book() {
    QVERIFY(QDir().mkpath(path(QStringLiteral("book"))));
    store_ = std::make_unique<Storage>(path(QStringLiteral("book")));
    const qint64 one = store_->add_chapter(QStringLiteral("Глава 1"));
    second_chapter_ = store_->add_chapter(QStringLiteral("Глава 2"));
    ids_.first = store_->add_scene(one, QStringLiteral("Первая"));
    ids_.second = store_->add_scene(one, QStringLiteral("Вторая"));
    ids_.third = store_->add_scene(second_chapter_, QStringLiteral("Третья"));
    store_->save_scene_content(ids_.first, QStringLiteral("Утро."));
    store_->save_scene_content(ids_.second, QStringLiteral("День."));
    store_->save_scene_content(ids_.third, QStringLiteral("Вечер."));
}

// Each edit runs between the export and the merge. The counts cover the scenes listed in the file,
// so they add up to 3 unless the row removes a scene from it.
void TestPortableProject::merge_table_data() {
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<int>("merges");
    QTest::addColumn<QString>("counts");  // updated/added/kept/conflicts of the last merge
    QTest::addColumn<QString>("first_text");  // the text of the scene titled "Первая" afterwards
    QTest::addColumn<QStringList>("first_history");
    QTest::addColumn<QString>("first_chapter");

    // Declared as Edit because the type of a streamed value must match the column; a bare lambda
    // would not. The other rows wrap theirs for the same reason.
    const Edit none = [](Storage&, Json&, const SceneIds&) {};
    QTest::newRow("unchanged") << none << 1 << "0/0/3/0" << "Утро." << QStringList() << "Глава 1";
    // Only the file differs from the baseline, so its text is taken, and the replaced local text
    // goes to the history.
    QTest::newRow("other side") << Edit([](Storage&, Json& file, const SceneIds&) {
        set_remote_text(scene_of(file, 0, 0), QStringLiteral("Утро на телефоне."));
    }) << 1 << "1/0/2/0" << "Утро на телефоне." << QStringList{"До обновления с другого устройства"} << "Глава 1";
    // The file still equals the baseline, so the local text stays, counts as kept and needs no
    // history entry.
    QTest::newRow("this side") << Edit([](Storage& store, Json&, const SceneIds& ids) {
        store.save_scene_content(ids.first, QStringLiteral("Утро на ПК."));
    }) << 1 << "0/0/3/0" << "Утро на ПК." << QStringList() << "Глава 1";
    // Both sides left the baseline, so the local text stays and the file's version goes to the
    // history. The second merge finds the same conflict again and adds a second entry, which is
    // why the label appears twice.
    QTest::newRow("both, merged twice") << Edit([](Storage& store, Json& file, const SceneIds& ids) {
        store.save_scene_content(ids.first, QStringLiteral("Утро на ПК."));
        set_remote_text(scene_of(file, 0, 0), QStringLiteral("Утро на телефоне."));
    }) << 2 << "0/0/2/1" << "Утро на ПК."
                                       << QStringList{"Версия с другого устройства", "Версия с другого устройства"}
                                       << "Глава 1";
    // Both copies of the baseline are disabled: the one in the store and the one in the file. With
    // nothing to show who changed what, the file's text wins and the local text is saved to the
    // history, unlike the conflict above.
    QTest::newRow("no baseline") << Edit([](Storage& store, Json& file, const SceneIds& ids) {
        store.set_meta(QStringLiteral("portable_scene_hashes"), QStringLiteral("not a map"));
        file.erase("syncBase");
        store.save_scene_content(ids.first, QStringLiteral("Утро на ПК."));
        set_remote_text(scene_of(file, 0, 0), QStringLiteral("Утро на телефоне."));
    }) << 1 << "1/0/2/0" << "Утро на телефоне." << QStringList{"До обновления с другого устройства"} << "Глава 1";
    QTest::newRow("moved there, chapter renamed there") << Edit([](Storage&, Json& file, const SceneIds&) {
        // Taken by value, since the erase on the next line would pull a reference out from under
        // it. The merge does not follow the move: the scene stays in its local chapter and counts
        // as kept.
        Json moved = scene_of(file, 0, 0);
        file["chapters"][0]["scenes"].erase(0);
        file["chapters"][1]["scenes"].push_back(moved);
        file["chapters"][1]["title"] = "Глава вторая";
    }) << 1 << "0/0/3/0" << "Утро." << QStringList() << "Глава 1";
    // A scene deleted here but present in the file comes back as an added one, without its earlier
    // history.
    QTest::newRow("deleted here") << Edit([](Storage& store, Json&, const SceneIds& ids) {
        store.delete_scene(ids.first);
    }) << 1 << "0/1/2/0" << "Утро." << QStringList() << "Глава 1";
    // A scene absent from the file is left alone and not counted, so the two others give 0/0/2/0.
    QTest::newRow("deleted there") << Edit([](Storage&, Json& file, const SceneIds&) {
        file["chapters"][0]["scenes"].erase(0);
    }) << 1 << "0/0/2/0" << "Утро." << QStringList() << "Глава 1";
}

void TestPortableProject::merge_table() {
    QFETCH(Edit, edit);
    QFETCH(int, merges);
    QFETCH(QString, counts);
    QFETCH(QString, first_text);
    QFETCH(QStringList, first_history);
    QFETCH(QString, first_chapter);

    // Exported before the edit so that the baseline holds the untouched texts. With the two lines
    // swapped, local edits would become the baseline and "this side" would look like "unchanged".
    Json file = export_portable_project(*store_);
    edit(*store_, file, ids_);
    PortableMergeCounts result;
    // Only the counts of the last merge are kept; the effect of the earlier one shows in the
    // history labels.
    for (int i = 0; i < merges; ++i) result = import_portable_project(*store_, file);
    QCOMPARE(counts_text(result), counts);

    // Looked up by title, because the row "deleted here" creates the scene anew and ids_.first no
    // longer serves. The highest id is taken in case there are several.
    const auto row = raw_con_at(store_).query_one(
        QStringLiteral("SELECT s.id, s.content, c.title AS chapter FROM scenes s JOIN chapters c ON c.id = s.chapter_id "
                       "WHERE s.title = 'Первая' ORDER BY s.id DESC"));
    QVERIFY(row);
    QCOMPARE(row->text(QStringLiteral("content")), first_text);
    QCOMPARE(history_labels(*store_, row->id()), first_history);
    QCOMPARE(row->text(QStringLiteral("chapter")), first_chapter);
    // Nothing of the book is ever deleted, and a chapter renamed there takes the new name.
    QCOMPARE(raw_con_at(store_).scalar(QStringLiteral("SELECT COUNT(*) FROM scenes")).toInt(), 3);
    if (QByteArray(QTest::currentDataTag()).startsWith("moved"))
        QCOMPARE(store_->chapter(second_chapter_)->text(QStringLiteral("title")), QStringLiteral("Глава вторая"));
}

void TestPortableProject::unchanged_file_writes_nothing() {
    // The "out" folder does not exist yet, so the writer has to create it. The name has no suffix,
    // so the returned path shows the one that was added.
    const QString written = write_portable_project(*store_, path(QStringLiteral("out/Книга")));
    QCOMPARE(written, path(QStringLiteral("out/Книга.orvel.json")));
    // An old date makes any later write visible. With the real stamps, a rewrite within the same
    // second would leave an equal value and go unnoticed.
    raw_con_at(store_).execute(QStringLiteral("UPDATE scenes SET updated_at = '2020-01-01 00:00:00'"));
    const QString stamps = raw_con_at(store_).scalar(QStringLiteral("SELECT group_concat(updated_at) FROM scenes")).toString();
    const PortableMergeCounts counts = import_portable_project(*store_, read_portable_project(written));
    QCOMPARE(counts_text(counts), QStringLiteral("0/0/3/0"));
    QCOMPARE(raw_con_at(store_).scalar(QStringLiteral("SELECT group_concat(updated_at) FROM scenes")).toString(), stamps);
    QCOMPARE(raw_con_at(store_).scalar(QStringLiteral("SELECT COUNT(*) FROM scene_history")).toInt(), 0);
    // One write makes revision 1, and the merge does not advance it.
    QCOMPARE(store_->get_meta(QStringLiteral("portable_revision")), QStringLiteral("1"));
}

void TestPortableProject::file_reads_in_python_and_companion_edits_merge() {
    store_->set_meta(QStringLiteral("title"), QStringLiteral("Книга «Тест»"));
    // Written before the local edits below, so the file and its baseline hold the old texts. The
    // script then rewrites this same file in place, as another device would.
    const QString file = write_portable_project(*store_, path(QStringLiteral("phone.orvel.json")));
    // The companion: checks the file's form, then changes scene 2 and adds one to chapter 1.
    const PeerResult phone = run_python(
        QStringLiteral(
            "import sys, json, re, uuid\n"
            "raw = open(sys.argv[1], 'rb').read()\n"
            "assert not raw.startswith(b'\\xef\\xbb\\xbf') and b'\\n  \"format\"' in raw\n"
            "assert 'Книга «Тест»'.encode() in raw\n"
            "p = json.loads(raw.decode('utf-8'))\n"
            "assert list(p) == ['format', 'version', 'projectId', 'revision', 'updatedAt', 'book', 'chapters', "
            "'syncBase'], list(p)\n"
            "assert p['format'] == 'orvel-portable-v1' and p['revision'] == 1\n"
            "assert re.fullmatch(r'\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+00:00', p['updatedAt']), p['updatedAt']\n"
            "assert uuid.UUID(p['projectId']).version == 4 and p['projectId'] == p['projectId'].lower()\n"
            "s = p['chapters'][0]['scenes'][1]\n"
            "assert list(s) == ['id', 'title', 'status', 'text', 'contentHtml', 'summary', 'goal', 'conflict', "
            "'location', 'pov', 'timeLabel', 'updatedAt'], list(s)\n"
            "assert s['text'] == 'День.' and 'День.' in s['contentHtml'] and '<body' not in s['contentHtml']\n"
            "ids = [x['id'] for c in p['chapters'] for x in c['scenes']]\n"
            "assert sorted(p['syncBase']['sceneHashes']) == sorted(ids)\n"
            "assert all(re.fullmatch('[0-9a-f]{64}', h) for h in p['syncBase']['sceneHashes'].values())\n"
            "s['text'] = 'День на телефоне.'\ns['contentHtml'] = '<p>День на <b>телефоне</b>.</p>'\n"
            "p['chapters'][0]['scenes'].append({'id': str(uuid.uuid4()), 'title': 'С телефона', 'status': 'Done',\n"
            "    'text': 'Новая сцена.', 'contentHtml': ''})\n"
            "open(sys.argv[1], 'w', encoding='utf-8').write(json.dumps(p, ensure_ascii=False, indent=2))\n"),
        {file});
    // A failed assert in the script ends it with an error, so this line reports every form check
    // above and shows its error output.
    QVERIFY2(phone.ok(), phone.err.constData());
    // Scene 2 is now changed on both sides and scene 3 only here. With scene 1 untouched and one
    // scene new in the file, the merge must give one added, two kept and one conflict.
    store_->save_scene_content(ids_.second, QStringLiteral("День на ПК."));
    store_->save_scene_content(ids_.third, QStringLiteral("Вечер на ПК."));

    const PortableMergeCounts counts = import_portable_project(*store_, read_portable_project(file));
    QCOMPARE(counts_text(counts), QStringLiteral("0/1/2/1"));
    QCOMPARE(store_->scene(ids_.second)->text(QStringLiteral("content")), QStringLiteral("День на ПК."));
    QCOMPARE(store_->scene(ids_.third)->text(QStringLiteral("content")), QStringLiteral("Вечер на ПК."));
    const auto added = raw_con_at(store_).query_one(QStringLiteral("SELECT * FROM scenes WHERE title = 'С телефона'"));
    QVERIFY(added);
    // The new scene came with an empty contentHtml, so its content is taken from the plain text.
    QCOMPARE(added->text(QStringLiteral("content")), QStringLiteral("Новая сцена."));
    // "Done" is not a status the book knows, so the scene gets the draft status and is not
    // refused.
    QCOMPARE(added->text(QStringLiteral("status")), QStringLiteral("Черновик"));
    // The other version waits in the history with its formatting.
    const auto version = raw_con_at(store_).query_one(
        QStringLiteral("SELECT content, content_html FROM scene_history WHERE scene_id = ? AND label = ?"),
        {ids_.second, QStringLiteral("Версия с другого устройства")});
    QVERIFY(version);
    QCOMPARE(version->text(QStringLiteral("content")), QStringLiteral("День на телефоне."));
    // The <b> of the file is stored as a font-weight style, so the check looks for the style and
    // not for the tag.
    QVERIFY(version->text(QStringLiteral("content_html")).contains(QStringLiteral("font-weight")));

    // The sqlite3 shell sees the committed merge and the exchange state.
    const PeerResult shell = run_peer(QStringLiteral("sqlite3"),
                                      {store_->db_path(), QStringLiteral("SELECT value FROM meta WHERE key = "
                                                                         "'portable_project_id'; PRAGMA quick_check;")});
    QVERIFY2(shell.ok(), shell.err.constData());
    const QStringList lines = QString::fromUtf8(shell.out).trimmed().split(QLatin1Char('\n'));
    // The query prints the project id on the first line and quick_check prints "ok" on the second,
    // so a separate process confirms both the saved id and a sound database.
    QCOMPARE(lines.value(0), QString::fromStdString(read_portable_project(file)["projectId"].get<std::string>()));
    QCOMPARE(lines.value(1), QStringLiteral("ok"));
}

void TestPortableProject::failed_write_keeps_the_old_baseline() {
    const QString file = write_portable_project(*store_, path(QStringLiteral("a.orvel.json")));
    // Edited after the first write, so the stored baseline still holds "Утро.".
    store_->save_scene_content(ids_.first, QStringLiteral("Утро, дописанное на ПК."));
    // The second file cannot be written: its name is taken by a folder.
    QVERIFY(QDir().mkpath(path(QStringLiteral("b.orvel.json"))));
    QVERIFY(!error_of([&] { write_portable_project(*store_, path(QStringLiteral("b.orvel.json"))); }).isEmpty());
    // The revision stays at 1: a write that fails must not count as an exchange.
    QCOMPARE(store_->get_meta(QStringLiteral("portable_revision")), QStringLiteral("1"));
    // The first file comes back unchanged: the local words stay.
    const PortableMergeCounts counts = import_portable_project(*store_, read_portable_project(file));
    // The file equals the baseline and the local text does not, so the local text is kept. Had the
    // failed write moved the baseline on to the new words, the file's old text could pass for an
    // edit made elsewhere and replace them.
    QCOMPARE(counts.updated, 0);
    QCOMPARE(store_->scene(ids_.first)->text(QStringLiteral("content")), QStringLiteral("Утро, дописанное на ПК."));
}

void TestPortableProject::failing_merge_leaves_nothing() {
    Json file = export_portable_project(*store_);
    set_remote_text(scene_of(file, 0, 0), QStringLiteral("Утро на телефоне."));
    // A copy of the second scene under an unknown id counts as new. Together with the changed
    // first scene, the merge has both an update and an insert to undo when it fails.
    Json fresh = scene_of(file, 0, 1);
    fresh["id"] = "new-scene";
    file["chapters"][0]["scenes"].push_back(fresh);
    // Read after every scene was merged: the whole transaction must go.
    file["book"]["target"] = "abc";
    // Taken after the export, so whatever that wrote to meta is part of the snapshot and only the
    // merge can cause a difference.
    const QString before = raw_con_at(store_).scalar(QStringLiteral("SELECT group_concat(id || content, '|') FROM scenes")).toString();
    const QString meta = raw_con_at(store_).scalar(QStringLiteral("SELECT group_concat(key || value, '|') FROM meta")).toString();
    const QString error = error_of([&] { import_portable_project(*store_, file); });
    QCOMPARE(error, QStringLiteral("Значение «target» в файле проекта не является целым числом."));
    QCOMPARE(raw_con_at(store_).scalar(QStringLiteral("SELECT group_concat(id || content, '|') FROM scenes")).toString(), before);
    QCOMPARE(raw_con_at(store_).scalar(QStringLiteral("SELECT group_concat(key || value, '|') FROM meta")).toString(), meta);
    // The update of the first scene would save its old text here, so an empty history shows that
    // this write was rolled back too.
    QCOMPARE(raw_con_at(store_).scalar(QStringLiteral("SELECT COUNT(*) FROM scene_history")).toInt(), 0);
    // An open transaction left behind would catch the next writes and make the second import below
    // fail or vanish.
    QVERIFY(!raw_con_at(store_).in_transaction());
    // The number as text is accepted.
    file["book"]["target"] = " 90000 ";
    // The same document now goes through, so the refused attempt left neither a half-merged scene
    // nor a changed baseline. The spaces around the number are ignored.
    QCOMPARE(import_portable_project(*store_, file).updated, 1);
    QCOMPARE(store_->get_meta(QStringLiteral("goal_words")), QStringLiteral("90000"));
}

void TestPortableProject::foreign_files_are_refused() {
    Json file = export_portable_project(*store_);
    // A copy, because the untouched file is needed again for the rebuilt book below.
    Json other = file;
    other["projectId"] = "another-book";
    QCOMPARE(error_of([&] { import_portable_project(*store_, other); }),
             QStringLiteral("Эта копия относится к другой книге. Откройте её как новый проект."));

    // A book with text and no exchange history yet takes a file only when told to adopt it.
    store_.reset();
    // The store is closed first, then its folder is removed, so make_book starts from an empty
    // database with no exchange id.
    QVERIFY(QDir(path(QStringLiteral("book"))).removeRecursively());
    make_book();
    const QString stamps = raw_con_at(store_).scalar(QStringLiteral("SELECT group_concat(content) FROM scenes")).toString();
    // Written with try rather than error_of because the type matters too: a caller can catch this
    // mismatch apart from other errors and offer to adopt the file.
    try {
        import_portable_project(*store_, file);
        QFAIL("merged without a shared history");
    } catch (const PortableProjectMismatch& mismatch) {
        QCOMPARE(mismatch.message(), QStringLiteral("У открытой книги ещё нет общей истории обмена. Сначала "
                                                    "сохраните копию для телефона."));
    }
    QCOMPARE(raw_con_at(store_).scalar(QStringLiteral("SELECT group_concat(content) FROM scenes")).toString(), stamps);
    // A refusal must not save the file's id, or a second attempt would be accepted without the
    // adopt flag.
    QVERIFY(store_->get_meta(QStringLiteral("portable_project_id")).isEmpty());
    const PortableMergeCounts adopted = import_portable_project(*store_, file, true);
    // The book and the file share no scene ids, so nothing is matched by title or text: all three
    // scenes are added, and the book takes over the file's project id.
    QCOMPARE(adopted.added, 3);
    QCOMPARE(store_->get_meta(QStringLiteral("portable_project_id")),
             QString::fromStdString(file["projectId"].get<std::string>()));
}

// Each row breaks one rule and names the exact message, so the messages also show which check
// fired.
void TestPortableProject::bad_files_data() {
    QTest::addColumn<QByteArray>("bytes");  // "<missing>", "<huge>" or the file's bytes
    QTest::addColumn<QString>("message");
    // Builds a minimal project with unique ids such as "c0" and "s0-1", so in the rows with counts
    // the number of entries is the only fault. It uses the other accepted format name.
    const auto chapters = [](int count, int scenes_each) {
        Json list = Json::array();
        for (int c = 0; c < count; ++c) {
            Json scenes = Json::array();
            for (int s = 0; s < scenes_each; ++s) scenes.push_back({{"id", "s" + std::to_string(c) + "-" + std::to_string(s)}});
            list.push_back({{"id", "c" + std::to_string(c)}, {"scenes", scenes}});
        }
        return Json({{"format", "orvel-mobile-v1"}, {"chapters", list}});
    };
    const QString broken = QStringLiteral("Файл проекта повреждён или имеет неверный формат.");
    QTest::newRow("missing") << QByteArray("<missing>") << "Файл проекта не найден.";
    QTest::newRow("over 30 MiB") << QByteArray("<huge>") << "Файл проекта слишком большой.";
    // The rest of the file is a valid project, so the mark alone causes the refusal.
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + dump(chapters(1, 1)) << broken;
    // The byte C3 opens a two-byte character and needs a continuation byte, which 28 is not.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"format\": \"orvel-mobile-v1\", \"x\": \"\xC3\x28\"}") << broken;
    QTest::newRow("not JSON") << QByteArray("{\"format\": ") << broken;
    QTest::newRow("a list") << QByteArray("[1, 2]") << "Это не переносимый проект ORVEL.";
    QTest::newRow("other format") << QByteArray("{\"format\": \"orvel-portable-v2\", \"chapters\": []}")
                                  << "Это не переносимый проект ORVEL.";
    QTest::newRow("no chapters") << QByteArray("{\"format\": \"orvel-portable-v1\", \"chapters\": []}")
                                 << "В проекте нет глав или их слишком много.";
    QTest::newRow("301 chapters") << dump(chapters(301, 1)) << "В проекте нет глав или их слишком много.";
    QTest::newRow("5001 scenes") << dump(chapters(1, 5001)) << "В проекте нет сцен или их слишком много.";
    // Two well-formed chapters with empty lists: an empty chapter alone is no fault, but the whole
    // project needs at least one scene.
    QTest::newRow("no scene") << dump(chapters(2, 0)) << "В проекте нет сцен или их слишком много.";
    QTest::newRow("chapter without scenes list")
        << QByteArray("{\"format\": \"orvel-portable-v1\", \"chapters\": [{\"id\": \"a\", \"scenes\": {}}]}")
        << "Повреждена структура глав.";
    // The number 0 does not count as an id. The project has no scenes either, but the chapter's id
    // is reported first.
    QTest::newRow("chapter id 0") << QByteArray("{\"format\": \"orvel-portable-v1\", \"chapters\": [{\"id\": 0, \"scenes\": []}]}")
                                  << "Идентификаторы глав повреждены.";
    // Ids are compared as text, so the number 7 and the string "7" collide.
    QTest::newRow("chapter id repeated as number and text")
        << QByteArray("{\"format\": \"orvel-portable-v1\", \"chapters\": [{\"id\": 7, \"scenes\": [{\"id\": \"x\"}]}, "
                      "{\"id\": \"7\", \"scenes\": []}]}")
        << "Идентификаторы глав повреждены.";
    // Chapters and scenes share one set of ids, so a scene cannot reuse the id of its own chapter.
    QTest::newRow("scene id equal to a chapter id")
        << QByteArray("{\"format\": \"orvel-portable-v1\", \"chapters\": [{\"id\": \"a\", \"scenes\": [{\"id\": \"a\"}]}]}")
        << "Идентификаторы сцен повреждены.";
    const QString too_deep = QStringLiteral("Файл проекта «bad.orvel.json» повреждён: данные в нём вложены слишком глубоко.");
    // The brackets are balanced and the JSON is valid, so depth is the only reason for the
    // refusal.
    QTest::newRow("lists 100,000 deep in a scene")
        << QByteArray(R"({"format": "orvel-portable-v1", "chapters": [{"id": "a", "scenes": [{"id": "b", "x": )") +
               QByteArray(100'000, '[') + QByteArray(100'000, ']') + "}]}]}"
        << too_deep;
    // Each brace becomes {"a": and none is closed. The answer still speaks of depth and not of
    // broken JSON, so the limit has to act during reading, before the end of the input is reached.
    QTest::newRow("maps 100,000 deep, unclosed")
        << QByteArray(R"({"format": "orvel-portable-v1", "book": )") + QByteArray(100'000, '{').replace("{", R"({"a":)")
        << too_deep;
    // The first fault in file order decides: a broken scene id before a broken chapter.
    QTest::newRow("first fault in file order")
        << QByteArray("{\"format\": \"orvel-portable-v1\", \"chapters\": [{\"id\": \"a\", \"scenes\": [{\"id\": null}]}, "
                      "{\"scenes\": []}]}")
        << "Идентификаторы сцен повреждены.";
}

void TestPortableProject::bad_files() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString file = path(QStringLiteral("bad.orvel.json"));
    // The two marker values stand for files that are not written from bytes: one is only given a
    // size, the other is never created.
    if (bytes == "<huge>") {
        QFile huge(file);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(portable_project::MAX_FILE_BYTES + 1));  // sparse, never read
    } else if (bytes != "<missing>") {
        write_file(file, bytes);
    }
    try {
        read_portable_project(file);
        // QFAIL only records the failure and returns; it does not throw, so the catch below sees
        // nothing but errors of the reader.
        QFAIL("the file was accepted");
    } catch (const PortableProjectError& error) {
        QCOMPARE(error.message(), message);
    }
}

// Covers documents that never went through the file reader and its depth check. Copying such a
// value recurses once per level and could exhaust the stack, so both entry points have to measure
// the depth first.
void TestPortableProject::deep_value_refused_before_any_copy() {
    // The additional braces matter: a list of pairs that start with a string becomes a map, and
    // one more level around it makes a list holding that map.
    Json file = {{"format", "orvel-portable-v1"}, {"chapters", {{{"id", "a"}, {"scenes", {{{"id", "b"}}}}}}}};
    Json* inner = &file["chapters"][0]["scenes"][0]["x"];
    // Each pass puts a one-element list into the current slot and steps into its null, so the
    // nesting grows to 100,000 levels without recursion.
    for (int level = 0; level < 100'000; ++level) {
        *inner = Json::array({nullptr});
        inner = &(*inner)[0];
    }
    // The same refusal as for a file on disk, but with no file name, since none is known here.
    const QString message = QStringLiteral("Файл проекта повреждён: данные в нём вложены слишком глубоко.");
    // The merge has to run first: the second pass moves the document into the validator and leaves
    // nothing to test with.
    for (const bool merge : {true, false}) {
        try {
            if (merge)
                import_portable_project(*store_, file, true);
            else
                validate_portable_project(std::move(file));
            QFAIL("the document was accepted");
        } catch (const PortableProjectError& error) {
            QCOMPARE(error.message(), message);
        }
    }
}

void TestPortableProject::book_fields_and_limits() {
    store_->set_meta(QStringLiteral("book_annotation"), QStringLiteral("Аннотация"));
    store_->set_meta(QStringLiteral("age_rating"), QStringLiteral("16+"));
    Json file = export_portable_project(*store_);
    // A reference into the document. It stays valid because only existing top-level keys are used
    // below; adding one could move the entries.
    Json& book = file["book"];
    // Keys absent from the file must not clear the book's values, so the annotation and the age
    // rating set above have to survive the merge.
    book.erase("annotation");
    book.erase("ageRating");
    book.erase("author");
    book["title"] = std::string(150, 'x');
    book["target"] = 5000000;
    book["deadline"] = "2027-05-01T10:00";
    book["rightsConfirmed"] = true;
    Json& scene = scene_of(file, 0, 0);
    scene["status"] = "Готово";
    scene["title"] = "";
    // The text changes as well, so the scene is clearly edited in the file and its status and
    // title are taken along.
    set_remote_text(scene, QStringLiteral("Утро с новым статусом."));
    // An emoji across the title's cut is never split.
    scene_of(file, 0, 1)["title"] = (QString(119, QLatin1Char('a')) + QStringLiteral("😀")).toStdString();
    set_remote_text(scene_of(file, 0, 1), QStringLiteral("День иначе."));
    import_portable_project(*store_, file);

    // Oversized values are cut to the limit and do not stop the merge: 150 letters become 100, and
    // the target of 5000000 becomes 1000000.
    QCOMPARE(store_->get_meta(QStringLiteral("title")), QString(100, QLatin1Char('x')));
    QCOMPARE(store_->get_meta(QStringLiteral("author")), QString());
    QCOMPARE(store_->get_meta(QStringLiteral("book_annotation")), QStringLiteral("Аннотация"));
    QCOMPARE(store_->get_meta(QStringLiteral("age_rating")), QStringLiteral("16+"));
    QCOMPARE(store_->get_meta(QStringLiteral("goal_words")), QStringLiteral("1000000"));
    // Only the date part of "2027-05-01T10:00" is stored.
    QCOMPARE(store_->get_meta(QStringLiteral("goal_deadline")), QStringLiteral("2027-05-01"));
    QCOMPARE(store_->get_meta(QStringLiteral("rights_confirmed")), QStringLiteral("yes"));
    QCOMPARE(store_->scene(ids_.first)->text(QStringLiteral("status")), QStringLiteral("Готово"));
    // An empty title is replaced by a placeholder, so no scene ends up nameless.
    QCOMPARE(store_->scene(ids_.first)->text(QStringLiteral("title")), QStringLiteral("Без названия"));
    // QString counts UTF-16 units and the emoji takes two, which makes 121. A cut after 120 would
    // leave half of it, so the whole emoji goes and 119 letters remain.
    QCOMPARE(store_->scene(ids_.second)->text(QStringLiteral("title")), QString(119, QLatin1Char('a')));
}

void TestPortableProject::incoming_rich_text_is_cleaned_and_canonical() {
    // The image really exists on disk, so its absence from the stored HTML comes from the cleaning
    // and not from a broken path.
    write_file(path(QStringLiteral("secret.png")), "not for the book");
    Json file = export_portable_project(*store_);
    Json& scene = scene_of(file, 0, 0);
    // Only contentHtml changes; the text field keeps "Утро.". The merge still sees an edit, so the
    // hash covers the formatted content.
    scene["contentHtml"] = ("<html><body style=\"font-family:'Roboto'; font-size:20pt\"><p>Утро <img src=\"" +
                            path(QStringLiteral("secret.png")) +
                            "\"/><a href=\"javascript:alert(1)\">ссылка</a> <a href=\"https://example.org\">сайт</a></p>"
                            "<script>alert(2)</script></body></html>")
                               .toStdString();
    QCOMPARE(import_portable_project(*store_, file).updated, 1);
    const QString html = store_->scene(ids_.first)->text(QStringLiteral("content_html"));
    QVERIFY(!html.contains(QStringLiteral("<img")));
    QVERIFY(!html.contains(QStringLiteral("javascript")));
    QVERIFY(!html.contains(QStringLiteral("alert")));
    QVERIFY(!html.contains(QStringLiteral("Roboto")));
    // Cleaning is selective: the ordinary web link keeps its address, while the script link loses
    // its target.
    QVERIFY(html.contains(QStringLiteral("https://example.org")));
    // The plain text is derived from the cleaned HTML, not from the file's text field. The words
    // of both links stay, and the image and the script leave nothing behind.
    QCOMPARE(store_->scene(ids_.first)->text(QStringLiteral("content")), QStringLiteral("Утро ссылка сайт"));

    // The stored form hashes like the file did: exporting it again and merging that file back
    // changes nothing, and one more round trip keeps the hash.
    const Json again = export_portable_project(*store_);
    const std::string pid = scene_of(file, 0, 0)["id"];
    // The raw scene from the file and the stored, cleaned one give the same hash, which works only
    // if hashing brings the content to its canonical form first. Otherwise every exchange would
    // report an edit nobody made.
    QCOMPARE(QString::fromStdString(again["syncBase"]["sceneHashes"][pid].get<std::string>()), _scene_hash(scene));
    Json round = again["chapters"][0]["scenes"][0];
    // Making canonical HTML canonical once more must change nothing, or the hash would drift with
    // each round trip.
    round["contentHtml"] = _canonical_content(round).html.toStdString();
    QCOMPARE(_scene_hash(round), _scene_hash(scene));
    QCOMPARE(counts_text(import_portable_project(*store_, again)), QStringLiteral("0/0/3/0"));
}

void TestPortableProject::suffix_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    QTest::newRow("bare") << "книга" << "книга.orvel.json";
    // A lone ".json" is not the full suffix, so the whole ".orvel.json" is appended to it.
    QTest::newRow("json alone") << "x.json" << "x.json.orvel.json";
    // The suffix is recognised in any letter case, and the author's spelling is kept.
    QTest::newRow("mixed case") << "Book.ORVEL.Json" << "Book.ORVEL.Json";
}

void TestPortableProject::suffix() {
    QFETCH(QString, name);
    QFETCH(QString, written);
    QCOMPARE(write_portable_project(*store_, path(name)), path(written));
    QVERIFY(QFileInfo::exists(path(written)));
    // No temporary file may stay beside the finished one after a successful write.
    QVERIFY(!QFileInfo::exists(path(written) + QStringLiteral(".tmp")));
}

QTEST_MAIN(TestPortableProject)
#include "test_portable_project.moc"
