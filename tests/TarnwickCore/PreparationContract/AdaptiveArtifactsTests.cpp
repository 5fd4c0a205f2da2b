/*
 * Exercises how prepared meeting material moves in and out of history records. On reading, a
 * record's bytes are decoded into a saved note, returned unchanged, or a preparation, turned into
 * a search hint; the unreadable and legacy payloads yield no item. On writing, an artifact becomes
 * a record that lists the context items it used. Between the two sits the check whether a saved
 * artifact still fits the meeting, plan, participation and time at hand.
 */
#include "PreparationContract/AdaptiveArtifacts.h"

#include "PreparationContract/LocalDraftRenderer.h"
#include "Support/Json.h"
#include "TestSupport/PreparationFixtures.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The id has to equal the occurrence in the fixture plan, since the unchanged case further down
// expects the artifact to be current.
Event artifactMeeting()
{
    Event event;
    event.id = QStringLiteral("occ-1");
    event.start = planCompiledAt + 7200;
    event.end = planCompiledAt + 9000;
    return event;
}

// Each record is marked as an artifact and gets fresh random ids, so a test can tell an id taken
// from the record from one taken from the payload.
HistoryRecord historyRecordOf(const QByteArray& data)
{
    return HistoryRecord{.id = QUuid::createUuid(), .workspaceID = workspace, .revisionID = QUuid::createUuid(),
        .kind = HistoryKind::artifact, .data = data, .createdAt = planCompiledAt};
}

template <class T>
QByteArray canonicalBytes(const T& value)
{
    return QByteArray::fromStdString(*PromptCompiler::canonical(value));
}

} // namespace

TEST(AdaptiveArtifacts, ASavedNoteIsReadBackAsItIs)
{
    // The record around the note has other ids, yet the item must equal the note: for a note the
    // payload counts, not the record.
    const LocalHistoryItem note = savedNote("Bring the budget.", planCompiledAt - 60, planCompiledAt + 86400);
    EXPECT_EQ(AdaptiveArtifacts::historyItem(historyRecordOf(canonicalBytes(note))), note);
}

TEST(AdaptiveArtifacts, ASavedPreparationBecomesAHintUnderTheRecordsIdentity)
{
    auto plan = compiledPlan();
    // Set before rendering, because the artifact carries its plan with it and the item's eligible
    // profiles are expected to name this binding.
    plan.profileBinding = QStringLiteral("claude:profile");
    const PrepArtifactV2 checklist = LocalDraftRenderer::render(plan, 30);
    auto researched = LocalDraftRenderer::researched(plan, researchedBrief("From the brief."), 30);
    ASSERT_TRUE(researched);

    const struct {
        const char* name;
        PrepArtifactV2 artifact;
        QString text;
    } cases[] = {
        {"checklist: its summary", checklist, "Generated search hint, not proof: " + checklist.summary},
        {"researched: the brief's summary", *researched, "Generated search hint, not proof: From the brief."},
    };
    for (const auto& c : cases) {
        const HistoryRecord record = historyRecordOf(canonicalBytes(c.artifact));
        const auto item = AdaptiveArtifacts::historyItem(record);
        ASSERT_TRUE(item) << c.name;
        EXPECT_EQ(item->text, c.text) << c.name;
        EXPECT_EQ(item->kind, HistoryKind::artifact) << c.name;
        // Identity comes from the record, while both times below come from the artifact.
        EXPECT_EQ(item->id, record.id) << c.name;
        EXPECT_EQ(item->revisionID, record.revisionID) << c.name;
        EXPECT_EQ(item->expiresAt, c.artifact.expiresAt) << c.name;
        EXPECT_EQ(item->createdAt, c.artifact.createdAt) << c.name;
        EXPECT_EQ(item->workspaceID, plan.scope.workspaceID) << c.name;
        EXPECT_EQ(item->occurrenceID, plan.scope.occurrenceID) << c.name;
        EXPECT_EQ(item->eligibleProfiles, QStringList{"claude:profile"}) << c.name;
        EXPECT_FALSE(item->pinned) << c.name;
    }
}

TEST(AdaptiveArtifacts, LegacyAndUnreadablePayloadsGiveNoItem)
{
    // The payloads fail at different depths: a quarantined legacy document, text that is no JSON,
    // an object without fields, and no bytes. Each gives an empty result.
    const QByteArray payloads[] = {
        R"({"brief":{},"quarantined":true,"schemaVersion":"tarnwick.prep.legacy.v2"})",
        "not json",
        "{}",
        "",
    };
    for (const QByteArray& payload : payloads)
        EXPECT_FALSE(AdaptiveArtifacts::historyItem(historyRecordOf(payload))) << payload.toStdString();
}

TEST(AdaptiveArtifacts, OnlyAnUnexpiredArtifactOfTheSamePlanIsCurrent)
{
    // Expiry is exclusive: an artifact whose expiresAt equals this moment no longer counts as
    // current.
    const Instant now = planCompiledAt + 60;
    auto saved = compiledPlan();
    saved.profileBinding = QStringLiteral("claude:one");
    saved.promptHash = QStringLiteral("hash");
    PrepArtifactV2 artifact = LocalDraftRenderer::render(saved, 7);

    const struct {
        const char* name;
        std::function<void(PrepArtifactV2&, CompiledPrepPlan&, Event&, Participation&)> change;
        bool current;
    } cases[] = {
        {"the same plan", [](auto&, auto&, auto&, auto&) {}, true},
        {"another occurrence", [](auto&, auto&, Event& e, auto&) { e.id = "occ-2"; }, false},
        {"another profile", [](auto&, CompiledPrepPlan& p, auto&, auto&) { p.profileBinding = "claude:two"; }, false},
        {"no profile now", [](auto&, CompiledPrepPlan& p, auto&, auto&) { p.profileBinding.reset(); }, false},
        {"another participation", [](auto&, auto&, auto&, Participation& r) { r = Participation::listener; }, false},
        {"another prompt", [](auto&, CompiledPrepPlan& p, auto&, auto&) { p.promptHash = "other"; }, false},
        {"expiring this instant", [&](PrepArtifactV2& a, auto&, auto&, auto&) { a.expiresAt = now; }, false},
        {"saved without participation, now unknown",
            [](PrepArtifactV2& a, auto&, auto&, Participation& r) {
                // A missing participation is treated as equal to unknown, so a plan saved without
                // one can stay current.
                a.plan.participation.reset();
                r = Participation::unknown;
            },
            true},
    };
    for (const auto& c : cases) {
        // Each case starts from fresh copies and changes one thing, except the last, which needs a
        // missing participation on one side and unknown on the other. The starting value owner
        // matches the saved plan, as the unchanged row shows.
        PrepArtifactV2 candidate = artifact;
        CompiledPrepPlan plan = saved;
        Event event = artifactMeeting();
        Participation participation = Participation::owner;
        c.change(candidate, plan, event, participation);
        EXPECT_EQ(AdaptiveArtifacts::isCurrent(candidate, event, plan, participation, now), c.current) << c.name;
    }
}

TEST(AdaptiveArtifacts, ARecordDependsOnTheContextItemsItUsed)
{
    auto plan = compiledPlan();
    plan.context.items = {savedNote("One", planCompiledAt), savedNote("Two", planCompiledAt)};
    const PrepArtifactV2 artifact = LocalDraftRenderer::render(plan, 7);
    // A random workspace id, to show that the record takes the one the caller passes in.
    const QUuid target = QUuid::createUuid();

    const auto record = AdaptiveArtifacts::record(artifact, target);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->id, artifact.id);
    EXPECT_EQ(record->workspaceID, target);
    EXPECT_EQ(record->kind, HistoryKind::artifact);
    EXPECT_EQ(record->expiresAt, artifact.expiresAt);
    EXPECT_EQ(record->createdAt, artifact.createdAt);
    EXPECT_EQ(record->dependencies, (std::vector<QUuid>{plan.context.items[0].id, plan.context.items[1].id}));
    EXPECT_EQ(json::decode<PrepArtifactV2>(record->data.toStdString()).value(), artifact);
}
