#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QTcpSocket;

namespace tarnwick::testing {

// One request as the fake server received it.
struct FakeHttpRequest {
    QByteArray method;
    QByteArray target; // path and query exactly as sent
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first field of that name (case-insensitive), or none.
    std::optional<QByteArray> header(const QByteArray& name) const;
    QByteArray path() const;  // the target before "?"
    QByteArray query() const; // the raw text after "?"
};

// A scripted answer.
struct FakeHttpResponse {
    int status = 200;
    QByteArray reason = "OK";
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Writes "Content-Length" with this value instead of the body's size;
    // with `closeDelimited` no length is written and closing ends the body.
    std::optional<qint64> declaredLength;
    bool closeDelimited = false;
    // Waits before writing anything.
    std::chrono::milliseconds delay{0};
    // Sends the body in pieces of this size with a pause between them.
    qint64 chunkSize = 0;
    std::chrono::milliseconds chunkPause{0};
    // Sends the head and then nothing more (the connection stays open).
    bool stallAfterHead = false;
    // Closes the connection without answering.
    bool hangUp = false;

    static FakeHttpResponse json(int status, const QByteArray& body);
    static FakeHttpResponse text(int status, const QByteArray& body, const QByteArray& contentType = "text/plain");
};

// A small HTTP/1.1 server on 127.0.0.1 (a port the system picks) that
// records every request and answers from a handler or a queue. Each answer
// ends with "Connection: close". It runs on the test's event loop, so tests
// drive it through QCoro::waitFor or a QEventLoop.
class FakeHttpServer : public QObject {
public:
    using Handler = std::function<FakeHttpResponse(const FakeHttpRequest&)>;

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by `pathAndQuery`.
    QUrl url(const QString& pathAndQuery = {}) const;

    // Queued answers go first, in order; then the handler; then 404.
    void enqueue(FakeHttpResponse response);
    void setHandler(Handler handler);

    const std::vector<FakeHttpRequest>& requests() const { return m_requests; }
    int connectionCount() const { return m_connections; }
    // Piecewise answers whose client hung up before the whole body was sent.
    int abandonedCount() const { return m_abandoned; }

private:
    void accept();
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const FakeHttpRequest& request);
    void write(QPointer<QTcpSocket> socket, FakeHttpResponse response);

    QTcpServer m_server;
    std::deque<FakeHttpResponse> m_queue;
    Handler m_handler;
    std::vector<FakeHttpRequest> m_requests;
    int m_connections = 0;
    int m_abandoned = 0;
};

} // namespace tarnwick::testing
