/*
 * Turns a system text and a user text, or a picture prompt, into JSON requests, posts them through
 * ai_http and reads the replies, reporting failures as AIError. ask() and generate_image() each
 * take one snapshot at the start and decide everything from that copy, so provider, key, consent
 * and masking cannot change in the middle of a call. Both check the key first, then the address
 * and the consent, and mask the text last before sending. ask() then hands over to _anthropic() or
 * _openai() and bounds what comes back. Those two do not check consent or mask anything
 * themselves, so the order in ask() has to come before them.
 */
#include "app/ai/ai_client.h"

#include "app/ai/ai_http.h"
#include "app/core/contact_patterns.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <stdexcept>

namespace orvel {

using config::Json;
using config::json_member;
using config::json_text;

const QString ANTHROPIC_URL = QStringLiteral("https://api.anthropic.com/v1/messages");
const QString OPENAI_BASE_URL = QStringLiteral("https://api.openai.com/v1");

namespace {

const QString kAnthropic = QStringLiteral("anthropic");

QString provider_of(const Json& cfg) { return json_text(json_member(cfg, "provider"), kAnthropic); }

// The first `count` characters (code points, so a pair of surrogates is never split).
QString first_characters(const QByteArray& body, int count) {
    // Bytes that are not valid UTF-8 become replacement characters here, so even a binary error
    // page gives text that can be put into a message.
    const QString text = QString::fromUtf8(body);
    int units = 0;
    for (int taken = 0; units < text.size() && taken < count; ++taken) {
        // A whole surrogate pair moves `units` by 2 but counts as one character: for "😀a" and a
        // count of 1, `units` ends at 2 and the emoji is kept whole. A lone surrogate moves it by
        // 1.
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate())
                     ? 2
                     : 1;
    }
    return text.left(units);
}

// Repeats until no slash is left, so "/v1//" becomes "/v1" and a path such as "/chat/completions"
// can be appended with exactly one slash between.
QString strip_trailing_slashes(QString text) {
    while (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}

// Indent -1 keeps the JSON on one line. The replace handler writes a replacement character for
// invalid UTF-8, where the default handler would throw an exception that is not an AIError.
QByteArray serialise(const Json& body) {
    // Ordered: the services read the fields in the order their documentation shows.
    return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

AIError reply_too_large() { return AIError(QStringLiteral("Сервис ИИ прислал слишком большой ответ.")); }

AIError unexpected_reply() { return AIError(QStringLiteral("Сервис ИИ прислал ответ в неожиданном формате.")); }

QJsonObject reply_object(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A valid JSON document that is an array is refused as well, and so is an empty body, which is
    // a parse error. Callers can then look up fields directly; a missing one comes back as an
    // undefined value.
    if (error.error != QJsonParseError::NoError || !document.isObject()) throw unexpected_reply();
    return document.object();
}

// A key goes into a request header: whitespace or control characters there would let it
// add headers of its own.
bool key_has_breaks(const QString& key) {
    for (const QChar c : key) {
        if (c.isSpace() || c.category() == QChar::Other_Control) return true;
    }
    return false;
}

void check_key(const QString& key, const QString& missing_message) {
    // The empty key is tested first because key_has_breaks() finds nothing in an empty text and
    // would let it through. A key with a line break at its end is refused, not trimmed.
    if (key.isEmpty()) throw AIError(missing_message);
    if (key_has_breaks(key)) throw AIError(QStringLiteral("API-ключ не должен содержать пробелов и переносов строк."));
}

void check_base_url(const QString& base_url) {
    // An empty address passes, since is_valid_base_url() accepts it and openai_base() then puts
    // the default in its place.
    if (!is_valid_base_url(base_url)) {
        throw AIError(QStringLiteral("Базовый адрес сервиса ИИ должен начинаться с http:// или https://."));
    }
}

QString chat_model(const Json& cfg) {
    const QString model = json_text(json_member(cfg, "model"));
    return model.isEmpty() ? default_chat_model(provider_of(cfg)) : model;
}

QString openai_base(const Json& cfg, const AIEndpoints& endpoints) {
    const QString base = json_text(json_member(cfg, "base_url"));
    // The slashes are stripped from the configured address and from the default alike, so callers
    // can append their paths to either.
    return strip_trailing_slashes(base.isEmpty() ? endpoints.openai_base_url : base);
}

ai_http::Headers bearer_headers(const QString& key) {
    return {{"Authorization", "Bearer " + key.toUtf8()}, {"Content-Type", "application/json"}};
}

bool looks_like_image(const QByteArray& bytes) {
    if (bytes.isEmpty()) return false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The format is detected from the content, not from a name or a content type, and the pixels
    // are not decoded. The answer depends on the image formats this Qt installation can read.
    return !QImageReader::imageFormat(&buffer).isEmpty();
}

AIError no_image() { return AIError(QStringLiteral("Сервис ИИ не вернул изображение.")); }

}  // namespace

const QString REPLY_CUT_NOTE =
    QStringLiteral("\n\n[Ответ ИИ обрезан: он длиннее, чем бывает ответ на такой запрос.]");

QString bounded_reply(const QString& text, int max_tokens) {
    // Widened before multiplying, so that a large budget does not overflow an int. A budget of
    // 2048 gives 2048 × 12 = 24576 UTF-16 units; zero or a negative one counts as 1 and gives 12.
    const qsizetype cap = qsizetype(std::max(1, max_tokens)) * REPLY_CHARACTERS_PER_TOKEN;
    if (text.size() <= cap) return text;
    qsizetype cut = cap;
    // If the last kept unit is the first half of a pair, the cut moves back by one, leaving cap -
    // 1 units. The note is added on top of the cap, not counted in it.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) --cut;
    return text.left(cut) + REPLY_CUT_NOTE;
}

// Scans for white space and calls `flush` at the end of each run. Nothing is copied until the
// first long run is found: while `changed` is false, `shown` stays empty and the original text is
// what would be returned.
QString with_short_runs(const QString& text) {
    constexpr qsizetype kept = MAX_SHOWN_RUN / 2;
    QString shown;
    qsizetype run_start = 0;
    bool changed = false;
    const auto flush = [&](qsizetype end) {
        const qsizetype length = end - run_start;
        // A run of exactly 400 is left alone. Before the first long run there is nothing to
        // append, because the whole beginning is copied in one go when that run turns up.
        if (length <= MAX_SHOWN_RUN) {
            if (changed) shown += QStringView(text).mid(run_start, length);
            return;
        }
        if (!changed) {
            shown.reserve(text.size());
            // Everything before the long run, with its white space, goes in here once; from now on
            // each run and each separator must be appended as it is passed.
            shown += QStringView(text).left(run_start);
            changed = true;
        }
        // With a limit of 400, 200 units are kept at each end, so a run of 1000 becomes 200 + 3 +
        // 200 = 403. The run is longer than 400 at this point, so both indexes lie inside it and
        // the two parts cannot overlap.
        qsizetype head = kept;
        if (text.at(run_start + head - 1).isHighSurrogate()) --head;
        qsizetype tail = end - kept;
        // The tail starts one unit later when it would begin with the second half of a pair, just
        // as the head above gives up a first half.
        if (text.at(tail).isLowSurrogate()) ++tail;
        shown += QStringView(text).mid(run_start, head);
        shown += QStringLiteral(" … ");
        shown += QStringView(text).mid(tail, end - tail);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text.at(i).isSpace()) continue;
        flush(i);
        // The white space itself is copied, so line breaks and tabs stay as they were.
        if (changed) shown += text.at(i);
        run_start = i + 1;
    }
    // The last run has no white space after it to trigger a flush. For an empty text the length is
    // 0 and the text is returned unchanged.
    flush(text.size());
    return changed ? shown : text;
}

bool is_local_base_url(const QString& base_url) {
    if (base_url.trimmed().isEmpty()) return false;
    const QUrl url(base_url.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return false;
    // QUrl gives the host lower-cased and an IPv6 literal without its brackets.
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

bool is_local_service(const QString& provider, const QString& base_url) {
    return provider != kAnthropic && is_local_base_url(base_url);
}

bool is_valid_base_url(const QString& base_url) {
    const QString text = base_url.trimmed();
    // Empty means that no address is configured, which is allowed: the default endpoint is used
    // then.
    if (text.isEmpty()) return true;
    // The prefix is tested before parsing because QUrl would read "localhost:8080" as a URL with
    // the scheme "localhost".
    if (!text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        return false;
    }
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

QString default_chat_model(const QString& provider) {
    // Every provider other than "anthropic", a local server included, gets the OpenAI name, so a
    // local server with another model needs the model field filled in.
    return provider == kAnthropic ? QStringLiteral("claude-sonnet-5") : QStringLiteral("gpt-4o");
}

// Keeps only a pointer, so the settings must outlive the client. The constructing thread is
// remembered as the one allowed to read them.
AIClient::AIClient(const config::Settings& settings, AIEndpoints endpoints)
    : settings_(&settings), settings_thread_(QThread::currentThread()), endpoints_(std::move(endpoints)) {}

// `settings_` stays null here; snapshot() returns the fixed copy before it would reach that
// pointer.
AIClient::AIClient(config::AiSnapshot snapshot, AIEndpoints endpoints)
    : fixed_(std::move(snapshot)), endpoints_(std::move(endpoints)) {}

config::AiSnapshot AIClient::snapshot() const {
    if (fixed_) return *fixed_;
    // The GUI thread may be writing `data` right now; a worker must use `frozen()`.
    if (QThread::currentThread() != settings_thread_) {
        // A std::logic_error marks a mistake in the calling code. It is not an AIError, so a
        // handler that catches AIError to show it to the author does not catch this.
        throw std::logic_error("AIClient: the settings were read off their thread; pass frozen() to the worker");
    }
    return settings_->ai_snapshot();
}

// Goes through snapshot(), so a settings-following client must be frozen on its own thread; a
// client that is already fixed just yields another copy. The endpoints go along.
AIClient AIClient::frozen() const { return AIClient(snapshot(), endpoints_); }

Json AIClient::cfg() const { return snapshot().ai; }

bool AIClient::is_configured() const { return !snapshot().api_key().isEmpty(); }

QString AIClient::ask(const QString& system, const QString& user, int max_tokens) const {
    const config::AiSnapshot taken = snapshot();
    check_key(taken.api_key(), QStringLiteral("Не задан API-ключ. Откройте меню «ИИ → Настройки ИИ…»."));
    const QString provider = provider_of(taken.ai);
    const QString base_url = json_text(json_member(taken.ai, "base_url"));
    const bool anthropic = provider == kAnthropic;
    // Skipped for Anthropic because _anthropic() sends to `endpoints_.anthropic_url` and does not
    // read `base_url`, so a leftover value there does no harm.
    if (!anthropic) check_base_url(base_url);
    // An empty `base_url` is not local, so the default OpenAI address needs consent too. This must
    // stay ahead of both senders, which post without asking.
    if (!is_local_service(provider, base_url) && !taken.allow_external_ai()) {
        throw AIError(QStringLiteral("Передача рукописи внешнему ИИ отключена. Откройте вкладку «Приватность» и "
                                     "включите разрешение, если согласны на отправку текста."));
    }
    // Only the user text is masked; the system text goes out as given, so what the author wrote
    // belongs in `user`.
    const QString text = taken.mask_personal_data() ? _mask_personal_data(user) : user;
    // The senders trim the reply first and the cap is applied to the trimmed text, so white space
    // at the ends does not use it up.
    return bounded_reply(anthropic ? _anthropic(taken.ai, system, text, max_tokens)
                                   : _openai(taken.ai, system, text, max_tokens),
                         max_tokens);
}

QString AIClient::_anthropic(const Json& cfg, const QString& system, const QString& user, int max_tokens) const {
    Json body = Json::object();
    body["model"] = chat_model(cfg).toStdString();
    body["max_tokens"] = max_tokens;
    // The Messages API takes the system text as a field of its own, not as a message with the role
    // "system" as _openai() sends it.
    body["system"] = system.toStdString();
    body["messages"] = Json::array({Json{{"role", "user"}, {"content", user.toStdString()}}});
    const ai_http::Headers headers{{"x-api-key", json_text(json_member(cfg, "api_key")).toUtf8()},
                                   {"anthropic-version", "2023-06-01"},
                                   {"content-type", "application/json"}};
    const ai_http::Response response =
        ai_http::post(QUrl(endpoints_.anthropic_url), headers, serialise(body), endpoints_.chat_timeout_ms,
                      MAX_REPLY_BODY_BYTES);
    // This test has to come first: an oversized reply comes back with status 0 and an empty error,
    // and would otherwise be reported as an API error with code 0.
    if (response.too_large) throw reply_too_large();
    if (!response.error.isEmpty()) throw AIError(QStringLiteral("Сетевая ошибка: ") + response.error);
    if (response.status != 200) {
        // The body is inserted by the last arg(), so a "%1" inside the service's text is not taken
        // for a placeholder.
        throw AIError(QStringLiteral("Ошибка API (%1): %2").arg(response.status).arg(first_characters(response.body, 300)));
    }
    const QJsonObject reply = reply_object(response.body);
    const QJsonValue content = reply.value(QLatin1String("content"));
    // A missing or null `content` gives an empty reply; a value of another type is a format error.
    if (!content.isUndefined() && !content.isNull() && !content.isArray()) throw unexpected_reply();
    QString text;
    // The text parts are joined in order with nothing between them, and blocks without a `text`
    // string are skipped: "Да", a block of another kind and "!" give "Да!".
    for (const QJsonValue& block : content.toArray()) {
        const QJsonValue part = block.toObject().value(QLatin1String("text"));
        if (part.isString()) text += part.toString();
    }
    return text.trimmed();
}

QString AIClient::_openai(const Json& cfg, const QString& system, const QString& user, int max_tokens) const {
    const QString key = json_text(json_member(cfg, "api_key"));
    const QString base = openai_base(cfg, endpoints_);
    // Held in a variable because the Ollama retry below sends the same messages again.
    const Json messages = Json::array({Json{{"role", "system"}, {"content", system.toStdString()}},
                                       Json{{"role", "user"}, {"content", user.toStdString()}}});
    Json body = Json::object();
    body["model"] = chat_model(cfg).toStdString();
    body["max_tokens"] = max_tokens;
    body["messages"] = messages;
    const ai_http::Response response = ai_http::post(QUrl(base + QStringLiteral("/chat/completions")),
                                                     bearer_headers(key), serialise(body), endpoints_.chat_timeout_ms,
                                                     MAX_REPLY_BODY_BYTES);
    if (response.too_large) throw reply_too_large();
    if (!response.error.isEmpty()) throw AIError(QStringLiteral("Сетевая ошибка: ") + response.error);

    // Only status 500 together with this text in the address leads to the retry; other failures go
    // on to the general status check below.
    if (response.status == 500 && base.contains(QLatin1String("11434"))) {
        // An Ollama server that could not load the model on the graphics card: once more on
        // its native endpoint, with every layer on the processor.
        QString native = base;
        // The native path lies beside "/v1", not under it: "localhost:11434/v1" becomes
        // "localhost:11434" and then "localhost:11434/api/chat". An address without that ending is
        // used as it is.
        if (native.endsWith(QLatin1String("/v1"), Qt::CaseInsensitive)) native.chop(3);
        Json retry = Json::object();
        retry["model"] = body["model"];
        retry["messages"] = messages;
        // Ollama streams by default, sending many JSON objects one after another; reply_object()
        // needs a single one.
        retry["stream"] = false;
        Json options = Json::object();
        options["num_gpu"] = 0;
        options["num_ctx"] = 8192;
        options["temperature"] = 0.2;
        // The native endpoint's name for `max_tokens`, so the retry keeps the budget that ask()
        // bounds the reply by.
        options["num_predict"] = max_tokens;
        retry["options"] = options;
        // The retry has its own, longer limit. With the defaults one ask() can block for up to 180
        // + 600 = 780 seconds.
        const ai_http::Response second = ai_http::post(QUrl(native + QStringLiteral("/api/chat")), bearer_headers(key),
                                                       serialise(retry), endpoints_.fallback_timeout_ms,
                                                       MAX_REPLY_BODY_BYTES);
        if (second.too_large) throw reply_too_large();
        if (!second.error.isEmpty()) throw AIError(QStringLiteral("Сетевая ошибка: ") + second.error);
        if (second.status != 200) {
            throw AIError(QStringLiteral("Ollama не смог запустить модель ни на GPU, ни на CPU: ") +
                          first_characters(second.body, 260));
        }
        // The native reply holds `message` at its top level, not inside a `choices` list.
        const QJsonValue message = reply_object(second.body).value(QLatin1String("message"));
        if (!message.isObject()) throw unexpected_reply();
        const QJsonValue content = message.toObject().value(QLatin1String("content"));
        if (!content.isUndefined() && !content.isNull() && !content.isString()) throw unexpected_reply();
        return content.toString().trimmed();
    }

    if (response.status != 200) {
        throw AIError(QStringLiteral("Ошибка API (%1): %2").arg(response.status).arg(first_characters(response.body, 300)));
    }
    const QJsonArray choices = reply_object(response.body).value(QLatin1String("choices")).toArray();
    // A `choices` that is missing or not a list turns into an empty array above, so those cases
    // end here too.
    if (choices.isEmpty() || !choices.first().isObject()) throw unexpected_reply();
    const QJsonValue message = choices.first().toObject().value(QLatin1String("message"));
    if (!message.isObject()) throw unexpected_reply();
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    // An explicit null means an empty reply. A missing `content` is undefined, not null, so it
    // goes on to the next test and throws.
    if (content.isNull()) return {};
    if (!content.isString()) throw unexpected_reply();
    return content.toString().trimmed();
}

QByteArray AIClient::generate_image(const QString& prompt, const QString& size, const QString& quality) const {
    const config::AiSnapshot taken = snapshot();
    check_key(taken.api_key(), QStringLiteral("Не задан API-ключ для графического ИИ."));
    const QString provider = provider_of(taken.ai);
    // Refused before the address and the consent are looked at, as neither could make this
    // provider return a picture.
    if (provider == kAnthropic) {
        throw AIError(QStringLiteral("Claude не возвращает готовые изображения через этот API. Выберите профиль "
                                     "OpenAI или локальный сервер с Images API."));
    }
    check_base_url(json_text(json_member(taken.ai, "base_url")));
    const QString base = openai_base(taken.ai, endpoints_);
    // Tests the resolved address, so an empty setting is judged by the default that will really be
    // called.
    if (!is_local_base_url(base) && !taken.allow_external_ai()) {
        throw AIError(
            QStringLiteral("Создание арта внешним ИИ выключено. Разрешение включается во вкладке «Приватность»."));
    }
    const QString text = taken.mask_personal_data() ? _mask_personal_data(prompt) : prompt;
    const QString image_model = json_text(json_member(taken.ai, "image_model"));

    Json body = Json::object();
    body["model"] = (image_model.isEmpty() ? QStringLiteral("gpt-image-1.5") : image_model).toStdString();
    body["prompt"] = text.toStdString();
    body["size"] = size.toStdString();
    body["quality"] = quality.toStdString();
    // One picture is asked for because only the first entry of `data` is read below.
    body["n"] = 1;
    const QString network = QStringLiteral("Сетевая ошибка при создании арта: ");
    const ai_http::Response response =
        ai_http::post(QUrl(base + QStringLiteral("/images/generations")), bearer_headers(taken.api_key()),
                      serialise(body), endpoints_.image_timeout_ms);
    if (!response.error.isEmpty()) throw AIError(network + response.error);
    if (response.status != 200) {
        throw AIError(
            QStringLiteral("Ошибка генерации (%1): %2").arg(response.status).arg(first_characters(response.body, 400)));
    }
    const QJsonValue data = reply_object(response.body).value(QLatin1String("data"));
    if (!data.isUndefined() && !data.isNull() && !data.isArray()) throw unexpected_reply();
    // A missing, null or empty list, or a first entry that is not an object, gives an empty
    // object. Both lookups below then return empty strings and the call ends in no_image().
    const QJsonObject first = data.toArray().isEmpty() ? QJsonObject() : data.toArray().first().toObject();

    const QString encoded = first.value(QLatin1String("b64_json")).toString();
    if (!encoded.isEmpty()) {
        // Strict decoding: by default Qt skips illegal characters and would return damaged bytes.
        // Inline data that fails here ends the call, and the `url` field is not tried.
        const auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || !looks_like_image(*decoded)) throw no_image();
        return *decoded;
    }
    const QString address = first.value(QLatin1String("url")).toString();
    if (address.isEmpty()) throw no_image();
    // Only a web address is fetched (never a file of this computer or inline data), and
    // without the key: the picture may lie on another host.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        throw no_image();
    }
    const ai_http::Response picture = ai_http::get(url, {}, endpoints_.download_timeout_ms, MAX_IMAGE_DOWNLOAD_BYTES);
    // The 50 in this sentence repeats MAX_IMAGE_DOWNLOAD_BYTES, so the two must be changed
    // together.
    if (picture.too_large) throw AIError(QStringLiteral("Изображение от сервиса ИИ больше 50 МБ и не загружено."));
    if (!picture.error.isEmpty()) throw AIError(network + picture.error);
    // Redirects are not followed, so a picture address that answers with a 3xx code ends here.
    if (picture.status != 200) throw AIError(network + QStringLiteral("сервер ответил кодом %1").arg(picture.status));
    // A server can answer 200 with an HTML page; its bytes must not be returned as a picture.
    if (!looks_like_image(picture.body)) throw no_image();
    return picture.body;
}

QString AIClient::_mask_personal_data(const QString& text) {
    // Works on a copy, so the caller's text keeps its contact data. Addresses are replaced first,
    // and the phone pattern runs over the result.
    QString masked = text;
    masked.replace(email_pattern(), QStringLiteral("[ЭЛЕКТРОННАЯ ПОЧТА СКРЫТА]"));
    masked.replace(russian_phone_pattern(), QStringLiteral("[ТЕЛЕФОН СКРЫТ]"));
    return masked;
}

}  // namespace orvel
