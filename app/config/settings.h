#pragma once

#include "app/config/credential_store.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace orvel::config {

// Insertion-ordered JSON: the settings file keeps the keys of DEFAULTS in their order and
// later keys in the order they first appeared (QJsonObject would sort them).
using Json = nlohmann::ordered_json;

// The built-in defaults: sixteen top-level keys in file order. A global with dynamic
// initialisation: do not read it from another global's initialiser.
extern const Json DEFAULTS;

// The per-user settings file: %APPDATA%/Tamberlowick/settings.json on Windows,
// $XDG_CONFIG_HOME/tamberlowick/settings.json elsewhere (an empty variable counts as unset).
QString default_settings_path();

// Readers of values that may have the wrong kind: each answers `fallback` unless the value
// has the expected JSON type (an int also takes a fractional number, rounded and clamped).
QString json_text(const Json& value, const QString& fallback = {});
int json_int(const Json& value, int fallback);
bool json_bool(const Json& value, bool fallback);
// The member `key` of `map`, or null when `map` is not a map or lacks it: a missing or
// null map reads as empty.
const Json& json_member(const Json& map, const std::string& key);
Json to_json(const QString& text);

// A privacy flag (`allow_external_ai`, `mask_personal_data`) read from a `privacy` map with
// its default applied when the flag is missing or not a boolean: a damaged map never turns
// masking off or external AI on.
bool privacy_flag(const Json& privacy, const std::string& flag);

// What the AI client needs of the settings for one request. Take it with `ai_snapshot()` on
// the GUI thread when the request starts and hand the copy to the worker: the worker never
// reads `Settings` itself, because the GUI thread may write `data` at any time.
struct AiSnapshot {
    Json ai = Json::object();       // a map even when the stored `ai` is not one
    Json privacy = Json::object();  // likewise

    QString api_key() const { return json_text(json_member(ai, "api_key")); }
    bool allow_external_ai() const { return privacy_flag(privacy, "allow_external_ai"); }
    bool mask_personal_data() const { return privacy_flag(privacy, "mask_personal_data"); }
};

// Where the AI key stands with the credential store, for the window to tell the author.
enum class KeyStorageStatus {
    Kept,        // the store holds the current key, or there is no key to keep
    Unread,      // the store could not be read at start-up: a key saved there earlier is not
                 // in effect, and it is left in the store untouched
    NotKept,     // the current key could not be stored: it works until the program ends
    NotCleared,  // the author removed the key but the store kept its entry
};

// The per-user settings. Lives on the GUI thread; every read and write of `data` happens
// there (see AiSnapshot for the worker).
//
// The AI key (`ai` -> `api_key`) sits in `data` like any other value but is kept in the
// credential store, never in the file: `save` writes it as an empty text. The store entry
// is removed only when the author empties a key that was in effect (read from the store or
// from an old file, or typed in), or through `clear_api_key`; a store that could not be
// read at start-up, leaving the key empty, never leads to a removal.
//
// With `StoredKeyRead::WhenNeeded` the store is read the first time the key is asked for
// (`ai_snapshot`, `get` or `get_map` of `ai`, `key_storage_status`, `key_storage_message`)
// rather than in the constructor: a keyring that answers slowly, or that asks to be unlocked,
// then keeps the window waiting only when the author turns to the AI. Until then `data`
// holds the file's empty key; a save leaves the store alone unless `data` holds a key by then,
// which then wins as a typed key does. Code that reads `data["ai"]` itself must ask through
// one of those first.
enum class StoredKeyRead { AtLoad, WhenNeeded };

class Settings {
public:
    // Loads `path` (or, when it is missing, moves `legacy_path` there once). Never fails on
    // an unreadable or malformed file: `data` then holds the defaults (a file past the
    // reader's bounds is also set aside, see set_aside_notice). A null where the defaults
    // hold a map reads as that map's defaults. `credentials`
    // defaults to the operating system's store, which needs the application object to
    // exist already (without it the key reads as Unread); tests pass their own, for
    // example a MemoryCredentialStore, so that they never touch the author's real key.
    explicit Settings(QString path, QString legacy_path = {},
                      std::unique_ptr<CredentialStore> credentials = nullptr,
                      StoredKeyRead key_read = StoredKeyRead::AtLoad);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    const QString path;
    Json data;

    // A copy of a top-level value, or `fallback` when the key is absent (a stored null
    // stays null). To change part of a nested map, change `data[key]` and call `save`.
    Json get(const std::string& key, const Json& fallback = nullptr) const;
    // Replaces a top-level value and saves at once. Throws UserError as `save` does.
    void set(const std::string& key, const Json& value);
    // Writes `data` to `path` atomically (owner read/write only outside Windows) and brings
    // the credential store up to date. Throws UserError when the file cannot be written.
    void save();

    QString get_text(const std::string& key, const QString& fallback = {}) const;
    int get_int(const std::string& key, int fallback) const;
    bool get_bool(const std::string& key, bool fallback) const;
    // A copy of a top-level map; an empty map when absent, null or not a map.
    Json get_map(const std::string& key) const;

    AiSnapshot ai_snapshot() const;

    // Empties the AI key and removes the credential store entry even when the store could
    // not be read at start-up, then saves.
    void clear_api_key();

    // Set when the file at start-up was refused by the reader's bounds (too large or nested
    // too deep): it was renamed beside itself with a time stamp and `data` holds the defaults.
    // A finished Russian sentence for the author, to be shown once; empty otherwise.
    const QString& set_aside_notice() const { return set_aside_notice_; }

    KeyStorageStatus key_storage_status() const {
        need_stored_key();
        return key_status_;
    }
    // A finished Russian sentence for the author; empty when the status is Kept.
    QString key_storage_message() const;
    // Reads the credential store now if the read was put off: the studio does it once the
    // window stands and the event loop is idle, so that the read (and the store's own event
    // loop) does not happen first inside a command or a page's binding.
    void read_put_off_key() { need_stored_key(); }

private:
    enum class StoredKey { Unknown, Absent, Present };

    void load_stored_key();
    void read_stored_key();
    // Reads the store now if the read was put off and has not happened yet. Const because the
    // readers of the key are; the object itself is never const.
    void need_stored_key() const;
    void sync_stored_key();
    void sync_stored_key_once();
    void move_legacy(const QString& legacy_path, const QByteArray& legacy_bytes, const Json& legacy);
    void write_file();
    void set_aside(const QString& source);

    std::unique_ptr<CredentialStore> credentials_;
    // What the credential store is known to hold; Unknown until it answered or was written.
    StoredKey stored_state_ = StoredKey::Unknown;
    // The store still has to be read before the key in `data` is the one in effect.
    bool key_pending_ = false;
    QString stored_key_;
    // The key `data` held at load or at the last save: an empty key after a non-empty one
    // is the author's clear; an empty key that was never anything else is not.
    QString seen_key_;
    // A key whose write failed is not retried at every save: each try may wait for the
    // store's timeout. Likewise a failed removal, unless the author asks again.
    QString failed_key_;
    bool remove_failed_ = false;
    bool force_remove_ = false;
    // The store's local event loop may run a timer that saves again: the inner save writes
    // the file and leaves the key to the outer one.
    bool syncing_ = false;
    bool resync_ = false;
    KeyStorageStatus key_status_ = KeyStorageStatus::Kept;
    QString set_aside_notice_;
};

}  // namespace orvel::config
