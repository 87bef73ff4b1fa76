#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace orvel::ai_http {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// The outcome of one blocking HTTP exchange. Either the server answered (`status` > 0,
// `body` read whole) or the transport failed (`status` 0, `error` says how).
struct Response {
    int status = 0;
    QByteArray body;
    QString error;       // the transport failure's description; empty when the server answered
    bool too_large = false;  // the body passed `max_bytes` and was not read further

    bool answered() const { return status > 0 && error.isEmpty() && !too_large; }
};

// One request on the calling thread, waiting in a local event loop. Redirects are never
// followed (a 3xx comes back as the answer), and `timeout_ms` bounds the whole exchange,
// not only a silence. `max_bytes` < 0: no size limit.
Response post(const QUrl& url, const Headers& headers, const QByteArray& body, int timeout_ms,
              qint64 max_bytes = -1);
Response get(const QUrl& url, const Headers& headers, int timeout_ms, qint64 max_bytes = -1);

}  // namespace orvel::ai_http
