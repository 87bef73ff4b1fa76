/*
 * Performs one HTTP request and holds the calling thread until it finishes, runs out of time or
 * grows too large. post() and get() both go through exchange(), which builds its own manager,
 * request and reply, so calls share no state. While the local loop runs, the handlers only set a
 * flag and abort; the outcome is sorted out afterwards, in the order deadline, size, transport
 * error, missing status, answer. Failures come back in the Response and are not thrown.
 */
#include "app/ai/ai_http.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace orvel::ai_http {

namespace {

QString timeout_description(int timeout_ms) {
    // Four significant digits without trailing zeros: 180000 ms gives "180" and 1500 ms gives
    // "1.5".
    return QStringLiteral("сервер не ответил за %1 с").arg(QString::number(timeout_ms / 1000.0, 'g', 4));
}

Response exchange(bool is_post, const QUrl& url, const Headers& headers, const QByteArray& body, int timeout_ms,
                  qint64 max_bytes) {
    QNetworkAccessManager manager;
    // A server that forwards the request elsewhere would take the text and the key along.
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager.setAutoDeleteReplies(false);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);

    // Declared after the manager and so destroyed before it; the manager is the reply's parent and
    // would otherwise delete it a second time.
    std::unique_ptr<QNetworkReply> reply(is_post ? manager.post(request, body) : manager.get(request));
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // Both aborts end in the same cancelled error, so these flags are what tells a timeout from an
    // oversized body.
    bool timed_out = false;
    bool too_large = false;
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (max_bytes >= 0) {
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
            // `total` is -1 while the length is unknown and then never trips the test; a length
            // announced above the limit stops the transfer early.
            if (!too_large && (received > max_bytes || total > max_bytes)) {
                too_large = true;
                reply->abort();
            }
        });
    }
    deadline.start(timeout_ms);
    // If the reply had already finished, its signal would be gone and the loop would wait for the
    // deadline. Clicks and keys are held back meanwhile.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();

    Response response;
    if (timed_out) {
        response.error = timeout_description(timeout_ms);
        return response;
    }
    if (too_large) {
        response.too_large = true;
        return response;
    }
    const QNetworkReply::NetworkError error = reply->error();
    // Codes below 200 are the transport's (connection, TLS, proxy); above are Qt's names for
    // HTTP statuses, which the status itself reports better.
    if (error != QNetworkReply::NoError && int(error) < 200) {
        response.error = reply->errorString();
        return response;
    }
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (response.status <= 0) {
        response.status = 0;
        response.error = error != QNetworkReply::NoError ? reply->errorString()
                                                         : QStringLiteral("сервер не прислал HTTP-ответ");
        return response;
    }
    response.body = reply->readAll();
    return response;
}

}  // namespace

Response post(const QUrl& url, const Headers& headers, const QByteArray& body, int timeout_ms, qint64 max_bytes) {
    return exchange(true, url, headers, body, timeout_ms, max_bytes);
}

Response get(const QUrl& url, const Headers& headers, int timeout_ms, qint64 max_bytes) {
    return exchange(false, url, headers, {}, timeout_ms, max_bytes);
}

}  // namespace orvel::ai_http
