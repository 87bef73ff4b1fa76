#pragma once

#include "app/config/settings.h"
#include "app/config/user_error.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QThread;

namespace orvel {

// Every failure of an AI request or of reading its reply: one finished Russian sentence,
// shown to the author unchanged.
class AIError : public UserError {
public:
    using UserError::UserError;
};

// The Messages API endpoint and the public base of the OpenAI API.
extern const QString ANTHROPIC_URL;
extern const QString OPENAI_BASE_URL;

// Where the two vendors are reached and how long each request may take in total. The
// studio uses the defaults; tests point the vendors at a loopback server and shorten the
// waits.
struct AIEndpoints {
    QString anthropic_url = ANTHROPIC_URL;
    QString openai_base_url = OPENAI_BASE_URL;
    int chat_timeout_ms = 180'000;
    int fallback_timeout_ms = 600'000;  // a local model running on the processor is slow
    int image_timeout_ms = 300'000;
    int download_timeout_ms = 180'000;
};

// Every reply is outside bytes: ask() bounds it before any feature sees it. A feature's cap
// follows the token budget it asks for: a token is a few characters, so twelve characters a
// token leave room for any reply a service really writes. A reply past its cap is cut there
// and ends with REPLY_CUT_NOTE.
inline constexpr int REPLY_CHARACTERS_PER_TOKEN = 12;
extern const QString REPLY_CUT_NOTE;
// The reply bounded for a request of `max_tokens`: at most max_tokens × 12 characters (never
// half a surrogate pair) and the note, or the text unchanged.
QString bounded_reply(const QString& text, int max_tokens);

// A reply's body past this many bytes is refused before it is read whole.
inline constexpr qint64 MAX_REPLY_BODY_BYTES = 16LL * 1024 * 1024;

// For showing a reply in a widget: each run of more than MAX_SHOWN_RUN characters without
// white space keeps its first and last part around " … ", so no widget lays out one
// endless word (the text layout's cost grows with the square of a run's length).
inline constexpr int MAX_SHOWN_RUN = 400;
QString with_short_runs(const QString& text);

// Largest picture the client downloads from an address a service returned.
inline constexpr qint64 MAX_IMAGE_DOWNLOAD_BYTES = 50LL * 1024 * 1024;

// True when the base address names this computer: its host, lower-cased and without the
// brackets of an IPv6 literal, is exactly "localhost", "127.0.0.1" or "::1". An empty or
// unparsable address is never local.
bool is_local_base_url(const QString& base_url);
// The privacy gate's rule for a whole configuration: the Messages API always goes to the
// vendor, so only another provider with a local base address counts as local.
bool is_local_service(const QString& provider, const QString& base_url);
// An empty text, or one starting with http:// or https:// and naming a host.
bool is_valid_base_url(const QString& base_url);
// The chat model used when the model field is empty.
QString default_chat_model(const QString& provider);

// The one door to an AI service. It sends one system text and one user text and returns the
// reply (`ask`), or asks for one picture (`generate_image`); before anything leaves the
// computer it refuses a request without a key or, for a service elsewhere, without the
// author's consent, and masks contact data in what the author wrote.
//
// A client either follows the window's `Settings` (read at the start of every call, so
// saved changes apply at once) or holds a fixed `AiSnapshot`. Thread rule: the settings may
// only be read on the thread that made the client (the GUI thread), and every call blocks
// until the service answers. A command therefore takes `frozen()` on the GUI thread while it
// prepares and hands that copy to its worker; a settings-following client called on another
// thread throws.
class AIClient {
public:
    explicit AIClient(const config::Settings& settings, AIEndpoints endpoints = {});
    explicit AIClient(config::AiSnapshot snapshot, AIEndpoints endpoints = {});

    // The `ai` map (empty when absent or not a map).
    config::Json cfg() const;
    // A service key is set (no trimming, no network).
    bool is_configured() const;
    // The two maps the next call would use.
    config::AiSnapshot snapshot() const;
    // A client over the settings as they are now, safe to use on any thread.
    AIClient frozen() const;
    const AIEndpoints& endpoints() const { return endpoints_; }

    // The reply text, stripped at both ends. Throws AIError.
    QString ask(const QString& system, const QString& user, int max_tokens = 2048) const;
    // One picture's bytes as the service encodes them. Throws AIError.
    QByteArray generate_image(const QString& prompt, const QString& size = QStringLiteral("1024x1024"),
                              const QString& quality = QStringLiteral("medium")) const;

    // E-mail addresses and Russian phone numbers replaced by fixed markers.
    static QString _mask_personal_data(const QString& text);

    QString _anthropic(const config::Json& cfg, const QString& system, const QString& user, int max_tokens) const;
    QString _openai(const config::Json& cfg, const QString& system, const QString& user, int max_tokens) const;

private:
    const config::Settings* settings_ = nullptr;
    QThread* settings_thread_ = nullptr;
    std::optional<config::AiSnapshot> fixed_;
    AIEndpoints endpoints_;
};

}  // namespace orvel
