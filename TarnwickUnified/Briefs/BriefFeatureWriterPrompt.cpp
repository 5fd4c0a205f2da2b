/*
 * Builds the job one writer attempt is run with: its prompt, instructions, prompt id, timeout and
 * output schema. The preparing coroutine gathers the parts, from the calendar for Claude and from
 * stored templates for the other writers, and a plain function then joins them into two texts. The
 * results land on the attempt, whose prompt id and custom flag steer how the answer is later
 * validated, repaired and recorded. Canned answers for synthetic runs are made here too, shaped to
 * pass the same final body check.
 */
#include "Briefs/BriefFeatureWriters_p.h"

#include "AdaptivePrep/PreparationPurposeCatalog.h"
#include "MeetingBriefs/BriefResearch.h"
#include "MeetingBriefs/BriefTemplate.h"
#include "MeetingBriefs/MeetingBriefParticipationContext.h"
#include "MeetingBriefs/MeetingBriefRoleContext.h"
#include "MeetingBriefs/MeetingBriefWriterContract.h"

#include <QPointer>

namespace tarnwick {

namespace {

// Opens with its own blank line because it is appended straight onto the text before it, in the
// prompt and in the instructions alike.
const QString writerParticipationPrefix = QStringLiteral("\n\nExplicit participation for this occurrence: ");

const QString syntheticCustomOpening = QStringLiteral("## Why this meeting\nReview ");
const QString syntheticCustomRest = QStringLiteral(
    " and agree on the next steps. [calendar]\n\n## Since last time\nA synthetic planning note lists a follow-up to "
    "discuss. [Demo notes]\n\n## Open commitments\n- [ ] Confirm the next milestone together. [Demo notes]\n\n## "
    "Suggested agenda\n- Check progress against the shared plan. [Demo notes]\n- Discuss blockers and support needed. "
    "[calendar]\n- Agree on owners and follow-up. [calendar]");
// Two headings here, "## Conversation points" and "## Close with", are search keys for
// syntheticWriterAnswer. Reword one without the other and the replacement silently finds nothing.
const QString syntheticBuiltIn = QStringLiteral(
    "## Context\nThis is a synthetic calendar meeting; no prior context was retrieved. [calendar]\n\n## Aim for today\n"
    "Agree on one useful next step. [suggestion]\n\n## Conversation points\n- **Ask** — What needs attention today? "
    "[suggestion]\n- **Consider** — What support would help? [suggestion]\n\n## Close with\nConfirm the next step "
    "together. [suggestion]");

// The template family of a writer: the on-device model's own, or the agents'.
QString templateFamily(BriefWriter writer)
{
    return writer == BriefWriter::apple ? QStringLiteral("native") : QStringLiteral("cli");
}

// A built-in template is set aside for the generic one when the meeting's
// purpose is one of the catalogue's, unknown, or the user's explicit choice:
// the plan's own instructions then say what the meeting needs.
bool usesGenericTemplate(const MeetingPreparationPlan& plan)
{
    // One match is enough. A built-in template for the meeting's type survives only when the
    // purpose is outside the catalogue, is not unknown, and was not picked by the user for this
    // occurrence.
    return PreparationPurposeCatalog::supported().contains(plan.purpose) || plan.purpose == PrepPurpose::unknown
        || plan.origin == MeetingPreparationPlan::Origin::explicitOccurrenceChoice;
}

} // namespace

QString writerParticipationLine(MeetingBriefReaderDocument::Participation participation)
{
    return writerParticipationPrefix + rawText(participation);
}

// The source block, saved context and interview section are joined with nothing between them, so
// each must bring its own leading break. The participation line and plan instructions go into both
// texts.
WriterPromptTexts writerPromptTexts(const WriterPromptParts& parts)
{
    WriterPromptTexts texts;
    // Prompt: relationship, participation, plan, source, saved context, interview.
    texts.prompt = parts.relationship + parts.participationLine + u'\n' + parts.planInstructions + u'\n' + parts.sourceBlock
        + parts.localContextSection + parts.interviewSection;
    // Instructions: base rules, the evidence rule, participation, local context
    // rule, interview rule, plan, role, participation and emphasis rules.
    texts.instructions = parts.baseInstructions;
    // A custom template is never given the evidence rule, and repairPrompt makes the same
    // exception. A custom job without local context therefore gets neither this rule nor the local
    // context one.
    if (parts.mode != WriterPromptMode::custom && !parts.localContextAvailable)
        texts.instructions += WriterPromptText::noLocalEvidenceRule;
    texts.instructions += parts.participationLine;
    if (parts.localContextAvailable)
        texts.instructions += WriterPromptText::localContextRule;
    texts.instructions += parts.interviewRule + u'\n' + parts.planInstructions + u'\n' + MeetingBriefRoleContext::instructions()
        + u'\n' + MeetingBriefParticipationContext::instructions() + u'\n' + BriefResearch::emphasisInstructions();
    return texts;
}

// A synthetic answer skips the repair loop in acceptAnswer, but its body still meets the final
// check: validatedBody for a custom template, the writer contract with this participation
// otherwise. The headings must therefore follow the participation.
QString syntheticWriterAnswer(const Event& event, MeetingBriefReaderDocument::Participation participation, bool custom)
{
    // The title goes in as it stands: "Weekly sync" gives "Review Weekly sync and agree on the
    // next steps. [calendar]".
    if (custom)
        return syntheticCustomOpening + event.title + syntheticCustomRest;
    QString answer = syntheticBuiltIn;
    answer.replace(QStringLiteral("## Conversation points"),
        QStringLiteral("## ") + MeetingBriefWriterContract::mainHeading(participation));
    answer.replace(QStringLiteral("## Close with"), QStringLiteral("## ") + MeetingBriefWriterContract::endingHeading(participation));
    return answer;
}

// Context and attempt are held by reference across every suspension, so the caller must keep both
// alive until the task ends. A failure returns before the job is assigned, though the prompt id
// may already have been set by then.
QCoro::Task<Result<void, PreparationFailure>> BriefFeature::prepareJob(const WriterContext& context, WriterAttempt& attempt,
    std::stop_token stop)
{
    m_thread.check();
    const QPointer<BriefFeature> self(this);
    // The shared copy keeps the storage alive through the awaits below, even if this feature is
    // destroyed while one is pending.
    const std::shared_ptr<BriefStorage> storage = m_storage;
    const Event& event = context.request.event;
    const BriefWriter writer = attempt.writer;

    WriterPromptParts parts{.relationship = context.relationship,
        .participationLine = writerParticipationLine(context.participation),
        .localContextSection = context.localContextSection,
        .interviewSection = context.interviewSection,
        .interviewRule = context.interviewRule,
        .localContextAvailable = context.localContextAvailable};

    if (writer == BriefWriter::claude) {
        // 8. Claude researches under the writer contract, over the calendar alone.
        parts.mode = WriterPromptMode::research;
        attempt.promptID = MeetingBriefWriterContract::promptID();
        parts.baseInstructions = MeetingBriefWriterContract::instructions();
        // The contract's instructions go into the research block as well as the base instructions.
        // The empty argument is the calendar history, which the templated writers do receive
        // through promptTemplateValues.
        parts.sourceBlock = BriefResearch::instructions(event, context.now, context.zone, MeetingBriefWriterContract::instructions())
            + WriterPromptText::calendarHeading
            + BriefDocument::rawCalendarContext(event, context.now, {}, context.zone, QLocale::system());
    } else {
        // 9.1 and 9.2 The template of the meeting's type and the writer's family.
        const QString family = templateFamily(writer);
        auto reading = storage->promptTemplate(context.type, family);
        auto read = co_await std::move(reading);
        // Tested before the read's own result, so a stop during the read is reported as a
        // cancellation even when the read failed too.
        if (!self || stop.stop_requested())
            co_return Failure{PreparationFailure{PreparationCancelled{}}};
        if (!read)
            co_return Failure{preparationFailure(read.error())};
        BriefPromptTemplate chosen = *read;
        // 9.3 The generic template where the plan speaks for the meeting.
        if (!chosen.custom && usesGenericTemplate(context.plan)) {
            // The unknown meeting type is the key of the generic template; the family stays the
            // writer's own.
            auto rereading = storage->promptTemplate(BriefMeetingType::unknown, family);
            auto reread = co_await std::move(rereading);
            if (!self || stop.stop_requested())
                co_return Failure{PreparationFailure{PreparationCancelled{}}};
            if (!reread)
                co_return Failure{preparationFailure(reread.error())};
            // Replaces the custom flag along with the body, so the choice of house rules or
            // contract below follows the template finally used.
            chosen = *reread;
        }
        // 9.4 and 9.5 Rendered with the meeting's values; the template's id.
        parts.sourceBlock = BriefTemplate::render(chosen.body, promptTemplateValues(event, context.previous, writer), {});
        // Taken after any swap to the generic template, since acceptAnswer writes this id into the
        // finished brief.
        attempt.promptID = chosen.id;
        // 9.6 The user's file keeps its own house rules; a built-in one the contract.
        if (chosen.custom) {
            parts.mode = WriterPromptMode::custom;
            auto loading = storage->builtInPrompt(
                writer == BriefWriter::apple ? QStringLiteral("native_instructions") : QStringLiteral("house_rules"));
            auto loaded = co_await std::move(loading);
            if (!self || stop.stop_requested())
                co_return Failure{PreparationFailure{PreparationCancelled{}}};
            if (!loaded)
                co_return Failure{preparationFailure(loaded.error())};
            parts.baseInstructions = *loaded;
        } else {
            parts.mode = WriterPromptMode::templated;
            parts.baseInstructions = MeetingBriefWriterContract::instructions()
                + (writer == BriefWriter::apple ? WriterPromptText::noExternalSourcesRule : WriterPromptText::connectorRule);
        }
    }

    // 10. The two texts, then the job.
    attempt.customPrompt = parts.mode == WriterPromptMode::custom;
    // Needs the flag set just above, so it cannot move ahead of the branches that decide the mode.
    parts.planInstructions = context.plan.instructions(context.participation, attempt.customPrompt);
    const WriterPromptTexts texts = writerPromptTexts(parts);
    // The schema must agree with the one acceptAnswer stamps on the brief: 1 for a custom
    // template, 2 otherwise. Claude is given no previous brief, in keeping with its calendar-only
    // source block.
    attempt.job = BriefJob{.event = event,
        .prompt = texts.prompt,
        .instructions = texts.instructions,
        .previous = writer == BriefWriter::claude ? std::nullopt : context.previous,
        .timeout = BriefJob::timeoutFor(context.configuration),
        .outputSchema = attempt.customPrompt ? 1 : 2,
        .participation = context.participation,
        .localContextAvailable = context.localContextAvailable};
    co_return Success{};
}

} // namespace tarnwick
