/*
 * Runs a small HTTP server on its own thread, listening on two loopback addresses with the same
 * port, and answers each path with a reply the test has set up. The test thread fills the scripts
 * and queues and reads the recorded requests, while Engine parses and answers on the server
 * thread; they meet only in State, under its mutex. Replies must be set up before the client asks,
 * since an unknown path gets a 404. The constructor returns once both addresses are listening, and
 * the destructor stops the thread.
 */
#include "ai/support/fake_ai_server.h"

#include "app/config/settings.h"
#include "app/config/user_error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <stdexcept>

namespace orvel::test {

// Held through a shared_ptr by both FakeAiServer and Engine, so it lives as long as either needs
// it. Every access to the fields below must hold the mutex.
struct FakeAiServer::State {
    mutable QMutex mutex;
    QHash<QByteArray, FakeReply> scripts;
    QHash<QByteArray, QList<FakeReply>> queues;
    QList<RecordedRequest> requests;
    int connections = 0;

    // Queued replies are used up first, in order, then the scripted one repeats: queue A and B,
    // script C, and the client sees A, B, C, C. It takes the mutex itself, and QMutex is not
    // recursive, so the caller must not hold it.
    FakeReply reply_for(const QByteArray& path) {
        QMutexLocker lock(&mutex);
        auto queued = queues.find(path);
        if (queued != queues.end() && !queued->isEmpty()) return queued->takeFirst();
        auto scripted = scripts.find(path);
        if (scripted != scripts.end()) return *scripted;
        return FakeReply::json("{\"error\":\"not scripted\"}", 404);
    }
};

namespace {

QByteArray reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Lives on the server thread; every socket and server is its child there.
class Engine : public QObject {
public:
    explicit Engine(std::shared_ptr<FakeAiServer::State> state) : state_(std::move(state)) {}

    // Returns the port both servers share, or 0 on failure. With port 0 the system picks a free
    // one for the first address, and the second may find that number taken, hence up to 20
    // attempts. A fixed port gets one attempt, since a retry would ask for the same number.
    quint16 listen(quint16 port) {
        for (int attempt = 0; attempt < (port ? 1 : 20); ++attempt) {
            auto* local = new QTcpServer(this);
            if (!local->listen(QHostAddress(QStringLiteral("127.0.0.1")), port)) {
                delete local;
                continue;
            }
            auto* cloud = new QTcpServer(this);
            if (!cloud->listen(QHostAddress(QStringLiteral("127.0.0.2")), local->serverPort())) {
                delete local;
                delete cloud;
                continue;
            }
            for (QTcpServer* server : {local, cloud}) {
                connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
            }
            return local->serverPort();
        }
        return 0;
    }

private:
    void accept(QTcpServer* server) {
        // One newConnection signal can stand for several waiting sockets, so the queue is drained.
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            socket->setParent(this);
            {
                QMutexLocker lock(&state_->mutex);
                ++state_->connections;
            }
            // A request may arrive in several pieces. The buffer is shared with the readyRead
            // handler, so bytes from earlier calls are kept until serve finds the request
            // complete.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                serve(socket, *buffer);
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    // Called again after each piece arrives, and returns without effect until the headers and the
    // whole body are there.
    void serve(QTcpSocket* socket, QByteArray& buffer) {
        const int head_end = buffer.indexOf("\r\n\r\n");
        if (head_end < 0) return;
        // Splitting at the line feed leaves a carriage return at the end of each line, which
        // trimmed removes.
        const QList<QByteArray> lines = buffer.left(head_end).split('\n');
        RecordedRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        request.local_address = socket->localAddress().toString().toLatin1();
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            // Skips lines without a colon or with nothing before it.
            if (colon <= 0) continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
        }
        // The 4 is the blank line that ends the headers: with head_end at 100 and a length of 20,
        // 124 bytes are needed. Without a Content-Length header the body counts as empty.
        if (buffer.size() < head_end + 4 + length) return;
        request.body = buffer.mid(head_end + 4, length);
        buffer.remove(0, head_end + 4 + length);
        // One request per connection: the answer says so and closes.
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);

        // The request is recorded before anything is sent, so a client that has its answer can
        // rely on finding the request in requests().
        const FakeReply reply = state_->reply_for(request.path);
        {
            QMutexLocker lock(&state_->mutex);
            state_->requests.append(request);
        }
        // The socket stays open and silent, which lets a test run into the client's timeout. The
        // request has already been recorded.
        if (reply.hang) return;
        if (reply.drop) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        // The client may be gone before a delayed answer is due; the QPointer is then null and the
        // answer is skipped. The reply is captured by value because this function has returned by
        // then.
        QPointer<QTcpSocket> guarded(socket);
        auto answer = [guarded, reply] {
            if (!guarded) return;
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            head += "Connection: close\r\n";
            for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
            head += "\r\n";
            guarded->write(head);
            guarded->write(reply.body);
            // Closes only after the pending bytes have been written, so the body is not cut off.
            guarded->disconnectFromHost();
        };
        if (reply.delay_ms > 0) {
            // The timer does not block the server thread, so other connections are served during
            // the delay.
            QTimer::singleShot(reply.delay_ms, socket, answer);
        } else {
            answer();
        }
    }

    std::shared_ptr<FakeAiServer::State> state_;
};

}  // namespace

FakeReply FakeReply::json(const QByteArray& body, int status) {
    FakeReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers = {{"Content-Type", "application/json"}};
    return reply;
}

FakeReply FakeReply::redirect(int status, const QByteArray& location) {
    FakeReply reply = json("{\"moved\":true}", status);
    reply.headers.append({"Location", location});
    return reply;
}

// Follows the chat completions format, with the text at choices[0].message.content. toStdString
// gives UTF-8, which dump requires.
FakeReply FakeReply::chat(const QString& content) {
    config::Json body = {{"id", "chatcmpl-1"},
                         {"choices", config::Json::array({{{"index", 0},
                                                           {"message", {{"role", "assistant"}, {"content", content.toStdString()}}}}})}};
    return json(QByteArray::fromStdString(body.dump()));
}

// Follows the Messages API format, where content is a list of typed blocks, here a single text
// block.
FakeReply FakeReply::messages(const QString& text) {
    config::Json body = {{"id", "msg_1"},
                         {"content", config::Json::array({{{"type", "text"}, {"text", text.toStdString()}}})}};
    return json(QByteArray::fromStdString(body.dump()));
}

// Returns the first match, ignoring case. An absent header and an empty one both give an empty
// value; has_header tells them apart.
QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

bool RecordedRequest::has_header(const QByteArray& name) const {
    for (const auto& pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QJsonObject RecordedRequest::json() const { return QJsonDocument::fromJson(body).object(); }

// Parsing is told not to throw, so a malformed body, like one that is not an object, gives an
// empty list.
QStringList RecordedRequest::json_keys() const {
    QStringList keys;
    const config::Json parsed = config::Json::parse(body.toStdString(), nullptr, false);
    if (!parsed.is_object()) return keys;
    for (const auto& item : parsed.items()) keys.append(QString::fromStdString(item.key()));
    return keys;
}

// The engine is moved before the thread starts, so its sockets and servers are created on the
// server thread. The blocking call waits until port_ is set.
FakeAiServer::FakeAiServer(quint16 port) : state_(std::make_shared<State>()) {
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("fake AI server"));
    auto* engine = new Engine(state_);
    engine->moveToThread(thread_);
    // Deletes the engine on the server thread as it finishes, along with its child servers and
    // sockets.
    QObject::connect(thread_, &QThread::finished, engine, &QObject::deleteLater);
    thread_->start();
    QMetaObject::invokeMethod(
        engine, [this, engine, port] { port_ = engine->listen(port); }, Qt::BlockingQueuedConnection);
    // The destructor does not run when a constructor throws, so the thread is stopped and deleted
    // here.
    if (port_ == 0) {
        thread_->quit();
        thread_->wait();
        delete thread_;
        throw std::runtime_error("the fake AI server could not listen on 127.0.0.1 and 127.0.0.2");
    }
}

FakeAiServer::~FakeAiServer() {
    // The thread must have ended before it is deleted, as destroying a running QThread aborts the
    // program.
    thread_->quit();
    thread_->wait();
    delete thread_;
}

QString FakeAiServer::local_url(const QString& path) const {
    // The path is inserted last, so percent signs in it are not taken for placeholders.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

QString FakeAiServer::cloud_url(const QString& path) const {
    return QStringLiteral("http://127.0.0.2:%1%2").arg(port_).arg(path);
}

AIEndpoints FakeAiServer::endpoints(int timeout_ms) const {
    AIEndpoints endpoints;
    endpoints.anthropic_url = cloud_url(QStringLiteral("/v1/messages"));
    endpoints.openai_base_url = cloud_url(QStringLiteral("/v1"));
    endpoints.chat_timeout_ms = timeout_ms;
    endpoints.fallback_timeout_ms = timeout_ms;
    endpoints.image_timeout_ms = timeout_ms;
    endpoints.download_timeout_ms = timeout_ms;
    return endpoints;
}

// Replaces any earlier script for the path and answers every later request to it once the queue is
// empty.
void FakeAiServer::script(const QByteArray& path, const FakeReply& reply) {
    QMutexLocker lock(&state_->mutex);
    state_->scripts.insert(path, reply);
}

void FakeAiServer::queue(const QByteArray& path, const FakeReply& reply) {
    QMutexLocker lock(&state_->mutex);
    state_->queues[path].append(reply);
}

QList<RecordedRequest> FakeAiServer::requests() const {
    QMutexLocker lock(&state_->mutex);
    return state_->requests;
}

int FakeAiServer::connections() const {
    QMutexLocker lock(&state_->mutex);
    return state_->connections;
}

// Waits for at least count requests. Events are processed meanwhile so that a client living on the
// calling thread can make progress, and the count is checked before the deadline.
bool FakeAiServer::wait_for_requests(int count, int timeout_ms) const {
    const QDeadlineTimer deadline(timeout_ms);
    while (requests().size() < count) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

config::AiSnapshot local_snapshot(const FakeAiServer& server) {
    config::AiSnapshot taken;
    taken.ai = {{"provider", "openai"}, {"base_url", server.local_url().toStdString()}, {"api_key", "sk"}, {"model", ""}};
    return taken;
}

// Only UserError is caught; other exceptions reach the caller. An empty result means the call
// returned normally or the error had no message.
QString failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const UserError& error) {
        return error.message();
    }
    return {};
}

}  // namespace orvel::test
