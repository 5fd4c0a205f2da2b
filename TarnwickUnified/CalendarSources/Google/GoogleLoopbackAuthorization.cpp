#include "CalendarSources/Google/GoogleLoopbackAuthorization.h"

#include "CalendarSources/Google/DesktopBrowser.h"
#include "CalendarSources/Google/GoogleCallbackPage.h"

#include <QStringDecoder>
#include <QTimer>

namespace tarnwick {

namespace {

const QString successMessage = QStringLiteral("Google has returned to Pellmoor Calendar. The app is completing sign-in.");
const QString cancelledMessage = QStringLiteral("Sign-in cancelled. Return to Pellmoor Calendar.");
const QString invalidMessage = QStringLiteral("Invalid sign-in callback. Return to your Google sign-in tab.");
const QString notFoundMessage = QStringLiteral("Not found");

bool isUtf8(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)utf8(bytes);
    return !utf8.hasError();
}

} // namespace

GoogleLoopbackAuthorization::GoogleLoopbackAuthorization(GoogleLoopbackOptions options, QObject* parent)
    : QObject(parent), openBrowser(openInDesktopBrowser), m_options(std::move(options))
{
}

GoogleLoopbackAuthorization::~GoogleLoopbackAuthorization() { cancel(); }

QUrl GoogleLoopbackAuthorization::redirectURI(quint16 port)
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(callbackPath)));
}

std::optional<quint16> GoogleLoopbackAuthorization::port() const
{
    if (!m_listener || m_listener->serverPort() == 0)
        return std::nullopt;
    return m_listener->serverPort();
}

QCoro::Task<GoogleResult<GoogleAuthorizationGrant>> GoogleLoopbackAuthorization::authorize(GoogleCredentials client, std::stop_token stop)
{
    m_thread.check();
    // 1. One attempt at a time; the running one is left alone.
    if (m_listener)
        co_return failWith(GoogleFailure::callback);
    // 2. A new attempt outdates every handler of the last one.
    const qint64 generation = ++m_generation;
    // 3. Verifier first, then state.
    auto flow = GoogleOAuthFlow::make();
    if (!flow)
        co_return failWith(flow.error());
    // 4. The loopback interface only, on a port the system picks.
    auto listener = std::make_unique<QTcpServer>();
    listener->setMaxPendingConnections(int(maxConnections));
    if (!listener->listen(QHostAddress::LocalHost, 0))
        co_return failWith(GoogleTransportError{.kind = GoogleTransportError::Kind::other, .message = listener->errorString()});
    m_listener = std::move(listener);
    m_flow = *flow;
    m_callback.emplace(this);
    const OneShot<GoogleResult<QString>> callback = *m_callback;

    // 5. A stopped task ends the attempt as cancelled.
    const QPointer<GoogleLoopbackAuthorization> self(this);
    std::optional<std::stop_callback<std::function<void()>>> onStop;
    onStop.emplace(stop, std::function<void()>([self, generation] {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation] {
                if (self && self->m_generation == generation)
                    self->cancel();
            },
            Qt::QueuedConnection);
    }));

    // 6. The listener is ready once listening: the redirect URI is known.
    QObject::connect(m_listener.get(), &QTcpServer::newConnection, this, [this, generation] { accept(generation); });
    QObject::connect(m_listener.get(), &QTcpServer::acceptError, this, [this, generation] {
        if (m_generation == generation)
            fail(GoogleFailure::callback);
    });
    m_timeout = std::make_unique<BootTimeTimer>([this, generation] {
        if (m_generation == generation)
            fail(GoogleFailure::timeout);
    });
    m_timeout->start(m_options.timeout);
    const std::optional<quint16> listeningPort = port();

    // 7. The browser, then the wait for the callback.
    if (!listeningPort) {
        fail(GoogleFailure::callback);
    } else {
        m_redirect = redirectURI(*listeningPort);
        const QUrl url = m_flow->authorizationURL(client.clientID, m_redirect, m_options.authorizationEndpoint);
        if (!openBrowser || !openBrowser(url))
            fail(GoogleFailure::browser);
    }
    const QUrl redirect = m_redirect;
    auto code = co_await callback;

    // 9. Close everything this attempt opened, unless a newer one owns it.
    onStop.reset();
    if (m_generation == generation)
        cancel();
    if (!code)
        co_return failWith(code.error());
    co_return GoogleAuthorizationGrant{.code = *code, .redirect = redirect, .verifier = flow->verifier};
}

void GoogleLoopbackAuthorization::fail(GoogleError error)
{
    m_thread.check();
    if (m_callback)
        m_callback->complete(failWith(std::move(error)));
    m_callback.reset();
}

void GoogleLoopbackAuthorization::cancel()
{
    m_thread.check();
    ++m_generation;
    m_timeout.reset();
    fail(GoogleFailure::cancelled);
    if (m_listener) {
        m_listener->close(); // the port refuses connections from here on
        m_listener.release()->deleteLater();
    }
    for (auto& connection : std::exchange(m_connections, {})) {
        if (connection.socket)
            drop(connection.socket);
    }
    m_flow.reset();
}

GoogleLoopbackAuthorization::Connection* GoogleLoopbackAuthorization::find(QTcpSocket* socket)
{
    for (auto& connection : m_connections) {
        if (connection.socket == socket)
            return &connection;
    }
    return nullptr;
}

void GoogleLoopbackAuthorization::release(QTcpSocket* socket)
{
    std::erase_if(m_connections, [socket](const Connection& connection) { return connection.socket == socket; });
}

void GoogleLoopbackAuthorization::drop(QTcpSocket* socket)
{
    release(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void GoogleLoopbackAuthorization::accept(qint64 generation)
{
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket* socket = m_listener->nextPendingConnection();
        // Owned here, not by the listener: an answer being sent outlives the
        // listener's clean-up.
        socket->setParent(this);
        if (m_generation != generation || !port()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Every held connection is still short of its head (a complete one is
        // answered at once), so the oldest has had the longest to send it.
        // Refusing the newcomer instead would let a few idle local clients
        // keep the browser's callback out until the attempt times out.
        while (heldConnections() >= maxConnections && !m_connections.empty()) {
            if (m_connections.front().socket)
                drop(m_connections.front().socket);
            else
                m_connections.erase(m_connections.begin());
        }
        m_connections.push_back({.socket = socket, .buffer = {}});
        // A browser sends its request at once; one that has not sent its head
        // in time is closed without an answer.
        QTimer::singleShot(m_options.headTimeout, socket, [this, socket, generation] {
            if (m_generation == generation && find(socket))
                drop(socket);
        });
        // A connection the peer closed frees its slot at once, so idle or
        // abandoned connections never fill the cap.
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            release(socket);
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, generation] { readRequest(socket, generation); });
        if (socket->bytesAvailable() > 0)
            readRequest(socket, generation);
    }
}

void GoogleLoopbackAuthorization::readRequest(QTcpSocket* socket, qint64 generation)
{
    // 2. A handler of an earlier attempt closes its connection.
    if (m_generation != generation) {
        socket->abort();
        return;
    }
    Connection* connection = find(socket);
    if (!connection)
        return;
    // 3-4. Never more than one byte past the limit is held.
    connection->buffer += socket->read(maxHeadBytes + 1 - connection->buffer.size());
    if (connection->buffer.size() > maxHeadBytes) {
        socket->abort(); // closed without a byte of answer
        return;
    }
    // 6. Wait for the whole head; a peer that closes first gets nothing.
    const QByteArray& buffer = connection->buffer;
    const auto headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0 || !isUtf8(buffer))
        return;

    // 7. Only a GET of the callback path; the version and headers are not read.
    const QString requestLine = QString::fromUtf8(buffer.left(buffer.indexOf("\r\n")));
    const QStringList parts = requestLine.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 3 || parts[0] != QLatin1String("GET") || !parts[1].startsWith(QLatin1String(callbackPath) + u'?')) {
        respond(socket, 404, notFoundMessage, false);
        return;
    }
    // 8. The target must parse strictly.
    const QUrl target(parts[1], QUrl::StrictMode);
    if (!target.isValid() || !m_flow) {
        respond(socket, 404, notFoundMessage, false);
        return;
    }
    // 9. A forged or stale callback gets the 400 page and cannot end the
    // attempt, so the real one can still arrive.
    const auto code = GoogleOAuthFlow::authorizationCode(m_redirect.resolved(target), m_redirect, m_flow->state);
    if (code) {
        respond(socket, 200, successMessage, true);
        if (m_callback) {
            m_callback->complete(*code);
            m_callback.reset();
        }
        return;
    }
    if (code.error() == GoogleFailure::cancelled) {
        respond(socket, 200, cancelledMessage, false);
        fail(GoogleFailure::cancelled);
        return;
    }
    respond(socket, 400, invalidMessage, false);
}

void GoogleLoopbackAuthorization::respond(QTcpSocket* connection, int status, const QString& message, bool success)
{
    m_thread.check();
    // 1. Out of the held list, so the clean-up does not cut the answer off.
    release(connection);
    QObject::disconnect(connection, &QTcpSocket::readyRead, this, nullptr);
    QObject::disconnect(connection, &QTcpSocket::disconnected, this, nullptr);
    QObject::connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
    // 2-3. The page, and a head that keeps it from caches, referrers and sniffing.
    const GoogleCallbackPage page = GoogleCallbackPage::render(status, message, success);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") + "\r\n";
    head += "Content-Type: text/html; charset=utf-8\r\n";
    head += "Content-Length: " + QByteArray::number(page.body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\n";
    head += "Referrer-Policy: no-referrer\r\n";
    head += "X-Content-Type-Options: nosniff\r\n";
    head += "Content-Security-Policy: " + page.contentSecurityPolicy.toUtf8() + "\r\n";
    head += "Connection: close\r\n";
    head += "\r\n";
    // 4. Closed once everything is written.
    connection->write(head + page.body);
    connection->disconnectFromHost();
}

} // namespace tarnwick
