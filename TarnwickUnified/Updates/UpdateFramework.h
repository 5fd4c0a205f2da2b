#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tarnwick {

// What the update framework asks of the program.
class UpdateFrameworkDelegate {
public:
    // The feed to read; none: no feed is configured.
    virtual std::optional<QString> feedURLString() const = 0;
    // The framework is about to install an update and relaunch. Answering
    // true postpones that until `resumeInstallation` is called; the framework
    // waits for it.
    virtual bool shouldPostponeRelaunch(std::function<void()> resumeInstallation) = 0;

protected:
    ~UpdateFrameworkDelegate() = default;
};

// The component outside the program that reads the signed update feed,
// verifies, downloads and installs updates with its own windows, and
// relaunches the program. Its three observed values announce every change
// through the signals. Main thread only.
class UpdateFramework : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Makes the updater without starting it; it asks `delegate` its
    // questions. False: this system has no update framework.
    virtual bool makeUpdater(UpdateFrameworkDelegate& delegate) = 0;
    virtual void startUpdater() = 0;

    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;

    // Shows the framework's own progress, results and install prompts.
    virtual void checkForUpdates() = 0;

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void automaticallyChecksForUpdatesChanged(bool on);
    void automaticallyDownloadsUpdatesChanged(bool on);
};

// The framework of this system: none. The system's package manager updates
// the program, so no updater is ever made and updates stay unavailable.
class PackageManagerUpdates final : public UpdateFramework {
    Q_OBJECT

public:
    using UpdateFramework::UpdateFramework;

    bool makeUpdater(UpdateFrameworkDelegate&) override { return false; }
    void startUpdater() override {}
    bool canCheckForUpdates() const override { return false; }
    bool automaticallyChecksForUpdates() const override { return false; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    bool automaticallyDownloadsUpdates() const override { return false; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    void checkForUpdates() override {}
};

} // namespace tarnwick
