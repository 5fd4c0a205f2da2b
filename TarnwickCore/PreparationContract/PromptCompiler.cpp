/*
 * Turns an event, its workspace settings and the saved local history into a plan holding the full
 * prompt text. compile drives everything: it settles the recipe and checks the instruction layers
 * once, then loops. Each round gathers variable values, substitutes them into the layers, writes
 * the data block as JSON between fixed text, hashes the result and measures the request that
 * carries the plan. Too large a request costs the packet its last history item and starts another
 * round. The policy text is loaded once and shared by later calls.
 */
#include "PreparationContract/PromptCompiler.h"

#include "PreparationContract/AdaptiveParticipationContent.h"
#include "PreparationContract/PrepRequest.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// The data block of a prompt; only ever written, canonically.
struct Layers {
    MeetingRecipe recipe;
    RecipeSelection selection;
    Participation participation = Participation::unknown;
    QString workspaceInstructions;
    QString recipeInstructions;
    QString seriesInstructions;
    QString occurrenceFocus;
    QStringList research;
    PrepRequest::Meeting meeting;
    std::vector<LocalHistoryItem> localContext;
    int omittedContext = 0;
    QStringList allowedSources;
    int maxWords = 0;
};

} // namespace

namespace json {
// There is no decode, as the block is not read back. A field added to Layers reaches the prompt
// only when it is also listed here, and any change in the output changes the prompt hash.
template <>
struct Codec<Layers> {
    static Value encode(const Layers& l)
    {
        return ObjectWriter()
            .field("recipe", l.recipe)
            .field("selection", l.selection)
            .field("participation", l.participation)
            .field("workspaceInstructions", l.workspaceInstructions)
            .field("recipeInstructions", l.recipeInstructions)
            .field("seriesInstructions", l.seriesInstructions)
            .field("occurrenceFocus", l.occurrenceFocus)
            .field("research", l.research)
            .field("meeting", l.meeting)
            .field("localContext", l.localContext)
            .field("omittedContext", l.omittedContext)
            .field("allowedSources", l.allowedSources)
            .field("maxWords", l.maxWords)
            .take();
    }
};
} // namespace json

namespace PromptCompiler {

namespace {

// Only the follow-up summary has a sentence of its own for "nothing".
const QString noFollowups = QStringLiteral("No confirmed follow-ups");
// What the rest of the program calls a meeting without a title.
const QString untitled = QStringLiteral("Untitled event");

struct PolicyText {
    QString text;
    qsizetype bytes = 0;
};

// Part of the program: read once, and a failure is as lasting as the text.
const Result<PolicyText, PrepContract::ResourceError>& policyText()
{
    static const Result<PolicyText, PrepContract::ResourceError> policy = []() -> Result<PolicyText, PrepContract::ResourceError> {
        auto bytes = PrepContract::resource(QStringLiteral("compiler-policy.v2"), QStringLiteral("txt"));
        if (!bytes)
            return Failure{bytes.error()};
        PolicyText loaded{QString::fromUtf8(*bytes), 0};
        // Counted from the decoded text, because that is what enters the prompt: fromUtf8 replaces
        // invalid bytes, so the resource's own length could differ.
        loaded.bytes = loaded.text.toUtf8().size();
        return loaded;
    }();
    return policy;
}

PromptCompileError fromLibrary(const RecipeLibraryError& error)
{
    return std::visit([](const auto& e) { return PromptCompileError{e}; }, error);
}

// Budgets are in bytes while QString::size counts UTF-16 units: "é" is one unit but two bytes.
qsizetype utf8Size(const QString& text)
{
    return text.toUtf8().size();
}

// The C locale keeps the output the same whatever the system language; the closing t adds the
// zone's abbreviation.
QString formatted(Instant instant, const QTimeZone& zone)
{
    return QLocale::c().toString(instant.toDateTime().toTimeZone(zone), QStringLiteral("yyyy-MM-dd HH:mm t"));
}

// The placeholders of one layer, found once in the layer as written.
struct Placeholder {
    qsizetype start = 0;
    qsizetype length = 0;
    QString name;
};

// The lazy match ends at the first closing braces, so two placeholders on one line stay two. The
// name is taken exactly as written, spaces included. Results come in text order without overlaps,
// which substituted relies on.
std::vector<Placeholder> placeholders(const QString& layer)
{
    // No line crossing here: a checked layer has no placeholder that does.
    static const QRegularExpression pattern(QStringLiteral("\\{\\{(.*?)\\}\\}"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    std::vector<Placeholder> found;
    for (auto it = pattern.globalMatch(layer); it.hasNext();) {
        const auto match = it.next();
        found.push_back({match.capturedStart(), match.capturedLength(), match.captured(1)});
    }
    return found;
}

// Values go in literally and are never scanned again.
QString substituted(const QString& layer, const std::vector<Placeholder>& found, const std::map<QString, QString>& values,
                    QStringList& missing)
{
    // from marks the end of what has been copied. In "For {{user_focus}}." the placeholder starts
    // at 4 and is 14 long: "For " is copied, the value added, from becomes 18, and the last append
    // brings the full stop. found must come from this same layer, or its offsets point elsewhere.
    QString out;
    qsizetype from = 0;
    for (const auto& placeholder : found) {
        out += QStringView(layer).mid(from, placeholder.start - from);
        const auto it = values.find(placeholder.name);
        const QString value = it == values.end() ? QString() : it->second;
        // An unknown name and an empty value are treated alike: except for the two names below,
        // the placeholder just disappears from the text.
        if (value.isEmpty()) {
            // Listed once per use; only two names have words for "nothing".
            missing.append(placeholder.name);
            if (placeholder.name == QLatin1String("followups.summary"))
                out += noFollowups;
            else if (placeholder.name == QLatin1String("meeting.title"))
                out += untitled;
        } else {
            out += value;
        }
        from = placeholder.start + placeholder.length;
    }
    out += QStringView(layer).mid(from);
    return out;
}

// The previous date and the follow-ups come from the packet's items, so compile calls this again
// after dropping one. Fallback words set here also keep a name out of the missing list; an empty
// title or follow-up summary is left for substituted to handle.
std::map<QString, QString> variableValues(const Event& event, const MeetingRecipe& recipe,
                                          const RecipeSelection& selection, const LocalContextPacket& context,
                                          const QString& focus, const QTimeZone& zone)
{
    std::map<QString, QString> values;
    // Left empty: substitution writes the program's name for an untitled
    // meeting and lists it as missing for each use.
    values[QStringLiteral("meeting.title")] = PrepRequest::clean(event.title, 1024);
    values[QStringLiteral("meeting.start_local")] = formatted(event.start, zone);
    // Whole minutes, cut towards zero: 1800 seconds give 30, and 1799 give 29.
    values[QStringLiteral("meeting.duration_minutes")] =
        QString::number(static_cast<qint64>(std::trunc((event.end - event.start) / 60.0)));
    values[QStringLiteral("meeting.type")] = recipe.name;
    values[QStringLiteral("relationship.label")] = selection.relationship == PrepRelationship::unknown
                                                       ? QStringLiteral("No confirmed relationship")
                                                       : rawText(selection.relationship);
    // Takes the first outcome in packet order without comparing dates, so the caller's order
    // decides which meeting counts as the previous one.
    const auto outcome = std::find_if(context.items.begin(), context.items.end(),
                                      [](const LocalHistoryItem& item) { return item.kind == HistoryKind::outcome; });
    values[QStringLiteral("previous_meeting.date")] =
        outcome == context.items.end() ? QStringLiteral("No previous notes saved") : formatted(outcome->evidenceDate, zone);
    // Each entry reads "text (state; user recorded)". Without follow-ups the joined string is
    // empty, which makes substituted write its own sentence and list the name as missing.
    QStringList followups;
    for (const auto& item : context.items) {
        if (item.kind == HistoryKind::followup)
            followups.append(item.text + QStringLiteral(" (") + rawText(item.state) + QStringLiteral("; user recorded)"));
    }
    values[QStringLiteral("followups.summary")] = followups.join(QStringLiteral("; "));
    // focus is the occurrence layer as written, so a placeholder inside it appears literally
    // wherever a layer uses user_focus.
    values[QStringLiteral("user_focus")] = focus.isEmpty() ? QStringLiteral("No additional focus") : focus;
    return values;
}

QString instructionEntry(const AdaptiveWorkspace& workspace, const QString& key)
{
    const auto it = workspace.instructions.find(key);
    return it == workspace.instructions.end() ? QString() : it->second;
}

} // namespace

MeetingPreparationPlan preparationPlan(const RecipeSelection& selection)
{
    using O = MeetingPreparationPlan::Origin;
    // An origin text that is already a raw value of the enum wins, whatever the purpose.
    if (const auto origin = enumFromRaw<O>(selection.origin))
        return {selection.purpose, *origin};
    if (selection.origin == QLatin1String("occurrence_override"))
        return {selection.purpose, O::explicitOccurrenceChoice};
    // Only the purpose decides for any other origin text. The default also catches a purpose added
    // to the enum later and reports it as a title hint.
    switch (selection.purpose) {
    case PrepPurpose::unknown: return {selection.purpose, O::ambiguousTitle};
    case PrepPurpose::general: return {selection.purpose, O::noClearSignal};
    default: return {selection.purpose, O::titleHint};
    }
}

QString profileBinding(const ContextProfile& profile)
{
    // Separators and order are part of the binding: changing either gives the same profile another
    // digest, so bindings computed earlier stop matching.
    const QString text = uuidText(profile.id) + QLatin1Char(':') + rawText(profile.provider) + QLatin1Char(':') +
                         profile.accountBinding + QLatin1Char(':') + profile.fingerprint;
    return PrepContract::digest(text.toUtf8());
}

QString cacheKey(const QString& prefix, const CompiledPrepPlan& plan)
{
    // The word none fills the revision's place when the scope has no preferences. createdAt is not
    // itself part of the key.
    const QString text = prefix + plan.promptHash + plan.contextHash +
                         (plan.preferenceRevisionID ? uuidText(*plan.preferenceRevisionID) : QStringLiteral("none")) +
                         uuidText(plan.recipe.revisionID);
    return PrepContract::digest(text.toUtf8());
}

// Returns the first failure met. The recipe and its preferences must be settled before the layers,
// since the custom instructions and the word limit come from the recipe. Budgets and placeholder
// names are checked on the layers as written, before substitution. The context in the returned
// plan can be shorter than the one passed in.
Result<CompiledPrepPlan, PromptCompileError> compile(const Event& event, const AdaptiveScope& scope,
                                                     const AdaptiveWorkspace& workspace,
                                                     const LocalContextPacket& context,
                                                     const std::optional<ContextProfile>& profile, Instant date,
                                                     const QTimeZone& timeZone,
                                                     const std::optional<RecipeSelection>& selection,
                                                     Participation participation)
{
    // Steps 1 to 6 and the request do not depend on the context packet, so a
    // compilation that must drop items does them once.
    // 1. The scope belongs to the workspace and to this occurrence.
    if (scope.workspaceID != workspace.id || scope.calendarBinding != workspace.calendarBinding ||
        event.id != scope.occurrenceID)
        return Failure{PromptCompileError{AdaptiveError::scope}};
    // 2. The active recipes.
    const auto recipes = workspace.activeRecipes();
    if (!recipes)
        return Failure{fromLibrary(recipes.error())};
    // 3. The selection, resolved only when none is given.
    RecipeSelection chosen;
    if (selection) {
        chosen = *selection;
    } else {
        auto resolved = MeetingPurposeResolver::resolve(event, scope, *recipes, workspace.assignments, workspace.rules,
                                                        workspace.relationships, std::nullopt);
        if (!resolved)
            return Failure{PromptCompileError{resolved.error()}};
        chosen = *resolved;
    }
    // 4. The selected recipe, validated.
    const auto found = std::find_if(recipes->begin(), recipes->end(),
                                    [&](const MeetingRecipe& recipe) { return recipe.id == chosen.recipeID; });
    if (found == recipes->end())
        return Failure{PromptCompileError{AdaptiveError::invalidRecipe}};
    auto validated = found->validated();
    if (!validated)
        return Failure{PromptCompileError{validated.error()}};
    MeetingRecipe recipe = *validated;
    // 5. The scope's preferences shape the recipe.
    std::optional<QUuid> preferenceRevision;
    if (const auto it = workspace.preferences.find(scope.instructionScope()); it != workspace.preferences.end()) {
        const auto& preferences = it->second;
        recipe.lengthPreset = preferences.lengthPreset;
        recipe.questionStyle = preferences.questionStyle;
        recipe.sectionOrder = preferences.sectionOrder;
        // Of 8 questions a count of 5 keeps the first 5, and a count of 10 keeps all 8. The max is
        // needed because QList::mid reads a length of -1 as "to the end", which would keep them
        // all.
        recipe.questions = recipe.questions.mid(0, std::max(0, preferences.questionCount));
        preferenceRevision = preferences.revisionID;
    }
    // 6. The four layers within their budgets.
    const QStringList layers{
        workspace.workspaceInstructions,
        recipe.customInstructions,
        scope.seriesID ? instructionEntry(workspace, QStringLiteral("series:") + *scope.seriesID) : QString(),
        instructionEntry(workspace, QStringLiteral("occurrence:") + event.id),
    };
    // Positions in layers are fixed: 0 workspace, 1 recipe, 2 series, 3 occurrence; the data block
    // and the focus pick by index. Both limits are needed: three layers of 7000 bytes pass the
    // first, but their 21000 exceed the total of 20000.
    qsizetype total = 0;
    for (const auto& layer : layers) {
        const auto bytes = utf8Size(layer);
        if (bytes > maximumLayerBytes)
            return Failure{PromptCompileError{AdaptiveError::budget}};
        total += bytes;
    }
    if (total > maximumLayersBytes)
        return Failure{PromptCompileError{AdaptiveError::budget}};
    // 8. Every layer's placeholders are known names.
    std::vector<std::vector<Placeholder>> layerPlaceholders;
    for (const auto& layer : layers) {
        if (auto checked = validatePlaceholders(layer); !checked)
            return Failure{PromptCompileError{checked.error()}};
        layerPlaceholders.push_back(placeholders(layer));
    }
    // 9. The request, and what the data block takes from it.
    const ContextProfile receiver = profile.value_or(ContextProfile{});
    PrepRequest request = PrepRequest::build(event, receiver, date, timeZone);
    // The qualified name is needed: the new variable already hides the function of the same name
    // in its own initialiser.
    const int wordLimit = tarnwick::wordLimit(recipe.lengthPreset);
    QStringList allowedSources;
    if (profile) {
        for (const auto& source : profile->sources)
            allowedSources.append(source.sourceID);
    }
    // 11. The fixed parts of the prompt.
    const QString head = QStringLiteral("\n") + AdaptiveParticipationContent::instructions(participation) +
                         QStringLiteral("\n") + preparationPlan(chosen).instructions(participation, true) +
                         QStringLiteral("\nBEGIN JSON CUSTOMIZATION AND EVIDENCE DATA\n");
    const QString tail = QStringLiteral("\nEND DATA\nPreserve attribution, limitations and the brief.v1 schema. Max "
                                        "words: ") +
                         QString::number(wordLimit) + QStringLiteral(".\n");

    LocalContextPacket packet = context;
    while (true) {
        // 7. and 8. The variables of this packet, substituted into the layers.
        QStringList missing;
        const auto values = variableValues(event, recipe, chosen, packet, layers[3], timeZone);
        QStringList filled;
        for (qsizetype i = 0; i < layers.size(); ++i)
            filled.append(substituted(layers[i], layerPlaceholders[std::size_t(i)], values, missing));
        // 9. The data block.
        const Layers block{
            .recipe = recipe,
            .selection = chosen,
            .participation = participation,
            .workspaceInstructions = filled[0],
            .recipeInstructions = filled[1],
            .seriesInstructions = filled[2],
            .occurrenceFocus = filled[3],
            .research = recipe.retrievalPriorities,
            .meeting = request.meeting,
            .localContext = packet.items,
            .omittedContext = packet.omitted,
            .allowedSources = allowedSources,
            .maxWords = wordLimit,
        };
        // 10. The policy text and the data block within their budget.
        const auto& policy = policyText();
        if (!policy)
            return Failure{PromptCompileError{policy.error()}};
        auto data = canonical(block);
        if (!data)
            return Failure{PromptCompileError{data.error()}};
        // Head and tail are not counted. A policy of 2639 bytes would leave 110000 for the data.
        // Exceeding this limit ends the compilation; only the request size below makes the loop
        // drop an item.
        if (policy->bytes + qsizetype(data->size()) > maximumPromptDataBytes)
            return Failure{PromptCompileError{AdaptiveError::budget}};
        // 11. The prompt.
        const QString prompt = policy->text + head + QString::fromStdString(*data) + tail;
        // 12. The hashes.
        auto items = canonical(packet.items);
        if (!items)
            return Failure{PromptCompileError{items.error()}};
        // 13. The plan.
        std::sort(missing.begin(), missing.end());
        // missing was sorted so that its order does not follow the layers. Duplicates stay: an
        // empty title used in two layers is listed twice.
        CompiledPrepPlan plan{
            .scope = scope,
            .selection = chosen,
            .recipe = recipe,
            .preferenceRevisionID = preferenceRevision,
            .participation = participation,
            .profileBinding = profile ? std::optional(profileBinding(*profile)) : std::nullopt,
            .allowedPolicyFingerprint = profile ? profile->fingerprint : CompiledPrepPlan::localOnly,
            .context = packet,
            .instructions = filled,
            .effectivePrompt = prompt,
            .promptHash = PrepContract::digest(prompt.toUtf8()),
            .contextHash = PrepContract::digest(QByteArray::fromStdString(*items)),
            .createdAt = date,
            .missingVariables = missing,
            .wordLimit = wordLimit,
        };
        // 14. The request carrying the plan must fit; else the last item goes.
        request.adaptive_plan = plan;
        request.participation = participation;
        auto encoded = canonical(request);
        if (!encoded)
            return Failure{PromptCompileError{encoded.error()}};
        // Each round that does not return removes one item, so the loop ends: a packet of 3 items
        // gives at most 4 rounds.
        if (qsizetype(encoded->size()) <= maximumRequestBytes)
            return plan;
        if (packet.items.empty())
            return Failure{PromptCompileError{AdaptiveError::budget}};
        // The last item goes first, so the packet should arrive with its most important items in
        // front. Items plus omitted stays constant: 5 and 2 become 4 and 3. The next round
        // rebuilds variables, prompt and hashes, so a dropped follow-up also leaves the summary.
        packet.items.pop_back();
        ++packet.omitted;
    }
}

} // namespace PromptCompiler

} // namespace tarnwick
