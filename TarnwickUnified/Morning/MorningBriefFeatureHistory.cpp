/*
 * Shows, exports and restores the brief history of the validated account. loadHistory and
 * writeHistory both read the ledger, its publications and the imported files; the first renders
 * them as text, the second packs them with the prompts into a bundle and writes it to a file.
 * restoreHistory goes the other way: it builds a bundle from an exported file or a folder,
 * validates it, applies it to the store as one mutation and then publishes the resulting ledger
 * and prompt. The export and restore entry points ask for a path and queue the work as an edit.
 * Failures reach the user through `reported`, except when the controller or host is gone.
 */
#include "Morning/MorningBriefFeature.h"

#include "ContextStore/MeetingContextRepository.h"
#include "Morning/MorningFeatureHost.h"
#include "Morning/MorningHistoryFile.h"
#include "MorningBrief/MorningHistoryText.h"
#include "MorningBrief/MorningLegacyImport.h"
#include "MorningBrief/MorningPromptVersion.h"
#include "AdaptivePrep/PromptPlaceholders.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <set>

#include <sys/stat.h>
#include <functional>

namespace tarnwick {

// Not anonymous: coroutine frames hold what is declared here, and a
// frame's field must have linkage as the frame has.
inline namespace MorningBriefFeatureHistoryParts {

const QString exportMessage = QStringLiteral(
    "Private export includes brief history, instructions and supporting excerpts. Store it somewhere you trust. It contains no credentials.");
const QString restoreMessage = QStringLiteral("Select an exported history file or extracted POC folder for this account. Imported history "
                                              "does not become current evidence; refresh to verify it again. Existing accepted content is "
                                              "preserved.");

// Covers two refusals: an export over the byte limit, and a restore path that is neither a regular
// file nor a folder.
MorningRunError budget() { return ContextRepositoryError{MeetingContextError::budget}; }

MorningRunError recoveryError(const MorningRecoveryError& error)
{
    if (const auto* failure = std::get_if<MorningFailure>(&error))
        return *failure;
    // Takes whatever is not a MorningFailure to be an EncodeError. std::get throws on any other
    // alternative, so a new one needs its own branch before this line.
    return ContextRepositoryError{std::get<json::EncodeError>(error)};
}

enum class PathKind { file, folder, other };

// What the path itself is, a final link not followed; the platform's
// sentence when it cannot be looked at.
Result<PathKind, QString> pathKind(const QString& path)
{
    struct stat status {};
    // errno is read straight after the failed lstat; a call placed in between could overwrite it.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return Failure{QString::fromLocal8Bit(std::strerror(errno))};
    if (S_ISDIR(status.st_mode))
        return PathKind::folder;
    if (S_ISREG(status.st_mode))
        return PathKind::file;
    // A symbolic link lands here even when it points to a regular file, and restoreHistory then
    // refuses it.
    return PathKind::other;
}


} // namespace MorningBriefFeatureHistoryParts

QCoro::Task<> MorningBriefFeature::loadHistory()
{
    // The controller can be destroyed while a store call is pending, so `self` is tested after
    // each await before any member is touched.
    QPointer<MorningBriefFeature> self(this);
    // 1. The model is there.
    const auto host = m_host.lock();
    if (!host)
        co_return;
    // 2. The account's binding.
    const auto binding = contextBinding();
    if (!binding) {
        reported(binding.error());
        co_return;
    }
    // 3. The epoch it belongs to.
    const std::int64_t epoch = m_epoch;
    // `host` stays in the coroutine frame as a shared pointer, which keeps the host alive while
    // `store` is used across the awaits.
    MeetingContextRepository& store = host->meetingContextStore();
    // 4. The publications, newest first; missing ones are skipped.
    auto ledger = co_await store.morningLedger(*binding, {});
    if (!self)
        co_return;
    if (!ledger) {
        reported(morningError(std::move(ledger.error())));
        co_return;
    }
    std::vector<MorningPublication> publications;
    publications.reserve(ledger->publications.size());
    // The ledger lists its ids oldest first, so walking it backwards turns A, B, C into C, B, A.
    for (auto id = ledger->publications.rbegin(); id != ledger->publications.rend(); ++id) {
        auto publication = co_await store.morningPublication(*id, *binding, {});
        if (!self)
            co_return;
        // A store error ends the load and leaves the earlier history text in place, so a partial
        // list is not shown. An id whose publication is absent is no error and is passed over.
        if (!publication) {
            reported(morningError(std::move(publication.error())));
            co_return;
        }
        if (*publication)
            publications.push_back(std::move(**publication));
    }
    // 5. The imported historical files.
    auto legacy = co_await store.morningLegacyFiles(*binding, {});
    if (!self)
        co_return;
    if (!legacy) {
        reported(morningError(std::move(legacy.error())));
        co_return;
    }
    // 6. The same epoch and account.
    if (superseded(epoch, *binding))
        co_return;
    // 7. The text.
    setHistoryText(MorningHistoryText::text(publications, *legacy));
}

void MorningBriefFeature::exportHistory()
{
    // Without a chooser there is no path to write to, so the export does nothing.
    if (!m_dialogs.chooseExport)
        return;
    const auto path = m_dialogs.chooseExport(QStringLiteral("morning-history.json"), exportMessage);
    if (!path)
        return;
    // The key queues this export behind earlier ones; a restore uses a key of its own. The path is
    // copied into the closure because the edit may run after this method has returned.
    submitMorningEdit(QStringLiteral("morning.export"),
        [path = *path](MorningBriefFeature& feature) { return feature.writeHistory(path); });
}

QCoro::Task<Result<void, MorningRunError>> MorningBriefFeature::writeHistory(QString path)
{
    QPointer<MorningBriefFeature> self(this);
    // Used when the controller or host has gone. It skips `reported`, which needs a living
    // controller to set the message on.
    const std::function<Failure<MorningRunError>()> gone = [] { return Failure{MorningRunError{MorningCancelled{}}}; };
    // 1. The account's binding.
    const auto binding = contextBinding();
    if (!binding)
        co_return Failure{reported(binding.error())};
    const auto host = m_host.lock();
    if (!host)
        co_return gone();
    MeetingContextRepository& store = host->meetingContextStore();
    // 2. The ledger's history, oldest first, and the imported files.
    auto ledger = co_await store.morningLedger(*binding, {});
    if (!self)
        co_return gone();
    if (!ledger)
        co_return Failure{reported(morningError(std::move(ledger.error())))};
    std::vector<MorningPublication> publications;
    publications.reserve(ledger->publications.size());
    // Kept in ledger order, unlike loadHistory, which reverses it for display.
    for (const QUuid& id : ledger->publications) {
        auto publication = co_await store.morningPublication(id, *binding, {});
        if (!self)
            co_return gone();
        if (!publication)
            co_return Failure{reported(morningError(std::move(publication.error())))};
        if (*publication)
            publications.push_back(std::move(**publication));
    }
    auto legacy = co_await store.morningLegacyFiles(*binding, {});
    if (!self)
        co_return gone();
    if (!legacy)
        co_return Failure{reported(morningError(std::move(legacy.error())))};
    // 3. The bundle.
    auto bundle = MorningRecovery::make(profileID(*binding), ledger->prompts, std::move(publications), std::move(*legacy));
    if (!bundle)
        co_return Failure{reported(ContextRepositoryError{bundle.error()})};
    // 4. Its canonical form, within the limit a restore accepts.
    auto encoded = PromptCompiler::canonical(*bundle);
    if (!encoded)
        co_return Failure{reported(ContextRepositoryError{encoded.error()})};
    // Counts the encoded bytes, and a size equal to the limit passes. The test comes before the
    // write, so an oversized history leaves no file behind.
    if (qsizetype(encoded->size()) > MorningRecovery::byteLimit)
        co_return Failure{reported(budget())};
    // 5-6. Written private from the start.
    auto written = MorningHistoryFile::write(path, QByteArray::fromStdString(*encoded));
    // No await lies between the last `self` test and the end of the method, so the members used
    // here still exist.
    if (!written)
        co_return Failure{reported(MorningFailure{written.error().description()})};
    // 7. Confirmed whatever the epoch.
    setMessage(QStringLiteral("Private history exported. Keep this file to recover after local data is removed."));
    co_return Success{};
}

void MorningBriefFeature::importHistory()
{
    // A restore changes the stored ledger and is not started during a run. An export only reads
    // the store and therefore has no busy test.
    if (m_busy || !m_dialogs.chooseRestore)
        return;
    const auto path = m_dialogs.chooseRestore(restoreMessage);
    if (!path)
        return;
    submitMorningEdit(QStringLiteral("morning.restore"),
        [path = *path](MorningBriefFeature& feature) { return feature.restoreHistory(path); });
}

QCoro::Task<Result<void, MorningRunError>> MorningBriefFeature::restoreHistory(QString path)
{
    QPointer<MorningBriefFeature> self(this);
    // 1. The account's binding and the epoch.
    const auto binding = contextBinding();
    if (!binding)
        co_return Failure{reported(binding.error())};
    const auto host = m_host.lock();
    if (!host)
        co_return Failure{MorningRunError{MorningCancelled{}}};
    // Taken before the first await, so the check after the mutation notices a reset or a new run
    // that happened meanwhile.
    const std::int64_t epoch = m_epoch;
    const QString profile = profileID(*binding);
    // 2-6. A folder of historical runs, or an exported file; a link or anything else is refused.
    std::optional<MorningRecovery> bundle;
    const auto kind = pathKind(path);
    if (!kind)
        co_return Failure{reported(MorningFailure{kind.error()})};
    if (*kind == PathKind::folder) {
        // The folder's runs are read for a single account address. Addresses arrive in lower case
        // and the set removes repeats, so two calendars that differ only in letter case count as
        // one. No address at all, or two different ones, ends in the scope error.
        const std::vector<QString> ids = accountIDs(selectedCalendars());
        const std::set<QString> distinct(ids.begin(), ids.end());
        if (distinct.size() != 1)
            co_return Failure{reported(ContextRepositoryError{MeetingContextError::scope})};
        auto files = MorningLegacyImport::read(path, profile, *distinct.begin());
        if (!files)
            co_return Failure{reported(MorningFailure{files.error().description()})};
        // A folder supplies only historical files, so the bundle's prompts and publications stay
        // empty.
        auto made = MorningRecovery::make(profile, {}, {}, std::move(*files));
        if (!made)
            co_return Failure{reported(ContextRepositoryError{made.error()})};
        bundle = std::move(*made);
    } else if (*kind == PathKind::file) {
        auto data = MorningHistoryFile::read(path);
        if (!data)
            co_return Failure{reported(MorningFailure{data.error().description()})};
        // The decoder gets a view into `data`, which therefore has to stay alive through the call.
        auto decoded = json::decode<MorningRecovery>(std::string_view(data->constData(), std::size_t(data->size())));
        if (!decoded)
            co_return Failure{reported(ContextRepositoryError{decoded.error()})};
        bundle = std::move(*decoded);
    } else {
        co_return Failure{reported(budget())};
    }
    // 7. The bundle's own checks.
    if (const auto invalid = bundle->validate(profile))
        co_return Failure{reported(recoveryError(*invalid))};
    // 8. One mutation.
    auto applying = host->meetingContextStore().applyMorning(MorningMutation{MorningMutation::Restore{std::move(*bundle)}},
        *binding, {});
    // Validation has already passed, so a refused bundle never reaches the store.
    auto restored = co_await std::move(applying);
    // The store has already answered by now; the cancelled result means only that no controller is
    // left to show the outcome.
    if (!self)
        co_return Failure{MorningRunError{MorningCancelled{}}};
    if (!restored)
        co_return Failure{reported(morningError(std::move(restored.error())))};
    // 9. Shown only for the same epoch and account.
    if (auto ended = superseded(epoch, *binding))
        co_return std::move(*ended);
    // 10. The restored ledger.
    const auto prompt = restored->prompt();
    // A restored ledger without a prompt shows the built-in text. This has to come before
    // setLedger, which moves `restored` away.
    setPromptText(prompt ? prompt->text : MorningPromptVersion::defaultText());
    setLedger(std::move(*restored));
    setMessage(QStringLiteral("History restored. Refresh to establish current evidence; imported history does not trigger readiness."));
    co_return Success{};
}

} // namespace tarnwick
