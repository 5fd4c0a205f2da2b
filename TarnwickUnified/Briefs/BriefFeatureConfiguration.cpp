#include "Briefs/BriefFeature.h"

#include "Briefs/ProviderStateFile.h"
#include "DomainModel/ManualPersistenceBarrier.h"
#include "MeetingBriefs/PreferenceStore.h"
#include "Platform/BackgroundWork.h"
#include "Platform/PrivateFiles.h"

#include <QCoro/QCoroFuture>
#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>

namespace tarnwick {

Q_LOGGING_CATEGORY(briefsLog, "local.tarnwick.calendar.Briefs", QtInfoMsg)

namespace {

const QString& persistenceKey()
{
    static const QString key = QStringLiteral("brief.configuration");
    return key;
}

const QString& refusedSaveMessage()
{
    static const QString text = QStringLiteral("Settings could not be submitted while preparing to quit. Retry before quitting.");
    return text;
}

const QString& appliedAfterRecoveryMessage()
{
    static const QString text = QStringLiteral("Assistant settings saved. Preparation will use your applied choices.");
    return text;
}

// "people.json" is read only below this many bytes.
constexpr qint64 peopleByteLimit = 65536;

std::optional<QByteArray> encoded(const BriefConfiguration& configuration)
{
    const auto text = json::encode(configuration);
    if (!text)
        return std::nullopt;
    return QByteArray::fromStdString(*text);
}

// The folder tree, then "config.json". Needs nothing of the feature, so a
// save the barrier starts after the feature has ended still lands.
QCoro::Task<Result<void, BriefStorageError>> writeConfigurationFile(BriefConfiguration configuration,
    std::shared_ptr<BriefStorage> storage, std::shared_ptr<QThreadPool> worker)
{
    // 1. The folder tree and its backup setting, on the storage's worker.
    auto preparing = storage->prepareWorkspace(configuration.includeInBackup);
    Result<void, BriefStorageError> prepared = co_await preparing;
    if (!prepared)
        co_return prepared;

    // 2. The same JSON as the preference copy.
    const auto bytes = encoded(configuration);
    if (!bytes)
        co_return Failure<BriefStorageError>{BriefError::storage};

    // 3. Replaced atomically, off the main thread: the write syncs to disk.
    auto writing = inBackground(*worker, [path = configuration.rootPath() + BriefConfiguration::fileName, data = *bytes] {
        return PrivateFiles::writeAtomically(path, data);
    });
    const Result<void, PrivateFiles::FileError> written = co_await writing;
    if (!written)
        co_return Failure<BriefStorageError>{written.error()};
    co_return Success{};
}

// What the barrier runs for one save: the feature's own write while it
// lives, which reports a failure; the bare write once it has ended.
QCoro::Task<PersistenceOutcome> runConfigurationSave(QPointer<BriefFeature> feature, BriefConfiguration configuration,
    std::shared_ptr<BriefStorage> storage, std::int64_t revision, std::shared_ptr<QThreadPool> worker)
{
    Result<void, BriefStorageError> written = Success{};
    if (feature) {
        auto saving = feature->persistConfiguration(std::move(configuration), std::move(storage), revision);
        written = co_await saving;
    } else {
        auto saving = writeConfigurationFile(std::move(configuration), std::move(storage), std::move(worker));
        written = co_await saving;
    }
    if (!written)
        co_return Failure{PersistenceFailure{describe(written.error())}};
    co_return Success{};
}

} // namespace

std::shared_ptr<QThreadPool> BriefFeature::configurationWriter()
{
    if (!m_configurationWriter) {
        m_configurationWriter = std::make_shared<QThreadPool>();
        m_configurationWriter->setMaxThreadCount(1);
    }
    return m_configurationWriter;
}

void BriefFeature::saveConfiguration()
{
    m_thread.check();
    // 1. Nothing without a model, in demo mode or in a check run: a check run
    // read nothing saved, so its defaults must not replace the user's copies.
    const auto host = model();
    if (!host || host->demo() || host->checkRun())
        return;
    // 2. Damaged saved settings stay as they are until new ones are applied.
    if (m_configurationRestorePaused)
        return;

    // 3. The file first: a save the barrier refuses leaves both copies as
    // they were, so the refusal's sentence is true.
    auto admitted = host->manualPersistence().submit(persistenceKey(),
        [feature = QPointer<BriefFeature>(this), configuration = m_configuration, storage = m_storage,
            revision = m_configurationRevision, worker = configurationWriter()] {
            return runConfigurationSave(feature, configuration, storage, revision, worker);
        });
    if (!admitted) {
        setMessage(refusedSaveMessage());
        return;
    }

    // 4. The preference copy, now that the file write is on its way.
    if (const auto bytes = encoded(m_configuration); bytes && host->preferences().write(BriefConfiguration::preferenceKey, *bytes))
        setHasSavedAssistantConfiguration(true);

    // 5. The latest save, awaited by `waitForConfiguration`; its failure is
    // the barrier's to record.
    m_configurationTask = FeatureTask::start([save = std::move(*admitted)](std::stop_token) -> QCoro::Task<> {
        const PersistenceOutcome ignored = co_await save;
        Q_UNUSED(ignored);
    });
}

QCoro::Task<Result<void, BriefStorageError>> BriefFeature::persistConfiguration(BriefConfiguration configuration,
    std::shared_ptr<BriefStorage> storage, std::int64_t revision)
{
    m_thread.check();
    QPointer<BriefFeature> self(this);
    // 1-3. The folder tree, the encoding and the atomic write.
    auto writing = writeConfigurationFile(std::move(configuration), std::move(storage), configurationWriter());
    Result<void, BriefStorageError> written = co_await writing;

    // 4. Reported only while no newer change was made; failed either way, so
    // the barrier records it.
    if (!written && self && m_configurationRevision == revision) {
        setMessage(errorDescription(BriefError::storage));
        setDiskPaused(true);
    }
    co_return written;
}

BriefConfigurationRestoration BriefFeature::readSavedConfiguration(const BriefConfiguration& initial) const
{
    m_thread.check();
    const auto missing = BriefConfigurationRecord::missing();
    // A reader's configuration stands in for the preference copy.
    if (m_injections.configurationReader) {
        const auto read = m_injections.configurationReader();
        const auto bytes = read ? encoded(*read) : std::nullopt;
        return BriefConfigurationRestoration::resolve(bytes ? BriefConfigurationRecord::stored(*bytes) : missing, missing,
            initial);
    }
    const auto host = model();
    if (!host)
        return BriefConfigurationRestoration::resolve(missing, missing, initial);
    // The preference decides the folder in which "config.json" is looked
    // for; executables and the folder come from the preference only.
    return BriefConfigurationRestoration::load(host->preferences(), initial);
}

void BriefFeature::restoreConfiguration()
{
    m_thread.check();
    // 1. Once per feature, and only with a model.
    if (m_savedStateLoaded)
        return;
    const auto host = model();
    if (!host)
        return;
    const bool savedState = !host->demo() && !host->checkRun();

    // 2.-3. Demo mode and check runs read nothing saved, unless a reader
    // stands in for the preference copy.
    if (!m_injections.configurationReader && !savedState)
        return;
    std::optional<BriefConfigurationRestoration> restoration = readSavedConfiguration(m_configuration);

    // 4. Demo mode and check runs never share or prepare on their own.
    if (!savedState) {
        restoration->configuration.allowCLI = false;
        restoration->configuration.automatic = false;
    }

    // 5. The configuration, without the change handling.
    m_restoringConfiguration = true;
    setConfiguration(restoration->configuration);

    // 6. The saved assistant state, from the restored folder.
    if (savedState && !restoration->requiresRecovery)
        loadSavedAssistantState();

    // 7. The storage over the restored folder.
    const bool demo = host->demo();
    m_storage = std::make_shared<BriefStorage>(demo ? std::nullopt : std::optional(m_configuration.rootPath()));

    // 8. Loaded.
    m_restoringConfiguration = false;
    m_savedStateLoaded = true;

    // 9. Whether anything is saved, and the recovery state.
    assignRestored(*restoration);
}

void BriefFeature::assignRestored(const BriefConfigurationRestoration& restoration)
{
    setHasSavedAssistantConfiguration(restoration.hasSavedConfiguration);
    m_configurationRestorePaused = restoration.requiresRecovery;
    if (!restoration.requiresRecovery)
        return;
    setDiskPaused(true);
    setMessage(recoveryMessage);
    logRecovery();
}

void BriefFeature::logRecovery() const
{
    // The journal keeps what the settings window would show, for a start
    // without one; no content of the copies is written.
    qCWarning(briefsLog).noquote() << recoveryMessage;
}

void BriefFeature::loadSavedAssistantState()
{
    m_thread.check();
    const QString root = m_configuration.rootPath();

    // 1. Readiness: kept when the file cannot be read or is too large,
    // emptied when it does not decode.
    if (const auto data = PrivateFiles::read(ProviderStateFile::path(root), ProviderStateFile::readLimit); data && *data)
        m_assistantState.setReadiness(ProviderStateFile::decode(**data).valueOr(ProviderStateFile::Table{}));

    // 2. The people map, likewise.
    if (const auto data = PrivateFiles::read(root + QStringLiteral("people.json"), peopleByteLimit - 1); data && *data) {
        const std::string_view text((*data)->constData(), std::size_t((*data)->size()));
        m_teams = json::decode<std::map<QString, QString>>(text).valueOr(std::map<QString, QString>{});
    }
}

bool BriefFeature::confirmContextSharing(const std::function<bool()>& ask) const
{
    m_thread.check();
    // 1-2. Only for a model that prepares with the assistant.
    const auto host = model();
    if (!host || !host->settings().assistantPreparationEnabled())
        return false;
    // 3. A demo asks nobody.
    if (host->demo())
        return true;
    // 4. The user's answer; no one to ask is a no.
    return ask && ask();
}

bool BriefFeature::applyConfiguration(const BriefConfiguration& edit, const std::function<bool()>& confirmSharing)
{
    m_thread.check();
    const auto admitted = [this] {
        const auto host = model();
        return host && host->settings().assistantPreparationEnabled();
    };
    // 1. A model whose settings allow assistant preparation.
    if (!admitted())
        return false;
    // 2. Turning sharing on needs the user's yes.
    if (edit.allowCLI && !m_configuration.allowCLI && !(confirmSharing && confirmSharing()))
        return false;
    // 3. Checked again: the question may have outlasted either.
    if (!admitted())
        return false;

    // 4. Applying ends a pending recovery.
    const bool recovering = std::exchange(m_configurationRestorePaused, false);
    if (recovering)
        setDiskPaused(false);

    // 5. Only the assistant choices come from the edit.
    BriefConfiguration next = m_configuration;
    next.order = edit.order;
    next.automaticAssistantPriority = edit.automaticAssistantPriority;
    next.disabled = edit.disabled;
    next.allowCLI = edit.allowCLI;
    next.automatic = edit.automatic;

    // 6. Applying always writes the settings, changed or not. An admitted
    // save replaces the configuration task.
    const std::optional<FeatureTask> saveBefore = m_configurationTask;
    if (next == m_configuration) {
        ++m_configurationRevision;
        saveConfiguration();
    } else {
        setConfiguration(std::move(next));
    }

    // 7. Out of recovery, the feature starts; "saved" only when the barrier
    // took the save, so its refusal stays what the user reads.
    if (recovering) {
        if (m_configurationTask != saveBefore)
            setMessage(appliedAfterRecoveryMessage());
        start();
    }
    return true;
}

} // namespace tarnwick
