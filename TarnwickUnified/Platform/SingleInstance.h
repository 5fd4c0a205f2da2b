#pragma once

#include "Support/AppStorageNamespace.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QLocalServer;
class QLocalSocket;

namespace tarnwick {

struct InstanceError {
    QString description;
    bool operator==(const InstanceError&) const = default;
};

// Where the one running instance of a user listens: a folder only this user
// can enter, holding the lock that says an instance runs and its socket, both
// named from the storage namespace so that two builds never meet.
struct InstanceLocation {
    QString folder;
    QString name;

    QString socketPath() const;
    QString lockPath() const;

    // $XDG_RUNTIME_DIR when it is this user's folder closed to everyone else;
    // else /run/user/<uid> when it is, so that a launch without the variable
    // meets one with it; otherwise "/tmp/pellmoor-calendar-<uid>", made 0700
    // when missing and refused when it is a link, another user owns it or
    // others may enter.
    static Result<InstanceLocation, InstanceError> forUser(const BuildIdentity& build = BuildIdentity::compiled());
    // The same checks on a given folder, made when missing.
    static Result<InstanceLocation, InstanceError> inFolder(const QString& folder,
        const BuildIdentity& build = BuildIdentity::compiled());

    bool operator==(const InstanceLocation&) const = default;
};

// How the listening instance treats its clients. A client gets one line of at
// most `maximumMessage` bytes within `readTimeout` and is cut off otherwise,
// so an idle or flooding client cannot hold the instance; more than
// `maximumClients` at once are turned away at the door.
struct InstanceLimits {
    qsizetype maximumMessage = 2048;
    std::chrono::milliseconds readTimeout{2000};
    int maximumClients = 8;
};

// The one instance of the program per user. The first launch holds an
// exclusive lock on a file beside the socket for as long as it lives; the
// kernel drops the lock when the process ends however it ends, so a socket
// left by a killed instance is simply replaced by the next one that takes the
// lock. A later launch finds the lock taken and hands its link over the
// socket (`forwardToRunningInstance`).
//
// Protocol: the client writes one line, the link it was opened with or an
// empty line for a launch without one; the instance answers "accepted\n" or
// "refused\n" and closes. Only the exact calendar-settings link is accepted;
// every other text is refused and never leaves this class. Clients of other
// users are refused before anything is read. Main thread.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    struct AlreadyRunning {};
    using Claim = std::variant<std::unique_ptr<SingleInstance>, AlreadyRunning, InstanceError>;

    // Takes the lock and listens; `AlreadyRunning` when another instance
    // holds the lock.
    static Claim claim(const InstanceLocation& location, InstanceLimits limits = {});

    // Only `claim` can make one: it holds the lock the instance owns.
    class Key {
        friend class SingleInstance;
        Key() = default;
    };
    SingleInstance(Key, InstanceLocation location, InstanceLimits limits, int lockFd);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    const InstanceLocation& location() const { return m_location; }
    // Clients connected now, for tests of the limits.
    int clientCount() const { return m_clients; }

Q_SIGNALS:
    // The canonical calendar-settings link, handed over by a later launch.
    void calendarSettingsLinkReceived(const QUrl& link);
    // A later launch without a link.
    void launchedAgain();

private:
    bool listen(QString* error);
    void accept();
    void serve(QLocalSocket* socket);

    InstanceLocation m_location;
    InstanceLimits m_limits;
    int m_lockFd = -1;
    std::unique_ptr<QLocalServer> m_server;
    int m_clients = 0;
};

// What became of a link handed to the running instance.
enum class Forwarding {
    accepted,    // the instance took it (or, without a link, heard of the launch)
    refused,     // the instance does not open this link
    unreachable, // no instance answered in time
};

// The client side: connects to the instance at `location`, writes the link
// (none: an empty line) and waits at most `timeout` for its answer. Blocks;
// meant for a launch that ends right after.
Forwarding forwardToRunningInstance(const InstanceLocation& location, const std::optional<QString>& link,
    std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

} // namespace tarnwick
