/*
 * Decides whether the battery is low from one of two sources and tells observers when that answer
 * flips. UPowerBatteryWatch mirrors UPower's properties over D-Bus; while it is starting or
 * unavailable, the power supply folder is read instead and its answer kept for
 * folderRereadInterval. Either way the data ends as a PowerSupplyState, whose lowBattery() judges
 * it. A change in the watch runs queueReport(), which posts one report(); that works out the
 * answer anew and calls the observers only if it differs from m_reported.
 */
#include "Platform/NativePowerSource.h"

#include "Platform/ObserverRegistry_p.h"
#include "Support/BoundedFile.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QLoggingCategory>
#include <QMetaType>

#include <algorithm>
#include <map>

namespace tarnwick {

namespace {

Q_LOGGING_CATEGORY(powerSourceLog, "local.tarnwick.app.Power", QtInfoMsg)

constexpr uint upowerBatteryType = 2;

// A power supply attribute is a word or a number of a few bytes.
constexpr qsizetype powerSupplyAttributeLimit = 64;

// One attribute's text, trimmed; nothing when it is missing, a link, not a
// regular file or longer than the limit. sysfs gives every attribute the size
// of a page, so the read is bounded rather than the size judged.
std::optional<QByteArray> readPowerSupplyAttribute(const QString& file)
{
    auto bytes = BoundedFile::read(file, powerSupplyAttributeLimit);
    if (!bytes)
        return std::nullopt;
    return bytes->trimmed();
}

// `capacity`: a whole percentage, 0 to 100.
std::optional<double> powerSupplyPercent(const std::optional<QByteArray>& text)
{
    // Three digits at most keep toInt() far from overflow, and digits alone rule out a sign or a
    // fraction: "87" gives 87, "-5" and "7.5" give nothing, and "101" passes here but is stopped
    // by the range check below.
    if (!text || text->isEmpty() || text->size() > 3
        || !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int percent = text->toInt();
    if (percent > 100)
        return std::nullopt;
    return double(percent);
}

// A property value of the D-Bus type UPower gives it; another type is unknown.
template <class Value>
std::optional<Value> upowerValue(const QVariantMap& properties, const char* name)
{
    const auto found = properties.constFind(QLatin1String(name));
    // The type is compared because QVariant would otherwise convert: a percentage sent as the text
    // "15" would pass for the number 15.
    if (found == properties.constEnd() || found->metaType() != QMetaType::fromType<Value>())
        return std::nullopt;
    return found->template value<Value>();
}

} // namespace

// UPower's daemon and devices as far as the battery rule needs them, kept
// current from its signals. Each (re)start of the read is a generation; a
// reply to an earlier one is dropped.
class UPowerBatteryWatch final : public QObject {
    Q_OBJECT

public:
    // settle() moves starting to ready, fail() moves any state to unavailable, and only start()
    // leads out of that.
    enum class Status { starting, ready, unavailable };

    UPowerBatteryWatch(QDBusConnection bus, std::function<void()> changed)
        : m_bus(std::move(bus))
        , m_changed(std::move(changed))
        , m_owner(QString::fromLatin1(NativePowerSource::service), m_bus, QDBusServiceWatcher::WatchForOwnerChange)
    {
        // Subscribed before the first read, so no change falls between the two.
        m_bus.connect(QString::fromLatin1(NativePowerSource::service), QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"), this, SLOT(propertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
        m_bus.connect(QString::fromLatin1(NativePowerSource::service), QString::fromLatin1(NativePowerSource::path),
            QString::fromLatin1(NativePowerSource::interface), QStringLiteral("DeviceAdded"), this, SLOT(deviceAdded(QDBusObjectPath)));
        m_bus.connect(QString::fromLatin1(NativePowerSource::service), QString::fromLatin1(NativePowerSource::path),
            QString::fromLatin1(NativePowerSource::interface), QStringLiteral("DeviceRemoved"), this, SLOT(deviceRemoved(QDBusObjectPath)));
        connect(&m_owner, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // A new owner means a new daemon, for which nothing read so far need hold, so
                // everything is read again; this is also the way back after fail().
                if (newOwner.isEmpty())
                    fail(QStringLiteral("UPower left the bus"));
                else
                    start();
            });
    }
    ~UPowerBatteryWatch() override
    {
        m_bus.disconnect(QString::fromLatin1(NativePowerSource::service), QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"), this, SLOT(propertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
        m_bus.disconnect(QString::fromLatin1(NativePowerSource::service), QString::fromLatin1(NativePowerSource::path),
            QString::fromLatin1(NativePowerSource::interface), QStringLiteral("DeviceAdded"), this, SLOT(deviceAdded(QDBusObjectPath)));
        m_bus.disconnect(QString::fromLatin1(NativePowerSource::service), QString::fromLatin1(NativePowerSource::path),
            QString::fromLatin1(NativePowerSource::interface), QStringLiteral("DeviceRemoved"), this, SLOT(deviceRemoved(QDBusObjectPath)));
    }
    UPowerBatteryWatch(const UPowerBatteryWatch&) = delete;
    UPowerBatteryWatch& operator=(const UPowerBatteryWatch&) = delete;

    Status status() const { return m_status; }

    PowerSupplyState state() const
    {
        // An unknown OnBattery counts as not on battery, and a device counts only when all three
        // properties are known: type 2, PowerSupply true and 12.0 adds 12, while the same battery
        // without an answer for PowerSupply adds nothing.
        PowerSupplyState known{.onBattery = m_onBattery.value_or(false), .systemBatteryPercents = {}};
        for (const auto& [devicePath, device] : m_devices) {
            if (device.type == upowerBatteryType && device.powerSupply == true && device.percentage)
                known.systemBatteryPercents.push_back(*device.percentage);
        }
        return known;
    }

    // Reads the daemon and every device it lists from scratch.
    void start()
    {
        // A reply asked for before this point is dropped from here on, so it can neither fill the
        // new state nor lower m_firstDevicesPending for a read this run did not count.
        ++m_generation;
        m_status = Status::starting;
        m_onBattery.reset();
        m_devices.clear();
        m_daemonRead = false;
        m_enumerated = false;
        m_firstDevicesPending = 0;
        if (!m_bus.isConnected()) {
            fail(QStringLiteral("no connection to the bus"));
            return;
        }
        readDaemon();
        ask(QDBusMessage::createMethodCall(QString::fromLatin1(NativePowerSource::service), QString::fromLatin1(NativePowerSource::path),
                QString::fromLatin1(NativePowerSource::interface), QStringLiteral("EnumerateDevices")),
            [this](const QDBusMessage& message) {
                const QDBusPendingReply<QList<QDBusObjectPath>> reply(message);
                if (reply.isError())
                    return fail(reply.error().message());
                for (const QDBusObjectPath& device : reply.value()) {
                    // A path listed twice is counted and read once, so the count matches the
                    // replies to come. With no device listed it stays 0, and settle() below needs
                    // only the daemon's answer.
                    if (m_devices.try_emplace(device.path()).second) {
                        ++m_firstDevicesPending;
                        readDevice(device.path(), true);
                    }
                }
                m_enumerated = true;
                settle();
            });
    }

private Q_SLOTS:
    // The subscription names no object path, so changes of the daemon and of the devices all
    // arrive here, and the path in the message tells which one spoke.
    void propertiesChanged(const QString& changedInterface, const QVariantMap& changed, const QStringList& invalidated,
        const QDBusMessage& message)
    {
        if (m_status == Status::unavailable)
            return;
        if (message.path() == QLatin1String(NativePowerSource::path)
            && changedInterface == QLatin1String(NativePowerSource::interface)) {
            // A changed property brings its value along; an invalidated one brings just its name
            // and has to be fetched.
            if (changed.contains(QStringLiteral("OnBattery")))
                m_onBattery = upowerValue<bool>(changed, "OnBattery");
            else if (invalidated.contains(QStringLiteral("OnBattery")))
                readDaemon();
        } else if (changedInterface == QLatin1String(NativePowerSource::deviceInterface)) {
            const auto found = m_devices.find(message.path());
            if (found == m_devices.end())
                return;
            found->second.apply(changed);
            const bool refetch = std::any_of(invalidated.begin(), invalidated.end(), [](const QString& name) {
                return name == QLatin1String("Type") || name == QLatin1String("PowerSupply") || name == QLatin1String("Percentage");
            });
            if (refetch)
                readDevice(found->first, false);
        } else {
            return;
        }
        settle();
    }

    void deviceAdded(const QDBusObjectPath& device)
    {
        if (m_status == Status::unavailable)
            return;
        // Entered before it is read, as replies and change signals are applied to known paths
        // only; until then the blank entry adds nothing to state().
        m_devices.try_emplace(device.path());
        readDevice(device.path(), false);
    }

    void deviceRemoved(const QDBusObjectPath& device)
    {
        // A read of the device may still be under way; its reply finds no entry and does not bring
        // the device back.
        if (m_status == Status::unavailable || m_devices.erase(device.path()) == 0)
            return;
        settle();
    }

private:
    // What the rule needs of one device; absent: UPower has not said.
    struct Device {
        std::optional<uint> type;
        std::optional<bool> powerSupply;
        std::optional<double> percentage;

        // Merges a partial or full property map: a missing name keeps the field, a present one of
        // the wrong type clears it. So a change of just Percentage to 14.0 leaves type at 2.
        void apply(const QVariantMap& properties)
        {
            if (properties.contains(QStringLiteral("Type")))
                type = upowerValue<uint>(properties, "Type");
            if (properties.contains(QStringLiteral("PowerSupply")))
                powerSupply = upowerValue<bool>(properties, "PowerSupply");
            if (properties.contains(QStringLiteral("Percentage")))
                percentage = upowerValue<double>(properties, "Percentage");
        }
    };

    // An asynchronous call whose reply is handled only in the generation that made it.
    template <class Handle>
    void ask(const QDBusMessage& call, Handle handle)
    {
        // Owned by this watch until its reply is handled.
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        // The generation is copied when the call is made: a call from generation 3 is ignored once
        // start() or fail() has raised the count to 4. The watcher is released either way, by
        // deleteLater() because it is still emitting its signal.
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation = m_generation, handle = std::move(handle)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (generation == m_generation)
                    handle(finished->reply());
            });
    }

    static QDBusMessage getAll(const QString& objectPath, const char* ofInterface)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(NativePowerSource::service), objectPath,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        call << QString::fromLatin1(ofInterface);
        return call;
    }

    // Also used after an invalidated OnBattery, so an error here can turn a ready watch
    // unavailable.
    void readDaemon()
    {
        ask(getAll(QString::fromLatin1(NativePowerSource::path), NativePowerSource::interface), [this](const QDBusMessage& message) {
            const QDBusPendingReply<QVariantMap> reply(message);
            if (reply.isError())
                return fail(reply.error().message());
            m_onBattery = upowerValue<bool>(reply.value(), "OnBattery");
            m_daemonRead = true;
            settle();
        });
    }

    // A device that cannot be read stays unknown, and so never low.
    void readDevice(const QString& devicePath, bool first)
    {
        ask(getAll(devicePath, NativePowerSource::deviceInterface), [this, devicePath, first](const QDBusMessage& message) {
            // Lowered before the reply is judged: a failed read or a device removed meanwhile must
            // still count as answered, or the watch would stay in starting.
            if (first)
                --m_firstDevicesPending;
            const QDBusPendingReply<QVariantMap> reply(message);
            const auto found = m_devices.find(devicePath);
            if (!reply.isError() && found != m_devices.end())
                found->second.apply(reply.value());
            settle();
        });
    }

    // Raising the generation drops the replies still under way, so a late success cannot undo the
    // failure. The log line appears once in the life of the watch, however often UPower comes and
    // goes. The final call lets the folder's answer reach the observers.
    void fail(const QString& why)
    {
        ++m_generation;
        m_status = Status::unavailable;
        m_devices.clear();
        if (!m_reportedMissing) {
            m_reportedMissing = true;
            qCInfo(powerSourceLog) << "The battery level is read from the power supply folder: UPower is not reachable:" << why;
        }
        m_changed();
    }

    // Ready once the daemon and every device it listed at first have been read.
    void settle()
    {
        if (m_status == Status::starting && m_daemonRead && m_enumerated && m_firstDevicesPending == 0)
            m_status = Status::ready;
        m_changed();
    }

    QDBusConnection m_bus;
    std::function<void()> m_changed;
    QDBusServiceWatcher m_owner;
    Status m_status = Status::starting;
    quint64 m_generation = 0;
    std::optional<bool> m_onBattery;
    std::map<QString, Device> m_devices; // by object path
    bool m_daemonRead = false;
    bool m_enumerated = false;
    int m_firstDevicesPending = 0;
    bool m_reportedMissing = false;
};

struct NativePowerSource::Observers : ObserverRegistry<std::function<void(bool)>> { };

NativePowerSource::NativePowerSource(QDBusConnection bus, QString powerSupplyFolder, MonotonicNow now)
    : m_folder(std::move(powerSupplyFolder))
    , m_now(std::move(now))
    , m_observers(std::make_shared<Observers>())
    , m_upower(std::make_unique<UPowerBatteryWatch>(std::move(bus), [this] { queueReport(); }))
{
    // Not part of the watch's constructor: without a bus connection start() fails at once and
    // calls queueReport(), which needs m_upower to be set already.
    m_upower->start();
}

// Defined here, where UPowerBatteryWatch is complete, as unique_ptr needs for deleting it.
NativePowerSource::~NativePowerSource() = default;

bool NativePowerSource::lowBattery() const
{
    m_thread.check();
    const bool low = currentAnswer();
    if (low != m_reported)
        queueReport(); // the folder's answer changes only when asked
    return low;
}

std::unique_ptr<ObservationToken> NativePowerSource::observe(std::function<void(bool low)> changed)
{
    m_thread.check();
    return enrollObserver<std::function<void(bool)>>(m_observers, std::move(changed));
}

NativePowerSource::Reading NativePowerSource::reading() const
{
    switch (m_upower->status()) {
    case UPowerBatteryWatch::Status::starting:
        return Reading::starting;
    case UPowerBatteryWatch::Status::ready:
        return Reading::upower;
    case UPowerBatteryWatch::Status::unavailable:
        break;
    }
    return Reading::powerSupplyFolder;
}

bool NativePowerSource::currentAnswer() const
{
    if (m_upower->status() == UPowerBatteryWatch::Status::ready)
        return m_upower->state().lowBattery();
    return folderLowBattery();
}

bool NativePowerSource::folderLowBattery() const
{
    const auto now = m_now();
    // Read at second 0, the answer is repeated at second 59 and read again at second 60. It is the
    // judged answer that is kept, not the folder's figures.
    if (!m_folderAnswer || now - m_folderAnswer->readAt >= folderRereadInterval)
        m_folderAnswer = FolderAnswer{now, readPowerSupplyFolder(m_folder).lowBattery()};
    return m_folderAnswer->low;
}

// Reports leave the caller first: `lowBattery()` and the watch's slots are
// never re-entered by an observer, which may even end this source.
void NativePowerSource::queueReport() const
{
    // Ten property changes before the event loop turns give one report, since the flag stays set
    // until report() runs.
    if (std::exchange(m_reportQueued, true))
        return;
    // The watch is the context object, so a report still queued when it is destroyed is dropped
    // and never touches an ended source.
    QMetaObject::invokeMethod(m_upower.get(), [this] { report(); }, Qt::QueuedConnection);
}

void NativePowerSource::report() const
{
    // Cleared first, so that a change caused by a handler queues a report of its own.
    m_reportQueued = false;
    // Taken now rather than when queued: an answer that went low and back in between is not
    // reported.
    const bool low = currentAnswer();
    if (low == m_reported)
        return;
    // Stored before the handlers run, so a handler that calls lowBattery() and gets the same
    // answer queues nothing.
    m_reported = low;
    const auto observers = m_observers; // outlives this source when a handler ends it
    observers->each([low](const auto& handler) { handler(low); });
}

PowerSupplyState NativePowerSource::readPowerSupplyFolder(const QString& folder)
{
    PowerSupplyState state;
    const QDir entries(folder);
    for (const QString& entry : entries.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString prefix = folder + QLatin1Char('/') + entry + QLatin1Char('/');
        // An attribute that could not be read equals no word, so an entry without a type is
        // skipped here, while one without a scope passes the next test.
        if (readPowerSupplyAttribute(prefix + QStringLiteral("type")) != QByteArrayLiteral("Battery"))
            continue;
        if (readPowerSupplyAttribute(prefix + QStringLiteral("scope")) == QByteArrayLiteral("Device"))
            continue; // a peripheral's battery, a mouse's
        // One discharging battery is enough, and no later entry takes it back. An entry with an
        // unreadable capacity can still set this, yet adds no percentage.
        if (readPowerSupplyAttribute(prefix + QStringLiteral("status")) == QByteArrayLiteral("Discharging"))
            state.onBattery = true;
        if (const auto percent = powerSupplyPercent(readPowerSupplyAttribute(prefix + QStringLiteral("capacity"))))
            state.systemBatteryPercents.push_back(*percent);
    }
    return state;
}

} // namespace tarnwick

#include "NativePowerSource.moc"
