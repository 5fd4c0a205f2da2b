#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QList>
#include <QString>

#include <sys/types.h>

#include <optional>

namespace tarnwick {

// A transient scope of the user's service manager (systemd --user) that
// holds one process and everything it starts: a descendant that leaves the
// process group and session, or replaces its environment, stays in the
// scope's control group, so signalling or stopping the scope reaches it.
// The manager answers on the user's bus; where none runs, no scope is made
// and the caller keeps its own means. Stopped when the holder lets it go.
// Main thread only.
class UserServiceScope {
public:
    static constexpr int callTimeoutMs = 2000;

    // Asks the manager on `bus` for a new scope holding `pids`; none where no
    // manager answers (it is never started for this), where the name's owner
    // is not `isUsersManager`, or where it refused.
    static QCoro::Task<std::optional<UserServiceScope>> start(QDBusConnection bus, QList<pid_t> pids, QString description);

    // The user's real service manager: a process of `uid` running systemd's
    // own program in the user's manager unit ("user@UID.service").
    static bool isUsersManager(pid_t pid, uid_t uid);

    UserServiceScope(UserServiceScope&& other) noexcept;
    UserServiceScope& operator=(UserServiceScope&& other) noexcept;
    UserServiceScope(const UserServiceScope&) = delete;
    UserServiceScope& operator=(const UserServiceScope&) = delete;
    ~UserServiceScope();

    // "pellmoor-agent-….scope"
    const QString& unit() const { return m_unit; }

    // To every process in the scope; sent, not waited for. False when it
    // could not be sent.
    bool signal(int signal) const;
    // Ends the scope: its processes get SIGTERM and, if they linger, SIGKILL
    // from the manager. Nothing once stopped.
    void stop();

private:
    UserServiceScope(QDBusConnection bus, QString owner, QString unit);

    QDBusConnection m_bus;
    QString m_owner; // the manager's unique name on the bus
    QString m_unit; // empty once stopped or moved from
};

} // namespace tarnwick
