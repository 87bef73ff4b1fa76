/*
 * Loads the settings file over built-in defaults, hands out values with their type checked, and
 * saves them with the AI key kept out of the file. The constructor merges the file into `data`,
 * moves a legacy file if that was the source, then settles where the key comes from or puts the
 * store read off. Each save first compares the key in `data` with `seen_key_`, `stored_key_` and
 * `stored_state_` to choose between writing, removing and leaving the store entry, then writes a
 * copy without the key. Failures the store reports end in `key_status_`.
 */
#include "app/config/settings.h"

#include "app/config/atomic_file.h"
#include "app/config/clock.h"
#include "app/config/reader_limits.h"
#include "app/config/user_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

Q_LOGGING_CATEGORY(lcSettings, "app.config.settings")

namespace orvel::config {

// The shape of each entry steers loading: an entry that is a map here is merged member by member
// with the stored one, while a list or plain value is replaced whole. A key added here therefore
// also appears for users whose file predates it.
const Json DEFAULTS = {
    {"theme", "dark"},
    {"accent_color", "#4d8b68"},
    {"last_project", ""},
    {"recent_projects", Json::array()},
    {"autosave_sec", 30},
    {"backup_min", 10},
    {"last_export_kind", "docx"},
    {"pet_enabled", true},
    {"simple_mode", true},
    {"atmosphere_volume", 40},
    {"atmosphere_last_dir", ""},
    {"manuscript_templates", {{"version", 1}, {"items", Json::array()}}},
    {"privacy", {{"allow_external_ai", false}, {"mask_personal_data", true}}},
    {"editor_style",
     {{"profile", "archive"},
      {"family", "Georgia"},
      {"size", 18},
      {"line_spacing", 130},
      {"max_width", 0},
      {"paragraph_indent", 0},
      {"paragraph_spacing", 0},
      {"side_padding", 28},
      {"background", "#111714"},
      {"foreground", "#edebe2"},
      {"selection", "#315c45"}}},
    {"editor_assistance", {{"next_word", true}, {"live_proofreading", true}}},
    {"ai",
     {{"provider", "anthropic"},
      {"base_url", ""},
      {"api_key", ""},
      {"model", "claude-sonnet-5"},
      {"image_model", "gpt-image-1.5"},
      {"context_max_chars", 24000},
      {"context", {{"structure", true}, {"cards", true}, {"timeline", true}, {"excerpts", true}}}}},
};

namespace {

const QString kLegacyBackupName = QStringLiteral("settings.legacy-backup.json");

QFileDevice::Permissions owner_only() {
#ifdef Q_OS_WIN
    return {};
#else
    // Mode 0600: no access for the group or others.
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner;
#endif
}

QByteArray serialise(const Json& value) {
    // Strings that are not valid UTF-8 cannot come from a QString; should one slip in
    // through `data`, replacing it beats losing the whole save.
    return QByteArray::fromStdString(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

// The stored file nests no deeper than max_nesting_depth (checked before parsing), so the
// recursion here is bounded. A null where the defaults hold a map is that map's defaults.
void merge_into(Json& target, const Json& stored) {
    // A stored {"editor_style": {"size": 20}} changes only `size` and keeps the other defaults of
    // that map. Keys unknown to the defaults are added, so they survive the next save. A stored
    // number or list does replace a default map, which is why readers go through `json_member` and
    // `get_map`.
    for (const auto& [key, value] : stored.items()) {
        auto found = target.find(key);
        const bool default_map = found != target.end() && found->is_object();
        if (value.is_object() && default_map)
            merge_into(*found, value);
        else if (!(value.is_null() && default_map))
            target[key] = value;
    }
}

// A settings file is a few kilobytes; one far past this is not the studio's.
constexpr qint64 kMaxSettingsBytes = qint64(16) * 1024 * 1024;

// The refused file's new name beside it: "settings.json" becomes
// "settings.refused-20250301-142530.json" (a number appended should that name be taken).
QString set_aside_name(const QString& path) {
    const QFileInfo info(path);
    const QString stamp = clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = info.completeBaseName() + QStringLiteral(".refused-") + stamp;
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    QString candidate = info.dir().filePath(base + suffix);
    // `exists` follows links and answers false for a dangling one, so links are tested separately.
    // The first name taken leads to "-2", then "-3".
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = info.dir().filePath(base + QStringLiteral("-%1").arg(n) + suffix);
    return candidate;
}

// A key of the wrong type, such as a number, still counts as one, so `move_legacy` strips it from
// the backup too.
bool holds_key(const Json& settings) {
    const Json& key = json_member(json_member(settings, "ai"), "api_key");
    return !key.is_null() && !(key.is_string() && key.get_ref<const std::string&>().empty());
}

// A copy of `settings` whose AI key, if it has one, is an empty text.
Json without_key(Json settings) {
    // Works on the by-value parameter, so the caller's settings keep their key in memory. An `ai`
    // that is not a map, or has no `api_key`, is left as it is.
    if (settings.is_object()) {
        auto ai = settings.find("ai");
        if (ai != settings.end() && ai->is_object() && ai->contains("api_key")) (*ai)["api_key"] = "";
    }
    return settings;
}

// `mkpath` also succeeds when the folder already exists, so this can run before every save.
void make_folder_of(const QString& file) {
    const QString dir = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(dir))
        throw UserError(QStringLiteral("Не удалось создать папку настроек «%1».").arg(QDir::toNativeSeparators(dir)));
}

}  // namespace

QString default_settings_path() {
#ifdef Q_OS_WIN
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/AppData/Roaming");
    // The variable may hold backslashes; they become Qt's forward slashes before the path is
    // joined and cleaned.
    return QDir::cleanPath(QDir::fromNativeSeparators(base) + QStringLiteral("/Tamberlowick/settings.json"));
#else
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/tamberlowick/settings.json"));
#endif
}

QString json_text(const Json& value, const QString& fallback) {
    if (!value.is_string()) return fallback;
    return QString::fromStdString(value.get_ref<const std::string&>());
}

// Each number kind is clamped in its own type before the cast, since a value outside int would not
// survive it. A stored 3000000000 gives 2147483647.
int json_int(const Json& value, int fallback) {
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    // `is_number_integer` is true for unsigned values as well, and the parser stores non-negative
    // integers as unsigned. They are excluded here because a large one would turn negative as
    // int64.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        const auto v = value.get<std::int64_t>();
        return static_cast<int>(std::clamp<std::int64_t>(v, static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi)));
    }
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(hi) ? static_cast<int>(hi) : static_cast<int>(v);
    }
    if (value.is_number_float()) {
        const double v = value.get<double>();
        // NaN has no int value and would pass through the clamp unchanged, so it must leave here;
        // infinities also take the fallback. Of the rest, 2.5 gives 3, -2.5 gives -3 and 1e300
        // gives 2147483647.
        if (!std::isfinite(v)) return fallback;
        return static_cast<int>(std::clamp(std::round(v), lo, hi));
    }
    return fallback;
}

bool json_bool(const Json& value, bool fallback) { return value.is_boolean() ? value.get<bool>() : fallback; }

// Returns a reference into `map`, valid only while that map lives and the member stays in place.
// The shared static null lets calls be nested without checks: a missing outer map yields null,
// which is not an object, so the inner lookup yields null too.
const Json& json_member(const Json& map, const std::string& key) {
    static const Json null_value;
    if (!map.is_object()) return null_value;
    auto found = map.find(key);
    return found == map.end() ? null_value : *found;
}

Json to_json(const QString& text) { return text.toStdString(); }

// A flag that the defaults do not know falls back to false. With {"mask_personal_data": "no"} the
// text is not a boolean, so the default true applies.
bool privacy_flag(const Json& privacy, const std::string& flag) {
    const bool fallback = json_bool(json_member(json_member(DEFAULTS, "privacy"), flag), false);
    return json_bool(json_member(privacy, flag), fallback);
}

Settings::Settings(QString path_, QString legacy_path, std::unique_ptr<CredentialStore> credentials,
                   StoredKeyRead key_read)
    : path(std::move(path_)),
      data(DEFAULTS),
      credentials_(credentials ? std::move(credentials) : std::make_unique<KeychainCredentialStore>()) {
    QString source = path;
    // The legacy file counts only while `path` does not exist; once a save has created `path`,
    // later starts ignore it.
    const bool from_legacy = !QFileInfo::exists(path) && !legacy_path.isEmpty() && QFileInfo::exists(legacy_path);
    if (from_legacy) source = legacy_path;

    bool merged = false;
    QByteArray bytes;
    Json stored;
    if (QFileInfo::exists(source)) {
        QFile file(source);
        bool refused = false;
        if (file.open(QIODevice::ReadOnly)) {
            // One byte past the bound tells a file that is too large without reading it whole.
            bytes = file.read(kMaxSettingsBytes + 1);
            // The size test comes first and short-circuits, so an oversized file is never scanned.
            // The nesting test must precede the parse and `merge_into`, which recurses once per
            // level.
            refused = bytes.size() > kMaxSettingsBytes ||
                      !json_nesting_within(bytes.constData(), bytes.constData() + bytes.size());
            // With exceptions off, bad JSON gives a discarded value, which is not an object and so
            // takes the warning branch below. A file that could not be opened leaves `stored` null
            // and ends there too.
            if (!refused) stored = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
        }
        // Closed before `set_aside` renames it, since Windows can refuse to rename an open file.
        file.close();
        if (refused) {
            bytes.clear();
            set_aside(source);
        } else if (stored.is_object()) {
            merge_into(data, stored);
            merged = true;
        } else {
            qCWarning(lcSettings) << "Settings file is unreadable or not a JSON object; using defaults:" << source;
        }
    }
    // Must be set before `load_stored_key`, which reads the store at once when this is false.
    key_pending_ = key_read == StoredKeyRead::WhenNeeded;
    // Only a legacy file that was really merged is moved; a refused or malformed one is never
    // deleted here.
    if (merged && from_legacy) move_legacy(legacy_path, bytes, stored);
    load_stored_key();
}

Settings::~Settings() = default;

void Settings::move_legacy(const QString& legacy_path, const QByteArray& legacy_bytes, const Json& legacy) {
    try {
        make_folder_of(path);
        const QString backup = QFileInfo(path).absoluteDir().filePath(kLegacyBackupName);
        // An existing backup is never overwritten, so the first one made stands.
        if (!QFileInfo::exists(backup)) {
            // The backup keeps the legacy file as it was, except that an AI key written
            // there in the clear by an old version is not copied a second time.
            const QByteArray bytes = holds_key(legacy) ? serialise(without_key(legacy)) : legacy_bytes;
            write_file_atomically(backup, bytes, owner_only());
        }
        // Creates the new file and offers any legacy key to the store before the old file is
        // deleted. If this throws, the legacy file remains and the next start can try again.
        save();
    } catch (const UserError& error) {
        qCWarning(lcSettings) << "Moving the legacy settings file failed; it stays in place:" << error.message();
        return;
    }
    if (!QFile::remove(legacy_path))
        qCWarning(lcSettings) << "The legacy settings file was moved but could not be deleted:" << legacy_path;
    else
        qCInfo(lcSettings) << "Legacy settings file moved to" << path;
}

// A non-empty key in `data` wins over the store, which is then not read at all.
void Settings::load_stored_key() {
    const Json& current = json_member(json_member(data, "ai"), "api_key");
    if (current.is_string() && !current.get_ref<const std::string&>().empty()) {
        // A key still written in the file by an older version (or, for a read put off, one
        // given since); the next save moves it.
        key_pending_ = false;
        seen_key_ = json_text(current);
        return;
    }
    if (!key_pending_) read_stored_key();
}

void Settings::need_stored_key() const {
    if (!key_pending_) return;
    auto* self = const_cast<Settings*>(this);
    // Cleared before the load for two reasons: `load_stored_key` skips the store while this is
    // set, and a nested call made while the store is being read returns at once instead of
    // starting a second read.
    self->key_pending_ = false;
    // A key given meanwhile stays in effect; otherwise the store's is.
    self->load_stored_key();
}

void Settings::read_stored_key() {
    const CredentialResult result = credentials_->read();
    switch (result.status) {
    case CredentialStatus::Ok:
        // A successful read of an empty secret is treated as no entry.
        if (result.secret.isEmpty()) {
            stored_state_ = StoredKey::Absent;
            break;
        }
        stored_state_ = StoredKey::Present;
        stored_key_ = result.secret;
        // Recording the key as seen is what lets a later empty `api_key` count as the author's
        // clear.
        seen_key_ = result.secret;
        if (json_member(data, "ai").is_object()) data["ai"]["api_key"] = to_json(result.secret);
        break;
    case CredentialStatus::NotFound:
        stored_state_ = StoredKey::Absent;
        break;
    case CredentialStatus::Unavailable:
    case CredentialStatus::Failed:
        // `seen_key_` stays empty here, so the empty key in `data` is not mistaken for a clear and
        // the next save leaves the entry alone.
        stored_state_ = StoredKey::Unknown;
        key_status_ = KeyStorageStatus::Unread;
        qCWarning(lcSettings) << "The AI key could not be read from the credential store:" << result.error;
        break;
    }
}

void Settings::sync_stored_key() {
    // A save that arrives while the store is busy only asks for another pass. The outer loop then
    // repeats, because the key may have changed after the running pass read it.
    if (syncing_) {
        resync_ = true;
        return;
    }
    syncing_ = true;
    // Clears `syncing_` on every way out, exceptions included; left set, it would make all later
    // saves skip the store.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{syncing_};
    do {
        resync_ = false;
        sync_stored_key_once();
    } while (resync_);
}

void Settings::sync_stored_key_once() {
    const Json& value = json_member(json_member(data, "ai"), "api_key");
    // The request is consumed before the store is called, so a clear made during that call sets it
    // anew and is handled by the next pass.
    const bool forced = std::exchange(force_remove_, false);
    // Holds a copy, so what is recorded after the write is the key that was written, even if
    // `data` changed meanwhile. It stays unset when `api_key` is not text, and then nothing is
    // written, and nothing removed unless forced.
    std::optional<QString> current;
    if (value.is_string()) current = json_text(value);

    if (current && !current->isEmpty()) {
        seen_key_ = *current;
        // An unchanged key costs no store call, so saving an unrelated setting does not touch the
        // keyring.
        if (stored_state_ == StoredKey::Present && stored_key_ == *current) return;
        if (*current == failed_key_) return;
        const CredentialResult result = credentials_->write(*current);
        if (result.ok()) {
            stored_state_ = StoredKey::Present;
            stored_key_ = *current;
            failed_key_.clear();
            remove_failed_ = false;
            key_status_ = KeyStorageStatus::Kept;
        } else {
            failed_key_ = *current;
            key_status_ = KeyStorageStatus::NotKept;
            qCWarning(lcSettings) << "The AI key could not be stored; it lives in memory only:" << result.error;
        }
        return;
    }

    // Taken before `seen_key_` is emptied below. If "K1" was seen and `data` now holds an empty
    // text, this is true; if no key was ever seen, it is false and the store entry survives.
    const bool cleared = current && !seen_key_.isEmpty();
    if (current) {
        seen_key_.clear();
        failed_key_.clear();
    }
    if (!forced && !(cleared && stored_state_ != StoredKey::Absent && !remove_failed_)) {
        // Nothing the author asked to remove. A key that was never stored needs no keeping.
        if (current && key_status_ == KeyStorageStatus::NotKept) key_status_ = KeyStorageStatus::Kept;
        return;
    }
    const CredentialResult result = credentials_->remove();
    // An entry that is already gone is as good as a removal.
    if (result.ok() || result.status == CredentialStatus::NotFound) {
        stored_state_ = StoredKey::Absent;
        stored_key_.clear();
        failed_key_.clear();
        remove_failed_ = false;
        key_status_ = KeyStorageStatus::Kept;
    } else {
        remove_failed_ = true;
        key_status_ = KeyStorageStatus::NotCleared;
        qCWarning(lcSettings) << "The AI key could not be removed from the credential store:" << result.error;
    }
}

void Settings::set_aside(const QString& source) {
    const QString target = set_aside_name(source);
    const QString shown = QDir::toNativeSeparators(source);
    // The new name is in the same folder, so the content is kept for the author and `path` is free
    // for the next save.
    if (QFile::rename(source, target)) {
        qCWarning(lcSettings) << "Settings file refused by the reader's bounds and set aside as" << target;
        set_aside_notice_ =
            QStringLiteral("Файл настроек «%1» повреждён: он слишком большой или слишком глубоко вложен. Он "
                           "отложен под именем «%2», и ORVEL запущен с настройками по умолчанию.")
                .arg(shown, QFileInfo(target).fileName());
    } else {
        qCWarning(lcSettings) << "Settings file refused by the reader's bounds; it could not be set aside:" << source;
        set_aside_notice_ =
            QStringLiteral("Файл настроек «%1» повреждён: он слишком большой или слишком глубоко вложен. ORVEL "
                           "запущен с настройками по умолчанию; отложить файл не удалось, и при сохранении "
                           "настроек он будет заменён.")
                .arg(shown);
    }
}

// Only the serialised copy loses its key; `data` keeps it for the running session.
void Settings::write_file() { write_file_atomically(path, serialise(without_key(data)), owner_only()); }

// A store that reports failure does not stop the file from being written; callers learn of it
// through `key_storage_status`. A folder or file failure throws after `data` has already changed,
// and the change stays in memory.
void Settings::save() {
    make_folder_of(path);
    // The key goes to the store before the file stops holding it: a crash in between
    // leaves it in at least one place.
    sync_stored_key();
    write_file();
}

Json Settings::get(const std::string& key, const Json& fallback) const {
    // The `ai` map carries the key, so a store read that was put off has to happen before the map
    // is copied.
    if (key == "ai") need_stored_key();
    if (!data.is_object()) return fallback;
    auto found = data.find(key);
    return found == data.end() ? fallback : *found;
}

void Settings::set(const std::string& key, const Json& value) {
    data[key] = value;
    save();
}

// The typed getters serve top-level plain values and never trigger the store read.
QString Settings::get_text(const std::string& key, const QString& fallback) const {
    return json_text(json_member(data, key), fallback);
}

int Settings::get_int(const std::string& key, int fallback) const { return json_int(json_member(data, key), fallback); }

bool Settings::get_bool(const std::string& key, bool fallback) const {
    return json_bool(json_member(data, key), fallback);
}

Json Settings::get_map(const std::string& key) const {
    if (key == "ai") need_stored_key();
    const Json& value = json_member(data, key);
    return value.is_object() ? value : Json::object();
}

// The key is fetched before copying, so the snapshot needs nothing further from the store. A
// damaged `privacy` becomes an empty map, for which `privacy_flag` supplies the defaults.
AiSnapshot Settings::ai_snapshot() const {
    need_stored_key();
    AiSnapshot snapshot;
    snapshot.ai = get_map("ai");
    snapshot.privacy = get_map("privacy");
    return snapshot;
}

void Settings::clear_api_key() {
    // The author's clear stands: the store is not read back into `data` afterwards.
    key_pending_ = false;
    // Must be emptied before saving: with a key still in `data`, the sync would take the write
    // branch and use up the forced removal without removing anything.
    if (json_member(data, "ai").is_object()) data["ai"]["api_key"] = "";
    force_remove_ = true;
    save();
}

QString Settings::key_storage_message() const {
    // Without this, a read still put off would report the initial Kept.
    need_stored_key();
    switch (key_status_) {
    case KeyStorageStatus::Kept: return {};
    case KeyStorageStatus::Unread:
        return QStringLiteral("Не удалось прочитать ключ AI-сервиса из хранилища паролей системы, поэтому он "
                              "не загружен. Ключ, сохранённый там раньше, не тронут.");
    case KeyStorageStatus::NotKept:
        return QStringLiteral("Не удалось сохранить ключ AI-сервиса в хранилище паролей системы: ключ действует "
                              "только до закрытия программы, после перезапуска его нужно будет ввести снова.");
    case KeyStorageStatus::NotCleared:
        return QStringLiteral("Не удалось удалить ключ AI-сервиса из хранилища паролей системы: после перезапуска "
                              "программы он снова будет действовать.");
    }
    return {};
}

}  // namespace orvel::config
