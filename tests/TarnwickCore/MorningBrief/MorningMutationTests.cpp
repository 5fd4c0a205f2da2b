/*
 * Tests the changes that can be made to an account's morning ledger: saving prompts, running and
 * publishing a brief, automatic attempts, markers, and restoring history. A mutation is applied to
 * the stored ledger and a lookup of its records, and ends as a change with records to write and
 * delete, as unchanged, or as an error. The in-memory account here plays the store: it commits a
 * change, keeps the ledger in its JSON form, and loads it again with prompts and claims filled in
 * from the records. The later tests work on prepared accounts with many or very large
 * publications, to reach the limits on count and history size.
 */
#include "MorningBrief/MorningMutation.h"

#include "MorningFixtures.h"
#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

using namespace tarnwick;

namespace {

// The fixtures' own profile, so their runs, candidates and publications fit the ledgers built
// here.
const QString& ledgerProfileID = tarnwick::testing::morningProfileID;
// 08:00 UTC on 5 January 2026, which is the same day in Berlin and so agrees with the date the
// runs below are made for.
const Instant mutationNow = Instant::fromUnixSeconds(1767600000);

// The store's records, in memory.
struct MorningRecordMap : MorningRecordLookup {
    std::map<QUuid, MorningPromptVersion> prompts;
    std::map<QUuid, MorningPublication> publications;
    std::map<QUuid, MorningLegacyFile> legacyFiles;
    std::optional<MeetingContextError> unreadable; // every read fails with it

    // A record that is not there is a success holding nothing, while a failed read is an error.
    // Loading has to tell the two apart: the first becomes storage, the second is passed on as it
    // is.
    template <class T>
    Result<std::optional<T>, MeetingContextError> find(const std::map<QUuid, T>& records, const QUuid& id) const
    {
        if (unreadable)
            return Failure{*unreadable};
        const auto it = records.find(id);
        return it == records.end() ? std::optional<T>() : std::optional<T>(it->second);
    }
    Result<std::optional<MorningPromptVersion>, MeetingContextError> prompt(const QUuid& id) const override { return find(prompts, id); }
    Result<std::optional<MorningPublication>, MeetingContextError> publication(const QUuid& id) const override { return find(publications, id); }
    Result<std::optional<MorningLegacyFile>, MeetingContextError> legacyFile(const QUuid& id) const override { return find(legacyFiles, id); }

    // Takes in what a change writes and drops what it rotates out.
    void commit(const MorningLedgerChange& change)
    {
        // Writes go in before deletions, and a record with a known id is overwritten. Historical
        // files are added here but not dropped.
        for (const auto& record : change.writes.prompts)
            prompts.insert_or_assign(record.id, record);
        for (const auto& record : change.writes.publications)
            publications.insert_or_assign(record.id, record);
        for (const auto& record : change.writes.legacyFiles)
            legacyFiles.insert_or_assign(record.id, record);
        for (const auto& id : change.deletions.prompts)
            prompts.erase(id);
        for (const auto& id : change.deletions.publications)
            publications.erase(id);
    }
};

// An account's ledger as the store keeps it: the JSON form and the records.
struct MorningAccount {
    MorningRecordMap records;
    // Absent until the first change is committed, which is how an account without a ledger looks
    // to a mutation.
    std::optional<MorningLedger> stored;

    // Applies a mutation and, when it changes the ledger, commits it.
    Result<MorningMutationOutcome, MorningMutationError> apply(MorningMutation::Case change)
    {
        auto outcome = MorningMutation{std::move(change)}.apply(ledgerProfileID, stored, records);
        if (outcome) {
            // An unchanged outcome or an error leaves both the ledger and the records as they
            // were, which the tests rely on when they compare with an earlier copy.
            if (const auto* applied = std::get_if<MorningLedgerChange>(&*outcome)) {
                records.commit(*applied);
                // The trip through JSON drops what the stored form leaves out, such as the prompt
                // texts, so a later load has to fetch them from the records. The records are
                // committed first, so whatever the ledger names is there.
                stored = *json::decode<MorningLedger>(*json::encode(applied->ledger));
            }
        }
        return outcome;
    }

    // Dereferenced without a check, so call it only on an account whose ledger loads. A missing
    // ledger loads as an empty one.
    MorningLedger loaded() const { return *MorningMutation::load(stored.value_or(MorningLedger{}), records); }

    // Returns the version even when saving failed; the expectation then marks the test as failed.
    MorningPromptVersion savePrompt(const QString& text = "Be brief.")
    {
        const auto version = MorningPromptVersion::make(text, mutationNow, false);
        EXPECT_TRUE(apply(MorningMutation::Prompt{version}));
        return version;
    }

    // Needs a saved prompt, as the run is made from the current one and that is dereferenced.
    MorningCandidate::Run begin()
    {
        const auto run = MorningCandidate::Run::make(ledgerProfileID, "2026-01-05", "Europe/Berlin", *loaded().prompt(), mutationNow);
        EXPECT_TRUE(apply(MorningMutation::Begin{run}));
        return run;
    }
};

// Null for an error as well as for an unchanged outcome. The pointer leads into the outcome, so it
// is good only while that outcome lives.
const MorningLedgerChange* appliedChange(const Result<MorningMutationOutcome, MorningMutationError>& outcome)
{
    return outcome ? std::get_if<MorningLedgerChange>(&*outcome) : nullptr;
}

bool endedUnchanged(const Result<MorningMutationOutcome, MorningMutationError>& outcome)
{
    return outcome && std::holds_alternative<MorningLedgerUnchanged>(*outcome);
}

// Gives nothing both for a success and for a failure of another kind, so comparing with an error
// code fails in either case.
std::optional<MeetingContextError> refusedWith(const Result<MorningMutationOutcome, MorningMutationError>& outcome)
{
    if (outcome)
        return std::nullopt;
    if (const auto* error = std::get_if<MeetingContextError>(&outcome.error()))
        return *error;
    return std::nullopt;
}

// The filler letters take one byte each, so the lengths given are the byte counts that the limits
// are held to.
MorningRunFailure runFailureOf(qsizetype stageBytes, qsizetype summaryBytes = 10, qsizetype codeBytes = 8)
{
    return MorningRunFailure{.date = mutationNow, .stage = QString(stageBytes, 's'), .summary = QString(summaryBytes, 'x'), .code = QString(codeBytes, 'C')};
}

} // namespace

TEST(MorningMutation, AStoredLedgerOfAnotherVersionRefusesEveryMutation)
{
    MorningAccount account;
    account.stored = MorningLedger{.version = 2};
    const auto before = account.stored;
    // Some cases are left at their defaults and would not pass their own checks. Getting storage
    // for them too shows that the version is checked first.
    const MorningMutation::Case cases[] = {
        MorningMutation::Restore{*MorningRecovery::make(ledgerProfileID, {}, {}, {})},
        MorningMutation::Begin{},
        MorningMutation::AutomaticAttempt{"2026-01-05|Europe/Berlin"},
        MorningMutation::ReserveAutomatic{MorningAutomaticAttempt::make("2026-01-05|Europe/Berlin", 1, mutationNow)},
        MorningMutation::StopAutomatic{QUuid::createUuid()},
        MorningMutation::InterruptAutomatic{QUuid::createUuid()},
        MorningMutation::RecordFailure{runFailureOf(5), std::nullopt},
        MorningMutation::Publish{},
        MorningMutation::Prompt{MorningPromptVersion::make("Be brief.", mutationNow, false)},
        MorningMutation::MarkRead{QUuid::createUuid()},
        MorningMutation::MarkNotified{QUuid::createUuid()},
        MorningMutation::Cancel{"token"},
    };
    // A kind of mutation added to the variant fails here until it gets a case above.
    ASSERT_EQ(std::size(cases), std::variant_size_v<MorningMutation::Case>);
    for (const auto& change : cases) {
        EXPECT_EQ(refusedWith(account.apply(change)), MeetingContextError::storage) << change.index();
        EXPECT_EQ(account.stored, before) << change.index();
    }
}

TEST(MorningMutation, AStoredRevisionThatCannotRiseRefusesTheMutationWithStorage)
{
    MorningAccount account;
    // Each change raises the revision by one, and from the largest 64-bit value that would
    // overflow.
    account.stored = MorningLedger{.revision = std::numeric_limits<qint64>::max()};
    const auto before = account.stored;
    EXPECT_EQ(refusedWith(account.apply(MorningMutation::MarkRead{QUuid::createUuid()})), MeetingContextError::storage);
    EXPECT_EQ(account.stored, before);
}

TEST(MorningMutation, AnAccountWithoutALedgerStartsFromAnEmptyOneAtRevisionOne)
{
    MorningAccount account;
    // The id matches nothing, yet the mark counts as a change: the ledger goes from revision 0 to
    // 1 and no record is written.
    const auto outcome = account.apply(MorningMutation::MarkRead{QUuid::createUuid()});
    ASSERT_TRUE(appliedChange(outcome));
    EXPECT_EQ(appliedChange(outcome)->ledger, (MorningLedger{.revision = 1}));
    EXPECT_EQ(appliedChange(outcome)->writes, MorningRecordWrites{});
}

TEST(MorningMutation, LoadingHoldsTheCountsAndNeedsEveryNamedRecord)
{
    // The id is created once and copied, so the lists hold one id many times. That is enough here,
    // as the cases are about length or about a record that is missing.
    const auto many = [](std::size_t count) { return std::vector<QUuid>(count, QUuid::createUuid()); };
    // The limits are 100 prompts, 900 publications and 240 historical files. No records exist in
    // these cases, so getting budget rather than storage for 101 prompts shows that the counts are
    // checked before anything is read.
    struct Case {
        const char* name;
        MorningLedger stored;
        MeetingContextError error;
    } cases[] = {
        {"101 prompt ids", {.promptIDs = many(101)}, MeetingContextError::budget},
        {"901 publications", {.publications = many(901)}, MeetingContextError::budget},
        {"241 historical files", {.legacyIDs = many(241)}, MeetingContextError::budget},
        {"a missing prompt version", {.promptIDs = many(1)}, MeetingContextError::storage},
        {"a missing latest publication", {.latest = QUuid::createUuid()}, MeetingContextError::storage},
    };
    const MorningRecordMap none;
    for (const auto& c : cases) {
        const auto loaded = MorningMutation::load(c.stored, none);
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error(), c.error) << c.name;
    }
    // Both lists are exactly at their limits and none of their records exist. It loads because no
    // latest publication is named, and historical files are not looked up either.
    EXPECT_TRUE(MorningMutation::load(MorningLedger{.publications = many(900), .legacyIDs = many(240)}, none))
        << "only the latest publication is read";

    MorningRecordMap locked;
    // The reason for a failed read must reach the caller, not be turned into storage as for a
    // missing record.
    locked.unreadable = MeetingContextError::locked;
    EXPECT_EQ(MorningMutation::load(MorningLedger{.promptIDs = many(1)}, locked).error(), MeetingContextError::locked);
}

TEST(MorningMutation, LoadingFillsThePromptsInTheirListedOrder)
{
    MorningAccount account;
    const auto first = account.savePrompt("first");
    const auto second = account.savePrompt("second");
    EXPECT_EQ(account.stored->prompts, std::vector<MorningPromptVersion>{}) << "not written";
    // The list runs from oldest to newest, and its last entry is the current prompt.
    EXPECT_EQ(account.stored->promptIDs, (std::vector<QUuid>{first.id, second.id}));
    EXPECT_EQ(account.loaded().prompts, (std::vector<MorningPromptVersion>{first, second}));
    EXPECT_EQ(account.stored->revision, 2);
}

TEST(MorningMutation, BeginNeedsTheProfileAndTheCurrentPromptByIdAndHash)
{
    MorningAccount account;
    // A well-formed run whose prompt was made but not saved, so the empty ledger has nothing for
    // it to match.
    const auto noPrompt = MorningCandidate::Run::make(ledgerProfileID, "2026-01-05", "Europe/Berlin",
                                                      MorningPromptVersion::make("Be brief.", mutationNow, false), mutationNow);
    EXPECT_EQ(refusedWith(account.apply(MorningMutation::Begin{noPrompt})), MeetingContextError::scope) << "no prompt saved at all";

    // Two versions, so that a run can name one that is known but no longer current.
    account.savePrompt("old");
    const auto current = account.savePrompt("current");
    const auto good = MorningCandidate::Run::make(ledgerProfileID, "2026-01-05", "Europe/Berlin", current, mutationNow);
    // Copies the good run and changes one field, so each refusal below has a single cause.
    const auto with = [&](auto change) {
        auto run = good;
        change(run);
        return run;
    };
    // Ids and profile are compared as text, so a different case alone is refused. The id and the
    // hash must both fit: the right id with the hash of "old" does not pass.
    struct Case {
        const char* name;
        MorningCandidate::Run run;
    } cases[] = {
        {"another profile", with([](auto& run) { run.profile_id = "A1B2C3D4-0000-4000-8000-000000000002"; })},
        {"the profile in lower case", with([](auto& run) { run.profile_id = run.profile_id.toLower(); })},
        {"an older version", with([&](auto& run) { run.prompt_version_id = uuidText(account.loaded().prompts[0].id); })},
        {"the hash of another text", with([](auto& run) { run.prompt_sha256 = MorningPromptVersion::make("old", mutationNow, false).hash(); })},
        {"the version id in lower case", with([](auto& run) { run.prompt_version_id = run.prompt_version_id.toLower(); })},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusedWith(account.apply(MorningMutation::Begin{c.run})), MeetingContextError::scope) << c.name;

    ASSERT_TRUE(account.apply(MorningMutation::Begin{good}));
    EXPECT_EQ(account.stored->run, good);
    // Differs from the first run although date, zone and prompt are the same, so the comparison
    // below shows which one is kept.
    const auto later = MorningCandidate::Run::make(ledgerProfileID, "2026-01-05", "Europe/Berlin", current, mutationNow + 60);
    ASSERT_TRUE(account.apply(MorningMutation::Begin{later}));
    EXPECT_EQ(account.stored->run, later) << "a later begin replaces the run";
}

TEST(MorningMutation, ThePromptMustHoldTextWithinTwelveThousandBytes)
{
    // The limit counts UTF-8 bytes: 6,001 two-byte characters make 12,002. Text made up of blanks
    // alone counts as empty, including the line separator U+2028, but blanks around real text are
    // not trimmed.
    struct Case {
        const char* name;
        QString text;
        bool saved;
    } cases[] = {
        {"spaces and line breaks only", " \n\t \r\n\u2028 ", false},
        {"empty", "", false},
        {"12,000 bytes", QString(12000, 'a'), true},
        {"6,001 two-byte characters", QString(6001, QChar(0x00E9)), false},
        {"text inside blanks, kept as it is", "  Be brief.\n", true},
    };
    for (const auto& c : cases) {
        MorningAccount account;
        const auto version = MorningPromptVersion::make(c.text, mutationNow, false);
        const auto outcome = account.apply(MorningMutation::Prompt{version});
        if (!c.saved) {
            EXPECT_EQ(refusedWith(outcome), MeetingContextError::budget) << c.name;
            // A refused first change leaves the account without a ledger, rather than with an
            // empty one.
            EXPECT_FALSE(account.stored) << c.name;
            continue;
        }
        ASSERT_TRUE(appliedChange(outcome)) << c.name;
        EXPECT_EQ(appliedChange(outcome)->writes.prompts, std::vector{version}) << c.name;
        // Read back through the store, so this also shows that the text survives unaltered.
        EXPECT_EQ(account.loaded().prompt(), version) << c.name;
    }
}

TEST(MorningMutation, TheHundredAndFirstPromptRotatesTheOldestVersionOut)
{
    MorningAccount account;
    std::vector<MorningPromptVersion> saved;
    // Fills the list to its limit without passing it, so the next save is the first that must make
    // room.
    for (int i = 0; i < 100; ++i)
        saved.push_back(account.savePrompt(QString("version %1").arg(i)));
    EXPECT_EQ(account.stored->promptIDs.size(), 100u);

    const auto next = MorningPromptVersion::make("version 100", mutationNow, false);
    const auto outcome = account.apply(MorningMutation::Prompt{next});
    ASSERT_TRUE(appliedChange(outcome));
    // The deletion is named in the change, so the store can drop the record together with the new
    // ledger. The oldest is the first listed.
    EXPECT_EQ(appliedChange(outcome)->deletions.prompts, std::vector{saved[0].id});
    EXPECT_EQ(appliedChange(outcome)->writes.prompts, std::vector{next});
    const auto ledger = account.loaded();
    EXPECT_EQ(ledger.prompts.size(), 100u);
    EXPECT_EQ(ledger.prompts.front(), saved[1]);
    EXPECT_EQ(ledger.prompt(), next);
    EXPECT_EQ(account.records.prompts.count(saved[0].id), 0u);
}

TEST(MorningMutation, APromptVersionAlreadyListedIsNeverListedTwice)
{
    MorningAccount account;
    const auto first = account.savePrompt("first");
    account.savePrompt("second");
    const auto before = account.stored;
    // The version sent again is not the current one. It is not moved to the end either, so
    // "second" stays current.
    EXPECT_TRUE(endedUnchanged(account.apply(MorningMutation::Prompt{first}))) << "sent again";
    EXPECT_EQ(account.stored, before);

    // The same id with another text is a conflict rather than a repeat. It is refused, and the
    // stored record keeps its first text.
    auto rewritten = first;
    rewritten.text = "rewritten";
    EXPECT_EQ(refusedWith(account.apply(MorningMutation::Prompt{rewritten})), MeetingContextError::invalid);
    EXPECT_EQ(account.stored, before);
    EXPECT_EQ(account.records.prompts.at(first.id), first);
}

TEST(MorningMutation, TheAutomaticDayKeyIsHeldTo128Bytes)
{
    MorningAccount account;
    EXPECT_EQ(refusedWith(account.apply(MorningMutation::AutomaticAttempt{QString(129, 'k')})), MeetingContextError::budget);
    ASSERT_TRUE(account.apply(MorningMutation::AutomaticAttempt{QString(128, 'k')}));
    EXPECT_EQ(account.stored->automaticAttempt, QString(128, 'k'));
}

TEST(MorningMutation, AReservedAttemptIsTheDaysFirstOrFollowsItsPreviousCount)
{
    const QString day = "2026-01-05|Europe/Berlin";
    const auto attempt = [&](int count, const QString& on) { return MorningAutomaticAttempt::make(on, count, mutationNow); };
    // An attempt that is good apart from being stopped already, so the flag alone gets it refused.
    const auto stopped = [&] {
        auto a = attempt(1, day);
        a.stopped = true;
        return a;
    }();
    // A count of 1 needs a day without an earlier attempt; a higher one must be the same day's
    // stored count plus one, and 4 is refused even after 3. An attempt stored for another day does
    // not count, so a new day starts at 1 again. The case at the integer's maximum is there
    // because adding one to it would overflow.
    struct Case {
        const char* name;
        std::optional<MorningAutomaticAttempt> previous;
        MorningAutomaticAttempt offered;
        bool reserved;
    } cases[] = {
        {"the day's first", std::nullopt, attempt(1, day), true},
        {"count 2 without an attempt that day", std::nullopt, attempt(2, day), false},
        {"count 2 after count 1 the same day", attempt(1, day), attempt(2, day), true},
        {"count 3 after count 1 the same day", attempt(1, day), attempt(3, day), false},
        {"count 1 again the same day", attempt(1, day), attempt(1, day), false},
        {"count 1 after another day's attempt", attempt(2, "2026-01-02|Europe/Berlin"), attempt(1, day), true},
        {"count 4", attempt(3, day), attempt(4, day), false},
        {"count 1 after a stored count at the integer's maximum", attempt(std::numeric_limits<int>::max(), day), attempt(1, day), false},
        {"count 0", std::nullopt, attempt(0, day), false},
        {"a stopped attempt", std::nullopt, stopped, false},
        {"a day of 129 bytes", std::nullopt, attempt(1, QString(129, 'k')), false},
    };
    for (const auto& c : cases) {
        MorningAccount account;
        // Set directly, since a count at the integer's maximum could not be reached by reserving.
        account.stored = MorningLedger{.automaticRetry = c.previous};
        const auto outcome = account.apply(MorningMutation::ReserveAutomatic{c.offered});
        if (!c.reserved) {
            // The refusals here are all scope, even for the day of 129 bytes, which a plain
            // automatic attempt refuses with budget.
            EXPECT_EQ(refusedWith(outcome), MeetingContextError::scope) << c.name;
            continue;
        }
        ASSERT_TRUE(appliedChange(outcome)) << c.name;
        // The plain day key is set along with the attempt, so the two agree on the day.
        EXPECT_EQ(account.stored->automaticAttempt, c.offered.day) << c.name;
        EXPECT_EQ(account.stored->automaticRetry, c.offered) << c.name;
    }
}

TEST(MorningMutation, StoppingAndInterruptingTouchOnlyTheAttemptWithTheirId)
{
    const auto attempt = MorningAutomaticAttempt::make("2026-01-05|Europe/Berlin", 1, mutationNow);
    MorningAccount account;
    account.stored = MorningLedger{.automaticAttempt = attempt.day, .automaticRetry = attempt};

    // An unknown id leaves the attempt running, but the mutation still counts as a change and
    // raises the revision.
    ASSERT_TRUE(appliedChange(account.apply(MorningMutation::StopAutomatic{QUuid::createUuid()})));
    EXPECT_FALSE(account.stored->automaticRetry->stopped);
    EXPECT_EQ(account.stored->revision, 1);

    ASSERT_TRUE(appliedChange(account.apply(MorningMutation::InterruptAutomatic{QUuid::createUuid()})));
    EXPECT_EQ(account.stored->automaticRetry, attempt) << "not given back, still written";
    EXPECT_EQ(account.stored->revision, 2);

    // Interrupting gives the attempt back: the day key goes as well as the attempt, as though the
    // day had not been tried.
    ASSERT_TRUE(appliedChange(account.apply(MorningMutation::InterruptAutomatic{attempt.id})));
    EXPECT_FALSE(account.stored->automaticRetry);
    EXPECT_FALSE(account.stored->automaticAttempt);

    // The same attempt with count 1 is accepted again, because nothing is left of it in the
    // ledger. Stopping, in contrast, keeps the attempt and marks it.
    ASSERT_TRUE(account.apply(MorningMutation::ReserveAutomatic{attempt}));
    ASSERT_TRUE(account.apply(MorningMutation::StopAutomatic{attempt.id}));
    EXPECT_TRUE(account.stored->automaticRetry->stopped);
}

TEST(MorningMutation, AFailureIsHeldToItsByteLimitsAndADeclinedOneChangesNothing)
{
    struct Case {
        const char* name;
        MorningRunFailure failure;
        bool recorded;
    } cases[] = {
        {"limits exactly", runFailureOf(64, 2000, 64), true},
        {"a 65-byte stage", runFailureOf(65), false},
        {"a 65-byte code", runFailureOf(5, 10, 65), false},
        {"a 2,001-byte summary", runFailureOf(5, 2001), false},
    };
    for (const auto& c : cases) {
        MorningAccount account;
        // Without a token the failure is tied to no run, so it is recorded although none is open.
        const auto outcome = account.apply(MorningMutation::RecordFailure{c.failure, std::nullopt});
        if (c.recorded) {
            ASSERT_TRUE(appliedChange(outcome)) << c.name;
            EXPECT_EQ(account.stored->lastFailure, c.failure) << c.name;
        } else {
            EXPECT_EQ(refusedWith(outcome), MeetingContextError::budget) << c.name;
        }
    }

    MorningAccount account;
    account.savePrompt();
    const auto run = account.begin();
    const auto before = account.stored;
    // The token belongs to no open run, so the failure comes from a run that has been replaced. It
    // is declined without an error, so that a late report cannot disturb the current run.
    const auto stale = account.apply(MorningMutation::RecordFailure{runFailureOf(5), QString("5E1A7C20-0000-4000-8000-00000000000B")});
    ASSERT_TRUE(endedUnchanged(stale));
    // The unchanged outcome carries the ledger as loaded, with its prompts filled in, not the bare
    // stored form.
    EXPECT_EQ(std::get<MorningLedgerUnchanged>(*stale).ledger, account.loaded());
    EXPECT_EQ(account.stored, before) << "revision not raised";

    // With the open run's token the failure is recorded, but the run stays open; closing it takes
    // a cancel or a publication.
    ASSERT_TRUE(appliedChange(account.apply(MorningMutation::RecordFailure{runFailureOf(5), run.generation_token})));
    EXPECT_EQ(account.stored->lastFailure, runFailureOf(5));
    EXPECT_EQ(account.stored->run, run);
}

TEST(MorningMutation, MarkersMoveOnlyForTheirOwnIdsYetEveryMarkIsANewRevision)
{
    const QUuid latest = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    MorningAccount account;
    // Starts at revision 4, so the rise to 5 below shows that counting goes on from the stored
    // value.
    account.stored = MorningLedger{.revision = 4, .unread = latest};

    // The marker is for another publication, so the unread one stays unread while the revision
    // still rises.
    ASSERT_TRUE(appliedChange(account.apply(MorningMutation::MarkRead{other})));
    EXPECT_EQ(account.stored->unread, latest);
    EXPECT_EQ(account.stored->revision, 5);
    ASSERT_TRUE(account.apply(MorningMutation::MarkRead{latest}));
    EXPECT_FALSE(account.stored->unread);

    // The notified marker is set only for the latest publication. None is named here, so the
    // change goes through without setting it.
    ASSERT_TRUE(account.apply(MorningMutation::MarkNotified{other}));
    EXPECT_FALSE(account.stored->notified) << "no latest publication";
}

TEST(MorningMutation, CancelClosesOnlyTheRunWithItsToken)
{
    MorningAccount account;
    account.savePrompt();
    const auto run = account.begin();
    // A token that does not match is not an error: the change is applied and the run stays.
    ASSERT_TRUE(appliedChange(account.apply(MorningMutation::Cancel{"5E1A7C20-0000-4000-8000-00000000000B"})));
    EXPECT_EQ(account.stored->run, run);
    ASSERT_TRUE(appliedChange(account.apply(MorningMutation::Cancel{run.generation_token})));
    EXPECT_FALSE(account.stored->run);
}

namespace {

// Making a publication does not compare the candidate with the open run, so a mismatch made on
// purpose gets as far as Publish. Calls with the same candidate give publications with different
// ids, which the tests at the 900 limit need.
MorningPublication publicationAccepting(const MorningCandidate& candidate, BriefWriter writer = BriefWriter::claude)
{
    return *MorningPublication::make(candidate, tarnwick::testing::acceptedReview(candidate), writer, tarnwick::testing::morningNow);
}

// Passes the occurrence ids and the time that the candidate is checked against, the same ones the
// fixture candidate is built to pass.
MorningMutation::Publish publishMutation(const MorningPublication& publication)
{
    return MorningMutation::Publish{publication, tarnwick::testing::morningOccurrenceIDs(), tarnwick::testing::morningNow};
}

// An account with the fixture's prompt and run open and `count` earlier
// publications, the last one the fixture's and latest. Stored records are
// not checked again, so the others are small stand-ins. Padding makes each
// stored record that many bytes larger.
MorningAccount accountWithPublished(std::size_t count, qsizetype padding = 0)
{
    // Records and ledger are filled in directly, which skips the checks of Prompt, Begin and
    // Publish and makes accounts at or beyond a limit possible.
    MorningAccount account;
    const auto prompt = tarnwick::testing::morningPrompt();
    account.records.prompts.insert_or_assign(prompt.id, prompt);
    MorningLedger ledger{.promptIDs = {prompt.id}, .run = tarnwick::testing::morningRun()};
    for (std::size_t i = 0; i < count; ++i) {
        // The last one needs a full candidate, because loading reads the latest publication for
        // its claims and coverage.
        auto publication = i + 1 == count ? publicationAccepting(tarnwick::testing::morningCandidate())
                                          : MorningPublication{.id = QUuid::createUuid(), .writer = BriefWriter::claude};
        // The finding would make a review fail at publishing, but here it serves as ballast. One
        // letter adds one byte to the canonical JSON.
        if (padding > 0)
            publication.review.findings = {QString(padding, 'p')};
        account.records.publications.insert_or_assign(publication.id, publication);
        ledger.publications.push_back(publication.id);
    }
    if (count > 0)
        ledger.latest = ledger.publications.back();
    account.stored = ledger;
    return account;
}

// The canonical size of the history a restore would rebuild from the
// account, with a publication not yet stored.
qsizetype rebuiltHistorySize(const MorningAccount& account, const std::optional<MorningPublication>& added = std::nullopt)
{
    // Uses the full prompts from the loaded ledger and the publications in their listed order, the
    // added one last. Historical files are left out, as the accounts measured here have none.
    const auto ledger = account.loaded();
    std::vector<MorningPublication> publications;
    for (const auto& id : ledger.publications)
        publications.push_back(account.records.publications.at(id));
    if (added)
        publications.push_back(*added);
    return qsizetype(MorningCandidate::encode(*MorningRecovery::make(ledgerProfileID, ledger.prompts, publications, {}))->size());
}

// The counterpart of refusedWith for failures that carry a sentence. It gives nothing for a
// success or for an error code.
std::optional<MorningFailure> failedWith(const Result<MorningMutationOutcome, MorningMutationError>& outcome)
{
    if (outcome)
        return std::nullopt;
    if (const auto* failure = std::get_if<MorningFailure>(&outcome.error()))
        return *failure;
    return std::nullopt;
}

} // namespace

TEST(MorningMutation, APublicationBecomesLatestAndUnreadAndClosesTheRun)
{
    auto account = accountWithPublished(0);
    const auto token = tarnwick::testing::morningRun().generation_token;
    // Records a failure first, so that its absence after publishing shows that publishing cleared
    // it.
    ASSERT_TRUE(account.apply(MorningMutation::RecordFailure{runFailureOf(5), token}));
    // An id that belongs to no publication, so any change to the marker would be seen.
    account.stored->notified = QUuid::createUuid();
    const auto before = *account.stored;

    auto candidate = tarnwick::testing::morningCandidate();
    const auto publication = publicationAccepting(candidate);
    const auto outcome = account.apply(publishMutation(publication));
    ASSERT_TRUE(appliedChange(outcome));
    EXPECT_EQ(appliedChange(outcome)->writes.publications, std::vector{publication});
    EXPECT_EQ(appliedChange(outcome)->deletions, MorningRecordDeletions{});
    const auto& ledger = appliedChange(outcome)->ledger;
    EXPECT_EQ(ledger.publications, std::vector{publication.id});
    EXPECT_EQ(ledger.latest, publication.id);
    EXPECT_EQ(ledger.unread, publication.id);
    EXPECT_EQ(ledger.notified, before.notified) << "not touched";
    // Equal to the full list because the fixture's claims are all active; a superseded one would
    // be left out on the next load.
    EXPECT_EQ(ledger.activeClaims, candidate.claims);
    EXPECT_EQ(ledger.coverage, candidate.coverage);
    EXPECT_FALSE(ledger.run);
    EXPECT_FALSE(ledger.lastFailure);
    EXPECT_EQ(ledger.revision, before.revision + 1);
    EXPECT_EQ(account.loaded(), ledger) << "the store fills the same claims and coverage back in";

    // Now that the publication is the latest, its marker is set, unlike for an id that is not.
    ASSERT_TRUE(account.apply(MorningMutation::MarkNotified{publication.id}));
    EXPECT_EQ(account.stored->notified, publication.id);
}

TEST(MorningMutation, LoadingCarriesForwardOnlyTheLatestPublicationsActiveClaims)
{
    auto account = accountWithPublished(1);
    auto latest = account.records.publications.at(*account.stored->latest);
    // Changed in the record alone. The claims in the loaded ledger must follow it, which shows
    // that they are derived on loading and not kept with the ledger. Claims 0 and 2 stay, in their
    // order.
    latest.candidate.claims[1].lifecycle = "superseded";
    account.records.publications.insert_or_assign(latest.id, latest);
    const auto ledger = account.loaded();
    EXPECT_EQ(ledger.activeClaims, (std::vector{latest.candidate.claims[0], latest.candidate.claims[2]}));
    // Coverage is carried forward whole, whatever the state of the claims.
    EXPECT_EQ(ledger.coverage, latest.candidate.coverage);
}

TEST(MorningMutation, PublishingTheSamePublicationAgainChangesNothing)
{
    auto account = accountWithPublished(0);
    const auto publication = publicationAccepting(tarnwick::testing::morningCandidate());
    ASSERT_TRUE(appliedChange(account.apply(publishMutation(publication))));
    const auto before = account.stored;
    // The first publishing closed the run, so a check for an open run would refuse this with
    // scope. The repeat has to be recognised before that check for a retry to end quietly.
    EXPECT_TRUE(endedUnchanged(account.apply(publishMutation(publication))));
    EXPECT_EQ(account.stored, before);
}

TEST(MorningMutation, APublicationNeedsTheOpenRunAndPassesTheChecksOwnSentences)
{
    const auto candidate = tarnwick::testing::morningCandidate();
    {
        auto account = accountWithPublished(0);
        // The candidate is good in itself, so the missing run is the only cause.
        account.stored->run.reset();
        EXPECT_EQ(refusedWith(account.apply(publishMutation(publicationAccepting(candidate)))), MeetingContextError::scope);
    }
    {
        auto account = accountWithPublished(0);
        auto otherRun = candidate;
        // The token is the only difference from the open run.
        otherRun.run.generation_token = "5E1A7C20-0000-4000-8000-00000000000B";
        // The expected failure comes from the candidate's own check, so the test asks that its
        // sentence is passed on as it is without fixing the wording here.
        const auto expected = otherRun.validate(tarnwick::testing::morningRun(), tarnwick::testing::morningNow, tarnwick::testing::morningOccurrenceIDs(), {});
        ASSERT_TRUE(expected) << "the fixture's run no longer matches";
        const auto before = account.stored;
        EXPECT_EQ(failedWith(account.apply(publishMutation(publicationAccepting(otherRun)))), expected);
        EXPECT_EQ(account.stored, before) << "the run stays in progress";
    }
    {
        auto account = accountWithPublished(0);
        auto publication = publicationAccepting(candidate);
        // A finding added after the review accepted the candidate means that the review no longer
        // does.
        publication.review.findings = {"The pilot date is not in the excerpt."};
        EXPECT_EQ(failedWith(account.apply(publishMutation(publication))),
                  MorningFailure{"Evidence review did not accept this exact candidate. The previous brief is preserved."});
    }
}

TEST(MorningMutation, TheNineHundredthPublicationIsKeptWithAllBeforeIt)
{
    auto account = accountWithPublished(899);
    const auto publication = publicationAccepting(tarnwick::testing::morningCandidate());
    const auto outcome = account.apply(publishMutation(publication));
    ASSERT_TRUE(appliedChange(outcome));
    // 899 and one more is exactly the limit, so nothing has to go yet.
    EXPECT_EQ(appliedChange(outcome)->deletions, MorningRecordDeletions{});
    EXPECT_EQ(account.stored->publications.size(), 900u);
    EXPECT_EQ(account.stored->publications.back(), publication.id);
}

TEST(MorningMutation, TheNineHundredAndFirstPublicationRotatesOutTheOldestThatIsNeitherLatestNorUnread)
{
    // A restore appends what it brings, so the latest may be listed first.
    auto account = accountWithPublished(900);
    const auto listed = account.stored->publications;
    // The first two entries are protected by their markers, so the oldest that may go is the
    // third. Publishing moves both markers to the new brief, so the choice has to be made by the
    // markers as they were before.
    account.stored->latest = listed[0];
    account.stored->unread = listed[1];
    const auto publication = publicationAccepting(tarnwick::testing::morningCandidate());
    const auto outcome = account.apply(publishMutation(publication));
    ASSERT_TRUE(appliedChange(outcome));
    EXPECT_EQ(appliedChange(outcome)->deletions.publications, std::vector{listed[2]});
    auto expected = listed;
    // The others keep their order, with the new publication at the end.
    expected.erase(expected.begin() + 2);
    expected.push_back(publication.id);
    EXPECT_EQ(account.stored->publications, expected);
    EXPECT_EQ(account.records.publications.count(listed[2]), 0u);
}

TEST(MorningMutation, APublicationRotatesOutOldBriefsOnlyWhenTheRebuiltHistoryWouldPassSixteenMebibytes)
{
    const auto publication = publicationAccepting(tarnwick::testing::morningCandidate());
    // Three briefs of about 5.5 MB, then the oldest grown so that the history
    // with the new brief is exactly at the limit, or one byte over.
    const auto base = accountWithPublished(3, 5500000);
    // The bytes still free once the new brief is counted. The stored three hold about 16.5
    // million, just under the limit of 16,777,216.
    const auto missing = MorningMutation::maximumHistory - rebuiltHistorySize(base, publication);
    ASSERT_GT(missing, 0);
    for (const qsizetype over : {0, 1}) {
        // A copy for each round, so the growth and the publishing of the first do not carry over.
        auto account = base;
        const auto listed = account.stored->publications;
        auto& oldest = account.records.publications.at(listed[0]);
        // Each added letter is one byte in the canonical JSON, so the history lands exactly on the
        // limit or one byte past it.
        oldest.review.findings[0] += QString(missing + over, 'p');
        const auto outcome = account.apply(publishMutation(publication));
        ASSERT_TRUE(appliedChange(outcome)) << over;
        if (over == 0) {
            EXPECT_EQ(appliedChange(outcome)->deletions, MorningRecordDeletions{});
            EXPECT_EQ(account.stored->publications.size(), 4u);
            EXPECT_EQ(rebuiltHistorySize(account), MorningMutation::maximumHistory);
        } else {
            // Only the oldest goes. The second could be rotated out as well, but the history fits
            // again after the first.
            EXPECT_EQ(appliedChange(outcome)->deletions.publications, std::vector{listed[0]});
            EXPECT_EQ(account.stored->publications, (std::vector{listed[1], listed[2], publication.id}));
        }
    }
}

TEST(MorningMutation, APublicationThatCannotFitBesideTheLatestIsRefusedWithBudget)
{
    // The only publication is the latest, which may not be rotated out, and its padding alone
    // fills the limit. With nothing to remove, the publishing is refused and the old brief stays.
    auto account = accountWithPublished(1, MorningMutation::maximumHistory);
    const auto before = account.stored;
    EXPECT_EQ(refusedWith(account.apply(publishMutation(publicationAccepting(tarnwick::testing::morningCandidate())))), MeetingContextError::budget);
    EXPECT_EQ(account.stored, before);
}

TEST(MorningMutation, ARestoreAddsHistoryInFrontAndKeepsTheCurrentPrompt)
{
    MorningAccount account;
    const auto current = account.savePrompt("My own instructions.");
    const auto publication = publicationAccepting(tarnwick::testing::morningCandidate());
    const auto file = *MorningLegacyFile::make(ledgerProfileID, "run-1", "brief.md", "# Earlier brief");
    // Brings one record of each kind, none of them known to the account.
    const auto bundle = *MorningRecovery::make(ledgerProfileID, {tarnwick::testing::morningPrompt()}, {publication}, {file});

    const auto outcome = account.apply(MorningMutation::Restore{bundle});
    ASSERT_TRUE(appliedChange(outcome));
    EXPECT_EQ(appliedChange(outcome)->writes,
              (MorningRecordWrites{.prompts = {tarnwick::testing::morningPrompt()}, .publications = {publication}, .legacyFiles = {file}}));
    const auto ledger = account.loaded();
    // Restored prompts go in front because the last one listed is the current one; appended, the
    // restored prompt would replace the user's own.
    EXPECT_EQ(ledger.prompts, (std::vector{tarnwick::testing::morningPrompt(), current}));
    EXPECT_EQ(ledger.prompt(), current);
    EXPECT_EQ(ledger.publications, std::vector{publication.id});
    EXPECT_EQ(ledger.legacyIDs, std::vector{file.id});
    EXPECT_FALSE(ledger.latest) << "a restore only adds history";
    EXPECT_FALSE(ledger.unread);

    // Known records that are equal are neither written nor listed again, but the restore still
    // counts as a change and raises the revision.
    const auto again = account.apply(MorningMutation::Restore{bundle});
    ASSERT_TRUE(appliedChange(again));
    EXPECT_EQ(appliedChange(again)->writes, MorningRecordWrites{});
    EXPECT_EQ(account.loaded().publications, ledger.publications);
    EXPECT_EQ(account.loaded().prompts, ledger.prompts);
    EXPECT_EQ(account.stored->revision, ledger.revision + 1);

    // An empty bundle adds nothing and must also remove nothing.
    ASSERT_TRUE(account.apply(MorningMutation::Restore{*MorningRecovery::make(ledgerProfileID, {}, {}, {})}));
    EXPECT_EQ(account.stored->legacyIDs, std::vector{file.id});
    MorningAccount empty;
    ASSERT_TRUE(empty.apply(MorningMutation::Restore{*MorningRecovery::make(ledgerProfileID, {}, {}, {})}));
    // The list of historical files is optional in the ledger, and a restore without any does not
    // create it.
    EXPECT_FALSE(empty.stored->legacyIDs) << "absent rather than empty";
}

TEST(MorningMutation, ARestoreIsRefusedBeforeAnythingConflictsOrOverflows)
{
    const auto publication = publicationAccepting(tarnwick::testing::morningCandidate());
    const auto bundle = *MorningRecovery::make(ledgerProfileID, {}, {publication}, {});
    {
        MorningAccount account;
        // The same id with another writer. The ledger does not list this record, so the conflict
        // is found by looking in the store and not in the ledger's list.
        auto differing = publication;
        differing.writer = BriefWriter::codex;
        account.records.publications.insert_or_assign(differing.id, differing);
        EXPECT_EQ(refusedWith(account.apply(MorningMutation::Restore{bundle})), MeetingContextError::invalid);
    }
    {
        // The account has no publications, but the fixture's run is open, and that alone refuses
        // the restore.
        auto account = accountWithPublished(0);
        EXPECT_EQ(refusedWith(account.apply(MorningMutation::Restore{bundle})), MeetingContextError::scope) << "a run is in progress";
    }
    {
        MorningAccount account;
        const auto prompt = tarnwick::testing::morningPrompt();
        ASSERT_TRUE(account.apply(MorningMutation::Prompt{prompt}));
        // Keeps the id and changes the text, so it clashes with the saved version.
        auto edited = prompt;
        edited.text += " Shorter.";
        EXPECT_EQ(refusedWith(account.apply(MorningMutation::Restore{*MorningRecovery::make(ledgerProfileID, {edited}, {}, {})})),
                  MeetingContextError::invalid);
    }
    {
        MorningAccount account;
        // The bundle can be made for another profile, so the mismatch is left for the mutation to
        // find, and it answers with a sentence rather than a code.
        const auto otherProfile = *MorningRecovery::make("A1B2C3D4-0000-4000-8000-000000000002", {}, {}, {});
        EXPECT_EQ(failedWith(account.apply(MorningMutation::Restore{otherProfile})),
                  MorningFailure{"Recovery profile, version or record count is invalid."});
    }
    {
        auto account = accountWithPublished(900);
        // The prepared account has an open run, which would give scope; without it the count is
        // what refuses. A restore does not rotate old publications out to make room, as publishing
        // does.
        account.stored->run.reset();
        EXPECT_EQ(refusedWith(account.apply(MorningMutation::Restore{bundle})), MeetingContextError::budget) << "901 publications";
    }
    {
        auto account = accountWithPublished(1, MorningMutation::maximumHistory);
        account.stored->run.reset();
        // The bundle is empty, so the size is measured over what the account holds already and not
        // just over what the restore brings.
        EXPECT_EQ(refusedWith(account.apply(MorningMutation::Restore{*MorningRecovery::make(ledgerProfileID, {}, {}, {})})),
                  MeetingContextError::budget)
            << "the rebuilt history is over 16 MiB";
    }
}
