#include "Platform/NativePowerSource.h"

#include "EventLoopWait.h"
#include "PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <vector>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using namespace std::chrono_literals;
using tarnwick::testing::PrivateBus;
using tarnwick::testing::runEventsUntil;
using PowerReading = NativePowerSource::Reading;

namespace {

// The manager's path comes from the class under test, so the fake is registered exactly where the
// source looks. The device paths lie below it, which lets one registration serve them all.
const QString upowerPath = QString::fromLatin1(NativePowerSource::path);
const QString batteryPath = QStringLiteral("/org/freedesktop/UPower/devices/battery_BAT0");
const QString secondBatteryPath = QStringLiteral("/org/freedesktop/UPower/devices/battery_BAT1");
const QString peripheralPath = QStringLiteral("/org/freedesktop/UPower/devices/mouse_0");

// The defaults describe a battery that powers the system at 50 %, so a case names only the fields
// in which it differs: {.percentage = 19} still has type 2 and powerSupply true.
struct FakeUPowerDevice {
    uint type = 2; // battery
    bool powerSupply = true;
    double percentage = 50;
};

// Stands in for UPower on a private bus: answers GetAll and EnumerateDevices
// from its fields, counts every call it gets, and signals changes as UPower does.
class FakeUPower final : public QDBusVirtualObject {
public:
    explicit FakeUPower(QDBusConnection bus) : m_bus(std::move(bus)) {}

    bool onBattery = true;
    std::map<QString, FakeUPowerDevice> devices; // by object path
    // Filled in order of arrival and not cleared, so a test can check which calls came and that no
    // more followed: after a first read of three calls, mid(3) holds only the later ones.
    QStringList calls;                           // "Member path" of each call

    QString introspect(const QString&) const override { return {}; }

    // Each branch sends a reply and returns whether the sending worked. An unknown member or path
    // gets an error reply, so the caller is not left waiting for a timeout.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Recorded before the call is looked at, so calls that end in an error reply are counted
        // too.
        calls.push_back(message.member() + QLatin1Char(' ') + message.path());
        if (message.member() == QLatin1String("EnumerateDevices")) {
            // The map is ordered by path, so the list has a fixed order: battery_BAT0, then
            // battery_BAT1, then mouse_0.
            QList<QDBusObjectPath> paths;
            for (const auto& [path, device] : devices)
                paths.push_back(QDBusObjectPath(path));
            // fromValue() keeps the list's own type, so it is sent as an array of object paths.
            return connection.send(message.createReply(QVariant::fromValue(paths)));
        }
        // The interface argument of GetAll is not looked at; the path alone decides which
        // properties go back.
        if (message.member() == QLatin1String("GetAll") && message.path() == upowerPath)
            return connection.send(message.createReply(QVariant(QVariantMap{{"OnBattery", onBattery}})));
        const auto found = devices.find(message.path());
        if (message.member() == QLatin1String("GetAll") && found != devices.end())
            return connection.send(message.createReply(QVariant(properties(found->second))));
        return connection.send(message.createErrorReply(QDBusError::UnknownObject, message.path()));
    }

    // The field is set before the signal goes out, so a later GetAll agrees with what was
    // signalled.
    void setOnBattery(bool value)
    {
        onBattery = value;
        propertiesChanged(upowerPath, QString::fromLatin1(NativePowerSource::interface), {{"OnBattery", value}});
    }
    void setPercentage(const QString& path, double percentage)
    {
        // at() throws for a path that is not in the map, so the device must have been added
        // before.
        devices.at(path).percentage = percentage;
        propertiesChanged(path, QString::fromLatin1(NativePowerSource::deviceInterface), {{"Percentage", percentage}});
    }
    // The device is in the map before it is announced, so the GetAll that the announcement prompts
    // finds it instead of getting UnknownObject.
    void addDevice(const QString& path, FakeUPowerDevice device)
    {
        devices[path] = device;
        deviceSignal(QStringLiteral("DeviceAdded"), path);
    }
    void removeDevice(const QString& path)
    {
        devices.erase(path);
        deviceSignal(QStringLiteral("DeviceRemoved"), path);
    }

private:
    static QVariantMap properties(const FakeUPowerDevice& device)
    {
        // Each value takes its D-Bus type from its field: uint, bool and double go out as UINT32,
        // BOOLEAN and DOUBLE. Changing a field's C++ type changes what the source receives.
        return {{"Type", device.type}, {"PowerSupply", device.powerSupply}, {"Percentage", device.percentage}};
    }
    void propertiesChanged(const QString& path, const QString& interface, const QVariantMap& changed)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"));
        // The three arguments of the standard signal in their order: the interface, the changed
        // values, and the names of properties that were only invalidated, here none. As the values
        // travel along, the receiver has no need to ask for them.
        signal << interface << changed << QStringList();
        m_bus.send(signal);
    }
    // Both signals come from the manager's path and name the device in their argument; they are
    // not sent from the device's own path.
    void deviceSignal(const QString& name, const QString& path)
    {
        QDBusMessage signal = QDBusMessage::createSignal(upowerPath, QString::fromLatin1(NativePowerSource::interface), name);
        signal << QVariant::fromValue(QDBusObjectPath(path));
        m_bus.send(signal);
    }

    // A QDBusConnection is a handle to a shared connection, so signals sent here come from the
    // same connection that owns the service name.
    QDBusConnection m_bus;
};

// One entry of a power supply folder; its files are written as given.
struct PowerSupplyEntry {
    QString name;
    QByteArray type = "Battery";
    QByteArray status = "Discharging";
    std::optional<QByteArray> capacity; // absent: no file
    std::optional<QByteArray> scope;    // absent: no file
    // The shape of the capacity file: a regular file, a FIFO, whose plain open for reading blocks
    // until a writer comes, or a symbolic link to another file in the device's folder.
    enum class Capacity { file, fifo, link } capacityShape = Capacity::file;
};

// Ends the content with a newline as sysfs does, so "19" is stored as "19\n" and the reader has to
// cope with it.
void writePowerSupplyFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content + '\n');
}

// As in sysfs, each entry is a link to its device's folder.
void makePowerSupplyFolder(const QString& folder, const std::vector<PowerSupplyEntry>& entries)
{
    // Without entries nothing is made, not even the folder itself; the "no folder" case rests on
    // that.
    for (const PowerSupplyEntry& entry : entries) {
        // The real folders go beside the one that is read, "low-devices/BAT0" for "low", so that
        // "low" holds nothing but links.
        const QString device = folder + QStringLiteral("-devices/") + entry.name;
        const QString prefix = device + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(device) && QDir().mkpath(folder));
        ASSERT_TRUE(QFile::link(device, folder + QLatin1Char('/') + entry.name));
        writePowerSupplyFile(prefix + "type", entry.type);
        writePowerSupplyFile(prefix + "status", entry.status);
        if (entry.scope)
            writePowerSupplyFile(prefix + "scope", *entry.scope);
        const QByteArray capacity = QFile::encodeName(prefix + "capacity");
        switch (entry.capacityShape) {
        case PowerSupplyEntry::Capacity::file:
            if (entry.capacity)
                writePowerSupplyFile(prefix + "capacity", *entry.capacity);
            break;
        case PowerSupplyEntry::Capacity::fifo:
            ASSERT_EQ(::mkfifo(capacity.constData(), 0600), 0);
            break;
        case PowerSupplyEntry::Capacity::link:
            // The target holds a readable number, so a source that followed the link would find 5
            // % and call the battery low.
            writePowerSupplyFile(prefix + "elsewhere", entry.capacity.value_or("5"));
            // The target is relative, so it resolves in the folder of the link, where it was just
            // written.
            ASSERT_EQ(::symlink("elsewhere", capacity.constData()), 0);
            break;
        }
    }
}

// Type and status keep their defaults and scope stays absent, which makes this a system battery in
// use.
PowerSupplyEntry discharging(QString name, QByteArray capacity)
{
    return {.name = std::move(name), .capacity = std::move(capacity)};
}

// Members are destroyed in reverse order, so the fake and its connection handle go before the bus,
// whose destructor closes the connections and stops the daemon.
class NativePowerSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.started())
            PELLMOOR_SKIP() << "needs dbus-daemon";
        // A fatal failure in SetUp() keeps the test body from running, so the tests can use root
        // without checking it.
        ASSERT_TRUE(root.isValid());
    }

    // A fake UPower on the private bus, and a power supply folder whose answer
    // is low, so a source that answers from the folder once UPower is read is seen.
    void startFakeUPower()
    {
        serviceBus = bus.connect(QStringLiteral("fake-upower"));
        upower = std::make_unique<FakeUPower>(serviceBus);
        ASSERT_TRUE(serviceBus.registerVirtualObject(upowerPath, upower.get(), QDBusConnection::SubPath));
        // The name is taken last, so a client that sees the service appear finds its objects
        // already answering.
        ASSERT_TRUE(serviceBus.registerService(QString::fromLatin1(NativePowerSource::service)));
        makePowerSupplyFolder(lowFolder(), {discharging("BAT0", "5")});
    }
    QString lowFolder() const { return root.filePath(QStringLiteral("low")); }

    void TearDown() override
    {
        // Without a fake, serviceBus is still the unconnected handle and there is nothing to
        // withdraw. Otherwise the object tree is unregistered while the fake still exists.
        if (upower) {
            serviceBus.unregisterService(QString::fromLatin1(NativePowerSource::service));
            serviceBus.unregisterObject(upowerPath, QDBusConnection::UnregisterTree);
        }
    }

    PrivateBus bus;
    QTemporaryDir root;
    // QDBusConnection has no default constructor, so an unconnected handle holds the place until
    // startFakeUPower() assigns a real one.
    QDBusConnection serviceBus{QString()};
    std::unique_ptr<FakeUPower> upower;
};

} // namespace

// The limit itself is not low: 19 % is, 20 % is not. One low battery is enough, whatever the
// others hold, but it must be of type 2, power the system, and the machine must be on battery.
TEST_F(NativePowerSourceTest, UPowerIsLowOnBatteryWhenABatteryThatPowersTheSystemIsBelowTwentyPercent)
{
    startFakeUPower();
    struct Case {
        const char* name;
        bool onBattery;
        std::map<QString, FakeUPowerDevice> devices;
        bool low;
    };
    const Case cases[]{
        {"19 % on battery", true, {{batteryPath, {.percentage = 19}}}, true},
        {"20 % on battery", true, {{batteryPath, {.percentage = 20}}}, false},
        {"5 % on mains", false, {{batteryPath, {.percentage = 5}}}, false},
        {"a second battery at 15 %", true, {{batteryPath, {.percentage = 60}}, {secondBatteryPath, {.percentage = 15}}}, true},
        {"a peripheral's battery at 5 %", true,
            {{batteryPath, {.percentage = 60}}, {peripheralPath, {.type = 5, .powerSupply = false, .percentage = 5}}}, false},
        {"a battery that powers no system at 5 %", true, {{peripheralPath, {.powerSupply = false, .percentage = 5}}}, false},
        {"a UPS at 5 %", true, {{secondBatteryPath, {.type = 3, .percentage = 5}}}, false},
        {"no device", true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        upower->onBattery = c.onBattery;
        upower->devices = c.devices;
        // Each pass asks for the same connection name, for which Qt returns the connection already
        // open. The source is new each time and reads the fake from the start.
        NativePowerSource source(bus.connect(QStringLiteral("client")), lowFolder());
        ASSERT_TRUE(runEventsUntil([&] { return source.reading() == PowerReading::upower; }));
        EXPECT_EQ(source.lowBattery(), c.low);
    }
}

TEST_F(NativePowerSourceTest, ChangesUPowerSignalsReachTheAnswerWithoutAskingItAgain)
{
    startFakeUPower();
    upower->devices = {{batteryPath, {.percentage = 50}}};
    // No folder: it would answer until UPower's first answer, and be reported.
    NativePowerSource source(bus.connect(QStringLiteral("client")), root.filePath(QStringLiteral("none")));
    std::vector<bool> reports;
    auto token = source.observe([&](bool low) { reports.push_back(low); });
    ASSERT_TRUE(runEventsUntil([&] { return source.reading() == PowerReading::upower; }));
    EXPECT_FALSE(source.lowBattery());
    // The first read takes one call for the manager's properties, one for the device list and one
    // for each device, here a single battery.
    EXPECT_EQ(upower->calls, (QStringList{"GetAll " + upowerPath, "EnumerateDevices " + upowerPath, "GetAll " + batteryPath}));

    upower->setPercentage(batteryPath, 15);
    EXPECT_TRUE(runEventsUntil([&] { return source.lowBattery(); }));
    upower->setOnBattery(false);
    EXPECT_TRUE(runEventsUntil([&] { return !source.lowBattery(); }));
    upower->setOnBattery(true);
    EXPECT_TRUE(runEventsUntil([&] { return source.lowBattery(); }));
    // OnBattery is still true at this point; the answer turns false because no battery is left.
    upower->removeDevice(batteryPath);
    EXPECT_TRUE(runEventsUntil([&] { return !source.lowBattery(); }));
    EXPECT_EQ(upower->calls.size(), 3) << "asked nothing while it followed the signals";

    upower->addDevice(secondBatteryPath, {.percentage = 10});
    EXPECT_TRUE(runEventsUntil([&] { return source.lowBattery(); }));
    EXPECT_EQ(upower->calls.mid(3), QStringList{"GetAll " + secondBatteryPath}) << "an added device is read once";
    // The reports may arrive after lowBattery() has changed, hence the wait. The five are 15 %, on
    // mains, on battery again, battery removed, and a new one at 10 %; the first answer, not low
    // at 50 %, is not reported.
    EXPECT_TRUE(runEventsUntil([&] { return reports.size() == 5; }));
    EXPECT_EQ(reports, (std::vector<bool>{true, false, true, false, true}));
}

TEST_F(NativePowerSourceTest, UPowerLeavingHandsTheAnswerToTheFolderAndItsReturnIsReadAgain)
{
    startFakeUPower();
    upower->devices = {{batteryPath, {.percentage = 50}}};
    NativePowerSource source(bus.connect(QStringLiteral("client")), lowFolder());
    ASSERT_TRUE(runEventsUntil([&] { return source.reading() == PowerReading::upower; }));
    EXPECT_FALSE(source.lowBattery());

    // Only the name is given up. The fake stays registered on its path and can serve again as soon
    // as the name returns.
    ASSERT_TRUE(serviceBus.unregisterService(QString::fromLatin1(NativePowerSource::service)));
    ASSERT_TRUE(runEventsUntil([&] { return source.reading() == PowerReading::powerSupplyFolder; }));
    EXPECT_TRUE(source.lowBattery());

    // Changed without a signal while the name is gone, so only a fresh read can bring it. A source
    // that read the devices again but kept the old OnBattery would call 12 % low.
    upower->devices = {{batteryPath, {.percentage = 12}}};
    upower->onBattery = false;
    ASSERT_TRUE(serviceBus.registerService(QString::fromLatin1(NativePowerSource::service)));
    ASSERT_TRUE(runEventsUntil([&] { return source.reading() == PowerReading::upower; }));
    EXPECT_FALSE(source.lowBattery());
}

// The low battery need not be the one discharging: with BAT0 discharging at 60 %, an idle BAT1 at
// 15 % makes the answer low. With BAT0 charging and no other battery, 5 % is not low.
TEST_F(NativePowerSourceTest, WithoutUPowerTheFolderIsLowWhenADischargingSystemBatteryIsBelowTwentyPercent)
{
    using Capacity = PowerSupplyEntry::Capacity;
    struct Case {
        const char* name;
        std::vector<PowerSupplyEntry> entries;
        bool low;
    };
    // Several cases hold a 5 that must not count. The megabyte is a 5 followed by 1,048,576
    // newlines, which would be low if it were read whole and trimmed.
    const Case cases[]{
        {"19 % discharging", {discharging("BAT0", "19")}, true},
        {"20 % discharging", {discharging("BAT0", "20")}, false},
        {"5 % on mains", {{.name = "BAT0", .status = "Charging", .capacity = "5"}}, false},
        {"a second battery idle at 15 %",
            {discharging("BAT0", "60"), {.name = "BAT1", .status = "Not charging", .capacity = "15"}}, true},
        {"a mouse's battery at 5 %",
            {discharging("BAT0", "60"), {.name = "hid-mouse-battery", .capacity = "5", .scope = "Device"}}, false},
        {"a UPS at 5 %", {{.name = "ups", .type = "UPS", .capacity = "5"}}, false},
        {"no capacity", {{.name = "BAT0"}}, false},
        {"a capacity that is no number", {discharging("BAT0", "five")}, false},
        {"a megabyte of capacity", {discharging("BAT0", "5" + QByteArray(1 << 20, '\n'))}, false},
        {"a FIFO for the capacity", {{.name = "BAT0", .capacityShape = Capacity::fifo}}, false},
        {"a link for the capacity", {{.name = "BAT0", .capacity = "5", .capacityShape = Capacity::link}}, false},
        {"no folder", {}, false},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a numbered folder of its own, so no files of an earlier case are left in
        // it.
        const QString folder = root.filePath(QString::number(row++));
        makePowerSupplyFolder(folder, c.entries);
        NativePowerSource source(bus.connect(QStringLiteral("client")), folder);
        ASSERT_TRUE(runEventsUntil([&] { return source.reading() == PowerReading::powerSupplyFolder; }));
        EXPECT_EQ(source.lowBattery(), c.low);
    }
}

TEST_F(NativePowerSourceTest, TheFolderIsReadAgainAtMostOnceAMinuteAndAChangeIsReported)
{
    const QString folder = root.filePath(QStringLiteral("power_supply"));
    makePowerSupplyFolder(folder, {discharging("BAT0", "50")});
    // The source asks the lambda for the time, and the lambda returns this variable, so the test
    // passes a minute by adding to it.
    auto now = std::chrono::steady_clock::time_point{};
    NativePowerSource source(QDBusConnection(QStringLiteral("never connected")), folder, [&] { return now; });
    EXPECT_EQ(source.reading(), PowerReading::powerSupplyFolder) << "no bus: no wait for UPower";
    std::vector<bool> reports;
    auto token = source.observe([&](bool low) { reports.push_back(low); });
    EXPECT_FALSE(source.lowBattery());

    // BAT0 is a link to the device's folder, so this overwrites the capacity file that the source
    // read before.
    writePowerSupplyFile(folder + "/BAT0/capacity", "10");
    // At 59 s the first reading of 50 % still stands. At exactly 60 s the file is read again and
    // 10 % makes the answer low.
    now += 59s;
    EXPECT_FALSE(source.lowBattery());
    now += 1s;
    EXPECT_TRUE(source.lowBattery());
    EXPECT_TRUE(reports.empty()) << "reported from the event loop, not from within the question";
    EXPECT_TRUE(runEventsUntil([&] { return !reports.empty(); }));
    EXPECT_EQ(reports, std::vector<bool>{true});
}
