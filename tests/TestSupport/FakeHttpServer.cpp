#include "TestSupport/FakeHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace tarnwick::testing {

std::optional<QByteArray> FakeHttpRequest::header(const QByteArray& name) const
{
    for (const auto& [field, value] : headers) {
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QByteArray FakeHttpRequest::path() const
{
    const auto mark = target.indexOf('?');
    return mark < 0 ? target : target.left(mark);
}

QByteArray FakeHttpRequest::query() const
{
    const auto mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

FakeHttpResponse FakeHttpResponse::json(int status, const QByteArray& body)
{
    return text(status, body, "application/json; charset=UTF-8");
}

FakeHttpResponse FakeHttpResponse::text(int status, const QByteArray& body, const QByteArray& contentType)
{
    FakeHttpResponse response;
    response.status = status;
    response.reason = status == 200 ? "OK" : "Status";
    response.headers = {{"Content-Type", contentType}};
    response.body = body;
    return response;
}

FakeHttpServer::FakeHttpServer(QObject* parent) : QObject(parent)
{
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    m_server.listen(QHostAddress::LocalHost, 0);
}

FakeHttpServer::~FakeHttpServer()
{
    // Closing a socket signals its handlers, which count on this server:
    // close them while it is whole.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        socket->disconnect();
        delete socket;
    }
}

quint16 FakeHttpServer::port() const { return m_server.serverPort(); }

QUrl FakeHttpServer::url(const QString& pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

void FakeHttpServer::enqueue(FakeHttpResponse response) { m_queue.push_back(std::move(response)); }

void FakeHttpServer::setHandler(Handler handler) { m_handler = std::move(handler); }

void FakeHttpServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_connections;
        socket->setParent(this);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    }
}

void FakeHttpServer::readFrom(QTcpSocket* socket)
{
    QByteArray buffer = socket->property("pending").toByteArray() + socket->readAll();
    const auto headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        socket->setProperty("pending", buffer);
        return;
    }
    FakeHttpRequest request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qint64 length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const auto colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        request.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        if (line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
            length = line.mid(colon + 1).trimmed().toLongLong();
    }
    const QByteArray rest = buffer.mid(headEnd + 4);
    if (rest.size() < length) {
        socket->setProperty("pending", buffer);
        return;
    }
    request.body = rest.left(length);
    socket->setProperty("pending", QByteArray());
    QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    answer(socket, request);
}

void FakeHttpServer::answer(QTcpSocket* socket, const FakeHttpRequest& request)
{
    m_requests.push_back(request);
    FakeHttpResponse response;
    if (!m_queue.empty()) {
        response = std::move(m_queue.front());
        m_queue.pop_front();
    } else if (m_handler) {
        response = m_handler(request);
    } else {
        response = FakeHttpResponse::text(404, "no answer scripted");
    }
    QPointer<QTcpSocket> guarded(socket);
    if (response.delay.count() > 0) {
        QTimer::singleShot(response.delay, this, [this, guarded, response] { write(guarded, response); });
        return;
    }
    write(guarded, std::move(response));
}

void FakeHttpServer::write(QPointer<QTcpSocket> socket, FakeHttpResponse response)
{
    if (!socket)
        return;
    if (response.hangUp) {
        socket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (!response.closeDelimited)
        head += "Content-Length: " + QByteArray::number(response.declaredLength.value_or(response.body.size())) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (response.stallAfterHead)
        return;
    if (response.chunkSize <= 0) {
        socket->write(response.body);
        socket->disconnectFromHost();
        return;
    }
    // Sends the body piece by piece from the event loop.
    auto offset = std::make_shared<qint64>(0);
    auto timer = new QTimer(socket);
    QObject::connect(timer, &QTimer::timeout, socket, [this, socket, timer, offset, response] {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            ++m_abandoned;
            timer->stop();
            return;
        }
        socket->write(response.body.mid(*offset, response.chunkSize));
        *offset += response.chunkSize;
        if (*offset >= response.body.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    QObject::connect(socket, &QTcpSocket::disconnected, timer, [this, timer] {
        if (timer->isActive()) {
            ++m_abandoned;
            timer->stop();
        }
    });
    timer->start(response.chunkPause);
}

} // namespace tarnwick::testing
