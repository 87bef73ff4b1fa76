#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

namespace orvel {

class AIClient;
class Storage;

// The system text of every extraction request.
extern const QString EXTRACTION_SYSTEM;
// Scenes shorter than this (code points of the trimmed text) are neither sent nor counted.
inline constexpr int EXTRACTION_MIN_CHARS = 40;
// The part of a scene's trimmed text that one request carries (code points).
inline constexpr int EXTRACTION_TEXT_CHARS = 12000;
inline constexpr int EXTRACTION_REPLY_TOKENS = 3000;

// What one run added, reported in this order.
struct ExtractionCounts {
    int characters = 0;  // new character cards
    int facts = 0;       // lines added to character cards
    int locations = 0;   // new location cards
    int events = 0;
    int relations = 0;

    ExtractionCounts& operator+=(const ExtractionCounts& other);
};

// One scene chosen to be sent, with what is sent for it.
struct ExtractionScene {
    qint64 scene_id = 0;
    QString chapter;
    QString scene;
    QString hash;     // of the trimmed text the request was built from
    QString request;  // the user text
};

// What the GUI thread prepared for one run. `project_dir` names the book it belongs to:
// replies are merged only into that book.
struct ExtractionPlan {
    QString project_dir;
    bool only_changed = true;
    QList<ExtractionScene> scenes;  // book order
    int skipped = 0;                // unchanged since their last extraction
};

// Card extraction: the AI reads each scene and names the characters, places, events and
// relations it states outright; new cards, facts, events and relations go into the store,
// and a scene whose text has not changed since its last extraction is skipped by the
// SHA-256 of its text (the store's `ai_scans`).
//
// A run has three steps on two threads: `prepare` reads the store (GUI thread), `send`
// talks only to the service (a worker) and hands back JSON text
// {"replies": [...], "error": text or null}, and `merge_and_report` writes the store and
// returns the report (GUI thread). `run` does all three in a row on the calling thread.
class Extractor {
public:
    Extractor(const AIClient& client, Storage& storage) : client_(client), storage_(storage) {}

    ExtractionPlan prepare(bool only_changed);
    // Asks for each scene in order; the first failure, or `stop_requested` answering true
    // before a scene, ends the sending. The replies received so far always come back, with
    // the failure's message (or null) beside them.
    static QString send(const AIClient& client, const QList<ExtractionScene>& scenes,
                        const std::function<bool()>& stop_requested = {});
    // Merges each readable reply in a transaction with its scene's hash (nested in one for
    // the run); an unreadable one is passed over and its hash not stored. A store failure
    // takes back the failing reply and is raised; the replies merged before it stay.
    QString merge_and_report(const ExtractionPlan& plan, const QString& sent);
    QString run(bool only_changed = true);

    // Number of replies `merge_and_report` merged last time.
    int merged() const { return merged_; }

    // The request of one scene; `text` is the trimmed scene text, cut here.
    static QString request_for(const QString& chapter, const QString& scene, const QString& text);
    void _merge(const QJsonObject& data, const QString& chapter, const QString& scene, ExtractionCounts& added);
    // The reply's JSON object; throws AIError for a reply without one.
    static QJsonObject _parse_json(const QString& raw);
    // SHA-256 of the text's UTF-8 bytes, 64 lower-case hexadecimal digits.
    static QString _content_hash(const QString& text);

private:
    const AIClient& client_;
    Storage& storage_;
    int merged_ = 0;
};

}  // namespace orvel
