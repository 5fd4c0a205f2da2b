/*
 * Keeps one running instance per user and build, and lets later launches reach it. A location is
 * chosen first; claim then takes a file lock there, and only the lock's holder listens on the
 * socket beside it. A launch that finds the lock taken can use forwardToRunningInstance to send
 * one line: empty for a plain launch, or the calendar settings link. The instance answers with one
 * line, closes the connection and emits the matching signal. Both ends must agree on the location
 * and the answer texts.
 */
#include "Platform/SingleInstance.h"

#include "Platform/ApplicationLinks.h"
#include "Platform/PrivateFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarnwick {

namespace {

// Both answers are compared whole by the later launch, whose read loop takes its size bound from
// this one, the longer of the two.
constexpr char acceptedAnswer[] = "accepted\n";
constexpr char refusedAnswer[] = "refused\n";

QString systemError(const QString& what, int code)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(code)));
}

// Characters outside ASCII letters, digits, dot, hyphen and underscore become hyphens, so a slash
// cannot lead out of the folder: "a/b c" gives "a-b-c".
QString instanceName(const BuildIdentity& build)
{
    QString name = AppStorageNamespace::current(build).value_or(QStringLiteral("pellmoor-calendar"));
    for (QChar& c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'.' || c == u'-' || c == u'_';
        if (!plain)
            c = u'-';
    }
    return name;
}

// The peer's user, as the kernel saw it connect.
std::optional<uid_t> peerUser(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

} // namespace

// ---- Location ---------------------------------------------------------------

QString InstanceLocation::socketPath() const { return folder + QLatin1Char('/') + name + QStringLiteral(".instance"); }

// With the folder /run/user/1000 and the name pellmoor-calendar, this is
// /run/user/1000/pellmoor-calendar.instance.lock.
QString InstanceLocation::lockPath() const { return socketPath() + QStringLiteral(".lock"); }

Result<InstanceLocation, InstanceError> InstanceLocation::inFolder(const QString& folder, const BuildIdentity& build)
{
    const QByteArray path = QFile::encodeName(folder);
    if (!QDir::isAbsolutePath(folder))
        return Failure{InstanceError{QStringLiteral("The instance folder must be an absolute path: %1").arg(folder)}};
    // Makes one level only, so the parent must exist. Something already at the path is no error
    // here; the checks below decide whether it can be used.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return Failure{InstanceError{systemError(QStringLiteral("Could not make the instance folder %1").arg(folder), errno)}};

    // lstat does not follow a link at the end of the path, so the link itself is judged and fails
    // the folder test.
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return Failure{InstanceError{systemError(QStringLiteral("Could not read the instance folder %1").arg(folder), errno)}};
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return Failure{InstanceError{QStringLiteral("The instance folder %1 is not a folder of this user.").arg(folder)}};
    // Ours but open to others: narrow it rather than give up the single instance.
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return Failure{InstanceError{systemError(QStringLiteral("Could not close the instance folder %1").arg(folder), errno)}};
    // Asked after the chmod, so a folder that was just narrowed is judged by its new mode.
    if (!PrivateFiles::isPrivateFolder(folder))
        return Failure{InstanceError{QStringLiteral("The instance folder %1 is open to other users.").arg(folder)}};

    InstanceLocation location{.folder = QDir::cleanPath(folder), .name = instanceName(build)};
    // The lock path is five bytes longer than the socket path, so a lock path that fits means the
    // socket path does too. Linux has 108 bytes here including the closing zero: 107 passes, 108
    // is refused.
    if (QFile::encodeName(location.lockPath()).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return Failure{InstanceError{QStringLiteral("The instance folder path is too long for a socket: %1").arg(folder)}};
    return location;
}

// Tries up to three folders in a fixed order, so that launches in different environments still
// meet. Failures in the first two are dropped; the caller sees only the error of the last.
Result<InstanceLocation, InstanceError> InstanceLocation::forUser(const BuildIdentity& build)
{
    // The runtime folders are the session manager's; use them only as they
    // are, never change them.
    // 1. The session's runtime folder.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset variable reads as empty, which is not an absolute path, so the step is skipped.
    // Privacy is asked before inFolder, which would otherwise make or narrow the folder.
    if (QDir::isAbsolutePath(runtime) && PrivateFiles::isPrivateFolder(runtime)) {
        if (auto location = inFolder(runtime, build))
            return location;
    }
    // 2. Without the variable (cron, ssh, env -u), the folder the session
    //    manager keeps for this user id, which the desktop's variable names.
    const QString userRuntime = QStringLiteral("/run/user/%1").arg(::getuid());
    if (PrivateFiles::isPrivateFolder(userRuntime)) {
        if (auto location = inFolder(userRuntime, build))
            return location;
    }
    // 3. Neither: a folder of this user id in /tmp itself, not $TMPDIR, so
    //    that launches with another temporary folder meet there too.
    return inFolder(QStringLiteral("/tmp/pellmoor-calendar-%1").arg(::getuid()), build);
}

// ---- The running instance ------------------------------------------------------

SingleInstance::Claim SingleInstance::claim(const InstanceLocation& location, InstanceLimits limits)
{
    const QByteArray lockPath = QFile::encodeName(location.lockPath());
    // Close-on-exec matters for the lock: a child program that inherited the descriptor would keep
    // the lock held after this process ends.
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return InstanceError{systemError(QStringLiteral("Could not open the instance lock %1").arg(location.lockPath()), errno)};
    // Does not wait: a lock held elsewhere fails at once with EWOULDBLOCK, the one failure that
    // means another instance is running.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno.
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK)
            return AlreadyRunning{};
        return InstanceError{systemError(QStringLiteral("Could not lock %1").arg(location.lockPath()), code)};
    }

    // The instance owns the descriptor from here on. If listening fails, its destructor closes it
    // and so frees the lock for the next launch.
    auto instance = std::make_unique<SingleInstance>(Key(), location, limits, fd);
    QString error;
    if (!instance->listen(&error))
        return InstanceError{error};
    return instance;
}

SingleInstance::SingleInstance(Key, InstanceLocation location, InstanceLimits limits, int lockFd)
    : m_location(std::move(location)), m_limits(limits), m_lockFd(lockFd)
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close(); // removes the socket file while the lock is still ours
    // Closing the descriptor releases the lock. The lock file stays behind, so its presence alone
    // does not mean that an instance runs.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool SingleInstance::listen(QString* error)
{
    // Holding the lock makes any socket there a leftover of an instance that
    // ended without cleaning up.
    QLocalServer::removeServer(m_location.socketPath());
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(m_limits.maximumClients);
    if (!m_server->listen(m_location.socketPath())) {
        *error = QStringLiteral("Could not listen on %1: %2").arg(m_location.socketPath(), m_server->errorString());
        return false;
    }
    QObject::connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    // One signal may stand for several connections, so the queue is emptied each time.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        const auto peer = peerUser(socket->socketDescriptor());
        // A peer turned away here gets no answer, which its side reports as unreachable rather
        // than refused.
        if (!peer || *peer != ::getuid() || m_clients >= m_limits.maximumClients) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void SingleInstance::serve(QLocalSocket* socket)
{
    ++m_clients;
    // Qt buffers no more than this, so a flood stays in the kernel's queue
    // until the connection is cut.
    socket->setReadBufferSize(m_limits.maximumMessage + 1);

    auto* timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    // Cuts off a client that never finishes its line. The abort ends the connection, so the
    // handlers below give its place back.
    QObject::connect(timeout, &QTimer::timeout, socket, &QLocalSocket::abort);
    timeout->start(m_limits.readTimeout);

    // The end of one connection can be reported by both signals below. The shared flag lets the
    // first lower the count and keeps the second from doing it again.
    auto finished = std::make_shared<bool>(false);
    QObject::connect(socket, &QLocalSocket::disconnected, this, [this, socket, finished] {
        if (std::exchange(*finished, true))
            return;
        --m_clients;
        socket->deleteLater();
    });
    QObject::connect(socket, &QLocalSocket::errorOccurred, this, [this, socket, finished] {
        // An error that leaves the socket connected is passed over without setting the flag, so
        // the later disconnect still counts.
        if (socket->state() != QLocalSocket::UnconnectedState || std::exchange(*finished, true))
            return;
        --m_clients;
        socket->deleteLater();
    });

    auto buffer = std::make_shared<QByteArray>();
    const auto read = [this, socket, buffer, timeout] {
        // The timer doubles as the mark of an open question: it is stopped just before the answer,
        // so later bytes are ignored.
        if (!timeout->isActive())
            return; // answered already
        // Messages may arrive in pieces. With a maximum of 512, a line of 512 bytes and its
        // newline still fit; 513 bytes without a newline end the wait and are refused.
        buffer->append(socket->read(m_limits.maximumMessage + 1 - buffer->size()));
        const qsizetype end = buffer->indexOf('\n');
        if (end < 0 && buffer->size() <= m_limits.maximumMessage)
            return;

        timeout->stop();
        std::optional<QUrl> link;
        bool accepted = false;
        if (end >= 0) {
            const QByteArray line = buffer->left(end);
            if (line.isEmpty()) {
                accepted = true;
            } else if (line == calendarSettingsDeepLink().toString(QUrl::FullyEncoded).toUtf8()) {
                accepted = true;
                link = calendarSettingsDeepLink();
            }
        }
        socket->write(accepted ? acceptedAnswer : refusedAnswer);
        // Closes only after the pending answer has been written, where abort would discard it.
        socket->disconnectFromServer();
        if (!accepted)
            return;
        if (link)
            Q_EMIT calendarSettingsLinkReceived(*link);
        else
            Q_EMIT launchedAgain();
    };
    QObject::connect(socket, &QLocalSocket::readyRead, this, read);
    // Bytes that arrived before the connection above was made may bring no further readyRead, so
    // one read is queued. If both happen, the one that comes after the answer returns at the timer
    // check.
    if (socket->bytesAvailable() > 0)
        QTimer::singleShot(0, socket, read);
}

// ---- A later launch ---------------------------------------------------------------

Forwarding forwardToRunningInstance(const InstanceLocation& location, const std::optional<QString>& link,
    std::chrono::milliseconds timeout)
{
    const QByteArray line = link ? link->toUtf8() : QByteArray();
    // A line break inside the link would end the message early, so it is refused without
    // contacting the instance.
    if (line.contains('\n') || line.contains('\r'))
        return Forwarding::refused;

    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    // The instance may hold the lock but not listen yet: it is starting.
    while (true) {
        socket.connectToServer(location.socketPath());
        // The floor of 1 ms keeps the wait positive, since a negative value would wait without
        // end.
        if (socket.waitForConnected(int(qMax<qint64>(deadline.remainingTime(), 1))))
            break;
        // Checked after the attempt, so even a timeout of zero tries once.
        if (deadline.hasExpired())
            return Forwarding::unreachable;
        QThread::msleep(50);
    }

    socket.write(line + '\n');
    if (!socket.waitForBytesWritten(int(qMax<qint64>(deadline.remainingTime(), 1))))
        return Forwarding::unreachable;
    QByteArray answer;
    // Stops at the newline, or at 10 bytes without one: the 9 characters of the accepted answer
    // plus its closing zero.
    while (!answer.contains('\n') && answer.size() < qsizetype(sizeof acceptedAnswer)) {
        // The instance closes right after answering, so bytes already here are read first; waiting
        // for more on a closed connection would fail and lose them.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1))))
            break;
        answer += socket.read(64);
    }
    if (answer == acceptedAnswer)
        return Forwarding::accepted;
    if (answer == refusedAnswer)
        return Forwarding::refused;
    // A partial, unknown or late answer ends here too, so this result does not prove that the
    // instance ignored the message.
    return Forwarding::unreachable;
}

} // namespace tarnwick
