#include "MorningBrief/MorningMutation.h"

#include "AdaptivePrep/PromptPlaceholders.h"
#include "Support/JsonUuid.h"
#include "Support/Text.h"

#include <algorithm>
#include <limits>

namespace tarnwick {

namespace {

qsizetype ledgerUtf8Size(const QString& text) { return text.toUtf8().size(); }

bool ledgerLists(const std::vector<QUuid>& ids, const QUuid& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

std::vector<MorningCandidate::Claim> ledgerActiveClaims(const MorningCandidate& candidate)
{
    std::vector<MorningCandidate::Claim> active;
    for (const auto& claim : candidate.claims) {
        if (claim.lifecycle == QLatin1String("active"))
            active.push_back(claim);
    }
    return active;
}

// A record the ledger names must be stored.
template <class T>
Result<T, MeetingContextError> storedRecord(Result<std::optional<T>, MeetingContextError> found)
{
    if (!found)
        return Failure{found.error()};
    if (!found.value())
        return Failure{MeetingContextError::storage};
    return std::move(*found.value());
}

template <class T>
Result<qsizetype, MorningMutationError> ledgerCanonicalSize(const T& value)
{
    const auto bytes = MorningCandidate::encode(value);
    if (!bytes)
        return Failure{MorningMutationError{bytes.error()}};
    return qsizetype(bytes->size());
}

// The canonical size of the bundle a restore rebuilds from a ledger, kept in
// parts so that leaving a publication out is arithmetic: the bundle of the
// prompt versions and historical files alone, and each publication's own
// size. A publication adds itself, a comma in its list, and an entry in
// "hashes" ("<36-character id>":"<64 hex digits>") with a comma.
struct LedgerHistorySize {
    qsizetype base = 0;
    bool baseHasRecords = false; // its "hashes" already holds entries
    std::vector<std::pair<QUuid, qsizetype>> publications; // oldest first

    qsizetype total() const
    {
        const auto count = qsizetype(publications.size());
        if (count == 0)
            return base;
        constexpr qsizetype hashEntry = 1 + 36 + 1 + 1 + 1 + 64 + 1;
        qsizetype bytes = base + (count - 1) + count * hashEntry + (baseHasRecords ? count : count - 1);
        for (const auto& [id, size] : publications)
            bytes += size;
        return bytes;
    }
};

enum class LedgerCaseEnding { write, unchanged };
using LedgerCaseResult = Result<LedgerCaseEnding, MorningMutationError>;

LedgerCaseResult refuseLedgerCase(MeetingContextError error) { return Failure{MorningMutationError{error}}; }
LedgerCaseResult refuseLedgerCase(MorningMutationError error) { return Failure{std::move(error)}; }

// A record check's failure, a sentence or an encoder error, as it came.
MorningMutationError passedOn(std::variant<MorningFailure, json::EncodeError> failure)
{
    return std::visit([](auto error) { return MorningMutationError{std::move(error)}; }, std::move(failure));
}

// One application: the loaded ledger as it changes, and the records it
// writes and rotates out.
class LedgerMutating {
public:
    LedgerMutating(const QString& profile, const MorningRecordLookup& records, MorningLedger ledger)
        : m_profile(profile), m_records(records), m_ledger(std::move(ledger))
    {
    }

    MorningLedger& ledger() { return m_ledger; }
    MorningRecordWrites& writes() { return m_writes; }
    MorningRecordDeletions& deletions() { return m_deletions; }

    LedgerCaseResult operator()(const MorningMutation::Restore& restore);
    LedgerCaseResult operator()(const MorningMutation::Begin& begin);
    LedgerCaseResult operator()(const MorningMutation::AutomaticAttempt& attempt);
    LedgerCaseResult operator()(const MorningMutation::ReserveAutomatic& reserve);
    LedgerCaseResult operator()(const MorningMutation::StopAutomatic& stop);
    LedgerCaseResult operator()(const MorningMutation::InterruptAutomatic& interrupt);
    LedgerCaseResult operator()(const MorningMutation::RecordFailure& record);
    LedgerCaseResult operator()(const MorningMutation::Publish& publish);
    LedgerCaseResult operator()(const MorningMutation::Prompt& prompt);
    LedgerCaseResult operator()(const MorningMutation::MarkRead& read);
    LedgerCaseResult operator()(const MorningMutation::MarkNotified& notified);
    LedgerCaseResult operator()(const MorningMutation::Cancel& cancel);

private:
    // Records written by this mutation count as stored.
    Result<MorningPublication, MeetingContextError> publication(const QUuid& id) const
    {
        for (const auto& written : m_writes.publications) {
            if (written.id == id)
                return written;
        }
        return storedRecord(m_records.publication(id));
    }
    Result<MorningLegacyFile, MeetingContextError> legacyFile(const QUuid& id) const
    {
        for (const auto& written : m_writes.legacyFiles) {
            if (written.id == id)
                return written;
        }
        return storedRecord(m_records.legacyFile(id));
    }

    Result<std::vector<MorningLegacyFile>, MorningMutationError> legacyFiles() const;

    // The history a restore would rebuild from the ledger's prompt versions
    // and historical files with these publications.
    Result<LedgerHistorySize, MorningMutationError> historySize(const std::vector<QUuid>& publicationIDs) const;

    // Drops the oldest publications, never `keep`, so that the list with
    // the new one stays within its count and the rebuilt history within its
    // size. Fails with `budget` when the kept ones alone are too large.
    Result<std::vector<QUuid>, MorningMutationError> rotatePublications(const QUuid& added, const std::vector<QUuid>& keep);

    const QString& m_profile;
    const MorningRecordLookup& m_records;
    MorningLedger m_ledger;
    MorningRecordWrites m_writes;
    MorningRecordDeletions m_deletions;
};

Result<std::vector<MorningLegacyFile>, MorningMutationError> LedgerMutating::legacyFiles() const
{
    std::vector<MorningLegacyFile> read;
    for (const auto& id : m_ledger.legacyIDs.value_or(std::vector<QUuid>{})) {
        auto found = legacyFile(id);
        if (!found)
            return Failure{MorningMutationError{found.error()}};
        read.push_back(std::move(*found));
    }
    return read;
}

Result<LedgerHistorySize, MorningMutationError> LedgerMutating::historySize(const std::vector<QUuid>& publicationIDs) const
{
    const auto legacy = legacyFiles();
    if (!legacy)
        return Failure{legacy.error()};
    const auto bundle = MorningRecovery::make(m_profile, m_ledger.prompts, {}, *legacy);
    if (!bundle)
        return Failure{MorningMutationError{bundle.error()}};
    const auto base = ledgerCanonicalSize(*bundle);
    if (!base)
        return Failure{base.error()};
    LedgerHistorySize size{.base = *base, .baseHasRecords = !m_ledger.prompts.empty() || !legacy->empty()};
    // One record at a time: only the sizes are kept.
    for (const auto& id : publicationIDs) {
        const auto found = publication(id);
        if (!found)
            return Failure{MorningMutationError{found.error()}};
        const auto bytes = ledgerCanonicalSize(*found);
        if (!bytes)
            return Failure{bytes.error()};
        size.publications.emplace_back(id, *bytes);
    }
    return size;
}

Result<std::vector<QUuid>, MorningMutationError> LedgerMutating::rotatePublications(const QUuid& added, const std::vector<QUuid>& keep)
{
    auto listed = m_ledger.publications;
    listed.push_back(added);
    auto size = historySize(listed);
    if (!size)
        return Failure{size.error()};
    // The oldest go first, by the order of the list, until both the count and
    // the rebuilt history fit.
    std::vector<QUuid> dropped;
    auto& kept = size->publications;
    while (kept.size() > MorningLedger::maximumPublications || size->total() > MorningMutation::maximumHistory) {
        const auto oldest = std::find_if(kept.begin(), kept.end(), [&](const auto& entry) {
            return entry.first != added && !ledgerLists(keep, entry.first);
        });
        if (oldest == kept.end())
            return Failure{MorningMutationError{MeetingContextError::budget}};
        dropped.push_back(oldest->first);
        kept.erase(oldest);
    }
    m_ledger.publications.clear();
    for (const auto& [id, bytes] : kept)
        m_ledger.publications.push_back(id);
    return dropped;
}

// A restored history record: one stored under its id must be the one
// offered, a new one is written, and its id is listed once.
template <class Record>
std::optional<MeetingContextError> restoredRecord(const Result<std::optional<Record>, MeetingContextError>& found,
                                                  const Record& offered, std::vector<Record>& writes, std::vector<QUuid>& listed)
{
    if (!found)
        return found.error();
    if (found.value()) {
        if (!(*found.value() == offered))
            return MeetingContextError::invalid;
    } else {
        writes.push_back(offered);
    }
    if (!ledgerLists(listed, offered.id))
        listed.push_back(offered.id);
    return std::nullopt;
}

LedgerCaseResult LedgerMutating::operator()(const MorningMutation::Restore& restore)
{
    const auto& bundle = restore.recovery;
    // 1. The bundle checks itself against this profile.
    if (auto failure = bundle.validate(m_profile))
        return refuseLedgerCase(passedOn(std::move(*failure)));
    // 2. Never under a run in progress.
    if (m_ledger.run)
        return refuseLedgerCase(MeetingContextError::scope);
    // 3. Publications: a stored one must be the one offered.
    for (const auto& offered : bundle.publications) {
        if (auto refused = restoredRecord(m_records.publication(offered.id), offered, m_writes.publications, m_ledger.publications))
            return refuseLedgerCase(*refused);
    }
    // 4. Historical files the same way, after those already imported.
    auto legacyIDs = m_ledger.legacyIDs.value_or(std::vector<QUuid>{});
    for (const auto& offered : bundle.legacyFiles.value_or(std::vector<MorningLegacyFile>{})) {
        if (auto refused = restoredRecord(m_records.legacyFile(offered.id), offered, m_writes.legacyFiles, legacyIDs))
            return refuseLedgerCase(*refused);
    }
    if (legacyIDs.size() > MorningLedger::maximumLegacyFiles)
        return refuseLedgerCase(MeetingContextError::budget);
    m_ledger.legacyIDs = legacyIDs.empty() ? std::nullopt : std::optional(std::move(legacyIDs));
    // 5. Prompt versions: one already listed must be the one offered.
    std::vector<MorningPromptVersion> setApart;
    for (const auto& offered : bundle.prompts) {
        const auto present = std::find_if(m_ledger.prompts.begin(), m_ledger.prompts.end(), [&](const auto& p) { return p.id == offered.id; });
        if (present != m_ledger.prompts.end()) {
            if (!(*present == offered))
                return refuseLedgerCase(MeetingContextError::invalid);
            continue;
        }
        m_writes.prompts.push_back(offered);
        setApart.push_back(offered);
    }
    // 6. Restored versions go first, so the current prompt stays current.
    setApart.insert(setApart.end(), m_ledger.prompts.begin(), m_ledger.prompts.end());
    m_ledger.prompts = std::move(setApart);
    // 7. Counts.
    if (m_ledger.publications.size() > MorningLedger::maximumPublications || m_ledger.prompts.size() > MorningLedger::maximumPrompts)
        return refuseLedgerCase(MeetingContextError::budget);
    // 8. The whole history, rebuilt as one bundle, must fit.
    const auto size = historySize(m_ledger.publications);
    if (!size)
        return refuseLedgerCase(size.error());
    if (size->total() > MorningMutation::maximumHistory)
        return refuseLedgerCase(MeetingContextError::budget);
    return LedgerCaseEnding::write;
}

LedgerCaseResult LedgerMutating::operator()(const MorningMutation::Begin& begin)
{
    const auto current = m_ledger.prompt();
    if (begin.run.profile_id != m_profile || !current || begin.run.prompt_version_id != uuidText(current->id)
        || begin.run.prompt_sha256 != current->hash())
        return refuseLedgerCase(MeetingContextError::scope);
    m_ledger.run = begin.run;
    return LedgerCaseEnding::write;
}

LedgerCaseResult LedgerMutating::operator()(const MorningMutation::AutomaticAttempt& attempt)
{
    if (ledgerUtf8Size(attempt.day) > MorningMutation::maximumDayKey)
        return refuseLedgerCase(MeetingContextError::budget);
    m_ledger.automaticAttempt = attempt.day;
    return LedgerCaseEnding::write;
}

LedgerCaseResult LedgerMutating::operator()(const MorningMutation::ReserveAutomatic& reserve)
{
    const auto& attempt = reserve.attempt;
    if (ledgerUtf8Size(attempt.day) > MorningMutation::maximumDayKey || attempt.count < 1 || attempt.count > 3 || attempt.stopped)
        return refuseLedgerCase(MeetingContextError::scope);
    // A retry follows the day's previous attempt; anything else is the first.
    const auto& previous = m_ledger.automaticRetry;
    // Compared as the offered count less one, which cannot overflow.
    const bool follows = previous && previous->day == attempt.day ? attempt.count - 1 == previous->count : attempt.count == 1;
    if (!follows)
        return refuseLedgerCase(MeetingContextError::scope);
    m_ledger.automaticAttempt = attempt.day;
    m_ledger.automaticRetry = attempt;
    return LedgerCaseEnding::write;
}

LedgerCaseResult LedgerMutating::operator()(const MorningMutation::StopAutomatic& stop)
{
    if (m_ledger.automaticRetry && m_ledger.automaticRetry->id == stop.attempt)
        m_ledger.automaticRetry->stopped = true;
    return LedgerCaseEnding::write;
}

LedgerCaseResult LedgerMutating::operator()(const MorningMutation::InterruptAutomatic& interrupt)
{
    // Written whether or not the attempt was given back.
    m_ledger.interruptAutomatic(interrupt.attempt);
    return LedgerCaseEnding::write;
}

LedgerCaseResult LedgerMutating::operator()(const MorningMutation::RecordFailure& record)
{
    const auto& failure = record.failure;
    if (ledgerUtf8Size(failure.stage) > MorningRunFailure::maximumStage || ledgerUtf8Size(failure.code) > MorningRunFailure::maximumCode
        || ledgerUtf8Size(failure.summary) > MorningRunFailure::maximumSummary)
        return refuseLedgerCase(MeetingContextError::budget);
    return m_ledger.recordFailure(failure, record.token) ? LedgerCaseEnding::write : LedgerCaseEnding::unchanged;
}

LedgerCaseResult LedgerMutating::operator()(const MorningMutation::Publish& publish)
{
    const auto& publication = publish.publication;
    // 1. The same publication sent again changes nothing.
    if (ledgerLists(m_ledger.publications, publication.id))
        return LedgerCaseEnding::unchanged;
    // 2. Only the run in progress publishes.
    if (!m_ledger.run)
        return refuseLedgerCase(MeetingContextError::scope);
    // 3. Candidate and review once more, against this ledger.
    if (auto failure = publication.candidate.validate(*m_ledger.run, publish.date, publish.occurrenceIDs, m_ledger.activeClaims))
        return refuseLedgerCase(std::move(*failure));
    if (auto failure = publication.review.validate(publication.candidate))
        return refuseLedgerCase(passedOn(std::move(*failure)));
    // 4. Rotation: the oldest publications make room, never the latest or
    // the unread one.
    m_writes.publications.push_back(publication);
    std::vector<QUuid> keep;
    for (const auto& marker : {m_ledger.latest, m_ledger.unread}) {
        if (marker)
            keep.push_back(*marker);
    }
    auto dropped = rotatePublications(publication.id, keep);
    if (!dropped)
        return refuseLedgerCase(dropped.error());
    m_deletions.publications = std::move(*dropped);
    // 5. The new brief becomes the latest and closes the run.
    m_ledger.latest = publication.id;
    m_ledger.unread = publication.id;
    m_ledger.activeClaims = ledgerActiveClaims(publication.candidate);
    m_ledger.coverage = publication.candidate.coverage;
    m_ledger.run.reset();
    m_ledger.lastFailure.reset();
    return LedgerCaseEnding::write;
}

LedgerCaseResult LedgerMutating::operator()(const MorningMutation::Prompt& prompt)
{
    const auto& version = prompt.version;
    // A version already listed is never listed twice, which would make every
    // later export fail its restore: sent again it changes nothing, and
    // another text under its id is refused.
    const auto listed = std::find_if(m_ledger.prompts.begin(), m_ledger.prompts.end(), [&](const auto& p) { return p.id == version.id; });
    if (listed != m_ledger.prompts.end()) {
        if (*listed == version)
            return LedgerCaseEnding::unchanged;
        return refuseLedgerCase(MeetingContextError::invalid);
    }
    if (Text::trimmed(version.text).isEmpty() || ledgerUtf8Size(version.text) > MorningMutation::maximumPromptText)
        return refuseLedgerCase(MeetingContextError::budget);
    // The oldest version makes room; the current one is the last and stays.
    while (m_ledger.prompts.size() >= MorningLedger::maximumPrompts) {
        m_deletions.prompts.push_back(m_ledger.prompts.front().id);
        m_ledger.prompts.erase(m_ledger.prompts.begin());
    }
    m_writes.prompts.push_back(version);
    m_ledger.prompts.push_back(version);
    return LedgerCaseEnding::write;
}

LedgerCaseResult LedgerMutating::operator()(const MorningMutation::MarkRead& read)
{
    if (m_ledger.unread == read.publication)
        m_ledger.unread.reset();
    return LedgerCaseEnding::write;
}

LedgerCaseResult LedgerMutating::operator()(const MorningMutation::MarkNotified& notified)
{
    if (m_ledger.latest == notified.publication)
        m_ledger.notified = notified.publication;
    return LedgerCaseEnding::write;
}

LedgerCaseResult LedgerMutating::operator()(const MorningMutation::Cancel& cancel)
{
    if (m_ledger.run && m_ledger.run->generation_token == cancel.token)
        m_ledger.run.reset();
    return LedgerCaseEnding::write;
}

} // namespace

Result<MorningLedger, MeetingContextError> MorningMutation::load(MorningLedger stored, const MorningRecordLookup& records)
{
    // 1. Counts, before any record is read.
    if (stored.promptIDs.size() > MorningLedger::maximumPrompts || stored.publications.size() > MorningLedger::maximumPublications
        || (stored.legacyIDs && stored.legacyIDs->size() > MorningLedger::maximumLegacyFiles))
        return Failure{MeetingContextError::budget};
    // 2. Prompt versions, in the listed order.
    stored.prompts.clear();
    for (const auto& id : stored.promptIDs) {
        auto version = storedRecord(records.prompt(id));
        if (!version)
            return Failure{version.error()};
        stored.prompts.push_back(std::move(*version));
    }
    // 3. What the latest publication carries forward to the next run.
    stored.activeClaims.clear();
    stored.coverage.clear();
    if (stored.latest) {
        const auto latest = storedRecord(records.publication(*stored.latest));
        if (!latest)
            return Failure{latest.error()};
        stored.activeClaims = ledgerActiveClaims(latest->candidate);
        stored.coverage = latest->candidate.coverage;
    }
    return stored;
}

Result<MorningMutationOutcome, MorningMutationError> MorningMutation::apply(const QString& profile, std::optional<MorningLedger> stored,
                                                                            const MorningRecordLookup& records) const
{
    // 1. Cancellation is the store's, checked before it calls this.
    // 2. Load, or begin an account's first ledger.
    MorningLedger loaded;
    if (stored) {
        auto completed = load(std::move(*stored), records);
        if (!completed)
            return Failure{MorningMutationError{completed.error()}};
        loaded = std::move(*completed);
    }
    // 3. Only the format this system writes.
    if (loaded.version != MorningLedger::currentVersion)
        return Failure{MorningMutationError{MeetingContextError::storage}};
    // 4. The case's own rules.
    LedgerMutating mutating(profile, records, loaded);
    const auto ending = std::visit(mutating, change);
    if (!ending)
        return Failure{ending.error()};
    if (*ending == LedgerCaseEnding::unchanged)
        return MorningMutationOutcome{MorningLedgerUnchanged{std::move(loaded)}};
    // 5. A new revision, listing its prompt versions. A stored revision
    // that cannot rise is a damaged ledger, not one to wrap around.
    auto& ledger = mutating.ledger();
    if (ledger.revision == std::numeric_limits<qint64>::max())
        return Failure{MorningMutationError{MeetingContextError::storage}};
    ledger.promptIDs.clear();
    for (const auto& version : ledger.prompts)
        ledger.promptIDs.push_back(version.id);
    ledger.revision += 1;
    return MorningMutationOutcome{MorningLedgerChange{std::move(ledger), std::move(mutating.writes()), std::move(mutating.deletions())}};
}

} // namespace tarnwick
