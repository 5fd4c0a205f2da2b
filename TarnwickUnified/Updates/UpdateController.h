#pragma once

#include "Updates/UpdateConfiguration.h"
#include "Updates/UpdateFramework.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

// The program's one contact with the update framework. It starts the
// framework only for a build with a valid update configuration, mirrors the
// framework's state for the tray menu and the settings, and holds the
// framework's install-and-relaunch step until every pending edit is saved:
// when saving fails the installation pauses behind an alert, and the check
// action retries it. Lives as long as the process. Main thread only.
class UpdateController final : public QObject, public UpdateFrameworkDelegate {
    Q_OBJECT

public:
    // Answers true when every edit was saved.
    using Preparation = std::function<QCoro::Task<bool>()>;

    struct Options {
        std::unique_ptr<UpdateFramework> framework; // none: PackageManagerUpdates
        // The build's information, which the shell hands in; none: nothing
        // to read, so updates stay a local preview.
        std::function<QVariantMap()> bundleInfo;
        std::function<void()> showPausedAlert;      // none: a modal message box
    };

    static inline const QString localPreviewStatus =
        QStringLiteral("Updates will be available in the signed public release. This is a local preview.");
    static inline const QString runningStatus =
        QStringLiteral("Updates are installed only when signed, and Pellmoor Calendar asks before restarting.");
    static inline const QString pausedStatus = QStringLiteral(
        "Update paused because changes could not be saved. Review the save error, then retry installation.");
    static inline const QString pausedAlertMessage = QStringLiteral("Update paused");
    static inline const QString pausedAlertText = QStringLiteral("Some changes could not be saved. The app will stay "
        "open. Review the save error, then choose Retry Update Installation from the menu.");

    explicit UpdateController(Options options = {}, QObject* parent = nullptr);
    ~UpdateController() override;

    // Called once at launch; `enabled` false (demo, fixture or check runs)
    // records nothing, so a later call may still start. Only the first
    // enabled call goes further, and only a valid configuration and an
    // existing framework make updates available.
    void start(bool enabled, Preparation prepareForRelaunch);

    // The tray menu's and the settings' check: asks the framework to check,
    // or, while an installation is paused, retries preparing for it.
    void checkForUpdates();

    bool available() const { return m_available; }
    bool canCheck() const { return m_canCheck; }
    bool installationPaused() const { return m_installationPaused; }
    bool preparingInstallation() const { return m_preparingInstallation; }
    bool installationPending() const { return bool(m_pendingInstallation); }
    const QString& status() const { return m_status; }
    const std::optional<UpdateConfiguration>& configuration() const { return m_configuration; }

    // Mirrors of the framework's switches; a change is written to it once
    // updates are available.
    bool automaticallyChecks() const { return m_automaticallyChecks; }
    void setAutomaticallyChecks(bool on);
    bool automaticallyDownloads() const { return m_automaticallyDownloads; }
    void setAutomaticallyDownloads(bool on);

    // UpdateFrameworkDelegate: the configured feed, and a postponement of
    // every relaunch until the preparation has saved.
    std::optional<QString> feedURLString() const override;
    bool shouldPostponeRelaunch(std::function<void()> resumeInstallation) override;

Q_SIGNALS:
    // Any of the values above changed.
    void changed();

private:
    void observeFramework();
    void startPreparation();
    QCoro::Task<> prepare();

    std::unique_ptr<UpdateFramework> m_framework;
    std::function<QVariantMap()> m_bundleInfo;
    std::function<void()> m_showPausedAlert;

    bool m_available = false;
    bool m_canCheck = false;
    bool m_installationPaused = false;
    QString m_status = localPreviewStatus;
    bool m_automaticallyChecks = false;
    bool m_automaticallyDownloads = false;

    std::optional<UpdateConfiguration> m_configuration;
    bool m_updaterMade = false; // the framework made its updater
    bool m_started = false;
    Preparation m_prepareForRelaunch;
    std::function<void()> m_pendingInstallation; // resumes a postponed installation
    bool m_preparingInstallation = false;
};

} // namespace tarnwick
