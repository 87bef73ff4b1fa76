/*
 * Turns the open book into one JSON object and merges such an object back into a book, scene by
 * scene. An export gives chapters and scenes lasting portable ids, hashes each listed scene and
 * stores ids, hashes and revision in meta values; a merge reads them back to see which side
 * changed a scene since then. Scene text from the store and from the file goes through the same
 * canonical loading before hashing, otherwise equal scenes would look different. A file is checked
 * for nesting depth and structure before it is merged, and each writing path does its work inside
 * one Storage::Batch that it commits last.
 */
#include "app/services/exchange/portable_project.h"

#include "app/config/atomic_file.h"
#include "app/config/clock.h"
#include "app/config/reader_limits.h"
#include "app/core/count_words.h"
#include "app/core/rich_text.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/product/product.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHash>
#include <QSet>
#include <QTextDocument>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel {

namespace {

using Json = nlohmann::ordered_json;
using namespace portable_project;

// Meta keys of the exchange state. The two id maps go from local row id to portable id, while the
// hashes are keyed by portable id, so the merge has to invert the id maps before it can look up a
// file's scene.
const QString kProjectIdKey = QStringLiteral("portable_project_id");
const QString kChapterIdsKey = QStringLiteral("portable_chapter_ids");
const QString kSceneIdsKey = QStringLiteral("portable_scene_ids");
const QString kHashesKey = QStringLiteral("portable_scene_hashes");
const QString kRevisionKey = QStringLiteral("portable_revision");

// Stands in for an empty status when hashing and for an unknown status when merging. Another text
// here would change the hash of every scene without a status, so stored baselines would no longer
// match.
const QString kDraft = QStringLiteral("Черновик");
// The first name of each pair is a JSON key that goes into the scene hash. Adding or renaming one
// changes the hashes of all scenes, and against the old baselines a differing scene would then
// look edited on both sides.
const char* const kCardFields[][2] = {{"summary", "summary"},   {"goal", "goal"}, {"conflict", "conflict"},
                                      {"location", "location"}, {"pov", "pov"},   {"timeLabel", "time_label"}};

QString from_std(const std::string& text) { return QString::fromStdString(text); }
std::string to_std(const QString& text) { return text.toStdString(); }

// The text of a value as the file's readers take it: texts as they are, whole numbers in
// decimal, true and false as words; anything else (null, objects, lists) is empty.
QString value_text(const Json& value) {
    if (value.is_string()) return from_std(value.get_ref<const std::string&>());
    // Tested before the signed case because is_number_integer() is also true for unsigned numbers,
    // and a value above the qint64 range would come out negative there.
    if (value.is_number_unsigned()) return QString::number(value.get<quint64>());
    if (value.is_number_integer()) return QString::number(value.get<qint64>());
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Whole floats print like integers, so 3.0 and 3 give the same text "3". Below 9.0e15 a
        // double holds whole numbers exactly, so the cast loses nothing; other numbers take the
        // 17-digit form, where 2.5 stays "2.5".
        if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 9.0e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', 17);
    }
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// Returns an empty text for a non-object, a missing key and a null alike; callers that must tell a
// missing key from an empty value ask has_key first.
QString field(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it == object.end() ? QString() : value_text(*it);
}

bool has_key(const Json& object, const char* key) { return object.is_object() && object.contains(key); }

// An id compared as text: a number and its decimal text are one id; missing, null, false, 0
// and empty all count as no id.
QString id_text(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    // Booleans, objects and lists are refused before value_text is asked, because it would turn
    // true into the usable-looking id "true".
    if (it == object.end() || it->is_boolean() || it->is_object() || it->is_array()) return {};
    const QString text = value_text(*it);
    // The number 0, the float 0.0 and the text "0" have all become "0" by now, so one comparison
    // covers them.
    return text == QLatin1String("0") ? QString() : text;
}

QString new_uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

bool is_blank(const QString& text) { return text.trimmed().isEmpty(); }

// At most `limit` UTF-16 units, never half a surrogate pair.
QString cut(const QString& text, qsizetype limit) {
    if (text.size() <= limit) return text;
    return text.left(snap_to_code_point(text, limit));
}

// A whole number given as a number or as the text of one; anything else fails the merge.
qint64 whole_number(const Json& value, const char* key) {
    // An unsigned value beyond the signed range is held at the maximum instead of wrapping to a
    // negative: 18446744073709551615 gives 9223372036854775807.
    if (value.is_number_integer()) return value.is_number_unsigned()
                                              ? qint64(std::min<quint64>(value.get<quint64>(), quint64(INT64_MAX)))
                                              : value.get<qint64>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Clamped first because casting an out-of-range double to an integer is undefined in C++.
        // The cast drops a fraction, so 2.7 gives 2.
        if (std::isfinite(number)) return qint64(std::clamp(number, -9.0e18, 9.0e18));
    }
    if (value.is_string()) {
        bool ok = false;
        const qint64 number = from_std(value.get_ref<const std::string&>()).trimmed().toLongLong(&ok);
        if (ok) return number;
    }
    throw PortableProjectError(
        QStringLiteral("Значение «%1» в файле проекта не является целым числом.").arg(QString::fromLatin1(key)));
}

QString sha256_hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Takes the canonical content ready-made, so a caller that also needs the text loads it only once.
// Id, update time, chapter and position are not hashed: moving a scene or touching its time stamp
// does not count as a change.
QString hash_of(const Json& scene, const PortableSceneContent& content) {
    // nlohmann::json (not the ordered one) keeps its keys sorted; dump() without indent
    // writes "," and ":" without spaces and non-ASCII characters as themselves.
    nlohmann::json canonical;
    canonical["title"] = to_std(field(scene, "title"));
    // A missing status hashes as the draft status, so a file that leaves it out matches one that
    // spells it out.
    const QString status = field(scene, "status");
    canonical["status"] = to_std(status.isEmpty() ? kDraft : status);
    canonical["text"] = to_std(content.plain);
    canonical["contentHtml"] = to_std(content.body);
    for (const auto& names : kCardFields) canonical[names[0]] = to_std(field(scene, names[0]));
    return sha256_hex(QByteArray::fromStdString(canonical.dump()));
}

// A meta value holding a JSON object, read as a map of texts; anything else is an empty map.
QHash<QString, QString> meta_map(Storage& storage, const QString& key) {
    QHash<QString, QString> map;
    const QByteArray text = storage.get_meta(key).toUtf8();
    // The last argument turns parser exceptions off. Text that does not parse gives a discarded
    // value, which is not an object, so a book without this meta value simply starts with an empty
    // map.
    const Json json = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (!json.is_object()) return map;
    for (const auto& [name, value] : json.items()) map.insert(from_std(name), value_text(value));
    return map;
}

std::string map_json(const QHash<QString, QString>& map) {
    // Sorted keys keep the stored text stable from one exchange to the next.
    QStringList keys = map.keys();
    std::sort(keys.begin(), keys.end());
    Json json = Json::object();
    for (const QString& key : keys) json[to_std(key)] = to_std(map.value(key));
    return json.dump();
}

qint64 stored_revision(Storage& storage) {
    bool ok = false;
    const qint64 revision = storage.get_meta(kRevisionKey).trimmed().toLongLong(&ok);
    // Unreadable or negative text counts as revision 0, so the first export of such a book writes
    // revision 1.
    return ok ? std::max<qint64>(revision, 0) : 0;
}

QString utc_stamp() {
    // Converted to UTC first, because the fixed offset appended here would be false for local
    // time.
    return clock::now().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+00:00");
}

// Every scene of the book with the columns the exchange reads, grouped by chapter in order.
QHash<qint64, StorageRows> scenes_by_chapter(Storage& storage) {
    // The hash has no order of its own: rows keep the order of exchange_scenes() within each
    // chapter, and the order of chapters has to come from storage.chapters().
    QHash<qint64, StorageRows> grouped;
    for (const StorageRow& row : storage.exchange_scenes()) grouped[row.integer(QStringLiteral("chapter_id"))].append(row);
    return grouped;
}

// The scene object of a stored scene (its portable form), and its canonical content.
Json local_scene_object(const StorageRow& row, const QString& portable_id, PortableSceneContent* canonical) {
    Json scene = Json::object();
    scene["id"] = to_std(portable_id);
    scene["title"] = to_std(row.text(QStringLiteral("title")));
    scene["status"] = to_std(row.text(QStringLiteral("status")));
    const QString plain = row.text(QStringLiteral("content"));
    scene["text"] = to_std(plain);
    const QString stored_html = row.text(QStringLiteral("content_html"));
    QString body;
    if (!is_blank(stored_html)) {
        body = html_body(stored_html);
    } else {
        // A scene with only a plain form travels as the rich text of that plain text.
        Json plain_only = Json::object();
        plain_only["text"] = to_std(plain);
        // The object holds neither contentHtml nor content, so the canonical loading takes its
        // plain-text branch and returns that text as rich text.
        body = _canonical_content(plain_only).body;
    }
    scene["contentHtml"] = to_std(body);
    scene["summary"] = to_std(row.text(QStringLiteral("summary")));
    scene["goal"] = to_std(row.text(QStringLiteral("goal")));
    scene["conflict"] = to_std(row.text(QStringLiteral("conflict")));
    scene["location"] = to_std(row.text(QStringLiteral("location")));
    scene["pov"] = to_std(row.text(QStringLiteral("pov")));
    scene["timeLabel"] = to_std(row.text(QStringLiteral("time_label")));
    scene["updatedAt"] = to_std(row.text(QStringLiteral("updated_at")));
    // Computed from the finished object, so a stored scene passes through exactly the loading that
    // the receiver applies to the file's scene, and both arrive at the same hash.
    if (canonical) *canonical = _canonical_content(scene);
    return scene;
}

QString local_hash(const StorageRow& row) {
    PortableSceneContent content;
    const Json scene = local_scene_object(row, QString(), &content);
    return hash_of(scene, content);
}

// What an export records in the book once its file is in place.
struct ExchangeState {
    QString project_id;
    QHash<QString, QString> chapter_ids;
    QHash<QString, QString> scene_ids;
    QHash<QString, QString> hashes;
    qint64 revision = 0;
};

// Only reads the storage and fills `state`; nothing is recorded here. The caller decides when
// record_state runs, which lets a file export wait until the file is written.
Json build_export(Storage& storage, ExchangeState& state) {
    state.project_id = storage.get_meta(kProjectIdKey).trimmed();
    if (state.project_id.isEmpty()) state.project_id = new_uuid();
    const QHash<QString, QString> old_chapters = meta_map(storage, kChapterIdsKey);
    const QHash<QString, QString> old_scenes = meta_map(storage, kSceneIdsKey);
    // Reuses the id given at an earlier exchange and makes a new one only for an unknown row.
    // Without the reuse the other device would see every scene as new. A fresh id lasts only if
    // the caller records the state and commits.
    const auto portable_id = [](const QHash<QString, QString>& old, const QString& local) {
        const QString known = old.value(local).trimmed();
        return known.isEmpty() ? new_uuid() : known;
    };

    const StorageRows chapters = storage.chapters();
    const QHash<qint64, StorageRows> scenes = scenes_by_chapter(storage);
    // The state's maps are built from the rows that exist now rather than copied from the old
    // ones, so entries of deleted chapters and scenes drop out once the state is recorded.
    for (auto it = scenes.cbegin(); it != scenes.cend(); ++it)
        for (const StorageRow& row : it.value()) {
            const QString local = QString::number(row.id());
            state.scene_ids.insert(local, portable_id(old_scenes, local));
        }

    Json chapter_list = Json::array();
    for (const StorageRow& chapter : chapters) {
        const QString local = QString::number(chapter.id());
        const QString chapter_pid = portable_id(old_chapters, local);
        state.chapter_ids.insert(local, chapter_pid);
        Json scene_list = Json::array();
        for (const StorageRow& row : scenes.value(chapter.id())) {
            const QString pid = state.scene_ids.value(QString::number(row.id()));
            PortableSceneContent content;
            Json scene = local_scene_object(row, pid, &content);
            // The hash that goes into the file is also the one recorded in the book, so both sides
            // start the next merge from the same baseline.
            state.hashes.insert(pid, hash_of(scene, content));
            scene_list.push_back(std::move(scene));
        }
        Json object = Json::object();
        object["id"] = to_std(chapter_pid);
        object["title"] = to_std(chapter.text(QStringLiteral("title")));
        object["scenes"] = std::move(scene_list);
        chapter_list.push_back(std::move(object));
    }
    // Counts exports: with a stored revision of 4 the file carries 5. The stored value moves only
    // when record_state is committed.
    state.revision = stored_revision(storage) + 1;

    const auto meta = [&](const char* key) { return storage.get_meta(QString::fromLatin1(key)); };
    Json book = Json::object();
    const QString title = meta("title");
    book["title"] = to_std(title.isEmpty() ? QStringLiteral("Новая книга") : title);
    book["author"] = to_std(meta("author"));
    book["genre"] = to_std(meta("book_genre"));
    book["annotation"] = to_std(meta("book_annotation"));
    book["ageRating"] = to_std(meta("age_rating"));
    // The store keeps the text "yes" and the file a boolean; the merge converts it the other way.
    book["rightsConfirmed"] = meta("rights_confirmed") == QLatin1String("yes");
    book["coverReady"] = !is_blank(meta("cover_path"));
    // A goal that is not a whole number is exported as 0, the same value the merge uses for a
    // missing target.
    bool goal_ok = false;
    const qint64 goal = meta("goal_words").trimmed().toLongLong(&goal_ok);
    book["target"] = goal_ok ? goal : 0;
    book["deadline"] = to_std(meta("goal_deadline"));
    // These open-work counts, like coverReady, travel one way: the merge reads neither back, so
    // editing them in the file has no effect on the book.
    Json editorial = Json::object();
    const EditorialCounts open_work = storage.editorial_counts();
    editorial["openComments"] = open_work.open_comments;
    editorial["openSuggestions"] = open_work.open_suggestions;
    editorial["openPromises"] = open_work.open_promises;
    book["editorial"] = std::move(editorial);

    Json hashes = Json::object();
    // Walks the finished chapter list instead of state.hashes, because a QHash has no stable
    // order; this way the hashes follow the order of the scenes in the file.
    for (const Json& chapter : chapter_list)
        for (const Json& scene : chapter["scenes"]) {
            const std::string pid = scene["id"].get<std::string>();
            hashes[pid] = to_std(state.hashes.value(from_std(pid)));
        }

    Json project = Json::object();
    project["format"] = FORMAT;
    project["version"] = FORMAT_VERSION;
    project["projectId"] = to_std(state.project_id);
    project["revision"] = state.revision;
    project["updatedAt"] = to_std(utc_stamp());
    project["book"] = std::move(book);
    project["chapters"] = std::move(chapter_list);
    project["syncBase"] = Json::object({{"sceneHashes", std::move(hashes)}});
    return project;
}

// Replaces the whole exchange state, so the baseline is exactly the set of scenes just exported.
// Run it inside a batch: new ids without their hashes, or the reverse, would mislead the next
// merge.
void record_state(Storage& storage, const ExchangeState& state) {
    storage.set_meta(kProjectIdKey, state.project_id);
    storage.set_meta(kChapterIdsKey, from_std(map_json(state.chapter_ids)));
    storage.set_meta(kSceneIdsKey, from_std(map_json(state.scene_ids)));
    storage.set_meta(kHashesKey, from_std(map_json(state.hashes)));
    storage.set_meta(kRevisionKey, state.revision);
}

QString with_suffix(const QString& filename) {
    // Case is ignored only for the test and the name keeps its spelling: "Book.ORVEL.JSON" stays
    // as it is, while "book.json" becomes "book.json.orvel.json".
    return filename.toLower().endsWith(QLatin1String(SUFFIX)) ? filename : filename + QLatin1String(SUFFIX);
}

PortableProjectError broken_file() {
    return PortableProjectError(QStringLiteral("Файл проекта повреждён или имеет неверный формат."));
}

// The name is left out where no file is at hand, as when an object already in memory is validated
// or imported.
PortableProjectError nested_too_deep(const QString& filename = {}) {
    if (filename.isEmpty())
        return PortableProjectError(QStringLiteral("Файл проекта повреждён: данные в нём вложены слишком глубоко."));
    return PortableProjectError(QStringLiteral("Файл проекта «%1» повреждён: данные в нём вложены слишком глубоко.")
                                    .arg(QFileInfo(filename).fileName()));
}

}  // namespace

PortableSceneContent _canonical_content(const Json& scene) {
    QString rich = field(scene, "contentHtml");
    // In the JSON object `content` is a second source of rich text, unlike the `content` column of
    // a stored scene, which is plain text.
    if (is_blank(rich)) rich = field(scene, "content");
    // The storage form of the editor: no default style sheet, Georgia 12 pt. The document is
    // never laid out, and the cleaning drops what would make it load files (pictures).
    QTextDocument document;
    // Set before loading, because toHtml() writes the document's default font into its output;
    // another font here would change the stored HTML.
    document.setDefaultFont(QFont(QStringLiteral("Georgia"), 12));
    if (!is_blank(rich)) {
        // Cleaning happens twice: on the markup before the document parses it, and on the parsed
        // document afterwards.
        document.setHtml(without_body_font(clean_pasted_html(rich)));
        sanitize_pasted_document(document);
    } else {
        document.setPlainText(field(scene, "text"));
    }
    // The editor stores what it opens in this form: a scene opened and saved again keeps its hash.
    storage_block_form(document);
    // All three forms are taken from the same document after its blocks were normalised. The hash
    // uses `plain` and `body`; `html` is the whole document, kept for the store.
    PortableSceneContent content;
    content.plain = document.toPlainText();
    content.html = document.toHtml();
    content.body = html_body(content.html);
    return content;
}

QString _scene_hash(const Json& scene) { return hash_of(scene, _canonical_content(scene)); }

PortableProject export_portable_project(Storage& storage) {
    ExchangeState state;
    Storage::Batch transaction(storage);
    Json project = build_export(storage, state);
    record_state(storage, state);
    // Without the commit, new ids would be in the returned object but not in the book, and the
    // next export would hand out different ones.
    transaction.commit();
    return project;
}

QString write_portable_project(Storage& storage, const QString& filename) {
    const QString path = with_suffix(filename);
    const QString folder = QFileInfo(path).absolutePath();
    // Done before the batch opens, so a folder that cannot be made leaves no transaction to undo.
    if (!QDir().mkpath(folder))
        throw UserError(QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(folder)));
    ExchangeState state;
    Storage::Batch transaction(storage);
    // Built inside the batch that also records the state, so the file's hashes and the recorded
    // ones come from the same build.
    const Json project = build_export(storage, state);
    record_state(storage, state);
    // The state becomes the baseline only together with the file: a write that fails rolls it
    // back, so the next merge still compares against what really left the book.
    write_file_atomically(path, QByteArray::fromStdString(project.dump(2)));
    transaction.commit();
    return path;
}

PortableProject read_portable_project(const QString& filename) {
    const QFileInfo info(filename);
    if (filename.isEmpty() || !info.isFile()) throw PortableProjectError(QStringLiteral("Файл проекта не найден."));
    if (info.size() > MAX_FILE_BYTES) throw PortableProjectError(QStringLiteral("Файл проекта слишком большой."));
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly)) throw PortableProjectError(QStringLiteral("Файл проекта не найден."));
    // Asks for one byte more than allowed, so a file that grew after the size check is still
    // noticed: 31457281 bytes returned means too large.
    const QByteArray bytes = file.read(MAX_FILE_BYTES + 1);
    if (bytes.size() > MAX_FILE_BYTES) throw PortableProjectError(QStringLiteral("Файл проекта слишком большой."));
    // Refused by hand because the JSON parser skips a UTF-8 byte order mark silently.
    if (bytes.startsWith("\xEF\xBB\xBF")) throw broken_file();
    // Checked before parsing: the copies and the checks below recurse into the document.
    if (!json_nesting_within(bytes.constData(), bytes.constData() + bytes.size())) throw nested_too_deep(filename);
    // The parser refuses ill-formed UTF-8 inside texts and any byte above ASCII outside them.
    Json payload = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (payload.is_discarded()) throw broken_file();
    return validate_portable_project(std::move(payload));
}

// Works on its own copy, so the caller's object stays as it was. Running it again on its result is
// harmless: read_portable_project validates, the merge validates once more, and a project id made
// the first time is kept.
PortableProject validate_portable_project(PortableProject payload) {
    if (!json_value_nesting_within(payload)) throw nested_too_deep();
    const QString format = field(payload, "format");
    // The order matters: a non-object stops at the first test, and payload["format"] is reached
    // only once the text has matched, so operator[] cannot add a missing key here.
    if (!payload.is_object() ||
        (format != QLatin1String(FORMAT) && format != QLatin1String(MOBILE_FORMAT)) || !payload["format"].is_string())
        throw PortableProjectError(QStringLiteral("Это не переносимый проект ORVEL."));
    const auto chapters = payload.find("chapters");
    if (chapters == payload.end() || !chapters->is_array() || chapters->empty() ||
        chapters->size() > std::size_t(MAX_CHAPTERS))
        throw PortableProjectError(QStringLiteral("В проекте нет глав или их слишком много."));
    QSet<QString> chapter_ids;
    // Scene ids must be unique across the whole file, not just within a chapter, because the merge
    // looks up rows and baselines by scene id alone. Each is also compared with the chapter ids
    // read so far.
    QSet<QString> all_ids;
    qsizetype scene_count = 0;
    for (const Json& chapter : *chapters) {
        if (!chapter.is_object() || !chapter.contains("scenes") || !chapter["scenes"].is_array())
            throw PortableProjectError(QStringLiteral("Повреждена структура глав."));
        const QString chapter_id = id_text(chapter, "id");
        if (chapter_id.isEmpty() || chapter_ids.contains(chapter_id))
            throw PortableProjectError(QStringLiteral("Идентификаторы глав повреждены."));
        chapter_ids.insert(chapter_id);
        all_ids.insert(chapter_id);
        for (const Json& scene : chapter["scenes"]) {
            const QString scene_id = scene.is_object() ? id_text(scene, "id") : QString();
            // Ids are compared as text, so the number 7 and the text "7" are duplicates and the
            // file is refused.
            if (scene_id.isEmpty() || all_ids.contains(scene_id))
                throw PortableProjectError(QStringLiteral("Идентификаторы сцен повреждены."));
            all_ids.insert(scene_id);
            ++scene_count;
        }
    }
    // Counted over all chapters: a chapter may be empty as long as the file holds at least one
    // scene.
    if (scene_count == 0 || scene_count > MAX_SCENES)
        throw PortableProjectError(QStringLiteral("В проекте нет сцен или их слишком много."));
    payload["format"] = FORMAT;
    payload["version"] = FORMAT_VERSION;
    const QString project_id = id_text(payload, "projectId");
    // Written back as text even if it came as a number, because the merge reads it as a
    // std::string, which would throw on any other kind.
    payload["projectId"] = to_std(project_id.isEmpty() ? new_uuid() : project_id);
    return payload;
}

namespace {
PortableMergeCounts merge_portable_project(Storage& storage, const PortableProject& file, bool adopt);
}  // namespace

// Only exceptions of the JSON library are translated here. PortableProjectMismatch and storage
// failures pass through unchanged, so a caller can tell a foreign book from a damaged file.
PortableMergeCounts import_portable_project(Storage& storage, const PortableProject& file, bool adopt) {
    // Before the copy below, which recurses as deep as the document goes.
    if (!json_value_nesting_within(file)) throw nested_too_deep();
    try {
        return merge_portable_project(storage, file, adopt);
    } catch (const nlohmann::json::exception&) {
        // A value of a kind the merge did not expect: the file's fault, told as such.
        throw broken_file();
    }
}

namespace {

// Checks that file and book belong together before the batch opens, then writes chapters, scenes,
// book data and exchange state inside it. Any exception on the way leaves before the commit.
PortableMergeCounts merge_portable_project(Storage& storage, const PortableProject& file, bool adopt) {
    const Json payload = validate_portable_project(file);
    const QString project_id = from_std(payload["projectId"].get<std::string>()).trimmed();
    const QString stored_id = storage.get_meta(kProjectIdKey).trimmed();
    if (!stored_id.isEmpty() && stored_id != project_id)
        throw PortableProjectMismatch(QStringLiteral("Эта копия относится к другой книге. Откройте её как новый проект."));
    // A book without a project id accepts the file only if `adopt` is set or all its scenes are
    // blank; a single scene with text is enough to refuse.
    if (stored_id.isEmpty() && !adopt) {
        for (const StorageRow& row : storage.scene_texts())
            if (!is_blank(row.text(QStringLiteral("content"))))
                throw PortableProjectMismatch(QStringLiteral("У открытой книги ещё нет общей истории обмена. Сначала "
                                                             "сохраните копию для телефона."));
    }

    // These maps are extended, not rebuilt as in an export, so rows the file does not mention keep
    // their ids and baselines.
    QHash<QString, QString> chapter_ids = meta_map(storage, kChapterIdsKey);
    QHash<QString, QString> scene_ids = meta_map(storage, kSceneIdsKey);
    QHash<QString, QString> baselines = meta_map(storage, kHashesKey);
    QHash<QString, qint64> chapter_of_portable;
    QHash<QString, qint64> scene_of_portable;
    // Inverted to look up rows by portable id. A key that is not a number becomes 0, which later
    // counts as no known row.
    for (auto it = chapter_ids.cbegin(); it != chapter_ids.cend(); ++it)
        chapter_of_portable.insert(it.value(), it.key().toLongLong());
    for (auto it = scene_ids.cbegin(); it != scene_ids.cend(); ++it) scene_of_portable.insert(it.value(), it.key().toLongLong());
    const Json* file_baselines = nullptr;
    // Each level is tested with has_key first, because operator[] on a const object requires the
    // key to exist. The pointer refers into `payload`, which lives until the function returns.
    if (has_key(payload, "syncBase") && has_key(payload["syncBase"], "sceneHashes") &&
        payload["syncBase"]["sceneHashes"].is_object())
        file_baselines = &payload["syncBase"]["sceneHashes"];

    PortableMergeCounts counts;
    Storage::Batch transaction(storage);
    const QString now = clock::now_text();
    // Runs through the whole book and does not restart per chapter: chapters of 3 and 2 scenes get
    // positions 1 to 3 and 4 to 5.
    qint64 position = 1;
    int chapter_number = 0;
    for (const Json& chapter : payload["chapters"]) {
        ++chapter_number;
        const QString chapter_pid = id_text(chapter, "id");
        QString title = field(chapter, "title");
        if (title.isEmpty()) title = QStringLiteral("Глава %1").arg(chapter_number);
        title = cut(title, 100);
        // A chapter unknown to this book is passed as 0. The id that comes back is the one
        // recorded, so new and known chapters are treated alike afterwards.
        const qint64 chapter_id =
            storage.put_exchange_chapter(chapter_of_portable.value(chapter_pid, 0), title, chapter_number);
        chapter_ids.insert(QString::number(chapter_id), chapter_pid);
        chapter_of_portable.insert(chapter_pid, chapter_id);

        for (const Json& scene : chapter["scenes"]) {
            const QString pid = id_text(scene, "id");
            const PortableSceneContent incoming = _canonical_content(scene);
            const QString incoming_hash = hash_of(scene, incoming);
            QString scene_title = field(scene, "title");
            scene_title = scene_title.isEmpty() ? QStringLiteral("Без названия") : cut(scene_title, 120);
            const QString file_status = field(scene, "status");
            const QString status = product::SCENE_STATUSES.contains(file_status) ? file_status : kDraft;
            // Filled before the decision because adding and updating need the same values. They
            // reach the store only on those two branches; a kept or conflicting scene keeps its
            // row as it is, chapter and position included.
            ExchangeSceneValues values;
            values.chapter_id = chapter_id;
            values.title = scene_title;
            values.position = position;
            values.content = incoming.plain;
            values.content_html = incoming.html;
            values.summary = field(scene, "summary");
            values.goal = field(scene, "goal");
            values.conflict = field(scene, "conflict");
            values.location = field(scene, "location");
            values.pov = field(scene, "pov");
            values.time_label = field(scene, "timeLabel");
            values.status = status;
            values.updated_at = now;

            qint64 scene_id = scene_of_portable.value(pid, 0);
            std::optional<StorageRow> local;
            if (scene_id > 0) local = storage.exchange_scene(scene_id);
            // Also reached when the id map names a row that no longer exists: a scene deleted here
            // but still in the file is added again under the same portable id.
            if (!local) {
                scene_id = storage.add_exchange_scene(values);
                ++counts.added;
                baselines.insert(pid, incoming_hash);
            } else {
                const QString here = local_hash(*local);
                QString baseline = baselines.value(pid);
                // The book's own baseline comes first; the one carried in the file serves only
                // when the book has none for this scene.
                if (baseline.isEmpty() && file_baselines && file_baselines->contains(to_std(pid)))
                    baseline = value_text((*file_baselines)[to_std(pid)]);
                const bool has_baseline = !baseline.isEmpty();
                // Compared before any baseline: if both sides made the same edit there is no
                // conflict, and the shared hash becomes the new baseline.
                if (incoming_hash == here) {
                    ++counts.kept;
                    // Take a baseline A. Local A and file C is an update; local B and file A keeps
                    // B; local B and file C is a conflict. With no baseline nobody knows who
                    // changed the scene, so the file's version is taken.
                    baselines.insert(pid, incoming_hash);
                } else if (has_baseline && here != baseline && incoming_hash != baseline) {
                    // The incoming text goes into the history and the row is not touched. The
                    // baseline is not moved either, so the two versions still count as different
                    // until an export records a new one.
                    storage.add_history_entry({scene_id, Utf8Text::of(incoming.plain), Utf8Text::of(incoming.html),
                                               false, now, QStringLiteral("Версия с другого устройства")});
                    ++counts.conflicts;
                } else if (has_baseline && incoming_hash == baseline) {
                    ++counts.kept;
                } else {
                    // The history entry must be made before the update below overwrites the row. A
                    // blank local text has nothing worth keeping and gets none.
                    if (!is_blank(local->text(QStringLiteral("content"))))
                        storage.add_history_entry(
                            {scene_id, {}, {}, true, now, QStringLiteral("До обновления с другого устройства")});
                    storage.update_exchange_scene(scene_id, values);
                    ++counts.updated;
                    baselines.insert(pid, incoming_hash);
                }
            }
            scene_ids.insert(QString::number(scene_id), pid);
            scene_of_portable.insert(pid, scene_id);
            ++position;
        }
    }

    const Json empty_book = Json::object();
    // Both operands are const lvalues, so the reference binds without a copy; a temporary object
    // in place of `empty_book` would force one.
    const Json& book = has_key(payload, "book") && payload["book"].is_object() ? payload["book"] : empty_book;
    const QString title = field(book, "title");
    storage.set_meta(QStringLiteral("title"), title.isEmpty() ? QStringLiteral("Новая книга") : cut(title, 100));
    storage.set_meta(QStringLiteral("author"), cut(field(book, "author"), 100));
    storage.set_meta(QStringLiteral("book_genre"), cut(field(book, "genre"), 80));
    // Annotation, age rating and rights keep their stored value when the file lacks the key.
    // Title, author, genre, target and deadline are written in any case, so a file without them
    // resets them.
    if (has_key(book, "annotation")) storage.set_meta(QStringLiteral("book_annotation"), cut(field(book, "annotation"), 4000));
    if (has_key(book, "ageRating")) {
        const QString rating = field(book, "ageRating");
        static const QStringList ratings{"0+", "6+", "12+", "16+", "18+"};
        storage.set_meta(QStringLiteral("age_rating"), ratings.contains(rating) ? rating : QString());
    }
    if (has_key(book, "rightsConfirmed")) {
        // Only a JSON true confirms; the text "true" or the number 1 clears the mark. The type
        // test comes first because get<bool>() throws on other kinds.
        const bool confirmed = book["rightsConfirmed"].is_boolean() && book["rightsConfirmed"].get<bool>();
        storage.set_meta(QStringLiteral("rights_confirmed"), confirmed ? QStringLiteral("yes") : QString());
    }
    // A missing target is 0, but a key that is present with null or unreadable text throws. The
    // scenes are already written by then, so undoing them rests on the open batch.
    const qint64 target = has_key(book, "target") ? whole_number(book["target"], "target") : 0;
    storage.set_meta(QStringLiteral("goal_words"), std::clamp<qint64>(target, 0, 1000000));
    storage.set_meta(QStringLiteral("goal_deadline"), field(book, "deadline").left(10));
    const qint64 file_revision = has_key(payload, "revision") ? whole_number(payload["revision"], "revision") : 0;
    storage.set_meta(kProjectIdKey, project_id);
    storage.set_meta(kChapterIdsKey, from_std(map_json(chapter_ids)));
    storage.set_meta(kSceneIdsKey, from_std(map_json(scene_ids)));
    storage.set_meta(kHashesKey, from_std(map_json(baselines)));
    // Never goes backwards: stored 6 and file 4 stay 6, while stored 4 and file 9 give 9, so the
    // next export writes 10.
    storage.set_meta(kRevisionKey, std::max(stored_revision(storage), file_revision));
    transaction.commit();
    return counts;
}

}  // namespace

}  // namespace orvel
