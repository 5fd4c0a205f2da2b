#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <vector>

namespace tarnwick::testing {

// A real Apache 2 with mod_dav on 127.0.0.1, for tests of the WebDAV client
// against the server most people run. Everything it needs (configuration,
// password file, logs, lock database and the DAV root) lives in a temporary
// folder of its own, removed with it.
//
// The DAV root is served under /dav/ and needs Basic authentication; each
// user has a folder /dav/<login>/ that only that user may touch. Started as
// root, Apache's workers run as www-data, which then owns the DAV root.
//
// A test fails, never skips, when Apache is missing: start() says why.
class LoopbackDavServer {
public:
    struct User {
        QString login;
        QString password;
    };

    explicit LoopbackDavServer(std::vector<User> users = {{QStringLiteral("ana"), QStringLiteral("app-password-1")}});
    ~LoopbackDavServer();
    LoopbackDavServer(const LoopbackDavServer&) = delete;
    LoopbackDavServer& operator=(const LoopbackDavServer&) = delete;

    // Starts Apache and waits until it accepts connections. Also restarts it
    // after stop(), on the same port while that is free, with the files kept.
    bool start(QString* error = nullptr);
    void stop();

    // http://127.0.0.1:<port>/dav/<login>/
    QUrl folder(const QString& login = QStringLiteral("ana")) const;
    // The folder /dav/ serves; tests read and tamper with files there.
    QString rootPath() const;
    // The file a URL under /dav/ names; empty for any other URL.
    QString pathOf(const QUrl& url) const;
    // Gives `login` a new password, as revoking an app password does; the
    // running server reads it at the next request.
    bool setPassword(const QString& login, const QString& password);

private:
    bool prepare(QString* error);
    bool launch(quint16 port, QString* error);
    QString writeConfig(quint16 port) const;
    QString errorLog() const;

    std::vector<User> m_users;
    QTemporaryDir m_dir;
    QProcess m_apache;
    quint16 m_port = 0;
    bool m_prepared = false;
};

} // namespace tarnwick::testing
