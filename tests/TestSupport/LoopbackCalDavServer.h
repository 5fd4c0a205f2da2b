#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tarnwick::testing {

// A real CalDAV server (Debian's Radicale) on 127.0.0.1, for tests that read
// calendars as a user's online account serves them. Its configuration,
// password file and collections live in a temporary folder of its own,
// removed with it; the server is started and stopped by its own process.
//
// One user, with Basic authentication; each user may touch only the
// collections under /<login>/. start() says why it could not start, a
// missing Radicale or htpasswd among the reasons.
class LoopbackCalDavServer {
public:
    explicit LoopbackCalDavServer(
        QString login = QStringLiteral("ada"), QString password = QStringLiteral("calendar-pass-1"));
    ~LoopbackCalDavServer();
    LoopbackCalDavServer(const LoopbackCalDavServer&) = delete;
    LoopbackCalDavServer& operator=(const LoopbackCalDavServer&) = delete;

    // Whether Radicale is installed here.
    static bool installed();

    // Starts Radicale on a free port and waits until it answers.
    bool start(QString* error = nullptr);
    void stop();

    quint16 port() const { return m_port; }
    const QString& login() const { return m_login; }
    const QString& password() const { return m_password; }

    // The path of the user's calendar collection `name`: /<login>/<name>/.
    QString calendarPath(const QString& name) const;

    // A request as the user, waited for; the HTTP status, 0 when no answer came.
    int makeCalendar(const QString& name);
    // Stores `vcalendar` as the object `resource` of the calendar, as another
    // client of the server would.
    int put(const QString& calendar, const QString& resource, const QByteArray& vcalendar);
    int remove(const QString& calendar, const QString& resource);

private:
    bool prepare(QString* error);
    bool launch(quint16 port, QString* error);
    int send(const QByteArray& verb, const QString& path, const QByteArray& body, const QByteArray& contentType);

    QString m_login;
    QString m_password;
    QTemporaryDir m_dir;
    QProcess m_radicale;
    quint16 m_port = 0;
    bool m_prepared = false;
};

} // namespace tarnwick::testing
