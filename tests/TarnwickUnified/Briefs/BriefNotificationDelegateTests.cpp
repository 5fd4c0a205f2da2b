/*
 * Plays a user's answers to meeting reminders (skip, snooze, open) and checks what they change. A
 * rig loads four meetings into a fake host, turns reminders on, and installs the delegate on the
 * host's in-memory reminder centre. Each answer goes in through that centre, and the tests read
 * its effects back from the feature, the centre and the host. Pending work has to be pumped after
 * each step, because the scheduler finishes its updates later.
 */
#include "BriefFeatureHostFake.h"

#include "Briefs/BriefNotificationDelegate.h"
#include "Briefs/MemoryBriefReminderCenter.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Meetings "a", "b" and "c" an hour apart, all with saved briefs, and "bare"
// without one; reminders are on, so the first three are pending, and the
// delegate answers from the host's centre.
struct DelegateRig {
    // Declared first and so destroyed last: the directory outlives the feature whose paths point
    // into it.
    QTemporaryDir home;
    ScopedEnvironment environment;
    BriefFeatureRig rig;
    BriefNotificationDelegate delegate;

    DelegateRig()
    {
        // The variables are set before rig.make() creates the feature, so that paths it takes from
        // them lead into the temporary directory.
        environment.set("HOME", home.path().toUtf8());
        environment.set("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        environment.set("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
        environment.set("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        // The counter goes up with use, so "a" starts 3600 seconds after the fake's now, "b" 7200,
        // "c" 10800 and "bare" 14400.
        for (int hour = 1; const char* id : {"a", "b", "c", "bare"}) {
            Event event = budgetReview(QString::fromLatin1(id));
            event.start = BriefFeatureHostFake{}.now + 3600.0 * hour++;
            event.end = event.start + 1800;
            rig.host->loaded.push_back(event);
        }
        BriefFeature& feature = rig.make();
        std::map<QString, BriefDocument> documents;
        for (const Event& event : rig.host->loaded) {
            if (event.id != QLatin1String("bare"))
                documents.emplace(event.id, savedTeamBrief(event, BriefWriter::claude));
        }
        feature.contentState().setDocuments(std::move(documents));
        // Reminders are switched on only once the documents are in place, and the settle() below
        // lets the scheduler finish before a test looks at the centre.
        BriefConfiguration configuration = feature.configuration();
        configuration.notifications = true;
        feature.setConfiguration(std::move(configuration));
        settle();

        delegate.setModel(rig.host);
        delegate.install(*rig.host->reminders);
    }

    BriefFeature& feature() { return *rig.feature; }
    MemoryBriefReminderCenter& center() { return *rig.host->reminders; }
    // The id must be that of a loaded meeting, since the found iterator is dereferenced directly.
    const Event& meeting(const QString& id) const { return *std::ranges::find(rig.host->loaded, id, &Event::id); }
    // Goes through the centre rather than calling the delegate, so the connection made by
    // install() is tested too.
    void respond(const QString& id, BriefReminderAction action)
    {
        center().respond(BriefReminderResponse{.eventID = id, .action = action});
        settle();
    }
    // The event rounds run queued work, which may itself start a scheduler update; only then is it
    // worth waiting for the scheduler to be idle. Without a scheduler the wait is left out.
    void settle()
    {
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
        if (const auto* scheduler = feature().reminderScheduler())
            briefPumpUntil([scheduler] { return scheduler->idle(); });
    }
    // Takes in every request the centre holds, so an accepted snooze counts here beside the
    // ordinary reminders.
    std::set<QString> pendingIDs() const
    {
        std::set<QString> ids;
        for (const auto& [identifier, signature] : rig.host->reminders->requests)
            ids.insert(identifier);
        return ids;
    }
};

const QString delegateReminderA = QStringLiteral("meeting-brief:") + BriefRules::fileKey(QStringLiteral("a"));
const QString delegateReminderB = QStringLiteral("meeting-brief:") + BriefRules::fileKey(QStringLiteral("b"));
const QString delegateReminderC = QStringLiteral("meeting-brief:") + BriefRules::fileKey(QStringLiteral("c"));

} // namespace

TEST(BriefNotificationDelegate, SkipWithdrawsTheMeetingsReminderForGood)
{
    DelegateRig rig;
    ASSERT_EQ(rig.pendingIDs(), (std::set<QString>{delegateReminderA, delegateReminderB, delegateReminderC}));

    rig.respond(QStringLiteral("b"), BriefReminderAction::skip);
    EXPECT_EQ(rig.feature().skippedNotifications(), (std::set<QString>{"b"}));
    EXPECT_EQ(rig.pendingIDs(), (std::set<QString>{delegateReminderA, delegateReminderC}));

    // A later plan, after a new brief say, leaves it out too.
    rig.center().requests.clear();
    // The centre is empty now, so whatever is pending afterwards comes from this plan alone: "b"
    // stays out because the skip is remembered, not just because its request was once removed.
    rig.feature().updateReminders();
    rig.settle();
    EXPECT_EQ(rig.pendingIDs(), (std::set<QString>{delegateReminderA, delegateReminderC}));
}

TEST(BriefNotificationDelegate, SnoozePostsTheSavedBriefAgainAndNothingWithoutOne)
{
    struct Case {
        const char* name;
        QString meeting;
        bool refused;
        // Whether the centre is asked to snooze at all. A refused attempt still counts, because
        // the centre records it in snoozes.
        bool snoozed;
    };
    const std::vector<Case> cases{
        {"a meeting with a brief", "a", false, true},
        {"a refused snooze is not reported", "a", true, true},
        {"a meeting without a brief", "bare", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelegateRig rig;
        rig.center().failSnoozes = c.refused;

        rig.respond(c.meeting, BriefReminderAction::snooze);

        std::vector<std::pair<Event, BriefDocument>> expected;
        // The document is dereferenced only here, as "bare" has none.
        if (c.snoozed)
            expected.emplace_back(rig.meeting(c.meeting), *rig.feature().document(c.meeting));
        EXPECT_EQ(rig.center().snoozes, expected);
        EXPECT_EQ(rig.feature().message(), QString());
        // The meeting's own reminder stays pending.
        EXPECT_EQ(rig.pendingIDs().size(), 3u + (c.snoozed && !c.refused ? 1u : 0u));
    }
}

TEST(BriefNotificationDelegate, OpenShowsTheMeetingsBrief)
{
    DelegateRig rig;

    rig.respond(QStringLiteral("c"), BriefReminderAction::open);

    EXPECT_EQ(rig.rig.host->openedBriefs, (std::vector<Event>{rig.meeting(QStringLiteral("c"))}));
    EXPECT_TRUE(rig.feature().skippedNotifications().empty());
}

TEST(BriefNotificationDelegate, AnswersWithoutALiveModelOutsideDemoModeOrAnEligibleMeetingAreDropped)
{
    struct Case {
        const char* name;
        QString meeting;
        // May be empty when the case needs no change to the rig, so it is tested before the call;
        // calling an empty std::function throws.
        std::function<void(DelegateRig&)> arrange;
    };
    const std::vector<Case> cases{
        {"demo mode", "a", [](DelegateRig& rig) { rig.rig.host->demoMode = true; }},
        {"no meeting named", "", {}},
        {"a meeting no longer eligible", "a", [](DelegateRig& rig) { rig.rig.host->eligible = std::vector<Event>{}; }},
        {"an unknown meeting", "zzz", {}},
        {"no model", "a", [](DelegateRig& rig) { rig.delegate.setModel({}); }},
    };
    for (const Case& c : cases) {
        for (const BriefReminderAction action : {BriefReminderAction::skip, BriefReminderAction::snooze, BriefReminderAction::open}) {
            SCOPED_TRACE(std::string(c.name) + ", " + rawText(action).toStdString());
            DelegateRig rig;
            // The change comes after the rig has settled, so the three reminders are already
            // pending and it is the answer that is dropped, not the scheduling.
            if (c.arrange)
                c.arrange(rig);

            rig.respond(c.meeting, action);

            EXPECT_TRUE(rig.feature().skippedNotifications().empty());
            EXPECT_TRUE(rig.center().snoozes.empty());
            EXPECT_TRUE(rig.rig.host->openedBriefs.empty());
            // Still 3: a dropped skip withdraws nothing and a dropped snooze adds nothing.
            EXPECT_EQ(rig.pendingIDs().size(), 3u);
        }
    }
}

TEST(BriefNotificationDelegate, AnAnswerAfterTheModelEndedIsDropped)
{
    DelegateRig rig;
    // A shared pointer of the test's own keeps the centre usable after the model has ended.
    const std::shared_ptr<MemoryBriefReminderCenter> center = rig.rig.host->reminders;
    rig.rig.end();

    // Bypasses the rig's respond(), whose settle() would go on to use the feature after its end.
    center->respond(BriefReminderResponse{.eventID = QStringLiteral("a"), .action = BriefReminderAction::snooze});
    QCoreApplication::processEvents();

    EXPECT_TRUE(center->snoozes.empty());
}
