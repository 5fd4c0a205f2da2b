#include "Platform/UserServiceScope.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroTimer>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

namespace tarnwick {

// Not anonymous: coroutine frames hold these types, and a frame's field
// must have linkage as the frame has.
inline namespace UserServiceScopeParts {

const QString managerService = QStringLiteral("org.freedesktop.systemd1");
const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString managerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString managerInterface = QStringLiteral("org.freedesktop.systemd1.Manager");

// One entry of a unit's a(sv) property list.
struct UnitProperty {
    QString name;
    QDBusVariant value;
};

// One auxiliary unit, a(sa(sv)); a scope asks for none.
struct AuxiliaryUnit {
    QString name;
    QList<UnitProperty> properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const UnitProperty& property)
{
    argument.beginStructure();
    argument << property.name << property.value;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, UnitProperty& property)
{
    argument.beginStructure();
    argument >> property.name >> property.value;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const AuxiliaryUnit& unit)
{
    argument.beginStructure();
    argument << unit.name << unit.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, AuxiliaryUnit& unit)
{
    argument.beginStructure();
    argument >> unit.name >> unit.properties;
    argument.endStructure();
    return argument;
}

} // namespace UserServiceScopeParts

} // namespace tarnwick

Q_DECLARE_METATYPE(tarnwick::UnitProperty)
Q_DECLARE_METATYPE(tarnwick::AuxiliaryUnit)

namespace tarnwick {

namespace {

void registerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<UnitProperty>();
        qDBusRegisterMetaType<QList<UnitProperty>>();
        qDBusRegisterMetaType<AuxiliaryUnit>();
        qDBusRegisterMetaType<QList<AuxiliaryUnit>>();
    });
}

// A call to the manager that never starts it: a session bus may list it as
// activatable where none can run. Sent to the owner it was checked as.
QDBusMessage managerCall(const QString& owner, const QString& method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(owner, managerPath, managerInterface, method);
    call.setAutoStartService(false);
    return call;
}

QDBusMessage busCall(const QString& method, const QString& argument)
{
    QDBusMessage call = QDBusMessage::createMethodCall(busService, QStringLiteral("/org/freedesktop/DBus"), busService, method);
    call << argument;
    return call;
}

// No manager on the bus: the usual case off a systemd desktop, said by the
// bus either way (with auto-start off the name simply has no owner).
bool isNoManager(const QDBusError& error)
{
    return error.type() == QDBusError::ServiceUnknown
        || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

QByteArray procText(pid_t pid, const char* entry)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the kernel lists `pid` in `unit`'s control group.
bool isInUnit(pid_t pid, const QString& unit)
{
    QFile groups(QStringLiteral("/proc/%1/cgroup").arg(pid));
    if (!groups.open(QIODevice::ReadOnly))
        return false;
    const QByteArray ending = '/' + unit.toLatin1();
    for (const QByteArray& line : groups.readAll().split('\n')) {
        if (line.endsWith(ending))
            return true;
    }
    return false;
}

} // namespace

bool UserServiceScope::isUsersManager(pid_t pid, uid_t uid)
{
    if (pid <= 1)
        return false;
    // 1. The user's own process, all of whose ids are the user's.
    bool ownedByUser = false;
    for (const QByteArray& line : procText(pid, "status").split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> ids = line.sliced(4).simplified().split(' ');
        ownedByUser = ids.size() == 4 && std::all_of(ids.begin(), ids.end(), [uid](const QByteArray& id) {
            bool ok = false;
            return id.toUInt(&ok) == uid && ok;
        });
    }
    if (!ownedByUser)
        return false;
    // 2. Running systemd's own program.
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (program != u"/usr/lib/systemd/systemd" && program != u"/lib/systemd/systemd")
        return false;
    // 3. In the user's manager unit, where the system's manager started it.
    const QByteArray unit = "/user@" + QByteArray::number(uid) + ".service";
    bool inUnit = false;
    for (const QByteArray& line : procText(pid, "cgroup").split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3 || (fields[1] != "name=systemd" && fields[0] != "0"))
            continue;
        const QByteArray& group = fields[2];
        if (!group.endsWith(unit) && !group.endsWith(unit + "/init.scope"))
            return false;
        inUnit = true;
    }
    return inUnit;
}

namespace {

QString newUnitName()
{
    std::array<quint32, 4> value{};
    QRandomGenerator::system()->fillRange(value.data(), qsizetype(value.size()));
    const QByteArray bytes(reinterpret_cast<const char*>(value.data()), qsizetype(sizeof value));
    return QStringLiteral("pellmoor-agent-%1.scope").arg(QString::fromLatin1(bytes.toHex()));
}

} // namespace

QCoro::Task<std::optional<UserServiceScope>> UserServiceScope::start(QDBusConnection bus, QList<pid_t> pids, QString description)
{
    if (!bus.isConnected() || pids.isEmpty() || std::any_of(pids.begin(), pids.end(), [](pid_t pid) { return pid <= 0; }))
        co_return std::nullopt;
    registerTypes();
    // 1. The name's owner, trusted only as the user's real manager: any
    //    process of the user can take the name where none runs, and would
    //    then hear of every agent start and hold each one up.
    const QDBusReply<QString> owner = co_await bus.asyncCall(busCall(QStringLiteral("GetNameOwner"), managerService), callTimeoutMs);
    if (!owner.isValid()) {
        if (!isNoManager(owner.error()))
            qWarning("Pellmoor Calendar: the user's service manager made no scope for an agent run: %s",
                qUtf8Printable(owner.error().message()));
        co_return std::nullopt;
    }
    const QDBusReply<uint> ownerPid
        = co_await bus.asyncCall(busCall(QStringLiteral("GetConnectionUnixProcessID"), owner.value()), callTimeoutMs);
    if (!ownerPid.isValid() || !isUsersManager(pid_t(ownerPid.value()), ::getuid()))
        co_return std::nullopt;

    const QString unit = newUnitName();
    const QList<UnitProperty> properties{
        {QStringLiteral("Description"), QDBusVariant(description)},
        {QStringLiteral("PIDs"), QDBusVariant(QVariant::fromValue(QList<uint>(pids.begin(), pids.end())))},
        // A scope whose processes were killed ends "failed": not kept as such.
        {QStringLiteral("CollectMode"), QDBusVariant(QStringLiteral("inactive-or-failed"))},
    };
    // 2. The scope, asked for.
    QDBusMessage call = managerCall(owner.value(), QStringLiteral("StartTransientUnit"));
    call << unit << QStringLiteral("fail") << QVariant::fromValue(properties) << QVariant::fromValue(QList<AuxiliaryUnit>{});
    const QDBusPendingReply<QDBusObjectPath> reply = co_await bus.asyncCall(call, callTimeoutMs);
    if (reply.isError()) {
        if (!isNoManager(reply.error()))
            qWarning("Pellmoor Calendar: the user's service manager made no scope for an agent run: %s",
                qUtf8Printable(reply.error().message()));
        co_return std::nullopt;
    }

    // 3. The process is in the scope once its start job ran, a moment
    //    after the answer; what it starts before then is left to the
    //    caller's other means.
    UserServiceScope scope(bus, owner.value(), unit);
    QDeadlineTimer deadline(callTimeoutMs);
    while (!std::all_of(pids.begin(), pids.end(), [&unit](pid_t pid) { return isInUnit(pid, unit); }) && !deadline.hasExpired())
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    co_return std::optional<UserServiceScope>(std::move(scope));
}

UserServiceScope::UserServiceScope(QDBusConnection bus, QString owner, QString unit)
    : m_bus(std::move(bus)), m_owner(std::move(owner)), m_unit(std::move(unit))
{
}

UserServiceScope::UserServiceScope(UserServiceScope&& other) noexcept
    : m_bus(other.m_bus), m_owner(other.m_owner), m_unit(std::exchange(other.m_unit, {}))
{
}

UserServiceScope& UserServiceScope::operator=(UserServiceScope&& other) noexcept
{
    if (this != &other) {
        stop();
        m_bus = other.m_bus;
        m_owner = other.m_owner;
        m_unit = std::exchange(other.m_unit, {});
    }
    return *this;
}

UserServiceScope::~UserServiceScope()
{
    stop();
}

bool UserServiceScope::signal(int signal) const
{
    if (m_unit.isEmpty())
        return false;
    QDBusMessage call = managerCall(m_owner, QStringLiteral("KillUnit"));
    call << m_unit << QStringLiteral("all") << qint32(signal);
    // Not waited for: a run stops on the GUI thread.
    return m_bus.send(call);
}

void UserServiceScope::stop()
{
    if (m_unit.isEmpty())
        return;
    QDBusMessage call = managerCall(m_owner, QStringLiteral("StopUnit"));
    call << std::exchange(m_unit, {}) << QStringLiteral("replace");
    // Not waited for: a scope already empty has ended by itself.
    m_bus.asyncCall(call, callTimeoutMs);
}

} // namespace tarnwick
