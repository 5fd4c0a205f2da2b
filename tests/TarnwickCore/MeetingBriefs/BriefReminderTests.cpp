/*
 * Covers how a meeting and its brief become a reminder. `plan` decides whether there is one and
 * when it fires, `make` also compares that time with the present, and the identifier and signature
 * let a reminder be recognised and a changed one be noticed. The preview text comes from the
 * brief's sections.
 */
#include "MeetingBriefs/BriefReminder.h"

#include "Support/Digest.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

const Instant reminderStart = Instant::fromUnixSeconds(1767780000);

Event reminderMeeting()
{
    return Event{.id = "evt-1", .title = "Planning", .start = reminderStart, .end = reminderStart + 1800};
}

// The brief's title differs from the event's on purpose, so a test can tell which of them was
// used.
BriefDocument reminderBrief(const Event& event, const QString& body = "## Why this meeting\nShip the plan. [calendar]\nMore.")
{
    return BriefDocument{.eventUID = event.id, .title = "Brief title", .provider = BriefWriter::claude,
        .generatedAt = Instant::fromUnixSeconds(1767700000.25), .body = body};
}

QString reminderKey(const QString& text) { return hexDigest(sha256(text.toUtf8())); }

} // namespace

TEST(BriefReminder, FiresTheClampedLeadBeforeAnEligibleMeetingsStart)
{
    struct Case {
        std::int64_t lead;
        double before;
    } cases[] = {{1, 60}, {0, 0}, {-10, 0}, {60, 3600}, {90, 3600}};
    // The lead is in minutes and is held between 0 and 60, so 90 fires 3600 seconds before the
    // start and -10 at the start itself.
    for (const auto& c : cases) {
        const auto reminder = BriefReminder::plan(reminderMeeting(), reminderBrief(reminderMeeting()), c.lead);
        ASSERT_TRUE(reminder) << c.lead;
        EXPECT_EQ(reminder->fireDate, reminderStart - c.before) << c.lead;
    }

    const auto with = [](void (*change)(Event&)) {
        Event event = reminderMeeting();
        change(event);
        return event;
    };
    struct Refused {
        const char* name;
        Event event;
    } refused[] = {
        {"all day", with([](Event& e) { e.allDay = true; })},
        {"context entry", with([](Event& e) { e.category = Category::context; })},
        {"cancelled", with([](Event& e) { e.cancelled = true; })},
        {"declined", with([](Event& e) { e.attendance = Attendance::declined; })},
        {"ends before it starts", with([](Event& e) { e.end = e.start - 1; })},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(BriefReminder::plan(c.event, reminderBrief(c.event), 1)) << c.name;
    Event other = reminderMeeting();
    // A brief written for another event gives no reminder, even if the meeting is otherwise
    // eligible.
    other.id = "evt-2";
    EXPECT_FALSE(BriefReminder::plan(reminderMeeting(), reminderBrief(other), 1));

    // The firing time has to lie after the present: at exactly 60 seconds before the start it is
    // too late, half a second earlier it is not.
    EXPECT_FALSE(BriefReminder::make(reminderMeeting(), reminderBrief(reminderMeeting()), reminderStart - 60, 1));
    EXPECT_EQ(BriefReminder::make(reminderMeeting(), reminderBrief(reminderMeeting()), reminderStart - 60.5, 1), BriefReminder::plan(reminderMeeting(), reminderBrief(reminderMeeting()), 1));
}

TEST(BriefReminder, IdentifierNamesTheOccurrenceAndSignatureItsContent)
{
    const auto reminder = *BriefReminder::plan(reminderMeeting(), reminderBrief(reminderMeeting()), 1);
    EXPECT_EQ(reminder.identifier(), "meeting-brief:" + reminderKey("evt-1"));
    // The prefix has 14 characters and a SHA-256 digest in hex has 64.
    EXPECT_EQ(reminder.identifier().size(), 78);
    // Firing time, generation time and a digest, joined by bars. The digest covers the event's
    // title and the preview with nothing between them.
    EXPECT_EQ(reminder.signature(), "1767779940.0|1767700000.25|" + reminderKey("PlanningShip the plan. [calendar]"));

    auto rewritten = reminderBrief(reminderMeeting());
    // A rewritten brief keeps the identifier, which depends on the event, and changes the
    // signature.
    rewritten.generatedAt += 60;
    const auto again = *BriefReminder::plan(reminderMeeting(), rewritten, 1);
    EXPECT_EQ(again.identifier(), reminder.identifier());
    EXPECT_NE(again.signature(), reminder.signature());

    Event other = reminderMeeting();
    other.id = "evt-2";
    EXPECT_NE(BriefReminder::plan(other, reminderBrief(other), 1)->identifier(), reminder.identifier());
}

TEST(BriefReminder, PreviewIsTheFirstSectionsFirstLineOrTheTitle)
{
    // An empty first section gives an empty preview; the title steps in only when there is no
    // section.
    struct Case {
        const char* name;
        QString body;
        QString preview;
    } cases[] = {
        {"first line", "## Why this meeting\nShip it.\nThen more.\n## Attendees\nAda", "Ship it."},
        {"empty first section", "## Why this meeting\n\n## Attendees\nAda", ""},
        {"no section", "Just a note", "Brief title"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reminderBrief(reminderMeeting(), c.body).preview(), c.preview) << c.name;
}
