#include "Updates/UpdateController.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace tarnwick {

namespace {

void showPausedMessageBox()
{
    QMessageBox alert(QMessageBox::Warning, UpdateController::pausedAlertMessage, UpdateController::pausedAlertMessage);
    alert.setInformativeText(UpdateController::pausedAlertText);
    alert.setDefaultButton(alert.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    alert.exec();
}

} // namespace

UpdateController::UpdateController(Options options, QObject* parent)
    : QObject(parent),
      m_framework(options.framework ? std::move(options.framework) : std::make_unique<PackageManagerUpdates>()),
      m_bundleInfo(options.bundleInfo ? std::move(options.bundleInfo) : [] { return QVariantMap(); }),
      m_showPausedAlert(options.showPausedAlert ? std::move(options.showPausedAlert) : &showPausedMessageBox)
{
}

UpdateController::~UpdateController() = default;

// ---- Starting ----------------------------------------------------------------------------

void UpdateController::start(bool enabled, Preparation prepareForRelaunch)
{
    // 1. Not enabled: nothing recorded, so a later call may still start.
    if (!enabled)
        return;
    // 2. Once: every later call ends here, even when this one ends below.
    if (m_started)
        return;
    m_started = true;
    // 3. A build without a valid configuration stays a local preview.
    auto configuration = UpdateConfiguration::make(m_bundleInfo());
    if (!configuration)
        return;
    // 4. The feed for the framework's question, and the save before a relaunch.
    m_configuration = std::move(configuration);
    m_prepareForRelaunch = std::move(prepareForRelaunch);
    // 5. The updater, made but not started; a system without one stays a
    // local preview.
    if (!m_framework->makeUpdater(*this))
        return;
    m_updaterMade = true;
    // 6. The switches as the updater has them; nothing is written back yet,
    // since updates are not available until the next step.
    setAutomaticallyChecks(m_framework->automaticallyChecksForUpdates());
    setAutomaticallyDownloads(m_framework->automaticallyDownloadsUpdates());
    // 7. Available.
    m_available = true;
    // 8. The framework's values from now on.
    observeFramework();
    // 9. The running caption.
    m_status = runningStatus;
    Q_EMIT changed();
    // 10. The updater runs.
    m_framework->startUpdater();
}

void UpdateController::observeFramework()
{
    // Delivered on a later turn of the main loop, first the values as they
    // are now and then every change; the receivers go with the controller.
    const auto canCheck = [this](bool value) {
        if (value == m_canCheck)
            return;
        m_canCheck = value;
        Q_EMIT changed();
    };
    // An equal value is not written back to the framework.
    const auto checks = [this](bool value) {
        if (value != m_automaticallyChecks)
            setAutomaticallyChecks(value);
    };
    const auto downloads = [this](bool value) {
        if (value != m_automaticallyDownloads)
            setAutomaticallyDownloads(value);
    };
    UpdateFramework* framework = m_framework.get();
    connect(framework, &UpdateFramework::canCheckForUpdatesChanged, this, canCheck, Qt::QueuedConnection);
    connect(framework, &UpdateFramework::automaticallyChecksForUpdatesChanged, this, checks, Qt::QueuedConnection);
    connect(framework, &UpdateFramework::automaticallyDownloadsUpdatesChanged, this, downloads, Qt::QueuedConnection);
    const bool canCheckNow = framework->canCheckForUpdates();
    const bool checksNow = framework->automaticallyChecksForUpdates();
    const bool downloadsNow = framework->automaticallyDownloadsUpdates();
    QTimer::singleShot(0, this, [=] {
        canCheck(canCheckNow);
        checks(checksNow);
        downloads(downloadsNow);
    });
}

// ---- Switches ----------------------------------------------------------------------------

void UpdateController::setAutomaticallyChecks(bool on)
{
    if (on != m_automaticallyChecks) {
        m_automaticallyChecks = on;
        Q_EMIT changed();
    }
    if (m_available && m_updaterMade)
        m_framework->setAutomaticallyChecksForUpdates(on);
}

void UpdateController::setAutomaticallyDownloads(bool on)
{
    if (on != m_automaticallyDownloads) {
        m_automaticallyDownloads = on;
        Q_EMIT changed();
    }
    if (m_available && m_updaterMade)
        m_framework->setAutomaticallyDownloadsUpdates(on);
}

// ---- Checking and installing -----------------------------------------------------------------

void UpdateController::checkForUpdates()
{
    // 1. A paused installation is retried; one preparation at a time.
    if (m_installationPaused) {
        if (m_pendingInstallation && !m_preparingInstallation)
            startPreparation();
        return;
    }
    // 2. Otherwise the framework checks, when it can.
    if (m_available && m_canCheck && m_updaterMade)
        m_framework->checkForUpdates();
}

std::optional<QString> UpdateController::feedURLString() const
{
    if (!m_configuration)
        return std::nullopt;
    return m_configuration->feedURL.toString(QUrl::FullyEncoded);
}

bool UpdateController::shouldPostponeRelaunch(std::function<void()> resumeInstallation)
{
    // 1. The newest installation replaces an earlier one, which never runs.
    m_pendingInstallation = std::move(resumeInstallation);
    // 2. One preparation at a time; a running one resumes the newest.
    if (!m_preparingInstallation)
        startPreparation();
    // 3. The framework waits for the resume.
    return true;
}

void UpdateController::startPreparation()
{
    m_preparingInstallation = true;
    Q_EMIT changed();
    // On a later turn, so the framework has its answer before anything resumes.
    QTimer::singleShot(0, this, [this] { prepare(); });
}

QCoro::Task<> UpdateController::prepare()
{
    const QPointer<UpdateController> self(this);
    // 1. The preparation as it is now; a missing one saves nothing.
    const Preparation preparation = m_prepareForRelaunch;
    // 2. Every pending edit saved, or not.
    bool saved = false;
    if (preparation)
        saved = co_await preparation();
    if (!self)
        co_return;
    // 3. Done preparing.
    m_preparingInstallation = false;
    if (saved) {
        // 4. Saved: the framework installs and relaunches.
        m_installationPaused = false;
        const std::function<void()> resume = std::exchange(m_pendingInstallation, {});
        Q_EMIT changed();
        if (resume)
            resume();
        co_return;
    }
    // 5. Not saved: the installation waits for a retry, and the user is told.
    m_installationPaused = true;
    m_status = pausedStatus;
    Q_EMIT changed();
    m_showPausedAlert();
}

} // namespace tarnwick
