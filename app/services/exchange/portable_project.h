#pragma once

// The portable project file: the manuscript of one book carried to the mobile companion (or a
// second computer) and back, merged scene by scene. Every chapter and scene keeps a random
// UUID across exchanges; the hash of each scene at the last exchange (the baseline) tells at
// the next merge which side changed it.

#include "app/config/user_error.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace orvel {

class Storage;

// A portable file that cannot be read or merged; the message is a finished Russian sentence.
class PortableProjectError : public UserError {
public:
    using UserError::UserError;
};

// The file belongs to another book (or the open book has no exchange history yet).
class PortableProjectMismatch : public PortableProjectError {
public:
    using PortableProjectError::PortableProjectError;
};

// The file's JSON, keys in the order written (shared with the companion app).
using PortableProject = nlohmann::ordered_json;

namespace portable_project {
inline constexpr auto FORMAT = "orvel-portable-v1";
inline constexpr auto MOBILE_FORMAT = "orvel-mobile-v1";
inline constexpr int FORMAT_VERSION = 1;
inline constexpr qint64 MAX_FILE_BYTES = 31457280;
inline constexpr int MAX_CHAPTERS = 300;
inline constexpr int MAX_SCENES = 5000;
inline constexpr auto SUFFIX = ".orvel.json";
}  // namespace portable_project

struct PortableMergeCounts {
    int updated = 0;
    int added = 0;
    int kept = 0;
    int conflicts = 0;
};

// Builds the file's object from the open book and records the exchange state (ids, baseline
// hashes, revision) at once. Callers that write a file use write_portable_project, which
// records the state only once the file is in place.
PortableProject export_portable_project(Storage& storage);

// Writes the book to `filename` (".orvel.json" appended unless the name, in lower case,
// already ends in it; missing folders are made) and returns the path written. The exchange
// state is committed only after the file replaced the target: a file that never left must
// not become the baseline of the next merge.
QString write_portable_project(Storage& storage, const QString& filename);

// Reads and validates a portable file. Throws PortableProjectError.
PortableProject read_portable_project(const QString& filename);

// The object normalised: `format` "orvel-portable-v1", `version` 1, `projectId` its text or
// a new random UUID. Throws PortableProjectError with the first fault in file order.
PortableProject validate_portable_project(PortableProject payload);

// Merges the file into the open book in one transaction: nothing of it remains when any step
// fails (the failure is passed on). Never deletes anything; a scene changed on both sides
// keeps the local text and gets the other version as a named history entry.
PortableMergeCounts import_portable_project(Storage& storage, const PortableProject& payload, bool adopt = false);

// The scene's content hash: 64 lower-case hexadecimal digits of SHA-256 over the ten
// canonical fields (sorted keys, no whitespace). The rich text goes through the canonical
// loading first, so the hash depends neither on the machine's fonts nor on round trips.
QString _scene_hash(const nlohmann::ordered_json& scene);

// The canonical form of a scene's text: its rich text (`contentHtml`, else `content`) or, when
// that is blank, its plain `text`, loaded like a paste into a document with the storage form's
// default font. `html` is what the store keeps in `content_html`.
struct PortableSceneContent {
    QString plain;
    QString html;
    QString body;  // the body fragment of `html`: the portable rich text
};
PortableSceneContent _canonical_content(const nlohmann::ordered_json& scene);

}  // namespace orvel
