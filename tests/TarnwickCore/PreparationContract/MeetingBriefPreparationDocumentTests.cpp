/*
 * Checks how MeetingBriefLegacyAdapter turns three kinds of preparation into one reader document:
 * a template preparation, a validated agent brief, and an adaptive artifact that may carry a brief
 * of its own. The fixtures describe one meeting, occ-1, around a shared instant, so a test copies
 * a fixture and changes just the field it is about. Tests of content flatten the document with
 * sectionsText and compare text, which pins block ids, order, labels and citations together. The
 * other tests cover status, which depends on the clock and the meeting's start, and the errors for
 * a wrong occurrence or scope.
 */
#include "PreparationContract/MeetingBriefPreparationDocument.h"

#include "TestSupport/Links.h"
#include "TestSupport/PreparationFixtures.h"
#include "TestSupport/ReaderDocumentText.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using ReaderDocument = MeetingBriefReaderDocument;
using Participation = ReaderDocument::Participation;
using tarnwick::testing::sectionsText;

// The meeting times, expiries and ages below are offsets from this instant, so they move with it.
// Literal dates such as noteDay and the "2025-03-03" strings do not.
const Instant localPreparedAt = Instant::fromUnixSeconds(1741089600); // 2025-03-04 12:00 UTC

Event preparedMeeting()
{
    // Runs from 14:00 to 14:30 UTC. The id has to equal the template's eventID and the occurrence
    // in the fixture plan, otherwise the adapter answers occurrenceMismatch instead of a document.
    return Event{.id = "occ-1", .title = "Launch review", .start = localPreparedAt + 7200, .end = localPreparedAt + 9000};
}

MeetingPrep templatePreparation()
{
    // Fills every list so that each section of a local document has something to show; the test
    // for dropped sections empties them again. The query in the first link checks that the
    // references paragraph prints the address whole.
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

// The candidate's source s1, the ledger's excerpt and its observed URLs all use this constant, so
// that they describe one and the same thread.
const QString launchThreadLink = QStringLiteral("https://acme.slack.com/archives/C1/p1");

// A brief whose run read the Slack thread and the calendar, not the Notion page.
ValidatedBrief agentBrief()
{
    // The nested entries are positional: a cited item is text, kind, citation ids; an action is
    // text, owner, status, date, ids; a source is citation id, record id, title, link, date. The
    // items mix observed, partly observed and missing citations, and s3 has a link with a space in
    // its host, which must not become a usable URL.
    BriefCandidate candidate{.schema_version = BriefCandidate::schemaVersion,
        .coverage = "context_backed",
        .summary = {"Launch is on track.", "recorded", {"s1"}},
        .context = {{"Budget approved", "recorded", {"s1", "s2", "s1"}},
            {"Vendor may slip", "suggested", {"s2"}},
            {"Room booked", "other", {"cal"}}},
        .actions = {{"Send deck", "Dana", "open", "2025-03-03", {"s1"}},
            {"Book room", std::nullopt, "done", std::nullopt, {}},
            {"Sign contract", "Lee", "open", std::nullopt, {"s2", "s1"}}},
        .talking_points = {{"Confirm the date", "recorded", {"cal"}}},
        .questions = {},
        .limitations = {"Candidate's own limitation"},
        .sources = {{"s1", "Slack", "Launch thread", launchThreadLink, "2025-03-03"},
            {"s2", "notion", "Vendor page", "https://notion.so/p", std::nullopt},
            {"cal", "calendar", "Launch review", std::nullopt, std::nullopt},
            {"s3", "drive", "Odd link", "https://exa mple.com/", "2025-03-01"}}};
    EvidenceLedger ledger;
    // This text is expected back as the excerpt of source s1, whose record id and link agree with
    // this entry.
    ledger.recordExcerpts = std::vector<EvidenceLedger::RecordExcerpt>{{.sourceID = "Slack", .url = launchThreadLink, .text = "Ship on the 10th"}};
    ledger.observedURLs = {launchThreadLink};
    ledger.observedSourceIDs = {"calendar", "Slack"};
    // Leaving s2 out of observedCitationIDs is what makes its citations disappear and its source
    // count as unverified. The limitation here is the one shown to the reader; the candidate's own
    // limitation is absent from the expected text.
    return ValidatedBrief{.evidence = ledger,
        .participation = Participation::listener,
        .candidate = candidate,
        .observedCitationIDs = {"event", "s1", "cal", "s3"},
        .limitations = {"No notes for the vendor."},
        .coverage = "context_backed",
        .generatedAt = localPreparedAt,
        .provider = PrepAssistant::claude,
        .model = "Runtime default",
        .cacheKey = "key",
        .expiresAt = localPreparedAt + ValidatedBrief::validitySeconds};
}

// A checklist of the fixture plan whose saved notes are one of each kind a
// reader may or may not see at `localPreparedAt`.
PrepArtifactV2 adaptiveArtifact()
{
    using tarnwick::testing::savedNote;
    const Instant noteDay = Instant::fromUnixSeconds(1740967200); // 2025-03-03T02:00:00Z, 2 March in Los Angeles
    auto plan = tarnwick::testing::compiledPlan();
    // The plan's start must equal the meeting's, because a difference makes the document stale, as
    // the "meeting moved" case shows.
    plan.scope.start = preparedMeeting().start;
    auto kept = savedNote("Vendor asked for a week", noteDay);
    // Fixed ids are needed because the expected text uses them as block ids. They are written here
    // in lower case and expected in upper case, so a final "a" is shown as "A".
    kept.id = QUuid("{00000000-0000-4000-8000-00000000000a}");
    // Expires one second after the instant the document is read at, the closest expiry that still
    // leaves the note visible.
    auto followup = savedNote("Send the deck", noteDay, localPreparedAt + 1);
    followup.id = QUuid("{00000000-0000-4000-8000-00000000000b}");
    followup.kind = HistoryKind::followup;
    followup.state = FollowupState::open;
    auto foreignWorkspace = savedNote("Other workspace", noteDay);
    // A fresh random id cannot match the plan's workspace, so this note must be hidden even though
    // its text and dates are valid.
    foreignWorkspace.workspaceID = QUuid::createUuid();
    auto foreignScope = savedNote("Other calendar", noteDay);
    foreignScope.calendarBinding = "scope-b";
    auto revoked = savedNote("Revoked", noteDay);
    revoked.revoked = true;
    // Expires exactly at the reading time and must be hidden: a note is visible strictly before
    // its expiry, not at it.
    const auto expired = savedNote("Expired", noteDay, localPreparedAt);
    // The two visible notes are separated by a hidden one, so the test also shows that filtering
    // keeps their order.
    plan.context.items = {kept, foreignWorkspace, followup, foreignScope, revoked, expired};
    // The fourth entry is the one shown as the preparation goal. The first is filled too, and its
    // text must not appear in the document.
    plan.instructions = {"Workspace layer", "", "", "Leave with a date"};
    // Created a minute before localPreparedAt, so a generatedAt taken from the clock instead of
    // the artifact would be noticed. Expiry lies one hour after localPreparedAt.
    return PrepArtifactV2{.plan = plan,
        .mode = "local_checklist",
        .historyBasis = "user_recorded",
        .availability = "current",
        .summary = "Agree the launch date.",
        .questions = {"Is the date firm?"},
        .topics = {"Dates", "Risks"},
        .limitations = {"Local checklist. External updates have not been checked."},
        .createdAt = localPreparedAt - 60,
        .expiresAt = localPreparedAt + 3600};
}

// The defaults match the fixture plan, so a test names just the argument it varies. Zone and
// locale are fixed here because note dates are formatted with them and would otherwise depend on
// the machine.
Result<ReaderDocument, MeetingBriefLegacyAdapter::AdapterError> adaptiveAt(const PrepArtifactV2& artifact, Instant now,
    const Event& event = preparedMeeting(), const QString& scopeID = "scope-a")
{
    return MeetingBriefLegacyAdapter::adaptiveDocument(artifact, event, scopeID, "Tue 4 Mar", now,
        QTimeZone("America/Los_Angeles"), QLocale(QLocale::English, QLocale::UnitedKingdom));
}

} // namespace

TEST(MeetingBriefPreparationDocument, AdaptiveChecklistShowsValidNotesGoalAndProvenance)
{
    const auto document = adaptiveAt(adaptiveArtifact(), localPreparedAt);
    ASSERT_TRUE(document);
    // The three limitation lines have different origins: the artifact's own list, a sentence
    // chosen by its mode, and a notice added because four of the six saved notes were hidden. The
    // notice is a single line however many notes are hidden.
    EXPECT_EQ(sectionsText(*document),
        "context ## Context\n"
        "  summary paragraph: Agree the launch date.\n"
        "topics ## Suggested focus\n"
        "  topics-0 bullet: Dates\n"
        "  topics-1 bullet: Risks\n"
        "questions ## Conversation points\n"
        "  questions-0 bullet: Is the date firm?\n"
        "saved-notes ## From saved notes\n"
        "  00000000-0000-4000-8000-00000000000A paragraph: Vendor asked for a week⏎user_authored · 2 Mar 2025\n"
        "  00000000-0000-4000-8000-00000000000B paragraph: Send the deck⏎user_authored · 2 Mar 2025 · status: open\n"
        "goal ## Your preparation goal\n"
        "  goal paragraph: Leave with a date\n"
        "adaptive-provenance ## Preparation context\n"
        "  limitation-0 paragraph: Local checklist. External updates have not been checked.\n"
        "  limitation-1 paragraph: Local checklist · external updates not checked.\n"
        "  limitation-2 paragraph: Some saved context is expired, revoked or outside this workspace and is not "
        "displayed.");
    // Without a brief inside the artifact there is no participation to take over, so it stays
    // unknown.
    EXPECT_EQ(document->participation, Participation::unknown);
    EXPECT_EQ(document->generatedAt, localPreparedAt - 60);
    EXPECT_EQ(document->status, ReaderDocument::Status::Kind::ready);
    EXPECT_EQ(document->scopeID, "scope-a");
    EXPECT_EQ(document->metadata, "Tue 4 Mar");
    EXPECT_TRUE(document->sources.empty());
}

TEST(MeetingBriefPreparationDocument, AdaptiveArtifactAlwaysStatesWhereItCameFrom)
{
    // Emptied of everything optional, including the goal, so the provenance section is all that
    // can remain. With no saved notes left, the notice about hidden context must vanish as well.
    auto bare = adaptiveArtifact();
    bare.summary.clear();
    bare.topics.clear();
    bare.questions.clear();
    bare.limitations.clear();
    bare.plan.context.items.clear();
    bare.plan.instructions = {"Workspace layer", "", "", ""};
    auto assisted = bare;
    assisted.mode = "local_assisted";
    auto researched = adaptiveArtifact();
    // With a brief present the research coverage line takes the place of the mode sentence,
    // although the mode is still local_checklist.
    researched.briefV1 = agentBrief();
    researched.availability = "partial";
    const struct {
        const char* name;
        PrepArtifactV2 artifact;
        std::string lastSections;
    } cases[] = {
        {"bare checklist", bare,
            "adaptive-provenance ## Preparation context\n"
            "  limitation-0 paragraph: Local checklist · external updates not checked."},
        {"local assisted", assisted,
            "adaptive-provenance ## Preparation context\n"
            "  limitation-0 paragraph: Prepared on this computer from supplied local data."},
        {"researched", researched,
            "goal ## Your preparation goal\n"
            "  goal paragraph: Leave with a date\n"
            "adaptive-provenance ## Preparation context\n"
            "  limitation-0 paragraph: Local checklist. External updates have not been checked.\n"
            "  limitation-1 paragraph: Research coverage: partial\n"
            "  limitation-2 paragraph: Some saved context is expired, revoked or outside this workspace and is not "
            "displayed."},
    };
    // An artifact with a brief is compared in two parts: it must begin with exactly what
    // agentDocument gives for that brief and end with the artifact's goal and provenance. One
    // without a brief must equal the expected sections entirely, so an extra section fails the
    // test.
    for (const auto& c : cases) {
        const auto document = adaptiveAt(c.artifact, localPreparedAt);
        ASSERT_TRUE(document) << c.name;
        const std::string text = sectionsText(*document);
        EXPECT_TRUE(text.ends_with(c.lastSections)) << c.name << "\n" << text;
        if (c.artifact.briefV1) {
            const auto agent = MeetingBriefLegacyAdapter::agentDocument(
                *c.artifact.briefV1, preparedMeeting(), "scope-a", "Tue 4 Mar", localPreparedAt);
            ASSERT_TRUE(agent);
            EXPECT_TRUE(text.starts_with(sectionsText(*agent))) << c.name;
            EXPECT_EQ(document->sources, agent->sources);
            EXPECT_EQ(document->participation, agent->participation);
        } else {
            EXPECT_EQ(text, c.lastSections) << c.name;
        }
    }
}

TEST(MeetingBriefPreparationDocument, AdaptiveArtifactIsStaleOnceExpiredOrMoved)
{
    auto moved = preparedMeeting();
    // Fifteen minutes later under the same id: the occurrence still matches, so the result is a
    // stale document and not an error.
    moved.start = moved.start + 900;
    // At 1801 seconds the artifact itself has 1799 seconds left, so the stale status in that case
    // can come only from the age of its brief.
    auto oldBrief = adaptiveArtifact();
    oldBrief.briefV1 = agentBrief();
    const struct {
        const char* name;
        PrepArtifactV2 artifact;
        Instant now;
        Event event;
        ReaderDocument::Status::Kind status;
    } cases[] = {
        {"before expiry", adaptiveArtifact(), localPreparedAt + 3599, preparedMeeting(), ReaderDocument::Status::Kind::ready},
        {"at expiry", adaptiveArtifact(), localPreparedAt + 3600, preparedMeeting(), ReaderDocument::Status::Kind::stale},
        {"meeting moved", adaptiveArtifact(), localPreparedAt, moved, ReaderDocument::Status::Kind::stale},
        {"brief older than half an hour", oldBrief, localPreparedAt + 1801, preparedMeeting(),
            ReaderDocument::Status::Kind::stale},
    };
    // The expiry instant already counts as expired: 3599 seconds is ready and 3600 is stale.
    for (const auto& c : cases) {
        const auto document = adaptiveAt(c.artifact, c.now, c.event);
        ASSERT_TRUE(document) << c.name;
        EXPECT_EQ(document->status, c.status) << c.name;
    }
}

TEST(MeetingBriefPreparationDocument, AdaptiveArtifactOfAnotherOccurrenceOrScopeFails)
{
    using Error = MeetingBriefLegacyAdapter::AdapterError;
    auto otherMeeting = preparedMeeting();
    otherMeeting.id = "occ-2";
    // Binding and requested scope are both a single blank, so they agree with each other and a
    // plain comparison would accept them. The brief is set so that its own conversion has to
    // refuse the blank scope and that error has to reach the caller.
    auto blankBinding = adaptiveArtifact();
    blankBinding.plan.scope.calendarBinding = " ";
    blankBinding.briefV1 = agentBrief();
    const struct {
        const char* name;
        PrepArtifactV2 artifact;
        Event event;
        QString scopeID;
        Error error;
    } cases[] = {
        {"other occurrence", adaptiveArtifact(), otherMeeting, "scope-a", Error::occurrenceMismatch},
        {"empty scope", adaptiveArtifact(), preparedMeeting(), "", Error::missingScope},
        {"scope of another binding", adaptiveArtifact(), preparedMeeting(), "scope-b", Error::missingScope},
        {"blank scope passed on from the brief", blankBinding, preparedMeeting(), " ", Error::missingScope},
    };
    // A scope of another binding is reported as missingScope too; there is no separate error for a
    // mismatch.
    for (const auto& c : cases) {
        const auto document = adaptiveAt(c.artifact, localPreparedAt, c.event, c.scopeID);
        ASSERT_FALSE(document) << c.name;
        EXPECT_EQ(document.error(), c.error) << c.name;
    }
}

TEST(MeetingBriefPreparationDocument, AgentBriefShowsOnlyWhatTheRunWasSeenToRead)
{
    const auto document = MeetingBriefLegacyAdapter::agentDocument(agentBrief(), preparedMeeting(), "scope-a", "Tue 4 Mar",
        localPreparedAt + 60);
    ASSERT_TRUE(document);
    // Unobserved ids are dropped from the citations while repeats stay, so s1, s2, s1 becomes
    // [s1,s1] and the item is labelled unverified. An action keeps its status just when it has
    // citations and all were observed: "Book room" has none and loses "done", and "Sign contract"
    // loses "open" because of s2. The empty questions list gives no section.
    EXPECT_EQ(sectionsText(*document),
        "summary ## Context\n"
        "  summary inlineLead label=Recorded: Launch is on track. [s1]\n"
        "context ## Since last time\n"
        "  context-0 bullet label=Evidence unverified: Budget approved [s1,s1]\n"
        "  context-1 bullet label=Suggested: Vendor may slip\n"
        "  context-2 bullet label=Unknown: Room booked [cal]\n"
        "actions ## Actions to confirm\n"
        "  action-0 bullet: Send deck⏎Dana · open · 2025-03-03 [s1]\n"
        "  action-1 bullet: Book room⏎Owner unknown · Status unknown · evidence unverified · Date unknown\n"
        "  action-2 bullet: Sign contract⏎Lee · Status unknown · evidence unverified · Date unknown [s1]\n"
        "points ## What to listen for\n"
        "  points-0 bullet label=Recorded: Confirm the date [cal]\n"
        "limitations ## Missing context and provenance\n"
        "  limit-0 paragraph: No notes for the vendor.\n"
        "  limit-1 paragraph: Claude · context backed. Observed sources do not independently verify every claim.\n"
        "  limit-2 paragraph: Unverified source: Vendor page · Date unknown");
    EXPECT_EQ(document->participation, Participation::listener);
    EXPECT_EQ(document->generatedAt, localPreparedAt);
    EXPECT_EQ(document->status, ReaderDocument::Status::Kind::ready);
    EXPECT_EQ(document->occurrenceID, "occ-1");
    EXPECT_EQ(document->title, "Launch review");
    EXPECT_EQ(document->metadata, "Tue 4 Mar");
    // Unobserved s2 is missing here and named in the limitations instead. Source s3 stays because
    // it was observed, but without a link, and its "drive" record id gives no service name.
    EXPECT_EQ(document->sources,
        (std::vector<ReaderDocument::Source>{
            {.id = "s1", .scopeID = "scope-a", .title = "Launch thread", .excerpt = "Ship on the 10th",
                .originalURL = QUrl(launchThreadLink), .service = "Slack", .dateLabel = "2025-03-03"},
            {.id = "cal", .scopeID = "scope-a", .title = "Launch review", .service = "Calendar"},
            {.id = "s3", .scopeID = "scope-a", .title = "Odd link", .dateLabel = "2025-03-01"},
        }));

    auto withoutEvidence = agentBrief();
    // Excerpts come from the ledger alone, so without one the source is still listed but its
    // excerpt is absent.
    withoutEvidence.evidence.reset();
    const auto bare = MeetingBriefLegacyAdapter::agentDocument(withoutEvidence, preparedMeeting(), "scope-a", "", localPreparedAt);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->sources.front().excerpt, std::nullopt);
}

TEST(MeetingBriefPreparationDocument, EmptyAgentBriefKeepsItsSummaryAndProvenance)
{
    auto brief = agentBrief();
    // Replaces the whole candidate, so the observed ids left in the brief have no sources to refer
    // to. The blank summary is still shown with its label, unlike the blank summary of a local
    // preparation, which is dropped.
    brief.candidate = BriefCandidate{.summary = {"", "suggested", {}}};
    brief.limitations.clear();
    brief.participation.reset();
    brief.coverage = "event_only";
    brief.provider = PrepAssistant::codex;
    const auto document = MeetingBriefLegacyAdapter::agentDocument(brief, preparedMeeting(), "scope-a", "", localPreparedAt);
    ASSERT_TRUE(document);
    EXPECT_EQ(sectionsText(*document),
        "summary ## Context\n"
        "  summary inlineLead label=Suggested: \n"
        "limitations ## Missing context and provenance\n"
        "  limit-0 paragraph: OpenAI Codex · event only. Observed sources do not independently verify every claim.");
    EXPECT_EQ(document->participation, Participation::unknown);
    EXPECT_TRUE(document->sources.empty());
}

TEST(MeetingBriefPreparationDocument, AgentBriefGoesStaleAfterHalfAnHourAndNeedsAScope)
{
    // The limit is inclusive: 1800 seconds is still ready and 1801 is stale. A negative age, a
    // brief dated after the clock, also counts as ready.
    const struct {
        double age;
        ReaderDocument::Status::Kind status;
    } ages[] = {{-60, ReaderDocument::Status::Kind::ready}, {1800, ReaderDocument::Status::Kind::ready},
        {1801, ReaderDocument::Status::Kind::stale}};
    for (const auto& c : ages) {
        const auto document = MeetingBriefLegacyAdapter::agentDocument(agentBrief(), preparedMeeting(), "scope-a", "",
            localPreparedAt + c.age);
        ASSERT_TRUE(document) << c.age;
        EXPECT_EQ(document->status, c.status) << c.age;
    }
    // A null scope and one made of whitespace are both refused, so the adapter must look at the
    // trimmed content and not just test for emptiness.
    for (const QString& scope : {QString(), QStringLiteral(" \n\t")}) {
        const auto document = MeetingBriefLegacyAdapter::agentDocument(agentBrief(), preparedMeeting(), scope, "", localPreparedAt);
        ASSERT_FALSE(document);
        EXPECT_EQ(document.error(), MeetingBriefLegacyAdapter::AdapterError::missingScope);
    }
}

TEST(MeetingBriefPreparationDocument, LocalPreparationShowsItsBlocksUnderTheParticipationHeading)
{
    const auto document = MeetingBriefLegacyAdapter::localDocument(templatePreparation(), preparedMeeting(), "scope-a", "Tue 4 Mar");
    ASSERT_TRUE(document);
    // The template's links are printed as text in the references paragraph. They are not evidence
    // about the meeting, which is why document->sources is expected to be empty below.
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
    // Includes U+2028, a Unicode line separator, so the blank test has to cover more than ASCII
    // whitespace.
    bare.summary = " \n\u2028\t";
    bare.topics.clear();
    bare.questions.clear();
    bare.sources.clear();
    const auto document = MeetingBriefLegacyAdapter::localDocument(bare, preparedMeeting(), "scope-a", "");
    ASSERT_TRUE(document);
    // The origin paragraph survives when all else is empty, and the references paragraph goes away
    // with the last source.
    EXPECT_EQ(sectionsText(*document),
        "provenance ## About this preparation\n"
        "  origin paragraph: Synthetic topic-library demo · Suggestions to review. Topic references are general "
        "guidance, not evidence about this meeting.");
}

TEST(MeetingBriefPreparationDocument, LocalPreparationOfAnotherOccurrenceOrWithoutScopeFails)
{
    auto elsewhere = templatePreparation();
    elsewhere.eventID = "occ-2";
    // The second case is wrong in both ways and fixes the order of the checks: the occurrence is
    // compared before the scope. The last scope ends in U+2029, a paragraph separator, which
    // counts as blank.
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
