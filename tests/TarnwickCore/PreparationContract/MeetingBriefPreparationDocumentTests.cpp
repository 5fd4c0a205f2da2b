#include "PreparationContract/MeetingBriefPreparationDocument.h"

#include "TestSupport/Links.h"
#include "TestSupport/ReaderDocumentText.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using ReaderDocument = MeetingBriefReaderDocument;
using Participation = ReaderDocument::Participation;
using tarnwick::testing::sectionsText;

const Instant localPreparedAt = Instant::fromUnixSeconds(1741089600); // 2025-03-04 12:00 UTC

Event preparedMeeting()
{
    return Event{.id = "occ-1", .title = "Launch review", .start = localPreparedAt + 7200, .end = localPreparedAt + 9000};
}

MeetingPrep templatePreparation()
{
    return MeetingPrep{.eventID = "occ-1",
        .participation = Participation::owner,
        .templateID = "design-review",
        .summary = "Review the design.",
        .topics = {"Scope", "Risks"},
        .questions = {"What is blocking?"},
        .sources = {PrepSource{.title = "Guide", .url = tarnwick::testing::webLink("https://docs.example/guide?a=1")},
            PrepSource{.title = "Notes", .url = tarnwick::testing::webLink("https://docs.example/notes")}},
        .generatedAt = localPreparedAt,
        .origin = "Synthetic topic-library demo"};
}

} // namespace

TEST(MeetingBriefPreparationDocument, LocalPreparationShowsItsBlocksUnderTheParticipationHeading)
{
    const auto document = MeetingBriefLegacyAdapter::localDocument(templatePreparation(), preparedMeeting(), "scope-a", "Tue 4 Mar");
    ASSERT_TRUE(document);
    EXPECT_EQ(sectionsText(*document),
        "summary ## Suggested preparation\n"
        "  summary paragraph: Review the design.\n"
        "topics ## Discussion priorities\n"
        "  topic-0 bullet: Scope\n"
        "  topic-1 bullet: Risks\n"
        "questions ## Questions to consider\n"
        "  question-0 bullet: What is blocking?\n"
        "provenance ## About this preparation\n"
        "  origin paragraph: Synthetic topic-library demo · Suggestions to review. Topic references are general "
        "guidance, not evidence about this meeting.\n"
        "  references paragraph: Guide · https://docs.example/guide?a=1⏎Notes · https://docs.example/notes");
    EXPECT_EQ(document->occurrenceID, "occ-1");
    EXPECT_EQ(document->scopeID, "scope-a");
    EXPECT_EQ(document->title, "Launch review");
    EXPECT_EQ(document->metadata, "Tue 4 Mar");
    EXPECT_EQ(document->participation, Participation::owner);
    EXPECT_EQ(document->generatedAt, localPreparedAt);
    EXPECT_EQ(document->status, ReaderDocument::Status::Kind::ready);
    EXPECT_TRUE(document->sources.empty());
}

TEST(MeetingBriefPreparationDocument, LocalPreparationDropsBlankItemsAndEmptySections)
{
    auto bare = templatePreparation();
    bare.summary = " \n\u2028\t";
    bare.topics.clear();
    bare.questions.clear();
    bare.sources.clear();
    const auto document = MeetingBriefLegacyAdapter::localDocument(bare, preparedMeeting(), "scope-a", "");
    ASSERT_TRUE(document);
    EXPECT_EQ(sectionsText(*document),
        "provenance ## About this preparation\n"
        "  origin paragraph: Synthetic topic-library demo · Suggestions to review. Topic references are general "
        "guidance, not evidence about this meeting.");
}

TEST(MeetingBriefPreparationDocument, LocalPreparationOfAnotherOccurrenceOrWithoutScopeFails)
{
    auto elsewhere = templatePreparation();
    elsewhere.eventID = "occ-2";
    const struct {
        const char* name;
        MeetingPrep preparation;
        QString scopeID;
        MeetingBriefLegacyAdapter::AdapterError error;
    } cases[] = {
        {"other occurrence", elsewhere, "scope-a", MeetingBriefLegacyAdapter::AdapterError::occurrenceMismatch},
        {"other occurrence before blank scope", elsewhere, "", MeetingBriefLegacyAdapter::AdapterError::occurrenceMismatch},
        {"empty scope", templatePreparation(), "", MeetingBriefLegacyAdapter::AdapterError::missingScope},
        {"scope of blanks and line breaks", templatePreparation(), " \n\u2029", MeetingBriefLegacyAdapter::AdapterError::missingScope},
    };
    for (const auto& c : cases) {
        const auto document = MeetingBriefLegacyAdapter::localDocument(c.preparation, preparedMeeting(), c.scopeID, "");
        ASSERT_FALSE(document) << c.name;
        EXPECT_EQ(document.error(), c.error) << c.name;
    }
}
