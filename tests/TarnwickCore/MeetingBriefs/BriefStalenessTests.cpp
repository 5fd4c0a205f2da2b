#include "MeetingBriefs/BriefDocument.h"

#include "MeetingBriefs/BriefRules.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

const Instant noon = Instant::fromUnixSeconds(1741089600);

Event meeting()
{
    Event event{.id = "occ-1", .title = "Design review", .start = noon, .end = noon + 3600, .location = "Room 4"};
    event.attendees = QList<Attendee>{Attendee{.id = "a", .name = "Ada", .email = "ada@example.com"}};
    event.detail = "Agenda";
    return event;
}

BriefDocument briefOf(const Event& event, Instant generatedAt)
{
    return BriefDocument::fromEvent(event, BriefMeetingType::team_sync, BriefWriter::claude,
        "## Why this meeting\nBecause.", generatedAt, 1, {}, "p");
}

} // namespace

TEST(BriefStaleness, CalendarChangeFirstThenAgeAfterTwelveHours)
{
    using R = BriefDocument::StalenessReason;
    struct Case {
        const char* name;
        double age;
        void (*change)(Event&);
        std::optional<R> reason;
    } cases[] = {
        {"fresh", 0, [](Event&) {}, std::nullopt},
        {"exactly 43,200 s old", 43200, [](Event&) {}, std::nullopt},
        {"43,201 s old", 43201, [](Event&) {}, R::age},
        {"written after now", -600, [](Event&) {}, std::nullopt},
        {"another occurrence", 0, [](Event& e) { e.id = "occ-2"; }, R::calendarChanged},
        {"retitled and old", 90000, [](Event& e) { e.title = "Design review v2"; }, R::calendarChanged},
        {"only whitespace changed", 0, [](Event& e) { e.title = " Design  review"; }, std::nullopt},
        {"moved, which no key reflects", 0, [](Event& e) { e.start = e.start + 60; }, std::nullopt},
    };
    const Instant now = noon - 86400;
    for (const auto& c : cases) {
        const BriefDocument brief = briefOf(meeting(), now - c.age);
        Event live = meeting();
        c.change(live);
        EXPECT_EQ(brief.stalenessReason(live, now), c.reason) << c.name;
        EXPECT_EQ(brief.stale(live, now), c.reason.has_value()) << c.name;
    }
}

TEST(BriefStaleness, AnEarlierSchemeKeyMatchesThroughTheBriefsOwnTexts)
{
    BriefDocument brief = briefOf(meeting(), noon);
    brief.contentKey = BriefRules::legacyContentKey(meeting());
    EXPECT_TRUE(brief.matchesCalendar(meeting()));

    struct Case {
        const char* name;
        void (*change)(Event&);
        bool matches;
    } cases[] = {
        {"title whitespace", [](Event& e) { e.title = "Design\nreview "; }, true},
        {"guest address case", [](Event& e) { (*e.attendees)[0].email = "ADA@example.com"; }, true},
        {"guest response", [](Event& e) { (*e.attendees)[0].response = InvitationResponse::accepted; }, true},
        {"location", [](Event& e) { e.location = "Room 5"; }, false},
        {"description", [](Event& e) { e.detail = "New agenda"; }, false},
        {"another occurrence", [](Event& e) { e.id = "occ-2"; }, false},
    };
    for (const auto& c : cases) {
        Event live = meeting();
        c.change(live);
        EXPECT_EQ(brief.matchesCalendar(live), c.matches) << c.name;
    }
}

TEST(BriefCommitments, TogglingChangesOnlyTheBoxAndKeepsEachLineBreak)
{
    struct Case {
        const char* name;
        const char* body;
        qsizetype line;
        const char* after;
    } cases[] = {
        {"tick", "## Open commitments\n- [ ] Send notes\n- [x] Book room", 1, "## Open commitments\n- [x] Send notes\n- [x] Book room"},
        {"untick", "a\n- [x] Done", 1, "a\n- [ ] Done"},
        {"a CRLF is one break and stays one", "a\r\n- [ ] b\r\n\r\nc", 1, "a\r\n- [x] b\r\n\r\nc"},
        {"after a CRLF the index counts lines", "a\r\nb\r\n- [ ] c", 2, "a\r\nb\r\n- [x] c"},
        {"a line separator is a break", "a\u2028- [ ] b\rc", 1, "a\u2028- [x] b\rc"},
        {"an upper-case X is no box", "- [X] a\r\nb", 0, "- [X] a\r\nb"},
        {"not a commitment", "a\r\nb", 0, "a\r\nb"},
        {"past the last line", "- [ ] a\r\n", 2, "- [ ] a\r\n"},
        {"negative", "- [ ] a", -1, "- [ ] a"},
        {"the empty last line", "- [ ] a\n", 1, "- [ ] a\n"},
    };
    for (const auto& c : cases) {
        BriefDocument brief;
        brief.body = QString::fromUtf8(c.body);
        brief.toggleCommitment(c.line);
        EXPECT_EQ(brief.body, QString::fromUtf8(c.after)) << c.name;
    }

    BriefDocument twice;
    twice.body = "x\r\n- [ ] y";
    twice.toggleCommitment(1);
    twice.toggleCommitment(1);
    EXPECT_EQ(twice.body, "x\r\n- [ ] y");
}

TEST(BriefCommitments, TheLineSplitViewsCount)
{
    const QString body = "a\r\nb\n\nc\u2029";
    const auto lines = BriefDocument::lines(body);
    ASSERT_EQ(lines.size(), 5);
    const QStringList texts{"a", "b", "", "c", ""};
    const QStringList separators{"\r\n", "\n", "\n", "\u2029", ""};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text.toString(), texts[i]) << i;
        EXPECT_EQ(lines[i].separator.toString(), separators[i]) << i;
    }
    EXPECT_EQ(BriefDocument::lines(u"").size(), 1);
}
