#pragma once

#include "Platform/PowerSource.h"
#include "Support/ThreadAffinity.h"

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class UPowerBatteryWatch;

// Low battery on this machine, from UPower on the system bus and, without it,
// from the kernel's power supply folder.
//
// UPower: the daemon's `OnBattery`, and the `Percentage` of each enumerated
// device whose `Type` is battery (2) and that powers the system
// (`PowerSupply`). Read once with asynchronous calls, then kept current from
// its signals (properties changed on the daemon and on the devices, devices
// added and removed), so asking never makes a bus call. UPower leaving the bus
// and coming back is followed. A value of another D-Bus type than UPower's
// counts as unknown.
//
// The folder (/sys/class/power_supply): each entry whose `type` is "Battery"
// and whose `scope` is not "Device" (a peripheral's battery) powers the
// machine, which runs on battery when one of them is "Discharging"; its
// `capacity` is its percentage. So a second battery that idles at 15 % while
// the first one discharges counts, as it does under UPower. The folder answers
// while UPower has not answered yet or is unreachable, and is read again when
// asked at most once a minute: sysfs attributes cannot be watched. An
// attribute is read without following a link or waiting on a pipe, and only
// when it is a few bytes long; anything else counts as unknown.
//
// The bus and the folder are the system's in the program; tests pass a session
// bus with a stand-in UPower and a folder of their own, and a clock. Main thread.
class NativePowerSource final : public PowerSource {
public:
    using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

    // Which source answers now.
    enum class Reading {
        starting,          // UPower's first answer is on its way; the folder answers meanwhile
        upower,            // every device UPower listed at the start has been read
        powerSupplyFolder, // UPower is not reachable
    };

    explicit NativePowerSource(QDBusConnection bus = QDBusConnection::systemBus(),
        QString powerSupplyFolder = QStringLiteral("/sys/class/power_supply"),
        MonotonicNow now = std::chrono::steady_clock::now);
    ~NativePowerSource() override;
    NativePowerSource(const NativePowerSource&) = delete;
    NativePowerSource& operator=(const NativePowerSource&) = delete;

    bool lowBattery() const override;
    std::unique_ptr<ObservationToken> observe(std::function<void(bool low)> changed) override;
    Reading reading() const;

    // What the folder says now, read on the calling thread.
    static PowerSupplyState readPowerSupplyFolder(const QString& folder);

    static constexpr auto service = "org.freedesktop.UPower";
    static constexpr auto path = "/org/freedesktop/UPower";
    static constexpr auto interface = "org.freedesktop.UPower";
    static constexpr auto deviceInterface = "org.freedesktop.UPower.Device";
    static constexpr std::chrono::minutes folderRereadInterval{1};

private:
    struct Observers;
    struct FolderAnswer {
        std::chrono::steady_clock::time_point readAt;
        bool low = false;
    };

    bool currentAnswer() const;
    bool folderLowBattery() const;
    void queueReport() const;
    void report() const;

    ThreadAffinity m_thread;
    QString m_folder;
    MonotonicNow m_now;
    mutable std::optional<FolderAnswer> m_folderAnswer;
    // The answer observers last heard, and whether a report is on its way.
    mutable bool m_reported = false;
    mutable bool m_reportQueued = false;
    std::shared_ptr<Observers> m_observers;
    // Last: it ends first, with the replies and reports still queued for it.
    std::unique_ptr<UPowerBatteryWatch> m_upower;
};

} // namespace tarnwick
