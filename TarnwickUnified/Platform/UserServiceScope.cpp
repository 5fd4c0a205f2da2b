#include "Platform/UserServiceScope.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroTimer>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <array>
#include <mutex>
#include <utility>

namespace tarnwick {

// Not anonymous: coroutine frames hold these types, and a frame's field
// must have linkage as the frame has.
inline namespace UserServiceScopeParts {

const QString managerService = QStringLiteral("org.freedesktop.systemd1");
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
// activatable where none can run.
QDBusMessage managerCall(const QString& method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(managerService, managerPath, managerInterface, method);
    call.setAutoStartService(false);
    return call;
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

QString newUnitName()
{
    std::array<quint32, 4> value{};
    QRandomGenerator::system()->fillRange(value.data(), qsizetype(value.size()));
    const QByteArray bytes(reinterpret_cast<const char*>(value.data()), qsizetype(sizeof value));
    return QStringLiteral("pellmoor-agent-%1.scope").arg(QString::fromLatin1(bytes.toHex()));
}

} // namespace

QCoro::Task<std::optional<UserServiceScope>> UserServiceScope::start(QDBusConnection bus, pid_t pid, QString description)
{
    if (!bus.isConnected() || pid <= 0)
        co_return std::nullopt;
    registerTypes();
    const QString unit = newUnitName();
    const QList<UnitProperty> properties{
        {QStringLiteral("Description"), QDBusVariant(description)},
        {QStringLiteral("PIDs"), QDBusVariant(QVariant::fromValue(QList<uint>{uint(pid)}))},
        // A scope whose processes were killed ends "failed": not kept as such.
        {QStringLiteral("CollectMode"), QDBusVariant(QStringLiteral("inactive-or-failed"))},
    };
    // 1. The scope, asked for.
    QDBusMessage call = managerCall(QStringLiteral("StartTransientUnit"));
    call << unit << QStringLiteral("fail") << QVariant::fromValue(properties) << QVariant::fromValue(QList<AuxiliaryUnit>{});
    const QDBusPendingReply<QDBusObjectPath> reply = co_await bus.asyncCall(call, callTimeoutMs);
    if (reply.isError()) {
        // No manager on this bus is the usual case off a systemd desktop.
        const QDBusError::ErrorType type = reply.error().type();
        if (type != QDBusError::ServiceUnknown)
            qWarning("Pellmoor Calendar: the user's service manager made no scope for an agent run: %s",
                qUtf8Printable(reply.error().message()));
        co_return std::nullopt;
    }

    // 2. The process is in the scope once its start job ran, a moment
    //    after the answer; what it starts before then is left to the
    //    caller's other means.
    UserServiceScope scope(bus, unit);
    QDeadlineTimer deadline(callTimeoutMs);
    while (!isInUnit(pid, unit) && !deadline.hasExpired())
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    co_return std::optional<UserServiceScope>(std::move(scope));
}

UserServiceScope::UserServiceScope(QDBusConnection bus, QString unit) : m_bus(std::move(bus)), m_unit(std::move(unit)) {}

UserServiceScope::UserServiceScope(UserServiceScope&& other) noexcept
    : m_bus(other.m_bus), m_unit(std::exchange(other.m_unit, {}))
{
}

UserServiceScope& UserServiceScope::operator=(UserServiceScope&& other) noexcept
{
    if (this != &other) {
        stop();
        m_bus = other.m_bus;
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
    QDBusMessage call = managerCall(QStringLiteral("KillUnit"));
    call << m_unit << QStringLiteral("all") << qint32(signal);
    return m_bus.call(call, QDBus::Block, callTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

void UserServiceScope::stop()
{
    if (m_unit.isEmpty())
        return;
    QDBusMessage call = managerCall(QStringLiteral("StopUnit"));
    call << std::exchange(m_unit, {}) << QStringLiteral("replace");
    // Not waited for: a scope already empty has ended by itself.
    m_bus.asyncCall(call, callTimeoutMs);
}

} // namespace tarnwick
