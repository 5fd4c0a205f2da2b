/*
 * Checks how a preparation plan is chosen for an event and what that plan then produces. A saved
 * choice, its binding and the event title are resolved into a purpose and an origin, and that pair
 * drives the instruction text, the reader content, the fingerprint and the JSON form. Instruction
 * texts are compared literally, down to spaces and line breaks, so a change of wording has to be
 * made here as well. The tests share one sample event and the two fixed text blocks that surround
 * the purpose's own lines, and none of them depends on another having run.
 */
#include "MeetingBriefs/MeetingPreparationPlan.h"

#include "AdaptivePrep/PreparationPurposeCatalog.h"
#include "MeetingBriefs/BriefRules.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "MeetingBriefs/MeetingPreparationPreference.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using P = PrepPurpose;
using Origin = MeetingPreparationPlan::Origin;

// Starts with the full stop that ends the origin sentence and ends with a line break, so it can be
// joined directly between the origin's raw text and the headings sentence. The short instruction
// form does not contain this block.
constexpr auto genericHead =
    ".\nThis is a preparation choice or conservative title hint, not a verified fact about what will happen.\n"
    "Purpose and explicit participation are independent. Never infer decision authority, reporting relationship,\n"
    "attendance, consensus, a commitment or completed work from this routing, title or organizer.\n";
// Starts with a line break, which closes the constraints line. With no constraints, that line
// therefore ends in the label's colon and a space.
constexpr auto genericTail =
    "\nDistinguish proposals from adopted decisions and observations from explanations. Prior follow-ups need\n"
    "current support; missing completion evidence means unknown. Omit unsupported details and filler.";

// The title alone is enough for a daily_scrum hint, which is what the resolve cases fall back to
// when a saved choice does not count. The event starts at 2000, after the moment 1000 at which
// those cases resolve it.
Event dailyScrum()
{
    return Event{.id = "e1", .calendarID = "cal", .title = "Daily Scrum", .start = Instant{2000},
                 .end = Instant{3800}};
}

} // namespace

// A saved choice has to pass several conditions, and failing one of them does not give an error:
// the plan quietly falls back to what the title suggests.
TEST(MeetingPreparationPlan, ASavedChoiceWinsOnlyWithABindingElseTheTitleDecides)
{
    const QString binding = "context-domain-v1:work:google:ada";
    const Instant now{1000};
    const Event scrum = dailyScrum();
    // Facts are stamped with now whatever createdAt is, so the case with a later snapshot differs
    // from the accepted one in the snapshot's own time alone.
    const auto snapshotOf = [&](const Event& event, std::vector<PrepPurpose> saved, Instant createdAt) {
        // The namespace is derived from the same binding that is later passed to resolve. In the
        // case without a binding the snapshot still holds the pitch fact, so the missing argument
        // is what makes the choice drop out.
        MeetingContextSnapshot snapshot{.occurrenceID = event.id,
                                        .namespaceID = MeetingContextPolicy::namespaceID(binding),
                                        .createdAt = createdAt};
        for (const auto purpose : saved)
            snapshot.facts.push_back(MeetingPreparationPreference::fact(purpose, event, binding, now));
        return snapshot;
    };
    // This title points at more than one purpose. The expected result is unknown with its own
    // origin, not a pick of one of the two, while a title such as Lunch gives general with no
    // clear signal.
    Event ambiguous = scrum;
    ambiguous.title = "Product demo and discovery";
    Event plain = scrum;
    plain.title = "Lunch";

    // Apart from the accepted choice, the rows cover what does not count: a saved unknown stands
    // for automatic, pitch and presentation together cancel out, and a snapshot made at 1001 is
    // already too late for a now of 1000, although one made exactly at 1000 is accepted.
    struct Case {
        const char* name;
        Event event;
        std::optional<MeetingContextSnapshot> snapshot;
        std::optional<QString> binding;
        MeetingPreparationPlan expected;
    } cases[] = {
        {"saved choice", scrum, snapshotOf(scrum, {P::pitch}, now), binding, {P::pitch, Origin::explicitOccurrenceChoice}},
        {"saved choice without a binding", scrum, snapshotOf(scrum, {P::pitch}, now), std::nullopt,
         {P::daily_scrum, Origin::titleHint}},
        {"automatic saved", scrum, snapshotOf(scrum, {P::unknown}, now), binding, {P::daily_scrum, Origin::titleHint}},
        {"two saved choices disagree", scrum, snapshotOf(scrum, {P::pitch, P::presentation}, now), binding,
         {P::daily_scrum, Origin::titleHint}},
        {"snapshot from later", scrum, snapshotOf(scrum, {P::pitch}, Instant{1001}), binding,
         {P::daily_scrum, Origin::titleHint}},
        {"no snapshot", scrum, std::nullopt, binding, {P::daily_scrum, Origin::titleHint}},
        {"ambiguous title", ambiguous, std::nullopt, binding, {P::unknown, Origin::ambiguousTitle}},
        {"no clear title", plain, snapshotOf(plain, {}, now), binding, {P::general, Origin::noClearSignal}},
    };
    // The title cases run with a binding present, so they show that a binding by itself does not
    // turn a title hint into an explicit choice.
    for (const auto& c : cases)
        EXPECT_EQ(MeetingPreparationPlan::resolve(c.event, c.snapshot, c.binding, now), c.expected) << c.name;
}

// The constraints label stays in the text even when there is nothing to put after it, so the
// layout is the same for purposes with and without guidance.
TEST(MeetingPreparationPlan, FullInstructionsKeepAnEmptyGuardrailsLineForGeneralConversations)
{
    const MeetingPreparationPlan plan{.purpose = P::general, .origin = Origin::noClearSignal};
    // The second argument is false here, which selects the sentence about the existing reader
    // headings. The match is exact, including the space after the last label.
    EXPECT_EQ(plan.instructions(Participation::unknown, false),
              QString("Preparation routing policy meeting-purpose.v1. Purpose: general; origin: no_clear_signal") +
                  genericHead +
                  "Use the existing reader headings and source rules. Do not add a purpose badge or mandatory new "
                  "sections.\nFocus: Clarify the purpose before choosing a more specific preparation format.\n"
                  "Useful questions, only where relevant to supplied evidence: What should this conversation help "
                  "clarify, coordinate or decide?\nClose: Understand what was agreed or remains unresolved, and any "
                  "explicitly accepted follow-up.\nAdditional evidence constraints: " +
                  genericTail);
}

// The same skeleton as for a general conversation, but filled from the purpose's guidance, and
// with the custom format sentence in place of the reader headings one.
TEST(MeetingPreparationPlan, GuidedPurposesCarryTheirGuidanceAndTheCustomFormatChoice)
{
    const MeetingPreparationPlan plan{.purpose = P::daily_scrum, .origin = Origin::titleHint};
    const QString text = plan.instructions(Participation::listener, true);
    // The aim is read from the plan, so this test fixes where the aim appears and not its wording.
    // Questions, close and constraints are written out and must match literally. The participation
    // has to be the same in both calls, because it selects the questions: a listener gets one that
    // begins with Listen.
    const auto content = plan.content(Participation::listener);
    EXPECT_EQ(text, QString("Preparation routing policy meeting-purpose.v1. Purpose: daily_scrum; origin: title_hint") +
                        genericHead +
                        "Keep the supplied custom format and user goals; do not substitute reader headings. Do not "
                        "add a purpose badge or mandatory new sections.\nFocus: " +
                        content.aim +
                        "\nUseful questions, only where relevant to supplied evidence: Listen for progress toward the "
                        "Sprint Goal and changes to the working plan. Which obstacle or dependency needs "
                        "clarification?\nClose: Clarify the next working plan and any explicitly accepted help.\n"
                        "Additional evidence constraints: Clarify the next working plan and any explicitly accepted "
                        "help; do not invent a Sprint Goal or prescribe a reporting script." +
                        genericTail);
}

// Lacking guidance does not decide the form by itself: one_on_one, unknown and decision_review get
// the full text with fallback content, while the other five purposes get a short notice that keeps
// the existing recipe.
TEST(MeetingPreparationPlan, PurposesWithoutTheirOwnGuidanceGetTheShortOrFallbackForm)
{
    // The origin plays no part in the choice of form. Short rows appear with both a title hint and
    // an explicit choice.
    struct Case {
        PrepPurpose purpose;
        Origin origin;
        bool shortForm;
    } cases[] = {
        {P::interview, Origin::titleHint, true},
        {P::project_review, Origin::explicitOccurrenceChoice, true},
        {P::stakeholder_alignment, Origin::titleHint, true},
        {P::team_coordination, Origin::titleHint, true},
        {P::context_only, Origin::explicitOccurrenceChoice, true},
        {P::one_on_one, Origin::titleHint, false},
        {P::unknown, Origin::ambiguousTitle, false},
        {P::decision_review, Origin::titleHint, false},
    };
    for (const auto& c : cases) {
        const MeetingPreparationPlan plan{.purpose = c.purpose, .origin = c.origin};
        const QString text = plan.instructions(Participation::owner, false);
        // Both forms open with this text, so the policy version, purpose and origin can be read
        // from the start of the instructions in either case.
        const QString head = "Preparation routing policy meeting-purpose.v1. Purpose: " + rawText(c.purpose) +
                             "; origin: " + rawText(c.origin);
        // The short form is compared as a whole, which also proves that it has no focus, questions
        // or close. The full form is checked piece by piece because its aim and questions vary
        // with the purpose.
        if (c.shortForm) {
            EXPECT_EQ(text, head + ". Retain the existing selected recipe, format and evidence requirements. Purpose "
                                   "and participation are independent; never infer authority, attendance or "
                                   "agreement from the title or routing.")
                << rawValue(c.purpose);
            continue;
        }
        // No guidance of their own, so nothing after the constraints label.
        EXPECT_TRUE(text.startsWith(head + genericHead)) << rawValue(c.purpose);
        // The line breaks on both sides make sure that the aim fills the whole focus line and is
        // not just part of a longer one.
        EXPECT_TRUE(text.contains("\nFocus: " + plan.content(Participation::owner).aim + "\n")) << rawValue(c.purpose);
        // Since the tail begins with a line break, matching label and tail together leaves no room
        // for any constraint text between them.
        EXPECT_TRUE(text.endsWith(QString("\nAdditional evidence constraints: ") + genericTail)) << rawValue(c.purpose);
    }
}

// Purpose selects the aim, purpose and participation together select the questions, and the close
// is the same for all five rows.
TEST(MeetingPreparationPlan, ContentFallsBackByPurposeAndParticipation)
{
    // Interview and unknown share the general aim, so for them the participation alone makes the
    // difference: a contributor is asked what to contribute, a listener what to listen for.
    // Interview has content here although its instructions use the short form, which does not show
    // it.
    struct Case {
        PrepPurpose purpose;
        Participation participation;
        const char* aim;
        QStringList questions;
    } cases[] = {
        {P::one_on_one, Participation::owner,
         "Make room for concerns, support and feedback without assuming a management relationship.",
         {"What would the other person find most useful to discuss?",
          "Which concerns, feedback and verified follow-ups deserve attention, if any?",
          "What next step can each person explicitly accept?"}},
        {P::decision_review, Participation::listener,
         "Clarify the choice, alternatives and uncertainty without treating a recommendation as a decision.",
         {"Listen for the viable options, decision criteria and missing evidence.",
          "What was proposed, and was a decision actually made?"}},
        {P::retrospective, Participation::unknown,
         "Learn from observations and contributing conditions, then consider one bounded experiment.",
         {"What happened during the period, and which concrete observations support that account?",
          "Which contributing conditions remain uncertain?", "What small experiment could test an improvement?"}},
        {P::interview, Participation::contributor,
         "Clarify the purpose before choosing a more specific preparation format.",
         {"What evidence or question can I contribute once the meeting's purpose is clear?"}},
        {P::unknown, Participation::listener, "Clarify the purpose before choosing a more specific preparation format.",
         {"Listen for the purpose, what is proposed versus agreed, and what needs clarification."}},
    };
    for (const auto& c : cases) {
        // The origin is left at its default, as the content is looked up by purpose and
        // participation.
        const auto content = MeetingPreparationPlan{.purpose = c.purpose}.content(c.participation);
        EXPECT_EQ(content.aim, c.aim) << rawValue(c.purpose);
        EXPECT_EQ(content.questions, c.questions) << rawValue(c.purpose);
        EXPECT_EQ(content.close,
                  "Understand what was agreed or remains unresolved, and any explicitly accepted follow-up.");
    }
    // For a purpose with guidance the plan must hand on the catalog's content unchanged. Entry and
    // guidance are dereferenced at once, so this relies on the catalog holding guidance for pitch.
    const auto pitch = PreparationPurposeCatalog::entry(P::pitch)->guidance->content(Participation::owner);
    EXPECT_EQ(MeetingPreparationPlan{.purpose = P::pitch}.content(Participation::owner), pitch);
}

// The fingerprint must be repeatable for equal input and change as soon as the event, the binding
// or the plan changes.
TEST(MeetingPreparationPlan, FingerprintFollowsOccurrenceContentPurposeAndOrigin)
{
    const Event event = dailyScrum();
    const MeetingPreparationPlan hint{.purpose = P::daily_scrum, .origin = Origin::titleHint};
    const QUuid base = hint.fingerprint(event, "b");
    // The expected identifier is rebuilt from its parts: policy version, occurrence key with the
    // binding, content key, purpose and origin, joined by colons. Reordering the parts or changing
    // a separator would give every plan a new fingerprint.
    const QString prefix = "meeting-purpose.v1:" + MeetingContextPolicy::occurrenceKey(event, "b") + ":" +
                           BriefRules::contentKey(event) + ":";
    // The daily scrum's guidance revision, upper case; none for a purpose
    // without guidance.
    EXPECT_EQ(base, MeetingContextPolicy::identifier(
                        prefix + "daily_scrum:title_hint:guidance:9C8C3CFC-CDCB-EBA9-F056-E9B1CE5C1309"));
    // Without guidance the text ends after the origin, with no empty guidance part and no trailing
    // colon.
    EXPECT_EQ((MeetingPreparationPlan{P::one_on_one, Origin::titleHint}.fingerprint(event, "b")),
              MeetingContextPolicy::identifier(prefix + "one_on_one:title_hint"));

    // The plan is not resolved again for the changed events, so a different fingerprint has to
    // come from the event itself: the title for one, the id for the other.
    Event retitled = event;
    retitled.title = "Daily Scrum (moved)";
    Event otherOccurrence = event;
    otherOccurrence.id = "e2";
    // Each row varies one input against base, so a failure names the input that no longer reaches
    // the fingerprint.
    struct Case {
        const char* change;
        QUuid fingerprint;
    } changes[] = {
        {"origin", MeetingPreparationPlan{P::daily_scrum, Origin::explicitOccurrenceChoice}.fingerprint(event, "b")},
        {"purpose", MeetingPreparationPlan{P::sprint_review, Origin::titleHint}.fingerprint(event, "b")},
        {"binding", hint.fingerprint(event, "c")},
        {"content", hint.fingerprint(retitled, "b")},
        {"occurrence", hint.fingerprint(otherOccurrence, "b")},
    };
    for (const auto& c : changes)
        EXPECT_NE(c.fingerprint, base) << c.change;
}

// Stored plans use the raw texts of both enums, so renaming a raw value would make existing JSON
// unreadable.
TEST(MeetingPreparationPlan, JsonHoldsPurposeAndOriginByRawValue)
{
    const MeetingPreparationPlan plan{.purpose = P::sales_conversation, .origin = Origin::ambiguousTitle};
    // Sorted keys put origin before purpose although purpose is the first member, which keeps the
    // literal below independent of the declaration order.
    const auto text = json::encode(plan, {.keyOrder = json::KeyOrder::Sorted});
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"origin":"ambiguous_title","purpose":"sales_conversation"})");
    EXPECT_EQ(json::decode<MeetingPreparationPlan>(*text).value(), plan);
    // Two inputs lack a key and two hold a value outside the enum. Decoding fails for each of them
    // and does not fall back to a default purpose or origin.
    for (const char* bad : {R"({"purpose":"pitch"})", R"({"origin":"title_hint"})",
                            R"({"purpose":"pitch","origin":"guess"})", R"({"purpose":"demo","origin":"title_hint"})"})
        EXPECT_FALSE(json::decode<MeetingPreparationPlan>(bad)) << bad;
}
