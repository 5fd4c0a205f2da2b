/*
 * Checks the compact one-to-one view that OneToOnePrepPresentation::make builds from an optional
 * brief, artifact and template, where the first one present in that order supplies everything.
 * Small helpers turn points, sources and limitations into plain strings, so a test compares
 * complete lists and a failure is readable. The tests on briefs turn on observedCitationIDs, which
 * decides the evidence labels, action statuses and source links. Those on artifacts and templates
 * check which suggestions and notes are picked and how the local origin is worded.
 */
#include "PreparationContract/OneToOnePrepPresentation.h"

#include "TestSupport/Links.h"
#include "TestSupport/PreparationFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace tarnwick;

namespace {

using OneToOneCited = BriefCandidate::Cited;

// Fixed so that saved note dates do not depend on the machine running the tests. Los Angeles lies
// behind UTC, which lets a note taken early in the UTC day fall on the previous date.
const QTimeZone oneToOneZone("America/Los_Angeles");
const QLocale oneToOneLocale(QLocale::English, QLocale::UnitedKingdom);

// "Label: text (detail)" per point, so failures read as text.
std::vector<std::string> pointRows(const std::vector<OneToOnePrepPresentation::Point>& points)
{
    std::vector<std::string> rows;
    // An empty label still prints its colon, so context entries, which carry no label, appear as
    // ": text (detail)".
    for (const auto& point : points)
        rows.push_back(point.label.toStdString() + ": " + point.text.toStdString() + " (" + point.detail.toStdString() + ')');
    return rows;
}

// "id | title | link or - | detail" per source.
std::vector<std::string> sourceRows(const std::vector<OneToOnePrepPresentation::Source>& sources)
{
    std::vector<std::string> rows;
    for (const auto& source : sources) {
        // The link is optional; the dash keeps four columns, so a missing link cannot be confused
        // with an empty one.
        const std::string link = source.url ? source.url->toString().toStdString() : "-";
        rows.push_back(source.id.toStdString() + " | " + source.title.toStdString() + " | " + link + " | "
            + source.detail.toStdString());
    }
    return rows;
}

// Brings a QStringList into the same form as the other helpers, so expected limitations can be
// written as literals and compared as vectors.
std::vector<std::string> lines(const QStringList& texts)
{
    std::vector<std::string> rows;
    for (const auto& text : texts)
        rows.push_back(text.toStdString());
    return rows;
}

// A brief whose run observed "s1" and "s2" (and the event), not "s9".
ValidatedBrief oneToOneBrief(BriefCandidate candidate = {})
{
    // C++20 designated initialisers must follow the declaration order of the members, and members
    // left out, such as evidence and participation, take their defaults. A new field has to be
    // added in its declared place.
    return ValidatedBrief{.candidate = std::move(candidate),
        .observedCitationIDs = {"event", "s1", "s2"},
        .limitations = {"No notes for the vendor."},
        .coverage = "partial",
        .generatedAt = tarnwick::testing::planCompiledAt,
        .provider = PrepAssistant::claude,
        .model = "Runtime default",
        .cacheKey = "key",
        .expiresAt = tarnwick::testing::planCompiledAt + ValidatedBrief::validitySeconds};
}

BriefCandidate candidateWithSummary(OneToOneCited summary)
{
    return BriefCandidate{.summary = std::move(summary)};
}

// A checklist artifact with `noteCount` saved notes, the first dated
// 2025-03-03T02:00Z (still 2 March in Los Angeles), each a day later.
PrepArtifactV2 oneToOneArtifact(int noteCount)
{
    auto plan = tarnwick::testing::compiledPlan();
    const Instant firstNoteDay = Instant::fromUnixSeconds(1740967200);
    // Steps of 86400 seconds keep the local hour at 18:00: note 1 falls on 2 March and note 2 on 3
    // March in Los Angeles. The count also sets historyBasis below, so the items and the stated
    // basis agree.
    for (int i = 0; i < noteCount; ++i)
        plan.context.items.push_back(
            tarnwick::testing::savedNote(QStringLiteral("Note %1").arg(i + 1), firstNoteDay + 86400.0 * i));
    // Offers three questions and two topics, more than the view has room for, so that leaving out
    // the surplus is tested as well.
    return PrepArtifactV2{.plan = plan,
        .mode = "local_checklist",
        .historyBasis = noteCount > 0 ? "user_recorded" : "none",
        .availability = "current",
        .summary = "Agree the launch date.",
        .questions = {"Is the date firm?", "Who signs off?", "What slipped?"},
        .topics = {"Dates", "Risks"},
        .limitations = {"Local checklist. External updates have not been checked."},
        .createdAt = tarnwick::testing::planCompiledAt,
        .expiresAt = tarnwick::testing::planCompiledAt + 3600};
}

MeetingPrep oneToOneTemplate()
{
    // Has a single question, so a template presentation built from it ends after "Question" with
    // no "Ask" point. Three sources are enough to show the numbering of their ids.
    return MeetingPrep{.eventID = "occ-1",
        .templateID = "one-to-one",
        .summary = "Catch up and unblock.",
        .topics = {"Wins", "Blockers"},
        .questions = {"What is blocking you?"},
        .sources = {PrepSource{.title = "Guide", .url = tarnwick::testing::webLink("https://docs.example/guide?a=1")},
            PrepSource{.title = "Notes", .url = tarnwick::testing::webLink("https://docs.example/notes")},
            PrepSource{.title = "Growth", .url = tarnwick::testing::webLink("https://docs.example/growth")}},
        .origin = "Synthetic topic-library demo"};
}

// Passes the brief alone, so whatever the result contains must come from it.
OneToOnePrepPresentation presentBrief(const ValidatedBrief& brief)
{
    return OneToOnePrepPresentation::make(brief, std::nullopt, std::nullopt, oneToOneZone, oneToOneLocale);
}

// Passes the artifact alone. A brief stored in artifact.briefV1 is not handed over separately, and
// make does not go looking for it.
OneToOnePrepPresentation presentArtifact(const PrepArtifactV2& artifact)
{
    return OneToOnePrepPresentation::make(std::nullopt, artifact, std::nullopt, oneToOneZone, oneToOneLocale);
}

} // namespace

TEST(OneToOnePrepPresentation, NothingPreparedGivesTheEmptyLocalPresentation)
{
    const auto presentation = OneToOnePrepPresentation::make(std::nullopt, std::nullopt, std::nullopt, oneToOneZone, oneToOneLocale);
    EXPECT_TRUE(presentation.summary.isEmpty());
    EXPECT_TRUE(presentation.summaryDetail.isEmpty());
    EXPECT_TRUE(presentation.points.empty());
    EXPECT_TRUE(presentation.context.empty());
    EXPECT_TRUE(presentation.sources.empty());
    // The scope is filled in even when nothing was prepared, so it cannot be used to tell an empty
    // presentation from a local one.
    EXPECT_EQ(presentation.scope, "Local preparation");
    EXPECT_TRUE(presentation.limitations.isEmpty());
}

TEST(OneToOnePrepPresentation, FirstPreparationPresentDecidesAloneWithoutMerging)
{
    auto brief = oneToOneBrief(BriefCandidate{.summary = {"Launch is on track.", "suggested", {"event"}},
        .sources = {{"s1", "slack", "Launch thread", std::nullopt, std::nullopt}}});
    // Holds both a checklist and a researched brief with different summaries and providers, so the
    // text shown reveals which of the two was used.
    auto artifactWithResearch = oneToOneArtifact(1);
    artifactWithResearch.briefV1 = oneToOneBrief(BriefCandidate{.summary = {"Researched.", "suggested", {"event"}}});
    artifactWithResearch.briefV1->provider = PrepAssistant::codex;

    {
        SCOPED_TRACE("a brief beats the artifact and the template");
        // The artifact offers saved notes and the brief has no context. The empty context expected
        // below proves that gaps in the brief are not filled from the artifact.
        const auto presentation = OneToOnePrepPresentation::make(brief, oneToOneArtifact(1), oneToOneTemplate(), oneToOneZone,
            oneToOneLocale);
        EXPECT_EQ(presentation.summary, "Launch is on track.");
        EXPECT_EQ(presentation.scope, "Prepared with Claude");
        EXPECT_EQ(lines(presentation.limitations), lines({"No notes for the vendor."}));
        EXPECT_EQ(sourceRows(presentation.sources),
            (std::vector<std::string>{"s1 | Launch thread | - | Observed source"}));
        EXPECT_TRUE(presentation.context.empty());
    }
    {
        SCOPED_TRACE("the researched brief the artifact keeps, passed as the brief");
        // A caller that wants the research shown has to pass the artifact's brief as the first
        // argument itself.
        const auto presentation = OneToOnePrepPresentation::make(artifactWithResearch.briefV1, artifactWithResearch,
            std::nullopt, oneToOneZone, oneToOneLocale);
        EXPECT_EQ(presentation.summary, "Researched.");
        EXPECT_EQ(presentation.scope, "Prepared with OpenAI Codex");
        EXPECT_EQ(lines(presentation.limitations), lines({"No notes for the vendor."}));
    }
    {
        SCOPED_TRACE("without a brief the artifact is shown as a checklist, even when it keeps one");
        // This differs from adaptiveDocument, which puts the content of a stored brief at the
        // start of its document. Here the stored brief is ignored and the checklist summary and
        // source are used.
        const auto presentation = OneToOnePrepPresentation::make(std::nullopt, artifactWithResearch, oneToOneTemplate(),
            oneToOneZone, oneToOneLocale);
        EXPECT_EQ(presentation.summary, "Agree the launch date.");
        EXPECT_EQ(presentation.scope, "Local preparation");
        EXPECT_EQ(sourceRows(presentation.sources),
            (std::vector<std::string>{"local | Meeting & saved notes | - | Local checklist · external updates not checked"}));
    }
}

TEST(OneToOnePrepPresentation, ScopeNamesTheAssistantThatPreparedTheBrief)
{
    const std::pair<PrepAssistant, const char*> cases[] = {
        {PrepAssistant::apple, "Prepared with On-device AI"},
        {PrepAssistant::codex, "Prepared with OpenAI Codex"},
        {PrepAssistant::claude, "Prepared with Claude"},
    };
    for (const auto& [assistant, scope] : cases) {
        // The candidate stays empty, since the scope wording depends on the provider and not on
        // what the brief says.
        auto brief = oneToOneBrief();
        brief.provider = assistant;
        EXPECT_EQ(presentBrief(brief).scope, scope);
    }
}

TEST(OneToOnePrepPresentation, BriefPointsAreATalkingPointAQuestionAndAFollowUpOrSecondQuestion)
{
    // These items are "suggested" and without citations, so the detail is "Suggested" throughout
    // and the cases differ just in which items are chosen.
    const OneToOneCited talk{"Confirm the date", "suggested", {}};
    const std::vector<OneToOneCited> threeQuestions{
        {"First?", "suggested", {}}, {"Second?", "suggested", {}}, {"Third?", "suggested", {}}};
    // Cites the observed s1, so its status "open" is shown. An unobserved citation would turn the
    // detail into "Status unknown" and mix another rule into this test.
    const BriefCandidate::Action send{"Send deck", "Dana", "open", std::nullopt, {"s1"}};
    const BriefCandidate::Action book{"Book room", "Lee", "done", std::nullopt, {"s1"}};
    struct Case {
        const char* name;
        std::vector<OneToOneCited> talkingPoints;
        std::vector<OneToOneCited> questions;
        std::vector<BriefCandidate::Action> actions;
        std::vector<std::string> rows;
    };
    // There are at most three places: the first talking point, the first question, then the first
    // action or, with no action, the second question. With send and book present, "Send deck"
    // takes the last place and both "Second?" and "Book room" are left out. An empty place is
    // skipped and not filled from another list.
    const Case cases[] = {
        {"no action: the second question is asked",
            {talk, {"Unused point", "suggested", {}}},
            threeQuestions,
            {},
            {"Discuss: Confirm the date (Suggested)", "Question: First? (Suggested)", "Ask: Second? (Suggested)"}},
        {"an action takes the last place",
            {talk},
            threeQuestions,
            {send, book},
            {"Discuss: Confirm the date (Suggested)", "Question: First? (Suggested)",
                "Follow-up: Send deck (Dana · open)"}},
        {"a single question leaves nothing to ask", {talk}, {threeQuestions[0]}, {},
            {"Discuss: Confirm the date (Suggested)", "Question: First? (Suggested)"}},
        {"only an action", {}, {}, {send}, {"Follow-up: Send deck (Dana · open)"}},
        {"questions alone", {}, threeQuestions, {}, {"Question: First? (Suggested)", "Ask: Second? (Suggested)"}},
        {"nothing to say", {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto presentation = presentBrief(
            oneToOneBrief({.actions = c.actions, .talking_points = c.talkingPoints, .questions = c.questions}));
        EXPECT_EQ(pointRows(presentation.points), c.rows);
    }
}

TEST(OneToOnePrepPresentation, CitedItemsAreLabelledByHowFarTheirEvidenceWasObserved)
{
    struct Case {
        OneToOneCited item;
        const char* detail;
    };
    // Evidence is checked just for the exact kind "recorded": having no ids passes, and a single
    // unobserved id is enough to fail. Any other kind is shown in title case without that check,
    // which is why "RECORDED" with the unobserved s9 reads "Recorded". Title case lowers the rest
    // of each word and keeps the spacing, double blanks and tabs included.
    const Case cases[] = {
        {{"No ids", "recorded", {}}, "Recorded in selected sources"},
        {{"All observed", "recorded", {"s1", "s2", "event"}}, "Recorded in selected sources"},
        {{"One unobserved", "recorded", {"s9"}}, "Evidence unverified"},
        {{"Partly observed", "recorded", {"s1", "s9"}}, "Evidence unverified"},
        // Ids are citation ids of the answer, never looked up by case.
        {{"Other case", "recorded", {"S1"}}, "Evidence unverified"},
        // Only the exact kind counts as recorded.
        {{"Upper kind", "RECORDED", {"s9"}}, "Recorded"},
        {{"Suggestion", "suggested", {"s9"}}, "Suggested"},
        {{"Unknown", "unknown", {}}, "Unknown"},
        {{"Odd kind", "pARTLY  checked\tnote", {}}, "Partly  Checked\tNote"},
        {{"Empty kind", "", {}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.text.toStdString());
        // The same item goes into every place that shows a cited detail. It is given twice as a
        // question because the second one is needed to fill the "Ask" place, which makes three
        // points.
        const auto presentation = presentBrief(oneToOneBrief(
            {.context = {c.item}, .talking_points = {c.item}, .questions = {c.item, c.item}}));
        ASSERT_EQ(presentation.points.size(), 3u);
        for (const auto& point : presentation.points)
            EXPECT_EQ(point.detail, c.detail) << point.label.toStdString();
        ASSERT_EQ(presentation.context.size(), 1u);
        EXPECT_EQ(presentation.context[0].detail, c.detail);
    }
}

TEST(OneToOnePrepPresentation, FollowUpShowsItsOwnerAndOnlyAnObservedStatus)
{
    struct Case {
        std::optional<QString> owner;
        QString status;
        QStringList sourceIDs;
        const char* detail;
    };
    // An action without citations counts as unobserved, the opposite of a "recorded" item, where
    // having no ids passes. The owner is shown as given in either case, so "Dana" stays while her
    // status becomes unknown because s9 was not observed.
    const Case cases[] = {
        {std::nullopt, "open", {}, "Owner unknown · Status unknown"},
        {"Dana", "open", {"s1"}, "Dana · open"},
        {std::nullopt, "done", {"s1", "s2"}, "Owner unknown · done"},
        {"Dana", "done", {"s1", "s9"}, "Dana · Status unknown"},
        {"Lee", "open", {}, "Lee · Status unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        const auto presentation = presentBrief(
            oneToOneBrief({.actions = {{"Send deck", c.owner, c.status, std::nullopt, c.sourceIDs}}}));
        ASSERT_EQ(presentation.points.size(), 1u);
        EXPECT_EQ(presentation.points[0].detail, c.detail);
    }
}

TEST(OneToOnePrepPresentation, BriefContextKeepsTheFirstTwoEntriesUnlabelled)
{
    // The third entry is fully backed, so it is left out because of its position and not its
    // evidence.
    const auto presentation = presentBrief(oneToOneBrief({.context = {{"Budget approved", "recorded", {"s1"}},
                                                              {"Vendor may slip", "suggested", {"s9"}},
                                                              {"Room booked", "recorded", {"s1"}}}}));
    // The leading colon is the empty label of a context entry as pointRows prints it.
    EXPECT_EQ(pointRows(presentation.context),
        (std::vector<std::string>{
            ": Budget approved (Recorded in selected sources)", ": Vendor may slip (Suggested)"}));
}

TEST(OneToOnePrepPresentation, BriefSourcesLinkOnlyWhenObservedAndKeepEveryEntry)
{
    // A link needs both an observed citation id and a usable address. The entry "event" is
    // observed but its host contains a space, so it keeps its title and loses the link; s9 has a
    // good address but was not observed.
    const auto presentation = presentBrief(oneToOneBrief({.sources = {
        {"s1", "slack", "Launch thread", "https://acme.slack.com/archives/C1/p1", "2025-03-03"},
        {"s2", "calendar", "Launch review", std::nullopt, std::nullopt},
        {"event", "drive", "Odd link", "https://exa mple.com/", std::nullopt},
        {"s9", "notion", "Vendor page", "https://notion.so/p", std::nullopt},
        // Observed is judged by the citation id, never by the record's own id.
        {"s4", "s1", "Same record", "https://acme.slack.com/archives/C1/p2", std::nullopt},
        {"s1", "slack", "Launch thread", "https://acme.slack.com/archives/C1/p1", std::nullopt},
    }}));
    // Unverified sources stay in the list with a different detail, while agentDocument moves them
    // to its limitations. The repeated s1 is kept too, so ids in this list need not be unique.
    EXPECT_EQ(sourceRows(presentation.sources),
        (std::vector<std::string>{
            "s1 | Launch thread | https://acme.slack.com/archives/C1/p1 | Observed source",
            "s2 | Launch review | - | Observed source",
            "event | Odd link | - | Observed source",
            "s9 | Vendor page | - | Unverified source",
            "s4 | Same record | - | Unverified source",
            "s1 | Launch thread | https://acme.slack.com/archives/C1/p1 | Observed source",
        }));
}

TEST(OneToOnePrepPresentation, UnbackedRecordedSummaryIsFlaggedAheadOfTheLimitations)
{
    struct Case {
        OneToOneCited summary;
        const char* detail;
        std::vector<std::string> limitations;
    };
    // Follows the rule for "recorded" items, so a summary without ids passes and a "suggested" one
    // is never flagged. The warning appears twice on failure, as the summary's detail and as the
    // first limitation, ahead of the brief's own.
    const Case cases[] = {
        {{"Unbacked", "recorded", {"s1", "s9"}}, "Summary evidence is unverified.",
            {"Summary evidence is unverified.", "No notes for the vendor."}},
        {{"Backed", "recorded", {"s1"}}, "", {"No notes for the vendor."}},
        {{"Without ids", "recorded", {}}, "", {"No notes for the vendor."}},
        {{"Suggested", "suggested", {"s9"}}, "", {"No notes for the vendor."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary.text.toStdString());
        const auto presentation = presentBrief(oneToOneBrief(candidateWithSummary(c.summary)));
        // The summary text is kept unchanged even when its evidence is not confirmed; just the
        // wording around it changes.
        EXPECT_EQ(presentation.summary, c.summary.text);
        EXPECT_EQ(presentation.summaryDetail, c.detail);
        EXPECT_EQ(lines(presentation.limitations), c.limitations);
    }
}

TEST(OneToOnePrepPresentation, ArtifactShowsSuggestionsAndTheFirstTwoSavedNotes)
{
    // Five notes make the limit of two visible, and the second topic and third question must be
    // missing for the same reason.
    const auto presentation = presentArtifact(oneToOneArtifact(5));
    EXPECT_EQ(presentation.summary, "Agree the launch date.");
    EXPECT_EQ(presentation.summaryDetail, "Local checklist · external updates not checked");
    EXPECT_EQ(pointRows(presentation.points),
        (std::vector<std::string>{"Discuss: Dates (Suggested focus)", "Question: Is the date firm? (Suggested question)",
            "Ask: Who signs off? (Suggested question)"}));
    // The first note's day is the one in the zone given, not in UTC.
    EXPECT_EQ(pointRows(presentation.context),
        (std::vector<std::string>{": Note 1 (Saved note · 2 Mar 2025)", ": Note 2 (Saved note · 3 Mar 2025)"}));
    // The meeting, the notes and the topic suggestions are represented by one source with the id
    // "local" and no link, however many notes there are.
    EXPECT_EQ(sourceRows(presentation.sources),
        (std::vector<std::string>{"local | Meeting & saved notes | - | Local checklist · external updates not checked"}));
    EXPECT_EQ(presentation.scope, "Local preparation");
    EXPECT_EQ(lines(presentation.limitations), lines({"Local checklist. External updates have not been checked."}));
}

TEST(OneToOnePrepPresentation, ArtifactWithoutSavedNotesNamesTheTopicLibrary)
{
    const auto presentation = presentArtifact(oneToOneArtifact(0));
    EXPECT_TRUE(presentation.context.empty());
    // The title switches from saved notes to the topic library when there are none. The fixture
    // also sets historyBasis to "none" here, so both signs point the same way.
    EXPECT_EQ(sourceRows(presentation.sources),
        (std::vector<std::string>{"local | Meeting & topic library | - | Local checklist · external updates not checked"}));
}

TEST(OneToOnePrepPresentation, SavedNoteDatesFollowTheLocale)
{
    // Same note and zone as the other tests, with just the locale changed, so the new order "Mar
    // 2, 2025" can come from nothing else.
    const auto presentation = OneToOnePrepPresentation::make(std::nullopt, oneToOneArtifact(1), std::nullopt, oneToOneZone,
        QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_EQ(presentation.context.size(), 1u);
    EXPECT_EQ(presentation.context[0].detail, "Saved note · Mar 2, 2025");
}

TEST(OneToOnePrepPresentation, OnlyALocallyAssistedArtifactClaimsLocalData)
{
    // Built once in checklist mode as the reference for the comparisons in the loop. It has two
    // notes, like the artifacts there, since a different count would change the context.
    const auto checklist = presentArtifact(oneToOneArtifact(2));
    // The match is exact and case-sensitive. Unknown, empty and differently cased modes fall back
    // to the checklist wording, which claims less about how the text was prepared.
    const std::pair<const char*, const char*> cases[] = {
        {"local_assisted", "Prepared on this computer from supplied local data"},
        {"local_checklist", "Local checklist · external updates not checked"},
        {"researched", "Local checklist · external updates not checked"},
        {"Local_Assisted", "Local checklist · external updates not checked"},
        {"", "Local checklist · external updates not checked"},
    };
    for (const auto& [mode, detail] : cases) {
        SCOPED_TRACE(mode);
        auto artifact = oneToOneArtifact(2);
        artifact.mode = mode;
        auto presentation = presentArtifact(artifact);
        EXPECT_EQ(presentation.summaryDetail, detail);
        // Nothing else depends on the mode.
        presentation.summaryDetail = checklist.summaryDetail;
        // With the one expected difference overwritten, comparing whole presentations covers all
        // that remains, including the detail of the "local" source, which keeps the checklist
        // wording even for local_assisted.
        EXPECT_EQ(presentation, checklist);
    }
}

TEST(OneToOnePrepPresentation, TemplateSourcesAreNumberedTopicReferences)
{
    // Kept in a variable because the link is compared with the template's own further down.
    const auto prep = oneToOneTemplate();
    const auto presentation = OneToOnePrepPresentation::make(std::nullopt, std::nullopt, prep, oneToOneZone, oneToOneLocale);
    EXPECT_EQ(presentation.summary, "Catch up and unblock.");
    EXPECT_EQ(presentation.summaryDetail, "Topic-library suggestions · external updates not checked");
    // The second topic, "Blockers", is dropped, and a single question leaves no "Ask" point.
    EXPECT_EQ(pointRows(presentation.points),
        (std::vector<std::string>{
            "Discuss: Wins (Suggested focus)", "Question: What is blocking you? (Suggested question)"}));
    EXPECT_TRUE(presentation.context.empty());
    // Ids count from zero in template order, so three sources give topic-0 to topic-2. The detail
    // says they are not meeting evidence, so they are never worded like a brief's observed
    // sources.
    EXPECT_EQ(sourceRows(presentation.sources),
        (std::vector<std::string>{
            "topic-0 | Guide | https://docs.example/guide?a=1 | Topic reference, not meeting evidence",
            "topic-1 | Notes | https://docs.example/notes | Topic reference, not meeting evidence",
            "topic-2 | Growth | https://docs.example/growth | Topic reference, not meeting evidence"}));
    // Compares the QUrl itself, as the rows above hold just its display string.
    EXPECT_EQ(presentation.sources[0].url, prep.sources[0].url.url());
    EXPECT_EQ(presentation.scope, "Local preparation");
    EXPECT_EQ(lines(presentation.limitations),
        lines({"Topic-library suggestions. No external meeting updates checked."}));
}

TEST(OneToOnePrepPresentation, SuggestedPointsTakeOneTopicAndTwoQuestions)
{
    struct Case {
        QStringList topics;
        QStringList questions;
        std::vector<std::string> rows;
    };
    // Calls the shared rule directly, without a summary or sources around it. A second topic is
    // never used, even when there are no questions and two places stay free, and a third question
    // is dropped.
    const Case cases[] = {
        {{}, {}, {}},
        {{"Wins", "Blockers"}, {}, {"Discuss: Wins (Suggested focus)"}},
        {{}, {"How are you?"}, {"Question: How are you? (Suggested question)"}},
        {{"Wins"}, {"How are you?", "What next?", "Anything else?"},
            {"Discuss: Wins (Suggested focus)", "Question: How are you? (Suggested question)",
                "Ask: What next? (Suggested question)"}},
    };
    for (const Case& c : cases) {
        // Traces the number of expected rows, since these cases have no name. Two of them expect
        // one row, so the compared rows are what tells those apart.
        SCOPED_TRACE(c.rows.size());
        EXPECT_EQ(pointRows(OneToOnePrepPresentation::suggestedPoints(c.topics, c.questions)), c.rows);
    }
}
