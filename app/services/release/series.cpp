/*
 * Reads, normalises, edits and writes the JSON document that describes a book series, converts the
 * paths of its books and summarises a book project. load_series and save_series both pass the
 * document through normalise_series, so what is loaded or written has one shape, whoever built it.
 * The reference functions work on that document in memory; a sync or a removal reaches the disk
 * only when save_series is called afterwards. Reference entries are identified by their trimmed,
 * case-folded names. portable_book_path and resolve_book_path are the two directions of storing a
 * path relative to the series folder.
 */
#include "app/services/release/series.h"

#include "app/config/atomic_file.h"
#include "app/config/clock.h"
#include "app/config/reader_limits.h"
#include "app/config/user_error.h"
#include "app/core/count_words.h"
#include "app/core/other_book.h"
#include "app/core/text_rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <exception>
#include <numeric>
#include <vector>

namespace orvel {

using config::Json;
using config::json_text;
using config::to_json;

namespace {

// normalise_series builds these members itself and copies every other one over afterwards. A
// member it starts to build has to be added here, or the raw value would overwrite the normalised
// one.
const char* const kKnownMembers[] = {"version", "name", "notes", "books", "reference"};

bool is_kind(const QString& kind) {
    return std::any_of(REFERENCE_KINDS.begin(), REFERENCE_KINDS.end(),
                       [&kind](const char* known) { return kind == QLatin1String(known); });
}

UserError unknown_kind() { return UserError(QStringLiteral("Неизвестный раздел справочника серии.")); }

QString folded(const QString& name) { return full_case_fold(name.trimmed()); }

QString text_of(const Json& map, const char* key) { return json_text(config::json_member(map, key)); }

// Each name is folded once and the order is taken on the folded code points: a reference of
// thousands of cards sorts in n log n comparisons of ready keys.
void sort_entries(Json& entries) {
    if (!entries.is_array() || entries.size() < 2) return;
    std::vector<QList<uint>> keys;
    keys.reserve(entries.size());
    for (const Json& entry : entries) keys.push_back(folded(text_of(entry, "name")).toUcs4());
    std::vector<std::size_t> order(entries.size());
    // Indexes are sorted instead of the entries, so keys stays parallel to entries. The stable
    // sort keeps entries with equal names in their order.
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) {
        return std::lexicographical_compare(keys[a].begin(), keys[a].end(), keys[b].begin(), keys[b].end());
    });
    Json sorted = Json::array();
    for (const std::size_t index : order) sorted.push_back(std::move(entries[index]));
    entries = std::move(sorted);
}

// The entry of each folded name among `entries` (the first, should one repeat).
QHash<QString, std::size_t> index_by_folded_name(const Json& entries) {
    QHash<QString, std::size_t> index;
    index.reserve(qsizetype(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QString key = folded(text_of(entries[i], "name"));
        if (!index.contains(key)) index.insert(key, i);
    }
    return index;
}

// Rebuilds each entry from its four text members, so any other member of an entry is dropped, as
// are items that are not objects and entries with a blank name. Anything but an array gives an
// empty array.
Json normal_entries(const Json& raw) {
    Json entries = Json::array();
    if (!raw.is_array()) return entries;
    QHash<QString, std::size_t> kept;
    for (const Json& item : raw) {
        if (!item.is_object()) continue;
        const QString name = text_of(item, "name").trimmed();
        if (name.isEmpty()) continue;
        Json entry = Json::object();
        entry["name"] = to_json(name);
        entry["card"] = to_json(text_of(item, "card").trimmed());
        entry["source"] = to_json(text_of(item, "source").trimmed());
        entry["updated_at"] = to_json(text_of(item, "updated_at").trimmed());
        // Of several entries with one folded name, the last one read wins.
        const QString key = folded(name);
        if (const auto same = kept.constFind(key); same != kept.cend()) {
            entries[*same] = std::move(entry);
        } else {
            kept.insert(key, entries.size());
            entries.push_back(std::move(entry));
        }
    }
    sort_entries(entries);
    return entries;
}

// The fixed "+00:00" is true because the moment is converted to UTC first: 14:00 at +02:00 is
// written as 12:00:00+00:00.
QString utc_stamp(const QDateTime& moment) {
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+00:00");
}

// "строка 3, столбец 7" of a byte offset, the column counted in characters.
QString place_of(const QByteArray& bytes, std::size_t offset) {
    const QByteArray before = bytes.left(qsizetype(std::min<std::size_t>(offset, std::size_t(bytes.size()))));
    const qsizetype line_start = before.lastIndexOf('\n') + 1;
    const int line = int(before.count('\n')) + 1;
    const int column = int(QString::fromUtf8(before.mid(line_start)).size());
    return QStringLiteral("строка %1, столбец %2").arg(line).arg(std::max(1, column));
}

QString real_folder_of(const QString& series_path) {
    const QFileInfo info(series_path);
    // canonicalPath follows symbolic links but is empty for a folder that does not exist, and then
    // the cleaned absolute path serves. Saving and resolving book paths share this base, so they
    // agree.
    const QString canonical = info.absoluteDir().canonicalPath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absolutePath()) : canonical;
}

}  // namespace

bool code_point_less(const QString& a, const QString& b) {
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

void normalise_series(Json& data, const QString& folder_name) {
    if (!data.is_object()) throw UserError(QStringLiteral("Файл серии должен содержать объект JSON."));
    // The copies below recurse into every member.
    if (!json_value_nesting_within(data))
        throw UserError(QStringLiteral("Файл серии повреждён: списки и разделы в нём вложены слишком глубоко."));
    const Json& version = config::json_member(data, "version");
    const int read_version = version.is_number_integer() ? version.get<int>() : 1;
    QString name = text_of(data, "name").trimmed();
    if (name.isEmpty()) name = folder_name;

    Json books = Json::array();
    if (data.contains("books") && data["books"].is_array()) {
        for (const Json& book : data["books"]) {
            if (book.is_object()) books.push_back(book);
        }
    }
    Json reference = Json::object();
    const Json& raw_reference = config::json_member(data, "reference");
    // Each known kind ends up present as an array, even when the file has none. Kinds outside
    // REFERENCE_KINDS are not carried over.
    for (const char* kind : REFERENCE_KINDS) reference[kind] = normal_entries(config::json_member(raw_reference, kind));

    Json normal = Json::object();
    // The higher number stays, so a file with a newer version is not marked down to
    // SERIES_VERSION; its unknown top-level members are kept by the loop below.
    normal["version"] = std::max(SERIES_VERSION, read_version);
    normal["name"] = to_json(name);
    normal["notes"] = to_json(text_of(data, "notes"));
    normal["books"] = books;
    normal["reference"] = reference;
    for (const auto& item : data.items()) {
        const bool known = std::any_of(std::begin(kKnownMembers), std::end(kKnownMembers),
                                       [&item](const char* member) { return item.key() == member; });
        if (!known) normal[item.key()] = item.value();
    }
    // The document is replaced only here, so an exception further up leaves the caller's data as
    // it was.
    data = std::move(normal);
}

Json new_series(const QString& path, const QString& name) {
    Json data = Json::object();
    data["version"] = SERIES_VERSION;
    data["name"] = to_json(name.trimmed());
    data["notes"] = "";
    data["books"] = Json::array();
    data["reference"] = Json{{"characters", Json::array()}, {"locations", Json::array()}};
    // save_series normalises data in place, so the returned document equals the one written; a
    // blank name has become the folder's name by then.
    save_series(path, data);
    return data;
}

Json load_series(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw UserError(QStringLiteral("Файл «%1» не читается: %2.").arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    const QString shown = QDir::toNativeSeparators(path);
    // One byte past the bound tells a file that is too large without reading it whole.
    const QByteArray bytes = file.read(MAX_SERIES_FILE_BYTES + 1);
    if (file.error() != QFileDevice::NoError)
        throw UserError(QStringLiteral("Файл «%1» не читается: %2.").arg(shown, file.errorString()));
    if (bytes.size() > MAX_SERIES_FILE_BYTES)
        throw UserError(QStringLiteral("Файл серии «%1» слишком большой.").arg(shown));
    // The decoded text is thrown away; this pass only gives bad UTF-8 its own message before the
    // parser gets the bytes. The conversion to QString is what runs the decoder, so hasError must
    // come after it.
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)QString(decoder.decode(bytes));
    if (decoder.hasError()) throw UserError(QStringLiteral("Файл серии записан не в кодировке UTF-8."));
    // Checked before anything walks the document: normalising and saving recurse into it.
    if (!json_nesting_within(bytes.constData(), bytes.constData() + bytes.size()))
        throw UserError(QStringLiteral("Файл серии «%1» повреждён: списки и разделы в нём вложены слишком глубоко.")
                            .arg(shown));
    Json data;
    // The specific exceptions stand before std::exception, from which they derive, or their more
    // exact messages would never be used.
    try {
        data = Json::parse(bytes.cbegin(), bytes.cend());
    } catch (const Json::parse_error& error) {
        throw UserError(QStringLiteral("Файл серии не читается как JSON: ошибка разметки, %1.").arg(place_of(bytes, error.byte)));
    } catch (const Json::out_of_range&) {
        // A number past the range of a double (1e400).
        throw UserError(QStringLiteral("Файл серии «%1» повреждён: в нём число за пределами допустимого.").arg(shown));
    } catch (const std::exception&) {
        throw UserError(QStringLiteral("Файл серии «%1» повреждён и не читается.").arg(shown));
    }
    try {
        normalise_series(data, QFileInfo(path).absoluteDir().dirName());
    } catch (const UserError&) {
        throw;
    } catch (const std::exception&) {
        throw UserError(QStringLiteral("Файл серии «%1» повреждён и не читается.").arg(shown));
    }
    return data;
}

void save_series(const QString& path, Json& data) {
    normalise_series(data, QFileInfo(path).absoluteDir().dirName());
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        throw UserError(QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(info.absolutePath())));
    }
    // With the replace handler, a broken UTF-8 sequence is written as a replacement character; the
    // default handler would throw and nothing would be saved. Without ASCII escaping, Cyrillic
    // stays readable.
    const QByteArray bytes = QByteArray::fromStdString(data.dump(2, ' ', false, Json::error_handler_t::replace)) + '\n';
    // The temporary file lies beside the target, ".series.json.tmp" for "series.json", which keeps
    // both names on one volume; a rename can replace a file in one step only there.
    write_file_atomically_via(path, info.absoluteDir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".tmp")),
                              bytes);
}

// An empty kind means all kinds, in the order of REFERENCE_KINDS. The entries are copies, so
// changing them does not change the series.
QList<QPair<QString, Json>> series_reference(const Json& data, const QString& kind) {
    if (!kind.isEmpty() && !is_kind(kind)) throw unknown_kind();
    QList<QPair<QString, Json>> pairs;
    const Json& reference = config::json_member(data, "reference");
    for (const char* each : REFERENCE_KINDS) {
        if (!kind.isEmpty() && kind != QLatin1String(each)) continue;
        const Json& entries = config::json_member(reference, each);
        if (!entries.is_array()) continue;
        for (const Json& entry : entries) pairs.append({QString::fromLatin1(each), entry});
    }
    return pairs;
}

std::optional<Json> find_series_reference(const Json& data, const QString& kind, const QString& name) {
    const QString wanted = folded(name);
    for (const auto& [each, entry] : series_reference(data, kind)) {
        if (folded(text_of(entry, "name")) == wanted) return entry;
    }
    return std::nullopt;
}

// Merges cards into the reference without ever removing an entry: a character deleted in the book
// stays in the series until remove_series_reference is called.
SeriesSyncCounts sync_series_reference(Json& data, const QList<SeriesCard>& characters,
                                       const QList<SeriesCard>& locations, const QString& source,
                                       std::optional<QDateTime> now) {
    SeriesSyncCounts counts;
    const QString stamp = utc_stamp(now ? *now : clock::now());
    if (!data.is_object()) data = Json::object();
    if (!data.contains("reference") || !data["reference"].is_object()) data["reference"] = Json::object();
    // Paired with REFERENCE_KINDS by index, so both must list characters first and locations
    // second, and a new kind needs its own list here.
    const QList<SeriesCard>* cards_of[] = {&characters, &locations};
    for (std::size_t k = 0; k < REFERENCE_KINDS.size(); ++k) {
        Json& entries = data["reference"][REFERENCE_KINDS[k]];
        if (!entries.is_array()) entries = Json::array();
        // Positions stay valid through the loop because entries are only appended or changed in
        // place; sorting has to wait until all cards are done.
        QHash<QString, std::size_t> index = index_by_folded_name(entries);
        for (const SeriesCard& card : *cards_of[k]) {
            const QString name = card.name.trimmed();
            if (name.isEmpty()) {
                ++counts.skipped;
                continue;
            }
            const QString text = card.card.trimmed();
            const QString key = folded(name);
            const auto at = index.constFind(key);
            if (at == index.cend()) {
                Json entry = Json::object();
                entry["name"] = to_json(name);
                entry["card"] = to_json(text);
                entry["source"] = to_json(source.trimmed());
                entry["updated_at"] = to_json(stamp);
                // Registered before the append, when size() is still the position the entry will
                // get. A second card with the same name in this batch then updates it instead of
                // adding a duplicate.
                index.insert(key, entries.size());
                entries.push_back(std::move(entry));
                ++counts.added;
                continue;
            }
            Json* found = &entries[*at];
            const QString written = text_of(*found, "card");
            // An empty card never erases text already in the series: with "Врач" stored and ""
            // coming in, "Врач" stays.
            const QString effective = text.isEmpty() && !written.isEmpty() ? written : text;
            // The name is compared exactly here, so going from "анна" to "Анна" is an update. An
            // unchanged entry keeps its earlier source and time, even if this run comes from
            // another book.
            if (text_of(*found, "name") == name && written == effective) {
                ++counts.unchanged;
                continue;
            }
            (*found)["name"] = to_json(name);
            (*found)["card"] = to_json(effective);
            (*found)["source"] = to_json(source.trimmed());
            (*found)["updated_at"] = to_json(stamp);
            ++counts.updated;
        }
        sort_entries(entries);
    }
    return counts;
}

bool remove_series_reference(Json& data, const QString& kind, const QString& name) {
    // An empty kind is refused here, while series_reference takes it as all kinds.
    if (!is_kind(kind)) throw unknown_kind();
    if (!data.is_object() || !data.contains("reference") || !data["reference"].is_object()) return false;
    Json& entries = data["reference"][kind.toStdString()];
    if (!entries.is_array()) return false;
    const QString wanted = folded(name);
    const auto before = entries.size();
    // remove_if keeps the order of the rest, so no new sort is needed, and every entry with that
    // folded name goes.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&wanted](const Json& entry) { return folded(text_of(entry, "name")) == wanted; }),
                  entries.end());
    return entries.size() != before;
}

QString portable_book_path(const QString& series_path, const QString& project_dir) {
    const QString folder = real_folder_of(series_path);
    const QFileInfo project(project_dir);
    // Both sides are canonical, so a symbolic link in either path does not distort the relative
    // one. A project that does not exist gets the cleaned absolute path.
    QString target = project.canonicalFilePath();
    if (target.isEmpty()) target = QDir::cleanPath(project.absoluteFilePath());
    const QString relative = QDir(folder).relativeFilePath(target);
    if (QDir::isAbsolutePath(relative)) return QDir::toNativeSeparators(target);  // another drive
    // Forward slashes are stored on each platform. With the series in /books/cycle, a project in
    // /books/two is saved as "../two", and one in the series folder itself as ".".
    return relative.isEmpty() ? QStringLiteral(".") : QDir::fromNativeSeparators(relative);
}

QString resolve_book_path(const QString& series_path, const QString& saved_path) {
    const QString folder = real_folder_of(series_path);
    if (saved_path.isEmpty()) return folder;
    if (QDir::isAbsolutePath(saved_path)) return saved_path;
    const QString joined = QDir::cleanPath(QDir(folder).filePath(saved_path));
    const QString canonical = QFileInfo(joined).canonicalFilePath();
    return canonical.isEmpty() ? joined : canonical;
}

BookSummary book_summary(const QString& project_dir) {
    BookSummary summary;
    summary.title = QFileInfo(project_dir).fileName();
    const QString db_path = QDir(project_dir).filePath(QStringLiteral("book.db"));
    // A folder without a database is not an error: the summary keeps the folder name as its title
    // and nothing else is filled in.
    if (!QFileInfo(db_path).isFile()) return summary;
    try {
        OtherBookReader book(db_path);
        if (const auto title = book.title()) summary.title = *title;
        for (const QString& text : book.scene_texts()) {
            summary.words += text_rules::spaced_words(text);
        }
        summary.characters = book.character_names();
        summary.locations = book.location_names();
    } catch (const std::exception&) {
        // The reading may have failed halfway, so everything gathered so far is discarded;
        // otherwise partial word counts and names would look complete.
        summary = BookSummary();
        summary.title = QFileInfo(project_dir).fileName();
        summary.readable = false;
        return summary;
    }
    std::sort(summary.characters.begin(), summary.characters.end(), code_point_less);
    std::sort(summary.locations.begin(), summary.locations.end(), code_point_less);
    return summary;
}

}  // namespace orvel
