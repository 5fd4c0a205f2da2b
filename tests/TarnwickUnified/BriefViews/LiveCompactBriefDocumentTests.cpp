#include "BriefViews/LiveCompactBriefDocument.h"

#include "TarnwickUnified/Briefs/BriefFeatureHostFake.h"
#include "TarnwickUnified/Briefs/TaskGate.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include "Briefs/BriefFeature.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

const QString liveBinding = QStringLiteral("google:ana@example.com|work");

// An on-device model that answers one suggestion, held until the test opens
// the gate when one is given.
class LiveDocumentIntelligence final : public ReadyMeetingIntelligence {
public:
    std::optional<ParticipationSuggestion> answer;
    TaskGate* hold = nullptr;
    int asked = 0;

    QCoro::Task<IntelligenceResult<std::optional<ParticipationSuggestion>>> participation(ParticipationSuggestionInput,
        std::stop_token) override
    {
        ++asked;
        auto result = answer;
        if (auto* gate = hold)
            co_await gate->wait();
        co_return IntelligenceResult<std::optional<ParticipationSuggestion>>(result);
    }
};

// The user and one colleague, an hour after the model's now, in the
// calendar the model reads.
Event liveMeeting()
{
    Event event = TimelineModel::meeting(QStringLiteral("occ-1"), QStringLiteral("Budget review"), 60, 120);
    event.detail = QStringLiteral("Ana presents the budget.");
    event.attendees = QList<Attendee>{
        Attendee{.id = QStringLiteral("a"), .name = QStringLiteral("Ana Silva"), .email = QStringLiteral("ana@example.com"),
            .isCurrentUser = true},
        Attendee{.id = QStringLiteral("b"), .name = QStringLiteral("Bo Lind"), .email = QStringLiteral("bo@example.com")},
    };
    return event;
}

// The model and the brief feature of one open meeting, and its live document.
struct LiveRig {
    Event meeting;
    TimelineModel timeline;
    BriefFeatureRig briefs;
    LiveDocumentIntelligence* intelligence = nullptr;
    std::unique_ptr<LiveCompactBriefDocument> view;

    explicit LiveRig(bool localContext, Event event = liveMeeting())
        : meeting(std::move(event))
        , timeline({meeting})
    {
        auto& host = *briefs.host;
        host.now = TimelineModel::start;
        host.loaded = {meeting};
        host.currentSettings.localMeetingContextEnabled = localContext;
        host.bindings[meeting.calendarID] = liveBinding;
        host.pin = MeetingPresentationIdentity{host.preparationBinding(meeting), meeting.id};
        auto onDevice = std::make_unique<LiveDocumentIntelligence>();
        intelligence = onDevice.get();
        host.onDevice = std::move(onDevice);
        host.useController();
        // Nothing saved: the session's shared briefs folder is other tests' to write.
        briefs.make({.configurationReader = [] { return std::optional<BriefConfiguration>(); }});
        Settings settings = model().settings();
        settings.localMeetingContextEnabled = localContext;
        model().setSettings(settings);
    }
    ~LiveRig()
    {
        view.reset();
        briefs.settle();
    }
    AppModel& model() { return *timeline.model; }
    BriefFeature& feature() { return *briefs.feature; }
    BriefFeatureHostFake& host() { return *briefs.host; }

    MeetingBriefReaderDocument document() const
    {
        return {.occurrenceID = meeting.id, .scopeID = liveBinding, .title = meeting.title};
    }
    LiveCompactBriefDocument& open(std::optional<MeetingBriefReaderDocument> shown = std::nullopt)
    {
        view = std::make_unique<LiveCompactBriefDocument>(LiveBriefSources::read(model()), feature(), meeting, shown.value_or(document()),
            [](const MeetingBriefReaderDocument::Source&) {});
        return *view;
    }
    // The options once the participation load has ended.
    CompactBriefOptions settled()
    {
        briefPumpUntil([&] { return !view->participationLoading(); });
        return pumped();
    }
    // The options after a few turns of the event loop, a held load or not.
    CompactBriefOptions pumped()
    {
        for (int round = 0; round < 4; ++round)
            QCoreApplication::processEvents();
        return view->compactOptions();
    }
    // Chooses through the document and waits for the save to end.
    CompactBriefOptions choose(Participation role)
    {
        view->chooseParticipation(role);
        briefPumpUntil([&] { return view->compactOptions().participationEnabled; });
        // A suggestion may still be held: the load is not waited for here.
        return pumped();
    }
};

const ParticipationSuggestion livePresenter{.role = Participation::owner, .quote = QStringLiteral("Ana presents the budget.")};

} // namespace

TEST(LiveCompactBriefDocument, TheRowWaitsForTheLoadAndThenShowsTheExplicitRoleWithoutAskingForASuggestion)
{
    LiveRig rig(true);
    rig.feature().setSessionParticipation(rig.meeting.id,
        BriefFeature::SessionParticipation{.identityKey = rig.feature().identityKey(rig.meeting), .participation = Participation::owner});

    rig.open();
    const CompactBriefOptions options = rig.settled();
    EXPECT_EQ(options.participation, Participation::owner);
    EXPECT_FALSE(options.participationSuggested);
    EXPECT_FALSE(options.participationReason);
    EXPECT_TRUE(options.participationEnabled);
    EXPECT_TRUE(options.contentReady);
    EXPECT_EQ(rig.intelligence->asked, 0);
}

TEST(LiveCompactBriefDocument, BeforeTheLoadEndsNoRoleCanBeChosenAndAFailedLoadSaysSo)
{
    LiveRig rig(true);
    rig.host().repository.hold(QStringLiteral("knowledge"));
    rig.open();
    briefPumpUntil([&] { return rig.host().repository.waiting(QStringLiteral("knowledge")) > 0; });
    CompactBriefOptions options = rig.pumped();
    EXPECT_EQ(options.participation, Participation::unknown);
    EXPECT_FALSE(options.participationEnabled);
    EXPECT_FALSE(options.contentReady);
    rig.view->chooseParticipation(Participation::owner);
    EXPECT_TRUE(rig.host().edits.empty()) << "a choice before the load is not offered";

    rig.host().repository.fail(QStringLiteral("knowledge"), ContextRepositoryError{BriefError::storage});
    rig.host().repository.release(QStringLiteral("knowledge"));
    briefPumpUntil([&] { return rig.view->compactOptions().participationMessage.has_value(); });
    options = rig.settled();
    EXPECT_EQ(options.participationMessage, LiveCompactBriefDocument::unavailableMessage);
    EXPECT_FALSE(options.participationEnabled);
    EXPECT_TRUE(options.contentReady);
}

TEST(LiveCompactBriefDocument, TheModelsSuggestionOrTheUsersOwnAttendeeEntryIsOfferedAsASuggestion)
{
    {
        SCOPED_TRACE("the on-device model suggests");
        LiveRig rig(true);
        rig.intelligence->answer = livePresenter;
        rig.open();
        // The attendee entry is offered until the model answers: wait for the answer.
        briefPumpUntil([&] { return rig.intelligence->asked > 0; });
        const CompactBriefOptions options = rig.settled();
        EXPECT_EQ(rig.intelligence->asked, 1);
        EXPECT_EQ(options.participation, Participation::owner);
        EXPECT_EQ(options.participationReason, livePresenter.reason() + QStringLiteral(" Choose this role to apply."));
        EXPECT_TRUE(options.participationEnabled);
    }
    struct Case {
        const char* name;
        std::optional<bool> resource;
        Participation expected;
        std::optional<QString> reason;
    } const cases[] = {
        {"the user's own entry", std::nullopt, Participation::contributor, LiveCompactBriefDocument::attendeeReason},
        {"the user's entry is a room", true, Participation::unknown, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Event meeting = liveMeeting();
        (*meeting.attendees)[0].isResource = test.resource;
        // Without local context the model is never asked; its refusal is no reason.
        LiveRig rig(false, meeting);
        rig.open();
        const CompactBriefOptions options = rig.settled();
        EXPECT_EQ(options.participation, test.expected);
        EXPECT_EQ(options.participationSuggested, test.expected != Participation::unknown);
        EXPECT_EQ(options.participationReason, test.reason);
        EXPECT_TRUE(options.participationEnabled);
        EXPECT_EQ(rig.intelligence->asked, 0);
    }
}

TEST(LiveCompactBriefDocument, ASavedRoleSaysHowTheBriefIsUpdated)
{
    struct Case {
        const char* name;
        bool localContext;
        bool preparationStarts;
        QString expected;
    } const cases[] = {
        {"kept for the session, nothing starts", false, false, LiveCompactBriefDocument::regenerateMessage},
        {"kept for the session, preparation starts", false, true, LiveCompactBriefDocument::sessionUpdatingMessage},
        {"saved as local context, preparation starts", true, true, LiveCompactBriefDocument::savedUpdatingMessage},
        {"saved as local context, nothing starts", true, false, LiveCompactBriefDocument::regenerateMessage},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        LiveRig rig(test.localContext);
        // The panel has no meeting of its own, so its regeneration only says
        // so; a preparation already running stands for one it started.
        rig.model().preparationState().setPrepBusy(test.preparationStarts);
        rig.open();
        ASSERT_TRUE(rig.settled().participationEnabled);

        CompactBriefOptions options = rig.choose(Participation::listener);
        EXPECT_EQ(rig.model().preparationState().prepMessage(), QStringLiteral("This occurrence is no longer available."))
            << "the prep panel's preparation, the brief panel being hidden";
        EXPECT_EQ(options.participation, Participation::listener);
        EXPECT_FALSE(options.participationSuggested);
        EXPECT_FALSE(options.participationReason);
        // A session choice marks the brief as owing the role, which the row says first.
        if (!test.localContext) {
            EXPECT_EQ(options.participationMessage, LiveCompactBriefDocument::refreshingMessage);
            rig.feature().contentState().setParticipationStale({});
            options = rig.settled();
        }
        EXPECT_EQ(options.participationMessage, test.expected);

        // The same role again saves nothing.
        const auto edits = rig.host().edits.size();
        rig.view->chooseParticipation(Participation::listener);
        EXPECT_TRUE(rig.view->compactOptions().participationEnabled);
        EXPECT_EQ(rig.host().edits.size(), edits);
    }
}

TEST(LiveCompactBriefDocument, AFailedSaveKeepsTheRoleAndAsksToTryAgain)
{
    LiveRig rig(true);
    rig.open();
    ASSERT_TRUE(rig.settled().participationEnabled);
    rig.host().repository.fail(QStringLiteral("save"), ContextRepositoryError{BriefError::storage});

    rig.view->chooseParticipation(Participation::owner);
    EXPECT_FALSE(rig.view->compactOptions().participationEnabled) << "not changeable while it saves";
    rig.view->chooseParticipation(Participation::listener);
    const CompactBriefOptions options = rig.choose(Participation::owner);
    EXPECT_EQ(rig.host().edits.size(), 1u) << "a choice during the save is ignored";
    EXPECT_EQ(options.participationMessage, LiveCompactBriefDocument::saveFailedMessage);
    EXPECT_EQ(options.participation, Participation::contributor) << "still the attendee entry's suggestion";
    EXPECT_TRUE(options.participationSuggested);
}

TEST(LiveCompactBriefDocument, ASuggestionArrivingAfterTheUserChoseIsDropped)
{
    LiveRig rig(true);
    TaskGate gate;
    rig.intelligence->answer = livePresenter;
    rig.intelligence->hold = &gate;
    rig.model().preparationState().setPrepBusy(true);
    rig.open();
    briefPumpUntil([&] { return rig.intelligence->asked == 1; });

    rig.choose(Participation::listener);
    gate.open();
    const CompactBriefOptions options = rig.settled();
    EXPECT_EQ(options.participation, Participation::listener);
    EXPECT_FALSE(options.participationSuggested);
    EXPECT_FALSE(options.participationReason);
    EXPECT_EQ(options.participationMessage, LiveCompactBriefDocument::savedUpdatingMessage);
}

TEST(LiveCompactBriefDocument, TheParticipationReloadsWhenLocalContextIsSwitched)
{
    LiveRig rig(false);
    rig.open();
    rig.settled();
    const int loads = rig.view->loadCount();
    rig.model().modifySettings([](Settings& settings) { settings.localMeetingContextEnabled = true; });
    rig.settled();
    EXPECT_EQ(rig.view->loadCount(), loads + 1);
    rig.model().preparationState().setPrepBusy(true);
    rig.settled();
    EXPECT_EQ(rig.view->loadCount(), loads + 1) << "an unrelated change does not reload";
}

TEST(LiveCompactBriefDocument, TheCalendarActionNeedsAnExactHttpsGoogleCalendarPageWithoutCredentials)
{
    struct Case {
        const char* link;
        bool available;
    } const cases[] = {
        {"https://calendar.google.com/calendar/event?eid=abc", true},
        {"HTTPS://calendar.google.com/calendar/event?eid=abc", false},
        {"http://calendar.google.com/calendar/event?eid=abc", false},
        {"https://Calendar.Google.com/calendar/event?eid=abc", false},
        {"https://calendar.google.com.example.org/calendar", false},
        {"https://ana@calendar.google.com/calendar", false},
        {"https://ana:secret@calendar.google.com/calendar", false},
        {"https://www.google.com/calendar", false},
        {nullptr, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.link ? test.link : "no link");
        Event event = liveMeeting();
        if (test.link)
            event.calendarURL = WebLink::parse(QString::fromUtf8(test.link));
        EXPECT_EQ(LiveCompactBriefDocument::calendarActionAvailable(event), test.available);
    }
}

TEST(LiveCompactBriefDocument, CoverageAndStalenessFollowTheSavedBrief)
{
    const Event meeting = liveMeeting();
    Event moved = meeting;
    moved.title = QStringLiteral("Budget review, moved");
    moved.detail = QStringLiteral("Bo presents the budget.");
    MeetingBriefReaderDocument cited{.occurrenceID = meeting.id, .scopeID = liveBinding, .title = meeting.title};
    cited.sections = {{.id = QStringLiteral("s"), .items = {{.id = QStringLiteral("i"), .body = QStringLiteral("Budget"),
                                                            .sourceIDs = {QStringLiteral("n")}}}}};
    cited.sources = {{.id = QStringLiteral("n"), .scopeID = liveBinding, .title = QStringLiteral("Notes")}};
    const auto saved = [&](BriefWriter provider, const Event& writtenFor, double ageHours) {
        BriefDocument brief = savedTeamBrief(writtenFor, provider);
        brief.generatedAt = TimelineModel::start - ageHours * 3600;
        return brief;
    };
    struct Case {
        const char* name;
        std::optional<BriefDocument> brief;
        bool citesSources;
        std::optional<QString> coverage;
        std::optional<QString> staleness;
    } const cases[] = {
        {"no saved brief, no sources", std::nullopt, false, std::nullopt, std::nullopt},
        {"no saved brief, cited sources", std::nullopt, true, QStringLiteral("Prepared from calendar + cited sources"),
            std::nullopt},
        {"written by no assistant", saved(BriefWriter::none, meeting, 1), true, QStringLiteral("Calendar context only"),
            std::nullopt},
        {"the invitation changed", saved(BriefWriter::claude, moved, 1), false, std::nullopt,
            QStringLiteral("The invitation changed after this brief was prepared.")},
        {"thirteen hours old", saved(BriefWriter::claude, meeting, 13), false, std::nullopt,
            QStringLiteral("This brief was prepared more than 12 hours ago.")},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        LiveRig rig(false);
        if (test.brief)
            rig.feature().contentState().setDocuments({{meeting.id, *test.brief}});
        rig.open(test.citesSources ? cited : rig.document());
        const CompactBriefOptions options = rig.settled();
        EXPECT_EQ(options.coverage, test.coverage);
        EXPECT_EQ(options.stalenessExplanation, test.staleness);
    }
}
