/*
 * Tests PromptCompiler, which turns an event, its scope, a workspace, local history and an
 * optional profile into a plan with a prompt and hashes. Most tests fill a Compilation, change one
 * input and call run(), then look at the plan's layers, its data block or the error. The budget
 * tests first compile a small probe and pad from its measured size, so they follow changes in the
 * policy and recipe texts. A final test covers the participation texts that the prompt includes.
 */
#include "PreparationContract/PromptCompiler.h"

#include "PreparationContract/AdaptiveParticipationContent.h"
#include "PreparationContract/PrepRequest.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// These must match the compiler's own markers, newlines included, because dataBlock() cuts the
// prompt at them.
const QString dataStart = QStringLiteral("\nBEGIN JSON CUSTOMIZATION AND EVIDENCE DATA\n");
const QString dataEnd = QStringLiteral("\nEND DATA\n");

// Each call makes a new id, so tests that compare plans must reuse the same item rather than build
// it twice.
LocalHistoryItem item(HistoryKind kind, const QString& text, FollowupState state = FollowupState::unknown,
                      Instant evidence = Instant::fromUnixSeconds(1740992400)) // 2025-03-03T09:00:00Z
{
    LocalHistoryItem entry;
    entry.id = QUuid::createUuid();
    entry.kind = kind;
    entry.text = text;
    entry.state = state;
    entry.evidenceDate = evidence;
    return entry;
}

// One meeting in a fresh workspace, compiled with a given selection so the
// resolver does not decide for the test.
struct Compilation {
    AdaptiveWorkspace workspace{QStringLiteral("work")};
    Event event;
    AdaptiveScope scope;
    LocalContextPacket packet;
    std::optional<ContextProfile> profile;
    // The general recipe's own layer names the meeting title once, which the tests that count
    // missing variables rely on.
    RecipeSelection selection{.recipeID = QStringLiteral("general"), .origin = QStringLiteral("heuristic")};
    Participation participation = Participation::unknown;
    Instant date = Instant::fromUnixSeconds(1741000000);
    QTimeZone zone{"Europe/Berlin"};

    // The scope is made last because it is derived from the finished event and the workspace. A
    // test that later changes event.id without renewing the scope gets a scope error. Copies keep
    // the workspace and item ids, so a copied Compilation compiles to the same content.
    Compilation()
    {
        event.id = QStringLiteral("occ-1");
        event.title = QStringLiteral("Roadmap review");
        event.start = Instant::fromUnixSeconds(1741080600); // 2025-03-04T09:30:00Z
        event.end = event.start + 3600;
        scope = AdaptiveScope::make(workspace.id, workspace.calendarBinding, event);
    }

    // Every run gives the plan a new id; tests copy the id across before comparing two plans.
    Result<CompiledPrepPlan, PromptCompileError> run() const
    {
        return PromptCompiler::compile(event, scope, workspace, packet, profile, date, zone, selection, participation);
    }

    // The canonical size of the request that carries the plan.
    qsizetype requestSize(const CompiledPrepPlan& plan) const
    {
        // Build makes a new request_id each time, but its length is fixed, so the sizes stay
        // comparable. Event, profile, date and zone must be the ones given to the compiler for the
        // measured size to match its own.
        auto request = PrepRequest::build(event, profile.value_or(ContextProfile{}), date, zone);
        request.adaptive_plan = plan;
        request.participation = participation;
        return qsizetype(PromptCompiler::canonical(request)->size());
    }
};

// Extracts the AdaptiveError from a failed result. When the result succeeded or holds another kind
// of error, it records a test failure and returns storage, which no test here expects, so the
// caller's comparison fails too and nothing invalid is dereferenced.
AdaptiveError adaptiveError(const Result<CompiledPrepPlan, PromptCompileError>& result)
{
    EXPECT_FALSE(result);
    if (result)
        return AdaptiveError::storage;
    const auto* error = std::get_if<AdaptiveError>(&result.error());
    EXPECT_TRUE(error);
    return error ? *error : AdaptiveError::storage;
}

// Returns the JSON between the two markers. Newlines within JSON strings are escaped, so a note
// containing the end marker cannot end the block early. Both markers must be present, since
// indexOf gives -1 otherwise.
QString dataBlock(const CompiledPrepPlan& plan)
{
    const auto from = plan.effectivePrompt.indexOf(dataStart) + dataStart.size();
    return plan.effectivePrompt.mid(from, plan.effectivePrompt.indexOf(dataEnd) - from);
}

// Size of the policy text that opens every prompt; it counts against the same budget as the data
// block.
qsizetype policyBytes()
{
    return PrepContract::resource(QStringLiteral("compiler-policy.v2"), QStringLiteral("txt"))->size();
}

} // namespace

TEST(PromptCompiler, PlaceholdersOutsideTheSetFail)
{
    // Names must match exactly, without spaces, capitals or line breaks inside the braces. A lone
    // opening or closing pair is an error as well, so mistyped text is not passed on as it stands.
    const QString broken[] = {
        QStringLiteral("Ask about {{ meeting.title }}"), QStringLiteral("{{Meeting.Title}}"),
        QStringLiteral("{{agenda}}"),                    QStringLiteral("Open {{ without end"),
        QStringLiteral("close }} alone"),                QStringLiteral("{{meeting.\ntitle}}"),
    };
    for (const auto& text : broken) {
        Compilation c;
        c.workspace.workspaceInstructions = text;
        EXPECT_EQ(adaptiveError(c.run()), AdaptiveError::placeholder) << text.toStdString();
    }
    // Text without braces passes unchanged: "$1" and a backslash have no special meaning. An empty
    // workspace layer still occupies index 0.
    for (const auto& text : {QString(), QStringLiteral("Plain text, $1 and \\n kept.")}) {
        Compilation c;
        c.workspace.workspaceInstructions = text;
        EXPECT_EQ(c.run()->instructions[0], text);
    }
}

// Each row puts one placeholder in the workspace layer and reads the result at index 0. Durations
// round down: 5399 seconds are 89 minutes. Times use the given zone, so 09:30 UTC reads 10:30 CET.
// Inserted values are not expanded again, so braces in a title or focus stay as text. A title of
// control characters alone counts as empty.
TEST(PromptCompiler, VariablesTakeTheMeetingsValues)
{
    const auto outcome = item(HistoryKind::outcome, QStringLiteral("Notes"));
    const auto followups = std::vector{item(HistoryKind::followup, QStringLiteral("Send deck"), FollowupState::open),
                                       item(HistoryKind::followup, QStringLiteral("Book room"), FollowupState::done)};
    struct Case {
        const char* name;
        QString layer;
        std::function<void(Compilation&)> setUp;
        QString expected;
        // True only where the fallback also counts as missing, as for follow-ups and the title.
        // The fallbacks for focus, relationship and previous meeting are ordinary values and are
        // not reported.
        bool missing = false;
    } cases[] = {
        {"90 minutes", QStringLiteral("{{meeting.duration_minutes}}"), [](Compilation& c) { c.event.end = c.event.start + 5400; },
         QStringLiteral("90")},
        {"89:59", QStringLiteral("{{meeting.duration_minutes}}"), [](Compilation& c) { c.event.end = c.event.start + 5399; },
         QStringLiteral("89")},
        {"start", QStringLiteral("At {{meeting.start_local}}"), [](Compilation&) {}, QStringLiteral("At 2025-03-04 10:30 CET")},
        {"type", QStringLiteral("{{meeting.type}}"), [](Compilation&) {}, QStringLiteral("General meeting")},
        {"unknown relationship", QStringLiteral("{{relationship.label}}"), [](Compilation&) {},
         QStringLiteral("No confirmed relationship")},
        {"relationship", QStringLiteral("{{relationship.label}}"),
         [](Compilation& c) { c.selection.relationship = PrepRelationship::direct_report; }, QStringLiteral("direct_report")},
        {"no outcome", QStringLiteral("{{previous_meeting.date}}"),
         [&](Compilation& c) { c.packet.items = followups; }, QStringLiteral("No previous notes saved")},
        {"outcome", QStringLiteral("{{previous_meeting.date}}"),
         [&](Compilation& c) { c.packet.items = {followups[0], outcome}; }, QStringLiteral("2025-03-03 10:00 CET")},
        {"followups", QStringLiteral("{{followups.summary}}"), [&](Compilation& c) { c.packet.items = followups; },
         QStringLiteral("Send deck (open; user recorded); Book room (done; user recorded)")},
        {"no followups", QStringLiteral("{{followups.summary}}"), [](Compilation&) {},
         QStringLiteral("No confirmed follow-ups"), true},
        {"empty focus", QStringLiteral("{{user_focus}}"), [](Compilation&) {}, QStringLiteral("No additional focus")},
        {"focus", QStringLiteral("{{user_focus}}"),
         [](Compilation& c) { c.workspace.instructions[QStringLiteral("occurrence:occ-1")] = QStringLiteral("Budget {{meeting.type}}"); },
         QStringLiteral("Budget {{meeting.type}}")},
        {"title inserted literally", QStringLiteral("{{meeting.title}}"),
         [](Compilation& c) { c.event.title = QStringLiteral("{{user_focus}} $0 \\1"); }, QStringLiteral("{{user_focus}} $0 \\1")},
        {"empty title", QStringLiteral("{{meeting.title}}"), [](Compilation& c) { c.event.title = QStringLiteral("\x01\x02"); },
         QStringLiteral("Untitled event"), true},
    };
    for (auto& c : cases) {
        Compilation compilation;
        compilation.workspace.workspaceInstructions = c.layer;
        c.setUp(compilation);
        const auto plan = compilation.run();
        ASSERT_TRUE(plan) << c.name;
        EXPECT_EQ(plan->instructions[0], c.expected) << c.name;
        // Takes the name from between the braces: "At {{meeting.start_local}}" gives
        // "meeting.start_local".
        const QString name = c.layer.section(QStringLiteral("{{"), 1).section(QStringLiteral("}}"), 0, 0);
        EXPECT_EQ(plan->missingVariables.contains(name), c.missing) << c.name;
    }
}

// The list keeps duplicates: follow-ups are used in the workspace and series layers and so appear
// twice. The empty user focus is used too but is not listed.
TEST(PromptCompiler, MissingVariablesAreListedPerUseAndSorted)
{
    Compilation c;
    c.event.title = QString();
    // Series instructions are looked up under "series:" and this id, so the scope must carry it.
    c.scope.seriesID = QStringLiteral("series-1");
    c.workspace.workspaceInstructions = QStringLiteral("{{followups.summary}} {{user_focus}}");
    c.workspace.instructions[QStringLiteral("series:series-1")] = QStringLiteral("{{followups.summary}}");
    const auto plan = c.run();
    ASSERT_TRUE(plan);
    // The built-in recipe's own layer names the title once.
    EXPECT_EQ(plan->missingVariables, (QStringList{QStringLiteral("followups.summary"), QStringLiteral("followups.summary"),
                                                   QStringLiteral("meeting.title")}));
    // Layers have fixed places: workspace 0, series 2 and occurrence 3, which leaves 1 for the
    // recipe. A layer without text stays as an empty string, so the indexes do not shift.
    EXPECT_EQ(plan->instructions[2], QStringLiteral("No confirmed follow-ups"));
    EXPECT_EQ(plan->instructions[3], QString());
    EXPECT_EQ(plan->instructions.size(), 4);
}

TEST(PromptCompiler, AnEmptyTitleIsListedOncePerPlaceholderThatUsesIt)
{
    Compilation c;
    c.event.title = QString();
    c.workspace.workspaceInstructions = QStringLiteral("{{meeting.title}} and {{meeting.title}}");
    const auto plan = c.run();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->instructions[0], QStringLiteral("Untitled event and Untitled event"));
    // Two uses here and one in the built-in recipe's layer.
    EXPECT_EQ(plan->missingVariables.count(QStringLiteral("meeting.title")), 3);

    // A purpose recipe whose layer does not name the title, and no other layer.
    Compilation unused;
    unused.event.title = QString();
    unused.selection.recipeID = QStringLiteral("daily-scrum");
    const auto without = unused.run();
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->missingVariables.contains(QStringLiteral("meeting.title")));
}

// A workspace layer may hold 8000 bytes. In the last two rows the four layers together come to
// 20000 and 20001 bytes, counting the recipe's own text, and only the first is accepted.
TEST(PromptCompiler, LayersHaveByteBudgets)
{
    // The recipe's size is read from a compiled plan, so rewording the recipe does not break the
    // rows below.
    Compilation probe;
    const auto recipeBytes = probe.run()->recipe.customInstructions.toUtf8().size();
    struct Case {
        qsizetype workspace, series, occurrence;
        bool fits;
    } cases[] = {
        {8000, 0, 0, true},
        {8001, 0, 0, false},
        {8000, 8000, 4000 - recipeBytes, true},
        {8000, 8000, 4001 - recipeBytes, false},
    };
    for (const auto& k : cases) {
        Compilation c;
        c.scope.seriesID = QStringLiteral("s");
        // "é" is two bytes: the limits count bytes, not characters.
        c.workspace.workspaceInstructions = QString(k.workspace / 2, QChar(0xE9)) + QString(k.workspace % 2, QLatin1Char('a'));
        c.workspace.instructions[QStringLiteral("series:s")] = QString(k.series, QLatin1Char('b'));
        c.workspace.instructions[QStringLiteral("occurrence:occ-1")] = QString(k.occurrence, QLatin1Char('c'));
        const auto plan = c.run();
        if (k.fits)
            EXPECT_TRUE(plan) << k.workspace << " " << k.occurrence;
        else
            EXPECT_EQ(adaptiveError(plan), AdaptiveError::budget) << k.workspace << " " << k.occurrence;
    }
}

TEST(PromptCompiler, PolicyAndDataBlockShareOneBudget)
{
    Compilation base;
    base.packet.items = {item(HistoryKind::observation, QStringLiteral("a"))};
    const auto probe = base.run();
    ASSERT_TRUE(probe);
    // The policy and a block with a one-letter item. Each further plain letter adds one byte to
    // the block, so the difference to the maximum is the padding needed.
    const auto used = policyBytes() + dataBlock(*probe).toUtf8().size();
    ASSERT_LT(used, PromptCompiler::maximumPromptDataBytes);

    // At the limit the block is accepted; the request is then too large and
    // the one item is dropped.
    auto atLimit = base;
    atLimit.packet.items[0].text += QString(PromptCompiler::maximumPromptDataBytes - used, QLatin1Char('a'));
    const auto plan = atLimit.run();
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->context.items.empty());
    EXPECT_EQ(plan->context.omitted, 1);

    // One byte above the limit is an error even though dropping the item would make room. Items
    // are dropped only to fit the request limit, not this one.
    auto over = atLimit;
    over.packet.items[0].text += QLatin1Char('a');
    EXPECT_EQ(adaptiveError(over.run()), AdaptiveError::budget);
}

TEST(PromptCompiler, RequestAtItsLimitKeepsEveryItem)
{
    Compilation c;
    c.packet.items = {item(HistoryKind::observation, QStringLiteral("a"))};
    const auto probe = c.run();
    ASSERT_TRUE(probe);
    // A letter adds two bytes to the request (the prompt and the context),
    // a tab five ("\t" in the data block, escaped again in the prompt).
    auto missing = PromptCompiler::maximumRequestBytes - c.requestSize(*probe);
    ASSERT_GT(missing, 5);
    // Letters add two bytes each, so an odd gap cannot be closed with letters alone. A tab takes
    // five bytes and makes the rest even: a gap of 101 becomes a tab and 48 letters. The check
    // above makes sure that those five bytes are available.
    if (missing % 2) {
        c.packet.items[0].text += QLatin1Char('\t');
        missing -= 5;
    }
    c.packet.items[0].text += QString(missing / 2, QLatin1Char('a'));
    const auto whole = c.run();
    ASSERT_TRUE(whole);
    EXPECT_EQ(c.requestSize(*whole), PromptCompiler::maximumRequestBytes);
    EXPECT_EQ(whole->context, c.packet);

    // One more letter puts the request two bytes over. The item is then dropped whole, not
    // shortened, and counted in omitted.
    c.packet.items[0].text += QLatin1Char('a');
    const auto shrunk = c.run();
    ASSERT_TRUE(shrunk);
    EXPECT_TRUE(shrunk->context.items.empty());
    EXPECT_EQ(shrunk->context.omitted, 1);
}

TEST(PromptCompiler, DropsTheLastItemsUntilTheRequestFits)
{
    Compilation c;
    // Starts above zero to show that dropped items are added to the packet's own count: if three
    // of the five stay, omitted becomes 2 + 2 = 4.
    c.packet.omitted = 2;
    for (int i = 0; i < 5; ++i)
        c.packet.items.push_back(item(HistoryKind::followup, QString(18000, QLatin1Char('a' + i)), FollowupState::open));
    const auto plan = c.run();
    ASSERT_TRUE(plan);
    const auto kept = plan->context.items.size();
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, 5u);
    EXPECT_EQ(plan->context.omitted, 2 + int(5 - kept));
    // The items kept are the first ones in their original order, so the order of the packet
    // decides what survives.
    EXPECT_TRUE(std::equal(plan->context.items.begin(), plan->context.items.end(), c.packet.items.begin()));
    EXPECT_LE(c.requestSize(*plan), PromptCompiler::maximumRequestBytes);

    // Exactly the plan of the reduced packet: variables, prompt and hashes
    // follow the items that stayed.
    auto reduced = c;
    reduced.packet = plan->context;
    auto direct = reduced.run().value();
    direct.id = plan->id;
    EXPECT_EQ(direct, *plan);
    // The hash covers the items only; the omitted count is not part of it.
    EXPECT_EQ(plan->contextHash, PrepContract::digest(QByteArray::fromStdString(*PromptCompiler::canonical(plan->context.items))));

    // Nothing left to drop: a long title used often fills the layers after
    // substitution, which the request carries twice.
    auto hopeless = c;
    hopeless.packet.items.clear();
    // The template is just 1190 bytes, well within the layer limit, but expands to 70000. With no
    // items to drop, the compiler must report an error rather than cut instructions.
    hopeless.event.title = QString(1000, QLatin1Char('T'));
    hopeless.workspace.workspaceInstructions = QStringLiteral("{{meeting.title}}").repeated(70);
    EXPECT_EQ(adaptiveError(hopeless.run()), AdaptiveError::budget);
}

TEST(PromptCompiler, ProfileBindsThePlan)
{
    // Without a profile the plan is local: no sources are allowed, a fixed word stands in for the
    // fingerprint, and the binding key is left out of the JSON.
    Compilation local;
    const auto plain = local.run();
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->profileBinding);
    EXPECT_EQ(plain->allowedPolicyFingerprint, QStringLiteral("local-only"));
    EXPECT_TRUE(dataBlock(*plain).contains(QStringLiteral("\"allowedSources\":[]")));
    EXPECT_FALSE(json::toValue(*plain).contains("profileBinding"));

    Compilation bound;
    ContextProfile profile;
    profile.fingerprint = QStringLiteral("fp-1");
    profile.accountBinding = QStringLiteral("me@example.com");
    profile.sources = {SourcePolicy{.sourceID = QStringLiteral("slack")}, SourcePolicy{.sourceID = QStringLiteral("drive")}};
    bound.profile = profile;
    const auto plan = bound.run();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->profileBinding, PromptCompiler::profileBinding(profile));
    EXPECT_EQ(plan->allowedPolicyFingerprint, QStringLiteral("fp-1"));
    EXPECT_TRUE(dataBlock(*plan).contains(QStringLiteral("\"allowedSources\":[\"slack\",\"drive\"]")));

    // The binding follows identity, provider, account and fingerprint only.
    const auto binding = PromptCompiler::profileBinding(profile);
    EXPECT_EQ(binding.size(), 64);
    // Each function changes one field, so every inequality below shows that this field alone
    // affects the binding.
    std::function<void(ContextProfile&)> changes[] = {
        [](ContextProfile& p) { p.id = QUuid::createUuid(); },
        [](ContextProfile& p) { p.provider = PrepAssistant::claude; },
        [](ContextProfile& p) { p.accountBinding += QLatin1Char('x'); },
        [](ContextProfile& p) { p.fingerprint += QLatin1Char('x'); },
    };
    for (const auto& change : changes) {
        auto other = profile;
        change(other);
        EXPECT_NE(PromptCompiler::profileBinding(other), binding);
    }
    // Renaming a profile must not change its binding, since the label is not part of its identity.
    auto relabelled = profile;
    relabelled.label = QStringLiteral("Other");
    EXPECT_EQ(PromptCompiler::profileBinding(relabelled), binding);
}

TEST(PromptCompiler, ScopeIsCheckedBeforeAnythingElse)
{
    std::function<void(Compilation&)> mismatches[] = {
        [](Compilation& c) { c.event.id = QStringLiteral("occ-2"); },
        [](Compilation& c) { c.scope.workspaceID = QUuid::createUuid(); },
        [](Compilation& c) { c.scope.calendarBinding = QStringLiteral("home"); },
    };
    for (const auto& mismatch : mismatches) {
        Compilation c;
        // This input breaks several rules at once: 9000 braces exceed the layer limit and form
        // unclosed placeholders, and the recipe does not exist. A scope error shows that the scope
        // is compared first, before any of that content is judged.
        c.workspace.workspaceInstructions = QString(9000, QLatin1Char('{'));
        c.selection.recipeID = QStringLiteral("no-such-recipe");
        mismatch(c);
        EXPECT_EQ(adaptiveError(c.run()), AdaptiveError::scope);
    }
    // With a matching scope the unknown recipe is reported, so the loop above did not hide it by
    // accident.
    Compilation unknownRecipe;
    unknownRecipe.selection.recipeID = QStringLiteral("no-such-recipe");
    EXPECT_EQ(adaptiveError(unknownRecipe.run()), AdaptiveError::invalidRecipe);
}

TEST(PromptCompiler, PromptIsLaidOutAndHashed)
{
    Compilation c;
    c.participation = Participation::owner;
    c.packet.items = {item(HistoryKind::outcome, QStringLiteral("Agreed a/b"))};
    const auto plan = c.run();
    ASSERT_TRUE(plan);
    const auto policy = QString::fromUtf8(*PrepContract::resource(QStringLiteral("compiler-policy.v2"), QStringLiteral("txt")));
    // Fixes the order at the start of the prompt: policy, participation text, then routing policy,
    // with one newline between them.
    EXPECT_TRUE(plan->effectivePrompt.startsWith(policy + QLatin1Char('\n') +
                                                 AdaptiveParticipationContent::instructions(Participation::owner) +
                                                 QLatin1Char('\n') + QStringLiteral("Preparation routing policy")));
    EXPECT_TRUE(plan->effectivePrompt.endsWith(
        QStringLiteral("\nEND DATA\nPreserve attribution, limitations and the brief.v1 schema. Max words: 650.\n")));
    const auto data = json::parse(dataBlock(*plan).toStdString()).value();
    // Fixes the number of keys in the data block, so adding or removing one must be a deliberate
    // change here as well.
    EXPECT_EQ(data.size(), 13u);
    EXPECT_EQ(data.at("participation"), "owner");
    EXPECT_EQ(data.at("localContext").at(0).at("text"), "Agreed a/b");
    // The hash is taken over the UTF-8 bytes of the whole prompt, closing line included.
    EXPECT_EQ(plan->promptHash, PrepContract::digest(plan->effectivePrompt.toUtf8()));
    EXPECT_EQ(plan->participation, Participation::owner);
    EXPECT_EQ(plan->createdAt, c.date);

    // Two compilations differ only in their id.
    auto again = c.run().value();
    EXPECT_NE(again.id, plan->id);
    again.id = plan->id;
    EXPECT_EQ(again, *plan);
}

TEST(PromptCompiler, SeriesPreferencesShapeTheRecipe)
{
    Compilation c;
    c.scope.seriesID = QStringLiteral("s");
    PrepPreferences preferences;
    preferences.lengthPreset = PrepLength::short_;
    preferences.questionCount = 1;
    c.workspace.preferences[QStringLiteral("series:s")] = preferences;
    // Default preferences for the occurrence do not replace those of the series: the plan below
    // still records the series revision and its limits.
    c.workspace.preferences[QStringLiteral("occurrence:occ-1")] = PrepPreferences{};
    const auto plan = c.run();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->preferenceRevisionID, preferences.revisionID);
    // The short preset lowers the word limit from the 650 seen in the layout test to 300, and the
    // closing line of the prompt must repeat the same number.
    EXPECT_EQ(plan->wordLimit, 300);
    EXPECT_EQ(plan->recipe.questions.size(), 1);
    EXPECT_TRUE(plan->effectivePrompt.endsWith(QStringLiteral("Max words: 300.\n")));

    // The key depends on the prefix and the preference revision but not on the plan id. The id is
    // new for each run, so including it would keep a repeated compilation from ever finding its
    // earlier entry.
    const auto key = PromptCompiler::cacheKey(QStringLiteral("prep:"), *plan);
    auto withoutPreferences = *plan;
    withoutPreferences.preferenceRevisionID.reset();
    EXPECT_NE(PromptCompiler::cacheKey(QStringLiteral("prep:"), withoutPreferences), key);
    EXPECT_NE(PromptCompiler::cacheKey(QStringLiteral("other:"), *plan), key);
    auto another = *plan;
    another.id = QUuid::createUuid();
    EXPECT_EQ(PromptCompiler::cacheKey(QStringLiteral("prep:"), another), key);
}

TEST(AdaptiveParticipationContent, EachParticipationLeadsTheSharedEvidenceRules)
{
    const std::pair<Participation, QString> openings[] = {
        {Participation::unknown, QStringLiteral("Participation is unknown. Prepare neutral questions")},
        {Participation::listener, QStringLiteral("Explicit participation is listener. Prioritize what to listen for")},
        {Participation::contributor, QStringLiteral("Explicit participation is contributor. Prepare relevant evidence")},
        {Participation::owner, QStringLiteral("Explicit participation is owner. Help facilitate focused discussion")},
    };
    // Only the opening differs between participations. The shared evidence rules must follow it in
    // each text, which is why the middle check begins with the full stop that ends the role's own
    // sentence.
    for (const auto& [participation, opening] : openings) {
        const auto text = AdaptiveParticipationContent::instructions(participation);
        EXPECT_TRUE(text.startsWith(opening)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral(". Reporting relationships, ambitions, prior commitments and risks require "
                                                 "supplied evidence.")));
        EXPECT_TRUE(text.endsWith(QStringLiteral("Choose up to three useful questions; omit filler. Earlier generated "
                                                 "text is not evidence.")));
    }
}
