/*
 * Supplies the fixed guidance for twelve purposes and shapes it to the part the user takes in a
 * meeting. builtIn() finds the text for a purpose in a static table and hands out a copy.
 * content() then picks the questions, steps and closing sentence for one participation and joins
 * aim, steps and closing into a single string. The catalogue stores the copies in its entries and
 * feeds the composed aims into guidanceRevision(), so wording and formatting here both decide the
 * revision ids of the built-in recipes.
 */
#include "AdaptivePrep/PurposeGuidance.h"

#include <tuple>
#include <vector>

namespace tarnwick {

namespace {

// The four closing sentences are shared by the twelve purposes, so an edit to one of them changes
// the composed aim, and with it the guidance revision, of every guided entry. This one is for a
// user whose part is not known: it asks them to settle that first and speaks of the start of the
// meeting, where the other three speak of what to do during it.
constexpr auto unknownClosing = "At the start: clarify your expected participation before choosing how to contribute.";
// Asks for attention and a note of what stays open, but for no contribution, in keeping with the
// listener questions in the table. It is placed after the numbered steps, so it must read as a
// sentence of its own.
constexpr auto listenerClosing = "During: listen for answers and note the uncertainty that remains.";
// Mentions limits on purpose: the contributor texts in the table repeatedly ask for evidence
// together with its uncertainty, and this sentence carries that to purposes whose steps do not say
// so.
constexpr auto contributorClosing = "During: offer your relevant example or evidence, including its limits.";
// Separates proposals from agreements because the guardrails in the table do the same, for example
// by keeping a proposed plan apart from agreed work. An owner sentence that dropped this would
// leave the composed aim without it, as guardrails are not part of what content() returns.
constexpr auto ownerClosing =
    "During: state the intended outcome, invite relevant input and distinguish proposals from agreements.";

// One row of the table below: a purpose and the guidance that builtIn() returns for it. The
// purpose is kept beside the guidance because PurposeGuidance as filled in here does not say which
// purpose it belongs to.
struct GuidedPurpose {
    // The search key of builtIn(). It should occur once in the table; with a duplicate the earlier
    // row would win and the later one could not be reached.
    PrepPurpose purpose;
    // Handed out by copy, so a caller that edits its guidance leaves this row as it is.
    PurposeGuidance guidance;
};

// The twelve guided purposes in catalogue order; their wording is fixed.
const std::vector<GuidedPurpose>& guidanceTexts()
{
    // The plain questions and preparationSteps serve an unknown participation; listener,
    // contributor and owner hold the questions for the other three. The first eight rows leave the
    // participation-specific steps unset and so share preparationSteps, while pitch, product demo,
    // presentation and office hours give a set for each part. Keep aim, close and guardrails as
    // full sentences, since they are joined to other text with a single space. The designated
    // initializers must follow the order in which the struct declares its fields, so a new field
    // has to be placed accordingly in the rows that set it.
    static const std::vector<GuidedPurpose> table{
        {PrepPurpose::daily_scrum,
         {
             .aim = "Inspect progress toward the Sprint Goal and consider how to adapt the next working plan.",
             .questions = {"What progress toward the Sprint Goal is supported?", "What obstacle or dependency needs attention?", "What adjustment to the working plan is useful?"},
             .listener = {"Listen for progress toward the Sprint Goal and changes to the working plan.", "Which obstacle or dependency needs clarification?"},
             .contributor = {"What evidence of progress toward the Sprint Goal can I contribute?", "What adjustment or help would unblock the next work?"},
             .owner = {"How can the group inspect progress toward the Sprint Goal?", "Which adjustment or dependency needs coordination without turning this into individual status reports?"},
             .close = "Clarify the next working plan and any explicitly accepted help.",
             .guardrails = "Clarify the next working plan and any explicitly accepted help; do not invent a Sprint Goal or prescribe a reporting script.",
             .preparationSteps = {"Read the current Sprint Goal and note the work relevant to it.", "Identify one obstacle or plan adjustment, distinguishing an observation from a guess."},
         }},
        {PrepPurpose::sprint_planning,
         {
             .aim = "Explore a valuable Sprint outcome, feasible work and an initial plan using supplied capacity and completion criteria.",
             .questions = {"Why would this Sprint be valuable?", "What work seems feasible given known capacity and uncertainty?", "How could the team approach the selected work?"},
             .listener = {"Listen for the proposed Sprint Goal, scope and uncertainty.", "Which assumption about capacity or completion needs clarification?"},
             .contributor = {"What evidence about value, capacity or dependencies can I contribute?", "Which uncertainty should the plan acknowledge?"},
             .owner = {"What useful Sprint outcome should the team examine?", "What feasible scope and initial approach can the team discuss with the evidence available?"},
             .close = "Clarify the proposed plan, remaining uncertainty and what the team actually agreed.",
             .guardrails = "Distinguish the proposed plan from agreed work, and forecasts from guaranteed delivery.",
             .preparationSteps = {"Read the proposed goal and candidate work; note known capacity and completion criteria.", "List the dependency or uncertainty that most affects a feasible plan."},
         }},
        {PrepPurpose::sprint_review,
         {
             .aim = "Inspect the actual product outcome with stakeholders and consider useful adaptations; a demonstration alone is not the review.",
             .questions = {"What outcome is actually available to inspect?", "What stakeholder feedback or changed conditions matter?", "What adaptation should be considered next?"},
             .listener = {"Listen for actual outcomes, stakeholder feedback and changed conditions.", "What adaptation is proposed rather than already agreed?"},
             .contributor = {"What outcome or feedback can I support with evidence?", "What adaptation would be useful to explore?"},
             .owner = {"What actual outcome can participants inspect together?", "Which feedback or changed condition should inform the next adaptation?"},
             .close = "Capture supported feedback, open questions and proposed adaptations.",
             .guardrails = "Record supported feedback and proposed adaptations without claiming acceptance, release readiness or completed work.",
             .preparationSteps = {"Identify the actual outcome available for inspection and any relevant change in conditions.", "Prepare one feedback question; separate inspectable results from unfinished or proposed work."},
         }},
        {PrepPurpose::backlog_refinement,
         {
             .aim = "Clarify candidate work, value and uncertainty before future selection; refinement need not be a separate formal event.",
             .questions = {"What candidate work needs clarification?", "What value, scope or dependency is still uncertain?", "What evidence would make future selection easier?"},
             .listener = {"Listen for the intended value and unresolved questions in candidate work.", "What still needs clarification before selection?"},
             .contributor = {"What example, constraint or dependency can I clarify?", "What uncertainty should remain visible rather than estimated away?"},
             .owner = {"Which candidate work most needs shared understanding?", "What scope, examples or dependencies should the group clarify before future selection?"},
             .close = "Capture clarified work and open questions before future selection.",
             .guardrails = "Capture clarified work and open questions without treating refinement as a delivery commitment.",
             .preparationSteps = {"Read the candidate item and its intended value.", "Bring a concrete example, a dependency and the most important unresolved question."},
         }},
        {PrepPurpose::flow_review,
         {
             .aim = "Inspect the movement of active work and opportunities to unblock it, using supplied workflow policies and flow evidence.",
             .questions = {"Which active item needs attention, and what evidence shows it?", "What is blocking or aging if that information is available?", "What action could improve flow within the current policies?"},
             .listener = {"Listen for active items needing attention and the evidence behind that assessment.", "Which blocker or policy question remains unresolved?"},
             .contributor = {"What evidence about an active item or dependency can I contribute?", "What help could improve flow within the known workflow policies?"},
             .owner = {"Which active work should the group examine first, based on available evidence?", "What unblocking action or policy clarification would help flow?"},
             .close = "Confirm whether an unblocking action was agreed, and note any unresolved workflow question.",
             .guardrails = "Clarify accepted unblocking actions; do not invent board state, item age, WIP limits or delivery metrics.",
             .preparationSteps = {"Open the current board or item list and note its as-of time.", "Select an item needing attention; note known blockers, age and applicable policies only if available."},
         }},
        {PrepPurpose::replenishment,
         {
             .aim = "Consider which eligible work to pull next against known capacity, risk and selection policies.",
             .questions = {"Which candidate work is eligible under the known policies?", "What capacity, risk or dependency should affect selection?", "What selection is proposed, and who can confirm it?"},
             .listener = {"Listen for selection criteria, capacity evidence and candidate tradeoffs.", "What was selected versus only proposed?"},
             .contributor = {"What evidence about a candidate, dependency or risk can I contribute?", "What selection assumption needs clarification?"},
             .owner = {"What criteria and available capacity should guide selection?", "Which candidates and tradeoffs can the group examine without assuming authority to commit?"},
             .close = "Confirm what work was selected and which delivery questions remain open.",
             .guardrails = "Separate a decision to start work from a promise of a delivery date.",
             .preparationSteps = {"Review the candidate requests and the team's existing selection policy.", "Separate eligible work from unresolved dependencies; note any available capacity evidence."},
         }},
        {PrepPurpose::delivery_planning,
         {
             .aim = "Discuss how and when selected work could be delivered using current readiness, dependencies and uncertainty.",
             .questions = {"What work is actually ready or expected to be ready?", "Which delivery dependencies and risks are supported?", "What forecast or coordination needs confirmation?"},
             .listener = {"Listen for readiness evidence, dependencies and forecast uncertainty.", "Which delivery commitment, if any, was explicitly accepted?"},
             .contributor = {"What readiness evidence or delivery dependency can I clarify?", "What uncertainty should qualify the proposed forecast?"},
             .owner = {"What current readiness and constraints should the group examine?", "Which coordination or forecast needs an explicit confirmation?"},
             .close = "Clarify the forecast, remaining uncertainty and explicitly accepted coordination.",
             .guardrails = "Distinguish forecasts from accepted commitments; do not invent dates, readiness or authority.",
             .preparationSteps = {"Check the current readiness of selected work and its delivery dependencies.", "Separate the requested date, the evidence-based forecast and any already accepted commitment."},
         }},
        {PrepPurpose::sales_conversation,
         {
             .aim = "Understand the other party's stated outcomes and constraints before testing fit or proposing a next step.",
             .questions = {"What outcome or problem does the other party actually describe?", "What constraints and fit remain uncertain?", "What mutually useful next step could be offered?"},
             .listener = {"Listen for the other party's stated needs and constraints.", "What fit question remains unanswered?"},
             .contributor = {"What relevant question or evidence would clarify the stated need?", "What limitation or fit assumption should I make explicit?"},
             .owner = {"What open question would help the other party describe a useful outcome?", "What mutual next step could follow if there is a supported fit?"},
             .close = "Confirm a mutually accepted next step and any remaining fit questions.",
             .guardrails = "Confirm only a mutually accepted next step; never infer budget, buying authority, urgency or willingness to buy.",
             .preparationSteps = {"Read the invitation and any approved notes; list confirmed facts separately from hypotheses.", "Prepare an open question about the other party's outcome and one question that tests fit."},
         }},
        {PrepPurpose::pitch,
         {
             .aim = "Make the problem, proposal, evidence and specific ask clear while keeping assumptions and alternatives visible.",
             .questions = {"What problem and proposal should the audience understand?", "What evidence and alternatives support the proposal?", "What specific ask can the audience consider?"},
             .listener = {"Listen for the problem, evidence and specific ask.", "Which assumption or alternative needs examination?"},
             .contributor = {"What supported evidence or counterexample can I contribute?", "What assumption or ask should be clarified?"},
             .owner = {"How can I make the problem, proposal and evidence understandable?", "What specific ask and limitation should the audience consider?"},
             .close = "Clarify the audience's feedback and whether the specific ask was accepted.",
             .guardrails = "Distinguish interest and feedback from approval, investment or an accepted commitment.",
             .preparationSteps = {"Review the stated proposal and identify what is still unknown.", "Clarify whether you are expected to evaluate, contribute to or present the proposal."},
             .listenerSteps = QStringList{"Read the supplied problem, proposal and ask, if available.", "Choose one assumption or alternative to examine without preparing the pitch yourself."},
             .contributorSteps = QStringList{"Prepare one supported example, counterexample or relevant constraint.", "Separate your evidence from a hypothesis and clarify what response is being requested."},
             .ownerSteps = QStringList{"Confirm who will present and what response the proposal seeks.", "Coordinate a clear problem, evidence, alternative and specific ask, with assumptions left visible."},
         }},
        {PrepPurpose::product_demo,
         {
             .aim = "Clarify the audience's task and connect it to a demonstrated workflow, using real behavior and explicit limitations.",
             .questions = {"Which audience task should the demonstration address?", "What behavior can actually be shown, and what are its limitations?", "What feedback or follow-up would clarify fit?"},
             .listener = {"What task is the demonstrated workflow intended to address, and how could it help?", "Which limitation or unshown behavior needs clarification?"},
             .contributor = {"What workflow example or evidence can I contribute?", "Which limitation or fit question should I clarify?"},
             .owner = {"What audience task and working demonstration path should I prepare?", "Which limitations, fallback and feedback question should I make explicit?"},
             .close = "Capture feedback, demonstrated limitations and any accepted follow-up.",
             .guardrails = "Separate demonstrated behavior from roadmap ideas; do not invent features, access, promises or recording consent.",
             .preparationSteps = {"Review the supplied task or note what needs clarification.", "Read any supplied material and clarify your expected participation before preparing a contribution."},
             .listenerSteps = QStringList{"Review the stated task or note what you need clarified.", "Choose one behavior or limitation to ask about; you do not need to prepare the demonstration."},
             .contributorSteps = QStringList{"Prepare one relevant workflow example or evaluation question.", "Check the evidence and limits of what you may contribute."},
             .ownerSteps = QStringList{"Confirm the audience task and who will demonstrate.", "Coordinate an approved-data rehearsal, a fallback and disclosure of anything that cannot actually be shown."},
         }},
        {PrepPurpose::presentation,
         {
             .aim = "Help the audience understand a focused message and its evidence, with room for useful questions.",
             .questions = {"What should the audience understand afterward?", "Which evidence and examples support that message?", "What question or next step would be useful?"},
             .listener = {"Listen for the main message and the evidence supporting it.", "Which implication or unanswered question needs clarification?"},
             .contributor = {"What relevant example or question can I contribute?", "Which claim needs evidence or clarification?"},
             .owner = {"What focused message and evidence should the audience understand?", "How can I make room for questions and a useful next step?"},
             .close = "Clarify the main takeaway, unanswered questions and any accepted next step.",
             .guardrails = "Distinguish understanding and feedback from agreement; participation does not establish who is presenting.",
             .preparationSteps = {"Review the stated topic and intended audience, if supplied.", "Note what you need to understand and clarify your participation before preparing material."},
             .listenerSteps = QStringList{"Read supplied material and note the message or implication you need to understand.", "Prepare one clarification question and distinguish supporting evidence from a claim."},
             .contributorSteps = QStringList{"Prepare one relevant example or question connected to the stated topic.", "Check the source and limits of your input; confirm any requested speaking slot."},
             .ownerSteps = QStringList{"Confirm the intended takeaway, who will present and the available time.", "Coordinate supporting material and space for questions; do not assume you must deliver the presentation."},
         }},
        {PrepPurpose::office_hours,
         {
             .aim = "Bring a concise question, relevant context and any attempted approach, while respecting the session's scope.",
             .questions = {"What specific question would make this time useful?", "What context or attempted approach is relevant and safe to share?", "What needs a separate follow-up if it is outside scope?"},
             .listener = {"Listen for explanations relevant to the question and session scope.", "What remains unclear or needs a separate follow-up?"},
             .contributor = {"What concise question and relevant attempted approach can I bring?", "What information is appropriate to share in this setting?"},
             .owner = {"What scope and question would help participants use this time?", "What can be addressed here, and what needs a separate follow-up?"},
             .close = "Capture what was clarified and what needs a separate follow-up.",
             .guardrails = "Keep unresolved questions visible; do not assume private answers, group consent or guaranteed individual advice.",
             .preparationSteps = {"Check the session scope and any existing participation arrangements.", "Review relevant material and clarify whether you are bringing a question, contributing or hosting."},
             .listenerSteps = QStringList{"Check the session scope and read relevant supplied context.", "Note a question you hope to understand; leave sensitive examples out of a shared session."},
             .contributorSteps = QStringList{"Write a concise question with relevant context and what you have tried, if applicable.", "Bring a sanitized example and identify the uncertainty you want help examining."},
             .ownerSteps = QStringList{"Confirm the session scope, format and how participants can raise questions.", "Prepare to separate questions that fit the session from those needing a private or later follow-up."},
         }},
    };
    // The table is created during the first call and lives until the program ends, so the
    // reference stays valid. Being local to the function, it is also ready when the catalogue's
    // own static table is built from it, whichever source file is initialized first.
    return table;
}

} // namespace

// Works in two stages: choose the three varying parts for the participation, then compose them
// with the fixed aim and close. For a listener at a daily scrum the resulting aim is the purpose's
// aim, then "Step 1: Read the current Sprint Goal…", then "Step 2: Identify one obstacle…", then
// the listener closing. The guardrails are left out of the result; a caller that needs them reads
// the field, as additionalRecipes() does. The object itself is not changed, so one guidance can be
// composed for several participations in turn.
PurposeGuidance::Content PurposeGuidance::content(Participation participation) const
{
    // Gathers the parts for one participation and applies the fallback for steps in one place, so
    // the cases below differ just in what they pass. Steps come as an optional because a purpose
    // need not have its own for a given part: at a sprint review an owner gets the owner questions
    // and owner closing, but the shared preparation steps.
    const auto pick = [&](const QStringList& asked, const std::optional<QStringList>& steps, const char* closing) {
        // The fallback applies when the optional is unset, not when it holds an empty list: a row
        // that set listenerSteps to an empty QStringList would give listeners no steps. The tuple
        // holds copies of its own, so nothing in it refers to the temporary made from std::nullopt
        // for the unknown case. QString data is UTF-8 in the constants and is converted here.
        return std::tuple{asked, steps.value_or(preparationSteps), QString::fromUtf8(closing)};
    };
    // The lambda is called at once, which lets the three names be const and set together. A case
    // therefore cannot change the questions and forget the closing. Each return must have the same
    // tuple type, which going through pick ensures.
    const auto [asked, steps, closing] = [&] {
        // There is no default label, so compilers can point out a participation added to the
        // enumeration without a case. Until it got one, it would be treated like unknown by the
        // return after the switch.
        switch (participation) {
        // For a pitch this gives the steps that have the user read the proposal and examine one
        // assumption, not prepare the pitch; for a sales conversation, which has no listener
        // steps, the shared ones.
        case Participation::listener: return pick(listener, listenerSteps, listenerClosing);
        // For office hours the contributor's own steps ask for a concise question and a sanitized
        // example; for backlog refinement the shared steps are used with the contributor
        // questions.
        case Participation::contributor: return pick(contributor, contributorSteps, contributorClosing);
        // Having the owner's part does not mean presenting: the owner steps for a pitch, a
        // demonstration and a presentation begin by confirming, among other things, who will do
        // it.
        case Participation::owner: return pick(owner, ownerSteps, ownerClosing);
        // Leaves the switch rather than returning, so that unknown and a value outside the
        // enumeration share the same neutral result.
        case Participation::unknown: break;
        }
        // std::nullopt makes pick use preparationSteps. These steps are worded for someone whose
        // part is open; for a pitch they include clarifying whether the user is to evaluate,
        // contribute or present. The questions are the general list, which additionalRecipes()
        // also copies into its recipes.
        return pick(questions, std::nullopt, unknownClosing);
    }();

    // 1. Number the steps from 1.
    QStringList numbered;
    // The index counts from 0 and the label from 1, so two steps become "Step 1: …" and "Step 2:
    // …". The numbering is made here and not written in the table, so steps can be added or
    // reordered there without renumbering. The label text reaches guidanceRevision() through the
    // composed aim, so changing even its punctuation gives the guided entries new revisions. An
    // empty list adds no steps and leaves two spaces before the closing sentence.
    for (qsizetype k = 0; k < steps.size(); ++k)
        numbered.append(QStringLiteral("Step ") + QString::number(k + 1) + QStringLiteral(": ") + steps[k]);
    // 2. The aim, the numbered steps and the participation's closing sentence.
    const QString aimText = aim + QLatin1Char(' ') + numbered.join(QLatin1Char(' ')) + QLatin1Char(' ') + closing;
    // 3. The participation's questions and the guidance's close.
    return Content{.aim = aimText, .questions = asked, .close = close};
}

// The source of the optional guidance in the catalogue's entries. Whether a purpose is found here
// decides whether it has a guidance revision and whether additionalRecipes() makes a recipe for
// it, so adding a row for a purpose already in the catalogue also adds a built-in recipe.
std::optional<PurposeGuidance> PurposeGuidance::builtIn(PrepPurpose purpose)
{
    // A linear search is enough for twelve rows, and the catalogue calls this once for each of its
    // entries while building its table.
    for (const auto& guided : guidanceTexts()) {
        if (guided.purpose == purpose)
            return guided.guidance;
    }
    // A normal answer, not an error. It is what decision review, one-to-one and retrospective get,
    // which are in the catalogue without guidance, and also purposes outside the catalogue such as
    // general, interview and unknown. Callers must test the optional before reading it.
    return std::nullopt;
}

} // namespace tarnwick
