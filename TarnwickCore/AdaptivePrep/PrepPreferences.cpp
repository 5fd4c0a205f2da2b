/*
 * Applies single-field changes to preparation preferences and converts both the preferences and
 * the changes to JSON. A PreferencePatch holds one of four alternatives; apply checks its value
 * and writes it to the matching field. Decoding checks structure and types but not accepted
 * values, so a decoded patch meets those limits only in apply. Setting revision ids, parents or
 * acceptance dates is not part of apply.
 */
#include "AdaptivePrep/PrepPreferences.h"

#include "AdaptivePrep/MeetingRecipe.h"

#include <QSet>

namespace tarnwick {

// Defined here so that the header can use it as a member default without including
// MeetingRecipe.h.
QStringList PrepPreferences::defaultSectionOrder()
{
    return MeetingRecipe::sections();
}

PreferenceField PreferencePatch::field() const
{
    // The numbers follow the order of the alternatives in the variant, so reordering those means
    // changing these cases too.
    switch (change.index()) {
    case 0: return PreferenceField::lengthPreset;
    case 1: return PreferenceField::questionCount;
    case 2: return PreferenceField::questionStyle;
    default: return PreferenceField::sectionOrder;
    }
}

Result<void, AdaptiveError> PreferencePatch::apply(PrepPreferences& preferences) const
{
    const Failure invalid{AdaptiveError::invalidRecipe};
    if (const auto* length = std::get_if<Length>(&change)) {
        preferences.lengthPreset = length->value;
        return Success{};
    }
    if (const auto* questions = std::get_if<Questions>(&change)) {
        // Tested before the assignment, so a refused count such as 0 or 4 leaves the old one in
        // place.
        if (questions->value < 1 || questions->value > 3)
            return invalid;
        preferences.questionCount = questions->value;
        return Success{};
    }
    if (const auto* style = std::get_if<Style>(&change)) {
        static const QStringList styles{QStringLiteral("coaching"), QStringLiteral("direct"), QStringLiteral("mixed")};
        if (!styles.contains(style->value))
            return invalid;
        preferences.questionStyle = style->value;
        return Success{};
    }
    const auto& order = std::get<Order>(change).value;
    const auto& sections = MeetingRecipe::sections();
    // The order must name each section exactly once. Comparing sets ignores duplicates, so the
    // size is needed too: all six sections plus a second "summary" give equal sets but 7 entries,
    // and fail. Six entries with "summary" twice and no "limitations" already fail on the sets.
    if (QSet<QString>(order.begin(), order.end()) != QSet<QString>(sections.begin(), sections.end())
        || order.size() != sections.size())
        return invalid;
    preferences.sectionOrder = order;
    return Success{};
}

namespace json {

Value Codec<PrepPreferences>::encode(const PrepPreferences& p)
{
    return ObjectWriter()
        .field("scopeID", p.scopeID)
        .field("revisionID", p.revisionID)
        .optional("parentRevisionID", p.parentRevisionID)
        .field("lengthPreset", p.lengthPreset)
        .field("questionCount", p.questionCount)
        .field("questionStyle", p.questionStyle)
        .field("sectionOrder", p.sectionOrder)
        .field("allowedAutomatic", p.allowedAutomatic)
        .field("learningMode", p.learningMode)
        .field("paused", p.paused)
        .optional("acceptedAt", p.acceptedAt)
        .field("consumedFeedback", p.consumedFeedback)
        .field("negativeAfterChange", p.negativeAfterChange)
        .take();
}

PrepPreferences Codec<PrepPreferences>::decode(const Node& n)
{
    // Only the parent revision and the acceptance date may be absent. The defaults in the struct
    // are not used as fallbacks for the other fields.
    return PrepPreferences{
        .scopeID = n.required<QString>("scopeID"),
        .revisionID = n.required<QUuid>("revisionID"),
        .parentRevisionID = n.optional<QUuid>("parentRevisionID"),
        .lengthPreset = n.required<PrepLength>("lengthPreset"),
        .questionCount = n.required<int>("questionCount"),
        .questionStyle = n.required<QString>("questionStyle"),
        .sectionOrder = n.required<QStringList>("sectionOrder"),
        .allowedAutomatic = n.required<std::set<PreferenceField>>("allowedAutomatic"),
        .learningMode = n.required<PrepLearning>("learningMode"),
        .paused = n.required<bool>("paused"),
        .acceptedAt = n.optional<Instant>("acceptedAt"),
        .consumedFeedback = n.required<std::set<QUuid>>("consumedFeedback"),
        .negativeAfterChange = n.required<int>("negativeAfterChange"),
    };
}

namespace {

// Wraps a case's value in an object under "_0", the key that decode reads it back from.
Value payload(Value value)
{
    Value object = Value::object();
    object["_0"] = std::move(value);
    return object;
}

} // namespace

Value Codec<PreferencePatch>::encode(const PreferencePatch& patch)
{
    Value object = Value::object();
    // The branch is chosen at compile time from the alternative's type. The last `else` takes
    // whatever is not named above it, which is Order; a further alternative would need its own
    // branch and key.
    std::visit(
        [&](const auto& change) {
            using C = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<C, PreferencePatch::Length>)
                object["length"] = payload(Codec<PrepLength>::encode(change.value));
            else if constexpr (std::is_same_v<C, PreferencePatch::Questions>)
                object["questions"] = payload(Codec<int>::encode(change.value));
            else if constexpr (std::is_same_v<C, PreferencePatch::Style>)
                object["style"] = payload(Codec<QString>::encode(change.value));
            else
                object["order"] = payload(Codec<QStringList>::encode(change.value));
        },
        patch.change);
    return object;
}

PreferencePatch Codec<PreferencePatch>::decode(const Node& n)
{
    n.requireObject();
    // Keys that name no case are ignored; exactly one case must be named.
    int cases = 0;
    // Counting before reading refuses both an empty object and one that names two cases, such as
    // "length" together with "style", instead of letting the first match win.
    for (const char* key : {"length", "questions", "style", "order"})
        cases += n.has(key) ? 1 : 0;
    if (cases != 1)
        n.fail(DecodeError::Kind::WrongType, "Invalid number of keys found, expected one.");
    const auto valueOf = [&](const char* key) { return Node(n.value().at(key), n, key); };
    if (n.has("length"))
        return PreferencePatch{PreferencePatch::Length{valueOf("length").required<PrepLength>("_0")}};
    if (n.has("questions"))
        return PreferencePatch{PreferencePatch::Questions{valueOf("questions").required<int>("_0")}};
    if (n.has("style"))
        return PreferencePatch{PreferencePatch::Style{valueOf("style").required<QString>("_0")}};
    // With exactly one case present and the other three ruled out, "order" is the one left.
    return PreferencePatch{PreferencePatch::Order{valueOf("order").required<QStringList>("_0")}};
}

} // namespace json

} // namespace tarnwick
