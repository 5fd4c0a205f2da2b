/*
 * Checks how a device's sync state takes in envelopes one at a time through receive. An envelope
 * is refused without a trace, or it updates the records, deletions, conflicts and active revisions
 * that the state holds. The first revision of a record or scope stays in place, later rivals are
 * flagged as conflicts, and a deletion beats both. The last tests check the JSON form, including
 * that the state's own writer gives the same text as json::encode.
 */
#include "AdaptivePrep/SyncConflictState.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarnwick;

namespace {

// The shared partition and epoch make envelopes from upsert acceptable to a state made with
// "acct", so a test has to alter a field to get a refusal.
const QUuid partition("{11111111-2222-4333-8444-555555555555}");
const QUuid epoch("{0E000000-0000-4000-8000-000000000000}");

SyncEnvelope upsert(const QUuid& record, const QUuid& revision, QString kind = "recipe", QByteArray payload = "{}")
{
    return SyncEnvelope{.workspaceID = partition,
                        .recordID = record,
                        .revisionID = revision,
                        .accountNamespace = "acct",
                        .epoch = epoch,
                        .kind = std::move(kind),
                        .operation = "upsert",
                        .payload = std::move(payload),
                        .createdAt = Instant{1}};
}

SyncEnvelope activation(const char* scope, const QUuid& revision)
{
    // The scope is placed in the JSON text without escaping, so it must not contain quotes or
    // backslashes.
    const auto payload = QString(R"({"scope":"%1","revision":"%2"})").arg(scope, uuidText(revision)).toUtf8();
    // A new id on each call makes two activations of the same scope separate records, so a clash
    // between them comes from the scope and not from the record.
    const auto id = QUuid::createUuid();
    return upsert(id, id, "activation", payload);
}

AdaptiveError adaptiveError(const Result<void, ReceiveError>& result)
{
    // Use this only for a failed result holding an AdaptiveError; std::get throws if the error is
    // a decode error.
    return std::get<AdaptiveError>(result.error());
}

} // namespace

TEST(SyncConflictState, RefusesOtherPartitionsAccountsAndEpochsUnchanged)
{
    auto state = SyncConflictState::make("acct", epoch);
    const auto fresh = state;
    auto e = upsert(QUuid::createUuid(), QUuid::createUuid());

    auto other = e;
    // Account and epoch are both wrong here, and accountChanged must be reported first. Only when
    // the account is put right does the old epoch show up as stale.
    other.accountNamespace = "other";
    other.epoch = QUuid::createUuid();
    EXPECT_EQ(adaptiveError(state.receive(other, partition)), AdaptiveError::accountChanged);
    other.accountNamespace = "acct";
    EXPECT_EQ(adaptiveError(state.receive(other, partition)), AdaptiveError::stale);
    other = e;
    // An empty namespace also differs from "acct", but it makes the envelope itself invalid, so
    // scope is reported and not accountChanged.
    other.accountNamespace.clear();
    EXPECT_EQ(adaptiveError(state.receive(other, partition)), AdaptiveError::scope);
    other = e;
    other.workspaceID = QUuid::createUuid();
    EXPECT_EQ(adaptiveError(state.receive(other, partition)), AdaptiveError::scope);
    // Compares with the copy taken at the start, so none of the four refusals may leave a change
    // behind.
    EXPECT_EQ(state, fresh);
}

TEST(SyncConflictState, DeletionsWinAndConflictsAreKeptAside)
{
    auto state = SyncConflictState::make("acct", epoch);
    const auto record = QUuid::createUuid();

    auto deletion = upsert(QUuid::createUuid(), QUuid::createUuid(), "recipe", "");
    deletion.operation = "delete";
    ASSERT_TRUE(state.receive(deletion, partition));
    EXPECT_TRUE(state.deleted.contains(deletion.recordID));
    // The payload is not JSON, which an activation would normally need. It is accepted because the
    // record is already deleted, so the payload must not be parsed before that check, and the
    // record must not come back.
    ASSERT_TRUE(state.receive(upsert(deletion.recordID, QUuid::createUuid(), "activation", "not json"), partition));
    EXPECT_FALSE(state.records.contains(deletion.recordID));

    const auto first = QUuid::createUuid();
    ASSERT_TRUE(state.receive(upsert(record, first), partition));
    // Receiving the same revision again is harmless and raises no conflict.
    const auto again = upsert(record, first);
    ASSERT_TRUE(state.receive(again, partition));
    SyncEnvelope kept = again;
    kept.payload.clear(); // the state keeps revisions, not payloads
    EXPECT_EQ(state.records.at(record), kept);
    EXPECT_TRUE(state.conflicts.empty());

    // Both rivals differ from the first revision. The first keeps its place under the record id,
    // the rivals are stored under their own revision ids, and the record is listed once in
    // conflicts.
    const auto second = upsert(record, QUuid::createUuid());
    const auto third = upsert(record, QUuid::createUuid());
    ASSERT_TRUE(state.receive(second, partition));
    ASSERT_TRUE(state.receive(third, partition));
    EXPECT_EQ(state.conflicts, std::set<QUuid>{record});
    EXPECT_EQ(state.records.at(record), kept);
    EXPECT_EQ(state.records.at(second.revisionID).revisionID, second.revisionID);
    EXPECT_EQ(state.records.at(third.revisionID).revisionID, third.revisionID);
    EXPECT_TRUE(state.records.at(third.revisionID).payload.isEmpty());

    auto removal = upsert(record, QUuid::createUuid());
    removal.operation = "delete";
    ASSERT_TRUE(state.receive(removal, partition));
    EXPECT_FALSE(state.records.contains(record));
    // The deletion removes the entry under the record id only; the rival stored under its revision
    // id stays available.
    EXPECT_TRUE(state.records.contains(second.revisionID));
}

TEST(SyncConflictState, FirstActivationOfAScopeWins)
{
    auto state = SyncConflictState::make("acct", epoch);
    const auto revision = QUuid::createUuid();
    ASSERT_TRUE(state.receive(activation("series:s", revision), partition));
    EXPECT_EQ(state.active.at("series:s"), revision);
    // A second activation with the same revision agrees with the first, so it is not a conflict
    // even though its record id is new.
    ASSERT_TRUE(state.receive(activation("series:s", revision), partition));
    EXPECT_TRUE(state.conflicts.empty());

    const auto rival = activation("series:s", QUuid::createUuid());
    ASSERT_TRUE(state.receive(rival, partition));
    EXPECT_EQ(state.active.at("series:s"), revision);
    // The conflict is listed under the rival's record id, not under the scope or the winning
    // record.
    EXPECT_TRUE(state.conflicts.contains(rival.recordID));

    const auto broken = upsert(QUuid::createUuid(), QUuid::createUuid(), "activation", R"({"scope":"x"})");
    const auto result = state.receive(broken, partition);
    ASSERT_FALSE(result);
    EXPECT_EQ(std::get<json::DecodeError>(result.error()).path, "revision");
    // Refused whole, and refused by the check alone as well.
    EXPECT_FALSE(state.records.contains(broken.recordID));
    // admits gives the same refusal as receive, so a caller can test an envelope beforehand.
    EXPECT_FALSE(state.admits(broken, partition));
    EXPECT_TRUE(state.admits(activation("series:t", QUuid::createUuid()), partition));
}

namespace {

// An activation, a record received twice and a deletion: a state holding
// each kind of entry.
SyncConflictState stateOfEveryKind()
{
    auto state = SyncConflictState::make("acct", epoch);
    // The two upserts of this record carry different revisions, which is what fills the conflicts
    // set.
    const auto record = QUuid::createUuid();
    auto deletion = upsert(QUuid::createUuid(), QUuid::createUuid(), "recipe", "");
    deletion.operation = "delete";
    for (const auto& envelope : {activation("occurrence:o", QUuid::createUuid()), upsert(record, QUuid::createUuid()),
             upsert(record, QUuid::createUuid()), deletion})
        EXPECT_TRUE(state.receive(envelope, partition));
    return state;
}

} // namespace

TEST(SyncConflictState, JsonRoundTrips)
{
    auto state = stateOfEveryKind();

    const auto bytes = json::encode(state).value();
    const auto decoded = json::decode<SyncConflictState>(bytes);
    ASSERT_TRUE(decoded) << decoded.error().description().toStdString();
    EXPECT_EQ(*decoded, state);
    // Encoding again must give identical bytes, so the order of entries cannot depend on how the
    // state was built.
    EXPECT_EQ(json::encode(*decoded).value(), bytes);
    // The key is "namespace", although the member is called namespace_ because the plain word is
    // reserved in C++.
    for (const char* key : {"namespace", "epoch", "records", "deleted", "conflicts", "active"}) {
        auto value = json::toValue(state);
        value.erase(key);
        EXPECT_EQ(json::fromValue<SyncConflictState>(value).error().path, key);
    }
}

TEST(SyncConflictState, WritesTheTextTheLibraryWrites)
{
    auto state = stateOfEveryKind();
    // Quotes, accents, a slash, a line break and a backslash test the escaping in both a value and
    // a map key.
    state.namespace_ = QString::fromUtf8("acct \"\u00e9\"");
    state.active.insert_or_assign(QString::fromUtf8("scope/\u00fc\n\\"), QUuid());
    // A kept payload, as a state of an older copy may hold, and a fraction.
    auto kept = upsert(QUuid::createUuid(), QUuid::createUuid(), "rule", "{\"a\":1}");
    // The fraction .125 is one eighth, which a double holds exactly at this size, so both writers
    // have an exact value to print.
    kept.createdAt = Instant{1780000000.125};
    state.records.insert_or_assign(kept.recordID, kept);

    EXPECT_EQ(state.encoded().value(), json::encode(state).value());
    EXPECT_EQ(SyncConflictState::make("acct", epoch).encoded().value(), json::encode(SyncConflictState::make("acct", epoch)).value());

    // JSON has no number for infinity, so both writers must fail, and with the same error.
    state.records.begin()->second.createdAt = Instant{std::numeric_limits<double>::infinity()};
    EXPECT_EQ(state.encoded().error(), json::encode(state).error());
}
