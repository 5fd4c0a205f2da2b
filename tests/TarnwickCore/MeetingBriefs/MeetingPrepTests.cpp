/*
 * Checks how a prep is built from an event and a template, and how it is exported as Markdown. The
 * reader's participation decides whether the template's own texts are used or fixed texts for that
 * role, while the sources come from the template either way. The export then combines the prep
 * with the event's guest list, so both calls are given the same event.
 */
#include "MeetingBriefs/MeetingPrep.h"

#include "TestSupport/Links.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using Participation = MeetingBriefReaderDocument::Participation;

namespace {

// The participation test relies on these texts differing from the fixed ones for each role. The
// first link carries a query, which the export must reproduce unchanged.
const PrepTemplate reviewTemplate{
    .id = "design-review",
    .title = "Design review",
    .keywords = {"review"},
    .summary = "Review the design.",
    .topics = {"Scope", "Risks"},
    .questions = {"What is blocking?"},
    .sources = {PrepSource{.title = "Guide", .url = tarnwick::testing::webLink("https://docs.example/guide?a=1")},
                PrepSource{.title = "Notes", .url = tarnwick::testing::webLink("https://docs.example/notes")}},
};

} // namespace

TEST(MeetingPrep, AParticipationReplacesTheTemplateTextsButKeepsItsSources)
{
    const Event event{.id = "evt-1", .title = "Design review"};
    const auto unknown = MeetingPrep::make(event, reviewTemplate, Instant{100}, "Synthetic topic-library demo", Participation::unknown);
    // Compares the whole record, so a field not named here has to keep its default. An unknown
    // participation leaves summary, topics and questions as the template has them.
    EXPECT_EQ(unknown, (MeetingPrep{.eventID = "evt-1", .participation = Participation::unknown, .templateID = "design-review",
                                    .summary = "Review the design.", .topics = {"Scope", "Risks"}, .questions = {"What is blocking?"},
                                    .sources = reviewTemplate.sources, .generatedAt = Instant{100}, .origin = "Synthetic topic-library demo"}));

    // These sentences are shown to the reader, so they are compared word for word. None of them
    // mentions the template's subject, which makes it clear that they replace its texts and are
    // not added to them.
    struct Case {
        Participation participation;
        const char* summary;
        QStringList topics;
        const char* question;
    } cases[] = {
        {Participation::listener, "Listen for the purpose, what is proposed versus agreed, and what remains unclear.",
         {"The evidence behind proposals", "Dependencies and unresolved questions"}, "What needs clarification before you leave?"},
        {Participation::contributor, "Prepare relevant evidence or a recommendation, and identify dependencies to clarify.",
         {"Input you can support with evidence", "Dependencies that need discussion"}, "What evidence or recommendation can you contribute?"},
        {Participation::owner, "Prepare discussion priorities and a useful close without assuming decision or management authority.",
         {"The intended outcome and open questions", "Next steps to confirm with participants"},
         "How will you confirm ownership of agreed next steps?"},
    };
    // The same event and template are used for each role, so the participation is the only cause
    // of the differing texts. Template id and sources must survive the replacement.
    for (const auto& c : cases) {
        const auto prep = MeetingPrep::make(event, reviewTemplate, Instant{100}, "Local", c.participation);
        EXPECT_EQ(prep.participation, c.participation);
        EXPECT_EQ(prep.summary, c.summary);
        EXPECT_EQ(prep.topics, c.topics);
        EXPECT_EQ(prep.questions, QStringList{c.question});
        EXPECT_EQ(prep.templateID, "design-review");
        EXPECT_EQ(prep.sources, reviewTemplate.sources);
    }
}

TEST(MeetingPrep, MarkdownExportWritesEveryBlock)
{
    Event event{.id = "evt-1", .title = "Design review"};
    // Guests are exported by name in list order; their ids do not appear in the text.
    event.attendees = QList<Attendee>{Attendee{.id = "a", .name = "Ada"}, Attendee{.id = "b", .name = "Ben"}};
    const auto prep = MeetingPrep::make(event, reviewTemplate, Instant{}, "On-device AI \u00b7 on-device draft", Participation::unknown);
    // Exact comparison, including the blank lines between blocks and the missing line break at the
    // end. The origin is followed by a fixed note that these are suggestions, and the generation
    // time is not exported.
    EXPECT_EQ(prep.markdown(event),
              "# Meeting prep: Design review\n\n"
              "On-device AI \u00b7 on-device draft \u00b7 Suggestions to review\n\n"
              "## Quick summary\nReview the design.\n\n"
              "## People\n- Ada\n- Ben\n\n"
              "## Suggested talking points\n- Scope\n- Risks\n\n"
              "## Suggested questions\n- What is blocking?\n\n"
              "## References\n- [Guide](https://docs.example/guide?a=1)\n- [Notes](https://docs.example/notes)");

    // Works on a copy, since the shared template is constant and the other test needs its topics
    // and sources.
    PrepTemplate bare = reviewTemplate;
    bare.sources.clear();
    bare.topics.clear();
    // Leaves the guest list unset, which is different from a list with nobody in it.
    const Event noGuestList{.id = "evt-2", .title = "Chat"};
    const auto plain = MeetingPrep::make(noGuestList, bare, Instant{}, "Local", Participation::unknown).markdown(noGuestList);
    EXPECT_TRUE(plain.contains("## People\nGuest details unavailable\n\n")) << plain.toStdString();
    // An empty block keeps its heading. The heading's own line break and the two that close the
    // block give three in a row.
    EXPECT_TRUE(plain.contains("## Suggested talking points\n\n\n## Suggested questions")) << plain.toStdString();
    // With no sources the text ends right after the heading's line break, as the last block has no
    // blank line after it.
    EXPECT_TRUE(plain.endsWith("\n\n## References\n")) << plain.toStdString();

    Event emptyGuestList = noGuestList;
    // A known but empty guest list gives an empty block; the sentence about unavailable details is
    // reserved for an unset list.
    emptyGuestList.attendees = QList<Attendee>{};
    EXPECT_TRUE(MeetingPrep::make(emptyGuestList, bare, Instant{}, "Local", Participation::unknown)
                    .markdown(emptyGuestList)
                    .contains("## People\n\n\n## Suggested talking points"));
}
