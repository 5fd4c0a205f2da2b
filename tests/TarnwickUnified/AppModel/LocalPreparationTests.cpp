/*
 * Checks the local preparation of a meeting from the request to the copied or saved text, over a
 * fake host whose clock, calendar, settings and answers the tests set. A request shows the topic
 * library at once, then applies the saved role and, where asked for, an on-device draft; the
 * results land in the panel and in caches kept by meeting ID. A revision separates the current
 * request from overtaken ones, and the tests hold work at a gate to overtake it at a known point.
 * The later tests cover what is built on that state: the panel's target, its rail status and time
 * label, docking, reconciliation, regeneration, copy and export.
 */
#include "AppModel/PreparationLifecycle.h"
#include "MeetingBriefs/PrepLibrary.h"
#include "PreparationHostFake.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Times are given as offsets in seconds from this fixed instant, so generated dates and labels can
// be compared exactly without the real clock.
const Instant localPrepNow{1'800'000'000};

// Each meeting lasts 1800 seconds. The default start lies an hour ahead, and a negative offset
// makes a meeting that is in progress: -600 gives one that began ten minutes ago and ends in
// twenty.
Event localPrepMeeting(const QString& id, double startOffset = 3600, const QString& title = QStringLiteral("Design review"))
{
    Event event;
    event.id = id;
    event.calendarID = QStringLiteral("work");
    event.title = title;
    event.start = localPrepNow + startOffset;
    event.end = event.start + 1800;
    return event;
}

// Blocks until the lifecycle's running work has ended. A test that holds a TaskGate opens it
// before calling this, since held work cannot settle.
void settleLocalPrep(PreparationRig& rig) { QCoro::waitFor(rig.lifecycle.settled()); }

// A rig whose one meeting "m" is eligible, with saved context on and a
// verified binding, so a request waits for the participation read.
struct LocalPrepRig : PreparationRig {
    Event meeting = localPrepMeeting(QStringLiteral("m"));
    // With false the saved context stays off and no binding is set, so preparing does not wait for
    // a participation read. Tests of rules that have nothing to do with the role use that form.
    explicit LocalPrepRig(bool contextBound = true)
    {
        host.now = localPrepNow;
        host.events = {meeting};
        if (contextBound) {
            host.settingsValue.localMeetingContextEnabled = true;
            host.bindings[QStringLiteral("work")] = QStringLiteral("context-domain-v1:work:me");
        }
    }
    // Needs a shown preparation: the optional is dereferenced without a check, so call it only
    // after a successful prepare.
    const MeetingPrep& shown() const { return *panel.prep(); }
};

} // namespace

// ---- Starting, suspending and clearing ----------------------------------------------------------

TEST(LocalPreparation, StartRestoresThePrivateCacheKeyOnlyWhereItMayAndWritesOnlyWhileCurrent)
{
    // The stored key leads to an enable only when preparation is allowed and this is not a check
    // run; the second case has a key and still expects none. Starting the briefs is independent of
    // the key. A partial failure still counts as enabled, but the status says that some summaries
    // were not saved.
    struct Case {
        const char* name;
        bool allowed;
        bool check;
        bool keyStored;
        bool enableFails;
        bool briefsStarted;
        int enables;
        const char* status;
    } const cases[] = {
        {"assistant off", false, false, true, false, false, 0, "Temporary summaries"},
        {"a check run", true, true, true, false, true, 0, "Temporary summaries"},
        {"no key ever stored", true, false, false, false, true, 0, "Temporary summaries"},
        {"a stored key enables the cache", true, false, true, false, true, 1, "Temporary summaries"},
        {"sealing fails in part", true, false, true, true, true, 1,
            "Encrypted cache enabled \u00b7 some summaries could not be saved"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PreparationRig rig;
        rig.host.preparationAllowed = test.allowed;
        rig.host.check = test.check;
        rig.host.keyStored = test.keyStored;
        rig.host.enableFails = test.enableFails;
        rig.lifecycle.start();
        settleLocalPrep(rig);
        EXPECT_EQ(rig.host.briefs.starts, test.briefsStarted ? 1 : 0);
        EXPECT_EQ(rig.host.cacheEnables, test.enables);
        EXPECT_EQ(rig.lifecycle.privateCacheStatus(), QString::fromUtf8(test.status));
        EXPECT_FALSE(rig.lifecycle.privateCacheTaskRunning());
    }

    // Switched off while the key is read: nothing is written afterwards.
    PreparationRig rig;
    // The gate holds the key read open, so suspend falls between the read and the write that would
    // follow. The task must notice on waking that it is no longer current.
    TaskGate key;
    rig.host.keyGate = &key;
    rig.host.keyStored = true;
    rig.lifecycle.start();
    EXPECT_TRUE(rig.lifecycle.privateCacheTaskRunning());
    rig.lifecycle.suspend();
    key.open();
    settleLocalPrep(rig);
    EXPECT_EQ(rig.host.cacheEnables, 0);
    EXPECT_FALSE(rig.lifecycle.privateCacheTaskRunning());
    EXPECT_EQ(rig.host.surfacesClosed, 1);
    EXPECT_EQ(rig.host.dismissals, 1);
}

TEST(LocalPreparation, AnEmptiedCalendarClearsEveryPreparationAndClosesThePanel)
{
    // No saved context is needed here; two plain preparations are enough to show that clearing
    // goes beyond the meeting in the panel.
    LocalPrepRig rig(false);
    const Event other = localPrepMeeting(QStringLiteral("o"), 7200);
    rig.host.events.push_back(other);
    rig.lifecycle.prepare(other);
    rig.lifecycle.prepare(rig.meeting);
    settleLocalPrep(rig);
    rig.lifecycle.dockPanel();
    // Busy state and message are set by hand because the settled preparations left neither, and
    // the checks after clear would otherwise prove nothing.
    rig.panel.setPrepBusy(true);
    rig.panel.setPrepMessage(QStringLiteral("Prep copied"));
    const qint64 revision = rig.lifecycle.revision();
    ASSERT_EQ(rig.lifecycle.prepCache().size(), 2u);

    rig.host.events.clear();
    rig.lifecycle.clear();
    // The revision rises by one, so a run that was still going could no longer write into the
    // emptied caches.
    EXPECT_EQ(rig.lifecycle.revision(), revision + 1);
    EXPECT_EQ(rig.host.adaptiveClears, 1);
    EXPECT_TRUE(rig.lifecycle.prepCache().empty());
    EXPECT_TRUE(rig.lifecycle.prepSnapshots().empty());
    EXPECT_TRUE(rig.lifecycle.prepCacheContexts().empty());
    EXPECT_FALSE(rig.panel.prep());
    EXPECT_FALSE(rig.panel.prepEvent());
    EXPECT_FALSE(rig.panel.pinnedPrepIdentity());
    EXPECT_FALSE(rig.panel.prepBusy());
    EXPECT_TRUE(rig.panel.prepMessage().isEmpty());
    EXPECT_EQ(rig.host.briefs.stops, 1);
    EXPECT_EQ(rig.host.dismissals, 1);
}

TEST(LocalPreparation, StalenessFollowsTheCalendarAlwaysAndTheRoleOnlyForTheLocalPreparation)
{
    // A renamed event makes the preparation stale even under an agent brief. A changed role counts
    // only while the local preparation is what the panel shows; with an agent brief or an adaptive
    // draft over it, the same mark gives false.
    struct Case {
        const char* name;
        bool renamed;
        bool roleChanged;
        bool agentBrief;
        bool localDraft;
        bool expected;
    } const cases[] = {
        {"unchanged", false, false, false, false, false},
        {"renamed, agent brief shown", true, false, true, false, true},
        {"role changed", false, true, false, false, true},
        {"role changed, agent brief shown", false, true, true, false, false},
        {"role changed, adaptive draft shown", false, true, false, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LocalPrepRig rig(false);
        EXPECT_FALSE(rig.lifecycle.localPrepIsStale()) << "no prep event";
        rig.lifecycle.prepare(rig.meeting);
        if (test.renamed)
            rig.host.events.front().title = QStringLiteral("Design review (moved)");
        if (test.roleChanged)
            rig.lifecycle.markParticipationStale(rig.meeting.id);
        if (test.agentBrief)
            rig.host.agentBriefValue = ValidatedBrief{};
        if (test.localDraft)
            rig.host.localDraft = PrepArtifactV2{};
        EXPECT_EQ(rig.lifecycle.localPrepIsStale(), test.expected);
    }
}

// ---- Preparing ------------------------------------------------------------------------------------

TEST(LocalPreparation, ARequestForAChangedCopyOrWithPreparationOffChangesNothing)
{
    LocalPrepRig rig;
    // The copy has the right ID but an older title. The request is compared with the host's
    // current event, so a matching ID alone is not enough to prepare from outdated details.
    Event stale = rig.meeting;
    stale.title = QStringLiteral("Old title");
    rig.lifecycle.prepare(stale);
    rig.host.settingsValue.meetingPrepEnabled = false;
    rig.lifecycle.prepare(rig.meeting);
    EXPECT_EQ(rig.host.messages, (QStringList{"Calendar details changed. Open the updated event before preparing.",
                                     "Enable meeting prep in Meeting prep settings (Beta)."}));
    EXPECT_FALSE(rig.panel.prepEvent());
    EXPECT_EQ(rig.host.opens, 0);
    // Preparation is switched on again so that the pending update is the sole reason left to
    // refuse. The message count stays at 2 because this refusal is silent, unlike the two before
    // it.
    rig.host.updating = true;
    rig.host.settingsValue.meetingPrepEnabled = true;
    rig.lifecycle.prepare(rig.meeting);
    EXPECT_EQ(rig.host.messages.size(), 2) << "nothing at all while an update is prepared";
}

TEST(LocalPreparation, TheTopicLibraryShowsAtOnceAndTheSavedRoleFollows)
{
    LocalPrepRig rig;
    TaskGate reading;
    // Held at the gate, the participation read splits the request into the part that shows at once
    // and the part that follows, and each is checked on its own.
    rig.host.participationGate = &reading;
    rig.host.roles = {Participation::owner};
    rig.lifecycle.dockPanel();
    rig.lifecycle.prepare(rig.meeting);

    // Before the saved context answers.
    ASSERT_TRUE(rig.panel.prep());
    EXPECT_EQ(rig.shown().origin, "Topic library");
    EXPECT_EQ(rig.shown().participation, Participation::unknown);
    EXPECT_EQ(rig.panel.prepEvent(), rig.meeting);
    EXPECT_EQ(rig.panel.prepTemplateID(), PrepLibrary::templateFor(rig.meeting).id);
    EXPECT_TRUE(rig.panel.prepBusy());
    EXPECT_FALSE(rig.host.morningOpen);
    EXPECT_EQ(rig.host.opens, 1);
    // The conditions are recorded as soon as the first result is shown, not when the role arrives.
    // They are what a later request is compared with before it may reuse the cached preparation.
    EXPECT_EQ(rig.lifecycle.prepCacheContexts().at("m"),
        (LocalPrepContext{.calendarRevision = 0, .binding = "context-domain-v1:work:me", .contextEnabled = true}));

    reading.open();
    settleLocalPrep(rig);
    EXPECT_EQ(rig.shown().participation, Participation::owner);
    // The cache must hold the version with the role applied. If it kept the first one, reopening
    // the meeting would bring back the unknown role.
    EXPECT_EQ(rig.lifecycle.prepCache().at("m"), rig.shown());
    EXPECT_FALSE(rig.panel.prepBusy());
}

TEST(LocalPreparation, ACachedPreparationIsReusedOnlyUnderTheSameConditions)
{
    // Each case changes at most one condition between two requests for the same meeting. An empty
    // binding counts as different from a present one, and a changed role is noticed although the
    // event, the setting and the binding are the same.
    struct Case {
        const char* name;
        std::function<void(LocalPrepRig&)> between;
        bool reused;
    } const cases[] = {
        {"nothing changed", [](LocalPrepRig&) {}, true},
        {"saved context switched off", [](LocalPrepRig& rig) { rig.host.settingsValue.localMeetingContextEnabled = false; }, false},
        {"another binding", [](LocalPrepRig& rig) { rig.host.bindings["work"] = "context-domain-v1:work:other"; }, false},
        {"an empty binding where there was one", [](LocalPrepRig& rig) { rig.host.bindings["work"] = QString(); }, false},
        {"another role", [](LocalPrepRig& rig) { rig.host.roles = {Participation::listener}; }, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LocalPrepRig rig;
        rig.host.roles = {Participation::contributor};
        rig.lifecycle.prepare(rig.meeting);
        settleLocalPrep(rig);
        const Instant first = rig.shown().generatedAt;
        // The clock moves on by 60 seconds so that the generated date tells the outcomes apart: a
        // reused preparation keeps the first date, a rebuilt one carries the later.
        rig.host.now = localPrepNow + 60;
        test.between(rig);
        rig.lifecycle.prepare(rig.meeting);
        settleLocalPrep(rig);
        EXPECT_EQ(rig.shown().generatedAt == first, test.reused);
    }
}

TEST(LocalPreparation, AnOnDeviceDraftIsReusedOnRegenerateUnlessTheCacheIsIgnored)
{
    LocalPrepRig rig;
    rig.host.drafting.isAvailable = true;
    // The true asks for a draft from the on-device model in addition to the topic library. The
    // count of drafts then shows whether the model was really asked.
    rig.lifecycle.prepare(rig.meeting, true);
    settleLocalPrep(rig);
    ASSERT_TRUE(rig.shown().origin.startsWith("Apple Intelligence"));
    EXPECT_EQ(rig.host.drafting.drafts, 1);

    rig.lifecycle.prepare(rig.meeting, true);
    settleLocalPrep(rig);
    EXPECT_EQ(rig.host.drafting.drafts, 1) << "the draft for the same template and role is shown again";
    EXPECT_TRUE(rig.shown().origin.startsWith("Apple Intelligence"));

    // The last argument makes the request pass over the kept draft, so the model is asked a second
    // time for the same template and role.
    rig.lifecycle.prepare(rig.meeting, true, std::nullopt, true);
    settleLocalPrep(rig);
    EXPECT_EQ(rig.host.drafting.drafts, 2);

    // A draft made for another role is dropped; the topic library stays.
    rig.host.drafting.draftParticipation = Participation::listener;
    // The cache is ignored here too, since the earlier draft would otherwise be shown and the
    // mismatched one would not be requested. Dropping a draft for the wrong role is not reported
    // as a failure, hence the empty message.
    rig.lifecycle.prepare(rig.meeting, true, std::nullopt, true);
    settleLocalPrep(rig);
    EXPECT_EQ(rig.shown().origin, "Topic library");
    EXPECT_TRUE(rig.panel.prepMessage().isEmpty());
}

TEST(LocalPreparation, WithoutTheModelOrWithAFailureTheTopicLibraryStaysWithItsMessage)
{
    // A missing model and a failed step have different messages, while a failed draft and a failed
    // context read share one. In each case the topic library that was already shown remains and
    // the busy state ends.
    struct Case {
        const char* name;
        bool available;
        bool draftFails;
        bool readFails;
        const char* message;
    } const cases[] = {
        {"no on-device model", false, false, false, "On-device model unavailable on this computer. Showing the topic library."},
        {"the draft fails", true, true, false, "The model or local context could not prepare a draft. Showing the topic library."},
        {"the saved context fails", true, false, true, "The model or local context could not prepare a draft. Showing the topic library."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LocalPrepRig rig;
        rig.host.drafting.isAvailable = test.available;
        rig.host.drafting.failDraft = test.draftFails;
        rig.host.participationFails = test.readFails;
        rig.lifecycle.prepare(rig.meeting, true);
        settleLocalPrep(rig);
        EXPECT_EQ(rig.panel.prepMessage(), QString::fromUtf8(test.message));
        EXPECT_EQ(rig.shown().origin, "Topic library");
        EXPECT_FALSE(rig.panel.prepBusy());
    }
}

TEST(LocalPreparation, TheFortyFirstMeetingEvictsTheOldestOtherOne)
{
    PreparationRig rig;
    for (int i = 0; i < 41; ++i)
        rig.host.events.push_back(localPrepMeeting(QStringLiteral("m%1").arg(i), 3600 + i));
    // Each preparation is older than the one before, so the newest request
    // holds the oldest date and must still stay.
    for (int i = 0; i < 41; ++i) {
        // The dates run backwards, from the base time for m0 to 40 seconds earlier for m40.
        // Evicting purely by date would therefore remove the meeting just requested.
        rig.host.now = localPrepNow - i;
        rig.lifecycle.prepare(rig.host.events[std::size_t(i)]);
    }
    settleLocalPrep(rig);
    // The three maps must shrink together, because a snapshot or context without its preparation
    // would describe something that is no longer cached. With 41 entries one has to go: m40 is
    // spared as the current request, which leaves m39 as the oldest.
    EXPECT_EQ(rig.lifecycle.prepCache().size(), 40u);
    EXPECT_EQ(rig.lifecycle.prepSnapshots().size(), 40u);
    EXPECT_EQ(rig.lifecycle.prepCacheContexts().size(), 40u);
    EXPECT_TRUE(rig.lifecycle.prepCache().contains("m40"));
    EXPECT_FALSE(rig.lifecycle.prepCache().contains("m39")) << "the oldest of the others";
    EXPECT_TRUE(rig.lifecycle.prepCache().contains("m0"));
}

TEST(LocalPreparation, AnOvertakenRequestNeitherShowsItsResultNorEndsTheNewerOnesBusyState)
{
    LocalPrepRig rig;
    const Event other = localPrepMeeting(QStringLiteral("o"), 7200, QStringLiteral("Planning"));
    rig.host.events.push_back(other);
    TaskGate first;
    TaskGate second;
    rig.host.roles = {Participation::owner};
    // The host's gate is replaced between the two requests, so each waits at its own and the test
    // decides which read answers first.
    rig.host.participationGate = &first;
    rig.lifecycle.prepare(rig.meeting);
    rig.host.participationGate = &second;
    rig.lifecycle.prepare(other);

    first.open();
    // Lets the first request run to its end without waiting for the second, which is still held;
    // settling here would wait on both.
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.panel.prepBusy()) << "the first request ended late";
    EXPECT_EQ(rig.shown().eventID, "o");
    // The overtaken request had already cached its topic library before it waited, and that entry
    // stays. Just the later step, applying the role, is skipped.
    EXPECT_EQ(rig.lifecycle.prepCache().at("m").participation, Participation::unknown) << "its role was not applied";

    second.open();
    settleLocalPrep(rig);
    EXPECT_FALSE(rig.panel.prepBusy());
    EXPECT_EQ(rig.shown().participation, Participation::owner);
}

// ---- The panel's target and rail ---------------------------------------------------------------------

namespace {

// The defaults give a brief that counts as displayable, made 60 seconds before the fixed time. The
// schema is set afterwards because it is not among the arguments passed to fromEvent.
BriefDocument savedBriefFor(const Event& event, BriefWriter writer, int schema = 1, const QString& body = QStringLiteral("## Agenda\n- Go"))
{
    BriefDocument brief = BriefDocument::fromEvent(event, BriefMeetingType::unknown, writer, body, localPrepNow - 60, 1, {}, QString());
    brief.schema = schema;
    return brief;
}

} // namespace

TEST(LocalPreparation, TheCurrentBriefEventPrefersThePreparedMeetingWithABrief)
{
    // Two meetings in progress, "a" first.
    Event a = localPrepMeeting(QStringLiteral("a"), -600, QStringLiteral("First"));
    Event b = localPrepMeeting(QStringLiteral("b"), -300, QStringLiteral("Second"));
    // Having a brief outweighs being the prepared meeting: with "a" prepared and a brief for "b"
    // alone, "b" is chosen. The prepared one decides between equals, and the order in progress is
    // the last resort.
    struct Case {
        const char* name;
        bool briefA;
        bool briefB;
        std::optional<QString> prepared;
        QString expected;
    } const cases[] = {
        {"the prepared one with a brief", true, true, "b", "b"},
        {"any with a brief", false, true, "a", "b"},
        {"the prepared one without briefs", false, false, "b", "b"},
        {"else the first in progress", false, false, std::nullopt, "a"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PreparationRig rig;
        rig.host.now = localPrepNow;
        rig.host.events = {a, b};
        if (test.briefA)
            rig.host.briefs.documents["a"] = savedBriefFor(a, BriefWriter::codex);
        if (test.briefB)
            rig.host.briefs.documents["b"] = savedBriefFor(b, BriefWriter::codex);
        if (test.prepared)
            rig.panel.setPrepEvent(*test.prepared == "a" ? a : b);
        ASSERT_TRUE(rig.lifecycle.currentBriefEvent());
        EXPECT_EQ(rig.lifecycle.currentBriefEvent()->id, test.expected);
    }
    PreparationRig idle;
    idle.host.events = {localPrepMeeting(QStringLiteral("later"))};
    EXPECT_FALSE(idle.lifecycle.currentBriefEvent()) << "nothing in progress";
}

TEST(LocalPreparation, OnlyACompleteOrPartialBriefWithABodyIsDisplayable)
{
    const Event meeting = localPrepMeeting(QStringLiteral("m"));
    // Starts from a displayable brief and applies one case's change, so a refusal can be traced to
    // that change.
    const auto with = [&](auto change) {
        BriefDocument brief = savedBriefFor(meeting, BriefWriter::codex);
        change(brief);
        return brief;
    };
    // Text from claude in schema 1 needs an agenda heading to count, whereas schema 2 accepts the
    // same plain body. The status, the provider and the occurrence are checked as well, so finding
    // a document under the meeting's ID is not sufficient.
    struct Case {
        const char* name;
        BriefDocument brief;
        bool displayable;
    } const cases[] = {
        {"codex", with([](BriefDocument&) {}), true},
        {"partial", with([](BriefDocument& b) { b.status = "partial"; }), true},
        {"failed", with([](BriefDocument& b) { b.status = "failed"; }), false},
        {"empty body", with([](BriefDocument& b) { b.body.clear(); }), false},
        {"calendar only", with([](BriefDocument& b) { b.provider = BriefWriter::none; }), false},
        {"another occurrence", with([](BriefDocument& b) { b.eventUID = "x"; }), false},
        {"claude schema 1 without agenda", with([](BriefDocument& b) { b.provider = BriefWriter::claude; b.body = "Text only"; }), false},
        {"claude schema 1 with agenda", with([](BriefDocument& b) { b.provider = BriefWriter::claude; }), true},
        {"claude schema 2", with([](BriefDocument& b) { b.provider = BriefWriter::claude; b.schema = 2; b.body = "Text only"; }), true},
    };
    for (const Case& test : cases) {
        PreparationRig rig;
        rig.host.briefs.documents["m"] = test.brief;
        EXPECT_EQ(rig.lifecycle.displayableBrief(meeting).has_value(), test.displayable) << test.name;
    }
}

TEST(LocalPreparation, TheRailTellsHowThePanelsMeetingStands)
{
    // The saved briefs carry this date, 60 seconds before the local preparation's. A status with
    // the wrong one of the two dates would reveal that the rail described the wrong content.
    const Instant briefDate = localPrepNow - 60;
    // A run in progress hides the date of what is shown, while stale and failed refreshes keep it,
    // because the older content can still be read. A failure with nothing shown is reported as
    // failed, without a date.
    struct Case {
        const char* name;
        std::function<void(LocalPrepRig&)> arrange;
        PrepRailStatus expected;
    };
    // Settles as well, so that a case adds its own change to a finished preparation and not to one
    // that is still running.
    const auto prepared = [](LocalPrepRig& rig) {
        rig.lifecycle.prepare(rig.meeting);
        settleLocalPrep(rig);
    };
    const Case cases[] = {
        {"no target", [](LocalPrepRig&) {}, PrepRailStatus::notGenerated()},
        {"local preparation ready", prepared, PrepRailStatus::ready(localPrepNow)},
        {"local preparation running", [&](LocalPrepRig& rig) { prepared(rig); rig.panel.setPrepBusy(true); },
            PrepRailStatus::generating()},
        {"agent running for it", [&](LocalPrepRig& rig) { prepared(rig); rig.host.agentRunID = "m"; }, PrepRailStatus::generating()},
        {"meeting changed", [&](LocalPrepRig& rig) { prepared(rig); rig.host.events.front().title = "Renamed"; },
            PrepRailStatus::stale(localPrepNow)},
        {"agent failure over a shown preparation", [&](LocalPrepRig& rig) { prepared(rig); rig.host.agentFailure = true; },
            PrepRailStatus::refreshFailed(localPrepNow)},
        {"agent brief stale", [&](LocalPrepRig& rig) { prepared(rig); rig.host.agentStale = true; }, PrepRailStatus::stale(localPrepNow)},
        {"role changed", [&](LocalPrepRig& rig) { prepared(rig); rig.lifecycle.markParticipationStale("m"); },
            PrepRailStatus::stale(localPrepNow)},
        {"saved brief", [](LocalPrepRig& rig) { rig.host.briefs.documents["m"] = savedBriefFor(rig.meeting, BriefWriter::codex);
             rig.panel.setPrepEvent(rig.meeting); rig.panel.setBriefPanelVisible(true); },
            PrepRailStatus::ready(briefDate)},
        {"saved brief failed to refresh", [](LocalPrepRig& rig) { rig.host.briefs.documents["m"] = savedBriefFor(rig.meeting, BriefWriter::codex);
             rig.host.briefFailures = {"m"}; rig.panel.setPrepEvent(rig.meeting); rig.panel.setBriefPanelVisible(true); },
            PrepRailStatus::refreshFailed(briefDate)},
        {"saved brief aged", [](LocalPrepRig& rig) { BriefDocument brief = savedBriefFor(rig.meeting, BriefWriter::codex);
             // A brief 50000 seconds old, nearly 14 hours, counts as stale without any change to
             // the meeting, whereas the one made 60 seconds ago is ready.
             brief.generatedAt = localPrepNow - 50000; rig.host.briefs.documents["m"] = brief; rig.panel.setPrepEvent(rig.meeting);
             rig.panel.setBriefPanelVisible(true); },
            PrepRailStatus::stale(localPrepNow - 50000)},
        {"brief failed with nothing shown", [](LocalPrepRig& rig) { rig.host.briefFailures = {"m"}; rig.panel.setPrepEvent(rig.meeting); },
            PrepRailStatus::failed()},
        {"brief being prepared", [](LocalPrepRig& rig) { rig.host.briefRunning = "m"; rig.panel.setPrepEvent(rig.meeting);
             rig.panel.setBriefPanelVisible(true); },
            PrepRailStatus::generating()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LocalPrepRig rig(false);
        // The context is left unbound so that the participation read cannot influence the status
        // under test.
        test.arrange(rig);
        EXPECT_EQ(rig.lifecycle.railStatus(), test.expected) << rig.lifecycle.railStatus().text().toStdString();
    }
}

TEST(LocalPreparation, TheTimeLabelIsDatedOnlyForAnotherDayOfTheModelsZone)
{
    // 1,800,000,000 is Tuesday 2027-01-15 08:00 UTC.
    struct Case {
        // The offset counts from 08:00 UTC, which is 17:00 in Tokyo. Four hours later is 12:00 UTC
        // on the same day and 17 hours later is 01:00 on the next; in Tokyo six hours give 23:00
        // and seven reach midnight, although in UTC that is still 15:00 on the same day.
        const char* name;
        double offset;
        const char* zone;
        const char* expected;
    } const cases[] = {
        {"later today", 4 * 3600, "UTC", "12:00"},
        {"tomorrow", 17 * 3600, "UTC", "Wed 16 Jan 01:00"},
        {"still today in Tokyo's evening", 6 * 3600, "Asia/Tokyo", "23:00"},
        {"past Tokyo's midnight", 7 * 3600, "Asia/Tokyo", "Wed 16 Jan 00:00"},
    };
    for (const Case& test : cases) {
        LocalPrepRig rig(false);
        // The zone comes from the host and not from the computer running the test, so the day
        // boundary is the same wherever it runs.
        rig.host.zone = QTimeZone(test.zone);
        rig.host.events.front().start = localPrepNow + test.offset;
        rig.host.events.front().end = rig.host.events.front().start + 600;
        EXPECT_TRUE(rig.lifecycle.panelTimeLabel().isEmpty()) << "no target";
        rig.lifecycle.prepare(rig.host.events.front());
        EXPECT_EQ(rig.lifecycle.panelTimeLabel(), QString::fromUtf8(test.expected)) << test.name;
    }
}

TEST(LocalPreparation, DockingPinsTheBriefsMeetingAndRestoringAVanishedPinOnlySaysSo)
{
    LocalPrepRig rig(false);
    const Event other = localPrepMeeting(QStringLiteral("o"), 7200);
    rig.host.events.push_back(other);
    rig.host.briefs.isEnabled = true;
    rig.lifecycle.prepare(rig.meeting);
    // With the brief panel visible, the brief's selected meeting is what the user sees, and it
    // differs on purpose from the prepared one so that the pin shows which was taken.
    rig.panel.setBriefPanelVisible(true);
    rig.host.briefs.selected = other;
    rig.lifecycle.dockPanel();
    ASSERT_TRUE(rig.panel.pinnedPrepIdentity());
    EXPECT_EQ(rig.panel.pinnedPrepIdentity()->occurrenceID, "o") << "the brief's meeting, not the prep event";
    EXPECT_TRUE(rig.panel.presentation().docked());

    // Removes the pinned meeting from the end of the list and leaves the prepared one. The panel
    // must not fall back to that one: it stays docked, with no status or time for a meeting it
    // cannot find.
    rig.host.events.pop_back();
    rig.lifecycle.restorePanel();
    EXPECT_EQ(rig.panel.prepMessage(), "This meeting is no longer available. Open another meeting to prepare it.");
    EXPECT_TRUE(rig.panel.presentation().docked());
    EXPECT_EQ(rig.lifecycle.railStatus(), PrepRailStatus::notGenerated());
    EXPECT_TRUE(rig.lifecycle.panelTimeLabel().isEmpty());

    // Without a pin, restoring shows the panel's meeting as its brief.
    rig.lifecycle.closePanel();
    EXPECT_EQ(rig.panel.prepEvent(), rig.meeting) << "closing keeps the meeting";
    // Hidden and without a selection, so the visible brief at the end can come from restorePanel
    // alone, and its meeting from the prep event.
    rig.panel.setBriefPanelVisible(false);
    rig.host.briefs.selected.reset();
    rig.lifecycle.restorePanel();
    EXPECT_EQ(rig.panel.prepEvent(), rig.meeting);
    EXPECT_TRUE(rig.panel.briefPanelVisible());
}

// ---- Reconciliation, regeneration, copy and export -----------------------------------------------------

TEST(LocalPreparation, AMovedMeetingKeepsItsContentWithAMessageUntilRegenerated)
{
    LocalPrepRig rig;
    const Event other = localPrepMeeting(QStringLiteral("o"), 7200);
    rig.host.events.push_back(other);
    rig.lifecycle.prepare(other);
    rig.lifecycle.prepare(rig.meeting);
    // The third request stays held at the gate, so the calendar change arrives while a run for the
    // moved meeting is under way.
    TaskGate held;
    rig.host.participationGate = &held;
    rig.lifecycle.prepare(rig.meeting);
    ASSERT_TRUE(rig.panel.prepBusy());
    const MeetingPrep shown = rig.shown();
    const qint64 revision = rig.lifecycle.revision();

    // The meeting moves; the other one leaves the calendar.
    rig.host.events = {rig.meeting};
    // A start 15 minutes later under the same ID makes the event differ from the one prepared,
    // while it can still be found as the same occurrence.
    rig.host.events.front().start = rig.meeting.start + 900;
    rig.lifecycle.reconcileWithCalendar();
    EXPECT_EQ(rig.shown(), shown);
    EXPECT_EQ(rig.panel.prepMessage(), "Calendar details changed. Regenerate using the latest event.");
    EXPECT_FALSE(rig.panel.prepBusy());
    // Ending the busy state is not enough, because the held run would still wake up and write. The
    // raised revision is what turns it away once the gate opens.
    EXPECT_EQ(rig.lifecycle.revision(), revision + 1);
    EXPECT_TRUE(rig.lifecycle.prepCache().empty()) << "the moved and the vanished meeting's preparations go";
    EXPECT_TRUE(rig.lifecycle.prepSnapshots().empty());
    EXPECT_EQ(rig.host.briefs.reconciles, 1);
    held.open();
    settleLocalPrep(rig);
    EXPECT_EQ(rig.shown(), shown) << "the overtaken run writes nothing";

    rig.lifecycle.regenerate();
    settleLocalPrep(rig);
    // Regeneration takes the event from the calendar and not from the panel's older copy, so the
    // new start appears and the message about changed details goes.
    EXPECT_EQ(rig.panel.prepEvent()->start, rig.meeting.start + 900);
    EXPECT_TRUE(rig.panel.prepMessage().isEmpty());
}

TEST(LocalPreparation, RegenerateGoesThroughTheAgentWhileItsPreparationShowsElseLocallyWithTheChosenType)
{
    // An agent brief, a running agent or an adaptive artifact each sends the request to the agent.
    // The last case has an artifact too, but with adaptive preparation off it is regenerated
    // locally.
    struct Case {
        const char* name;
        std::function<void(LocalPrepRig&)> arrange;
        bool adaptive;
    } const cases[] = {
        {"local", [](LocalPrepRig&) {}, false},
        {"agent brief", [](LocalPrepRig& rig) { rig.host.agentBriefValue = ValidatedBrief{}; }, true},
        {"agent running", [](LocalPrepRig& rig) { rig.host.agentRunID = "m"; }, true},
        {"adaptive artifact", [](LocalPrepRig& rig) { rig.host.artifact = PrepArtifactV2{}; }, true},
        {"adaptive artifact, adaptive off", [](LocalPrepRig& rig) { rig.host.artifact = PrepArtifactV2{};
             rig.host.settingsValue.adaptivePrepEnabled = false; }, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LocalPrepRig rig(false);
        rig.lifecycle.prepare(rig.meeting);
        settleLocalPrep(rig);
        const Instant first = rig.shown().generatedAt;
        // Chosen after preparing, as a user would in the panel. The local path must carry this
        // type over and not go back to the one suggested for the event.
        rig.panel.setPrepTemplateID(QStringLiteral("one-to-one"));
        // Thirty seconds later, so a preparation that was made anew has a different date from a
        // cached one.
        rig.host.now = localPrepNow + 30;
        test.arrange(rig);
        rig.lifecycle.regenerate();
        settleLocalPrep(rig);
        EXPECT_EQ(rig.host.adaptiveRequests.size(), test.adaptive ? 1u : 0u);
        if (!test.adaptive) {
            EXPECT_NE(rig.shown().generatedAt, first) << "never the cached one";
            EXPECT_EQ(rig.panel.prepTemplateID(), PrepLibrary::templateFor(rig.meeting, QStringLiteral("one-to-one")).id);
        }
    }
    // Without a prepared meeting there is no occurrence to regenerate, and the panel says so
    // instead of failing silently.
    LocalPrepRig gone(false);
    gone.lifecycle.regenerate();
    EXPECT_EQ(gone.panel.prepMessage(), "This occurrence is no longer available.");
}

TEST(LocalPreparation, CopyAndExportTakeTheAdaptiveThenTheAgentThenTheLocalPreparation)
{
    QTemporaryDir folder;
    // A null file name means that the lifecycle proposes no name and writes no file itself,
    // because the agent's own export takes over. The other two cases differ in the proposed name
    // as well as in the content.
    struct Case {
        const char* name;
        bool artifact;
        bool agentBrief;
        const char* fileName; // none: handed to the agent's export
    } const cases[] = {
        {"local", false, false, "Meeting prep.md"},
        {"agent brief", false, true, nullptr},
        {"adaptive over everything", true, true, "Meeting preparation.md"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LocalPrepRig rig(false);
        // Asked before anything is prepared, so copying has to leave the clipboard untouched
        // instead of writing an empty text.
        EXPECT_FALSE(rig.lifecycle.hasExportablePrep());
        rig.lifecycle.copy();
        EXPECT_TRUE(rig.host.clipboard.isEmpty()) << "nothing to copy";
        rig.lifecycle.prepare(rig.meeting);
        settleLocalPrep(rig);
        QString expected = rig.shown().markdown(rig.meeting);
        if (test.agentBrief) {
            rig.host.agentBriefValue = ValidatedBrief{};
            expected = rig.host.agentBriefValue->markdown();
        }
        // Placed after the agent brief so that the expected text is overwritten in the order of
        // precedence: local, then agent, then adaptive.
        if (test.artifact) {
            rig.host.artifact = PrepArtifactV2{};
            expected = rig.host.artifact->markdown();
        }
        ASSERT_TRUE(rig.lifecycle.hasExportablePrep());
        rig.lifecycle.copy();
        // Comparing the whole list also proves that the earlier copy without a preparation added
        // nothing.
        EXPECT_EQ(rig.host.clipboard, QStringList{expected});
        EXPECT_EQ(rig.panel.prepMessage(), "Prep copied");

        const QString path = folder.filePath(QString::fromUtf8(test.name) + ".md");
        rig.host.savePath = path;
        rig.lifecycle.exportPrep();
        if (!test.fileName) {
            EXPECT_EQ(rig.host.agentExports, 1);
            EXPECT_TRUE(rig.host.proposedNames.empty());
            continue;
        }
        EXPECT_EQ(rig.host.proposedNames, std::vector<QString>{test.fileName});
        EXPECT_EQ(rig.panel.prepMessage(), "Prep saved");
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // The file must hold the same text that was copied; both actions take their content from
        // the same choice of preparation.
        EXPECT_EQ(QString::fromUtf8(written.readAll()), expected);
    }

    // A place that cannot be written, and a cancelled dialog.
    LocalPrepRig rig(false);
    rig.lifecycle.prepare(rig.meeting);
    // The first case saved its text as "local.md" in this folder, so a path that treats that file
    // as a directory cannot be opened. The failure depends on that case having run before.
    rig.host.savePath = folder.filePath("local.md/Meeting prep.md"); // under a file
    rig.lifecycle.exportPrep();
    EXPECT_EQ(rig.panel.prepMessage(), "Could not save the prep. Choose a writable location.");
    rig.panel.setPrepMessage({});
    // No path stands for a cancelled dialog, which is not an error: the message emptied above must
    // still be empty afterwards.
    rig.host.savePath.reset();
    rig.lifecycle.exportPrep();
    EXPECT_TRUE(rig.panel.prepMessage().isEmpty());
}
