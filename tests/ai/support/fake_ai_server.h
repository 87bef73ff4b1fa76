#pragma once

#include "app/ai/ai_client.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class QThread;

namespace orvel::test {

// What the server answers on one path.
struct FakeReply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;  // besides Content-Length and Connection
    int delay_ms = 0;    // waits this long before answering
    bool hang = false;   // reads the request and never answers
    bool drop = false;   // reads the request and closes the connection without a word

    static FakeReply json(const QByteArray& body, int status = 200);
    static FakeReply redirect(int status, const QByteArray& location);
    // A chat-completions answer with `content` as the reply text.
    static FakeReply chat(const QString& content);
    // A Messages API answer with one text block.
    static FakeReply messages(const QString& text);
};

// One request as it arrived.
struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QByteArray local_address;  // the address the client connected to ("127.0.0.1" or "127.0.0.2")
    QList<QPair<QByteArray, QByteArray>> headers;  // in arrival order, names as sent
    QByteArray body;

    // The value of a header, its name compared without case; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool has_header(const QByteArray& name) const;
    QJsonObject json() const;
    // The top-level keys of the JSON body in the order they were written.
    QStringList json_keys() const;
};

// An HTTP/1.1 server on its own thread that plays an AI service for the tests: it listens
// on 127.0.0.1 (a service on this computer) and on 127.0.0.2 (a "cloud" service: the same
// loopback, but not local by the privacy rule) on one port, answers each path as scripted
// (unscripted paths get 404) and records every request and connection. Nothing it does
// leaves the machine.
class FakeAiServer {
public:
    // `port` 0 takes a free one (tests); the hand-trial tool asks for a fixed one.
    explicit FakeAiServer(quint16 port = 0);
    ~FakeAiServer();
    FakeAiServer(const FakeAiServer&) = delete;
    FakeAiServer& operator=(const FakeAiServer&) = delete;

    quint16 port() const { return port_; }
    // "http://127.0.0.1:{port}{path}" and "http://127.0.0.2:{port}{path}".
    QString local_url(const QString& path = QStringLiteral("/v1")) const;
    QString cloud_url(const QString& path = QStringLiteral("/v1")) const;
    // Endpoints that send the vendors' requests here (to the cloud address) with the given
    // total waits.
    AIEndpoints endpoints(int timeout_ms = 5000) const;

    // The answer for every request to `path` from now on.
    void script(const QByteArray& path, const FakeReply& reply);
    // One-off answers for `path`, used in order before the scripted one.
    void queue(const QByteArray& path, const FakeReply& reply);

    QList<RecordedRequest> requests() const;
    int connections() const;
    // Waits (running the caller's event loop) until `count` requests have arrived.
    bool wait_for_requests(int count, int timeout_ms = 5000) const;

    struct State;

private:
    std::shared_ptr<State> state_;
    QThread* thread_ = nullptr;
    quint16 port_ = 0;
};

// A service at the server's local address (no consent needed) with the key "sk" and the
// protocol's default model.
config::AiSnapshot local_snapshot(const FakeAiServer& server);

// The message of the UserError (an AIError included) that `call` throws; empty when it returns.
QString failure_of(const std::function<void()>& call);

}  // namespace orvel::test
