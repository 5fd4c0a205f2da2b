/*
 * Forwards HTTP requests from client sockets to a loopback server, cutting each connection's bytes
 * into heads and bodies so that a request can be stopped at its head. The worker and its sockets
 * live on a second thread, and the outer object reaches them through blocking queued calls, so
 * that a call returns once its effect is in place. Each connection has a pass function, run when
 * the client sends, when the server side connects and when the held methods change. start() has to
 * come before hold() and release().
 */
#include "TestSupport/HeldRelay.h"

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace tarnwick::testing {

class HeldRelay::Worker : public QObject {
public:
    Worker(quint16 serverPort, std::atomic<int>& connections)
        : m_serverPort(serverPort)
        , m_connections(connections)
    {
    }

    quint16 listen()
    {
        // Made here, not in the constructor, so that it belongs to the thread listen() runs on.
        m_listener = new QTcpServer(this);
        if (!m_listener->listen(QHostAddress::LocalHost, 0))
            return 0;
        QObject::connect(m_listener, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = m_listener->nextPendingConnection()) {
                client->setParent(this);
                ++m_connections;
                relay(client);
            }
        });
        return m_listener->serverPort();
    }

    void setHeld(QList<QByteArray> methods)
    {
        m_held = std::move(methods);
        // Bytes already read raise no further readyRead, so each connection is tried again here;
        // otherwise released requests would stay in pending.
        for (const auto& pass : m_passes)
            pass();
    }

private:
    struct Stream {
        QByteArray pending;        // the client's bytes not yet sent on
        qint64 bodyLeft = 0;       // of the request being sent on
    };

    // Sends on the client's requests one by one, stopping before one whose
    // method is held; the server's answers go back as they come. Either
    // side's end ends both.
    void relay(QTcpSocket* client)
    {
        auto* server = new QTcpSocket(this);
        auto stream = std::make_shared<Stream>();
        // The lambdas below can outlive the sockets, as m_passes keeps each pass; a QPointer turns
        // null once its socket is deleted.
        const QPointer<QTcpSocket> clientSide(client);
        const QPointer<QTcpSocket> serverSide(server);
        const auto pass = [this, stream, clientSide, serverSide] {
            // Until the server side connects, the client's bytes stay in its socket; the connected
            // signal then runs this again.
            if (!clientSide || !serverSide || serverSide->state() != QAbstractSocket::ConnectedState)
                return;
            stream->pending += clientSide->readAll();
            while (!stream->pending.isEmpty()) {
                // With 10 body bytes announced and 4 here, 4 go out and bodyLeft becomes 6 for the
                // next arrival. A body whose head has gone is finished even if its method is held
                // by now.
                if (stream->bodyLeft > 0) {
                    const qint64 part = std::min<qint64>(stream->bodyLeft, stream->pending.size());
                    serverSide->write(stream->pending.left(part));
                    stream->pending.remove(0, part);
                    stream->bodyLeft -= part;
                    continue;
                }
                const qsizetype headEnd = stream->pending.indexOf("\r\n\r\n");
                if (headEnd < 0)
                    return;
                const QByteArray head = stream->pending.left(headEnd + 4);
                const QByteArray method = head.left(head.indexOf(' '));
                // The head stays in pending, which also blocks what follows it on this connection.
                if (m_held.contains(method))
                    return;
                for (const QByteArray& line : head.split('\n')) {
                    // The name and its colon are 15 bytes; trimmed() also drops the '\r' left by
                    // the split.
                    if (line.toLower().startsWith("content-length:"))
                        stream->bodyLeft = line.mid(15).trimmed().toLongLong();
                }
                serverSide->write(head);
                stream->pending.remove(0, head.size());
            }
        };
        m_passes.push_back(pass);
        // Can run more than once for a connection, since closing one side sets off the other's
        // signal.
        const auto close = [clientSide, serverSide] {
            if (clientSide) {
                clientSide->disconnectFromHost();
                clientSide->deleteLater();
            }
            if (serverSide) {
                serverSide->disconnectFromHost();
                serverSide->deleteLater();
            }
        };
        QObject::connect(server, &QTcpSocket::connected, this, pass);
        QObject::connect(client, &QTcpSocket::readyRead, this, pass);
        QObject::connect(server, &QTcpSocket::readyRead, this, [clientSide, serverSide] {
            if (clientSide && serverSide)
                clientSide->write(serverSide->readAll());
        });
        QObject::connect(client, &QTcpSocket::disconnected, this, close);
        QObject::connect(server, &QTcpSocket::disconnected, this, close);
        QObject::connect(server, &QTcpSocket::errorOccurred, this, close);
        server->connectToHost(QHostAddress::LocalHost, m_serverPort);
    }

    quint16 m_serverPort;
    std::atomic<int>& m_connections;
    QTcpServer* m_listener = nullptr;
    QList<QByteArray> m_held;
    std::vector<std::function<void()>> m_passes;
};

HeldRelay::HeldRelay(quint16 serverPort)
    : m_serverPort(serverPort)
{
}

HeldRelay::~HeldRelay()
{
    if (!m_thread.isRunning())
        return;
    // The sockets must be deleted on their own thread while its event loop still runs, so this
    // comes before quit().
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool HeldRelay::start(QString* error)
{
    if (m_thread.isRunning())
        return true;
    m_worker = new Worker(m_serverPort, m_connections);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
    if (m_port == 0 && error)
        *error = QStringLiteral("the relay found no port to listen on");
    return m_port != 0;
}

void HeldRelay::hold(QList<QByteArray> methods)
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, methods = std::move(methods)] { worker->setHeld(methods); },
        Qt::BlockingQueuedConnection);
}

void HeldRelay::release() { hold({}); }

} // namespace tarnwick::testing
