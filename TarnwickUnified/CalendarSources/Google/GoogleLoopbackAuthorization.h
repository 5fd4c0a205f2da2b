#pragma once

#include "Platform/BootTimeTimer.h"
#include "CalendarSources/Google/GoogleAuthorizing.h"
#include "CalendarSources/Google/GoogleOAuthFlow.h"
#include "CalendarSources/Google/OneShot.h"
#include "Support/ThreadAffinity.h"

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

struct GoogleLoopbackOptions {
    // The whole attempt, from the listener's start: consent screen, the
    // user's choice and the callback. Counts while the machine sleeps.
    std::chrono::milliseconds timeout = std::chrono::seconds(180);
    // How long a connection may take to deliver its request head; a browser
    // sends it at once.
    std::chrono::milliseconds headTimeout = std::chrono::seconds(5);
    QUrl authorizationEndpoint = QUrl(QLatin1String(GoogleOAuthFlow::authorizationEndpoint));
};

// The browser half of Google sign-in: a small HTTP listener on 127.0.0.1
// (port chosen by the system) receives Google's redirect, answers the
// browser with a self-contained page and hands back the code. An attempt
// ends with its code, or on time-out, refusal, cancellation or a listener
// failure, and then closes everything it opened. Main thread only.
//
// Any local process may connect, so connections cannot hold the listener:
// each must deliver its request head within `headTimeout`, and when all 32
// slots are taken the oldest unanswered connection makes room for the new one.
//
// `generation` rises when an attempt starts and at each clean-up; every
// handler remembers its attempt's value and does nothing once it differs.
class GoogleLoopbackAuthorization final : public QObject, public GoogleAuthorizing {
public:
    static constexpr qsizetype maxConnections = 32;
    static constexpr qsizetype maxHeadBytes = 16384;
    static constexpr auto callbackPath = "/oauth/callback";

    explicit GoogleLoopbackAuthorization(GoogleLoopbackOptions options = {}, QObject* parent = nullptr);
    ~GoogleLoopbackAuthorization() override;

    // How the authorization URL reaches the browser; called once per attempt.
    std::function<bool(const QUrl&)> openBrowser;

    QCoro::Task<GoogleResult<GoogleAuthorizationGrant>> authorize(GoogleCredentials client, std::stop_token stop) override;
    void cancel() override;

    // "http://127.0.0.1:<port>/oauth/callback".
    static QUrl redirectURI(quint16 port);

    // Ends the pending wait, if any, with `error`.
    void fail(GoogleError error);
    // Answers one connection with a page and closes it once sent.
    void respond(QTcpSocket* connection, int status, const QString& message, bool success);

    bool isListening() const { return m_listener != nullptr; }
    std::optional<quint16> port() const;
    qsizetype heldConnections() const { return qsizetype(m_connections.size()); }

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
    };

    void accept(qint64 generation);
    void readRequest(QTcpSocket* socket, qint64 generation);
    void release(QTcpSocket* socket);
    // Closes a held connection without an answer.
    void drop(QTcpSocket* socket);
    Connection* find(QTcpSocket* socket);

    ThreadAffinity m_thread;
    GoogleLoopbackOptions m_options;
    std::unique_ptr<QTcpServer> m_listener;
    std::optional<OneShot<GoogleResult<QString>>> m_callback;
    std::unique_ptr<BootTimeTimer> m_timeout;
    std::vector<Connection> m_connections; // accepted and not yet answered
    qint64 m_generation = 0;
    std::optional<GoogleOAuthFlow> m_flow;
    QUrl m_redirect;
};

} // namespace tarnwick
