/*
 * Checks, converts and evaluates the conditions that tie a recipe to certain meetings.
 * MeetingRule::validate bounds the rule as a whole and hands each condition to
 * RecipeCondition::validate, which goes one level deeper for a group and ends in validateValues
 * for a single test. The codecs translate both types to and from JSON without running those
 * checks, so a decoded rule has to be validated separately. evaluate answers for one condition at
 * a time, and combining the entries of `all` is left to its caller. Validation and evaluation both
 * read counts through attendeeCount, so they accept the same number texts.
 */
#include "AdaptivePrep/MeetingRule.h"

#include "AdaptivePrep/PurposeHeuristic.h"
#include "DomainModel/Event.h"

#include <QRegularExpression>

namespace tarnwick {

namespace {

const Failure invalidRule{AdaptiveError::invalidRule};

// Looks the field up in a static table, which keeps the returned pointer valid after the call. An
// unknown field gives nullptr. "any" has no row, so a condition with that field name but no group
// is refused as unknown.
const QStringList* operationsOf(const QString& field)
{
    static const std::vector<std::pair<QString, QStringList>> table{
        {QStringLiteral("calendar"), {QStringLiteral("equals"), QStringLiteral("one_of")}},
        {QStringLiteral("series"), {QStringLiteral("equals")}},
        {QStringLiteral("title"), {QStringLiteral("contains_phrase"), QStringLiteral("equals")}},
        {QStringLiteral("participant"), {QStringLiteral("includes"), QStringLiteral("includes_any")}},
        {QStringLiteral("relationship"), {QStringLiteral("includes")}},
        {QStringLiteral("purpose"), {QStringLiteral("equals"), QStringLiteral("one_of")}},
        {QStringLiteral("recurring"), {QStringLiteral("equals")}},
        {QStringLiteral("attendee_count"), {QStringLiteral("equals"), QStringLiteral("between")}},
    };
    for (const auto& [name, operations] : table) {
        if (name == field)
            return &operations;
    }
    return nullptr;
}

// A decimal count from 0 to 1000: an optional sign, then digits only.
std::optional<int> attendeeCount(const QString& value)
{
    // The anchored pattern has to match the whole text, so "", "12a" and "1.5" all stop here.
    static const QRegularExpression integer(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    if (!integer.match(value).hasMatch())
        return std::nullopt;
    const bool negative = value.startsWith(u'-');
    QStringView digits = QStringView(value);
    if (negative || value.startsWith(u'+'))
        digits = digits.mid(1);
    // Leading zeros go before the length is measured, so "+00012" shrinks to "12" and gives 12.
    // The last digit stays, which leaves "000" readable as "0".
    while (digits.size() > 1 && digits.front() == u'0')
        digits = digits.mid(1);
    if (digits.size() > 4)
        return std::nullopt; // far beyond 1000, and beyond what an int holds
    const int number = negative ? -digits.toInt() : digits.toInt();
    // Four digits can still exceed the range: "1001" gets this far and is refused, as is "-5",
    // while "-0" gives 0.
    if (number < 0 || number > 1000)
        return std::nullopt;
    return number;
}

// Expects field, operation and the general value limits to have passed in
// RecipeCondition::validate. Fields without a branch here, such as "calendar" and "title", put no
// further demands on their values.
Result<void, AdaptiveError> validateValues(const RecipeCondition& c)
{
    if (c.field == QLatin1String("relationship")) {
        for (const auto& value : c.values) {
            if (!enumFromRaw<PrepRelationship>(value))
                return invalidRule;
        }
    } else if (c.field == QLatin1String("purpose")) {
        for (const auto& value : c.values) {
            if (!enumFromRaw<PrepPurpose>(value))
                return invalidRule;
        }
    } else if (c.field == QLatin1String("recurring")) {
        // The size is tested first, so values[0] is read only when it exists.
        if (c.values.size() != 1 || (c.values[0] != QLatin1String("true") && c.values[0] != QLatin1String("false")))
            return invalidRule;
    } else if (c.field == QLatin1String("attendee_count")) {
        const bool between = c.operation == QLatin1String("between");
        if (c.values.size() != (between ? 2 : 1))
            return invalidRule;
        std::vector<int> numbers;
        for (const auto& value : c.values) {
            const auto number = attendeeCount(value);
            if (!number)
                return invalidRule;
            numbers.push_back(*number);
        }
        // Equal bounds are accepted: "5" and "5" pass, "8" and "5" fail. The size check above
        // ensures that numbers[1] exists when `between` is set.
        if (between && numbers[1] < numbers[0])
            return invalidRule;
    }
    return Success{};
}

} // namespace

Result<void, AdaptiveError> RecipeCondition::validate(int depth) const
{
    // 1. A group: at the top only, named "any", without values, 1 to 12 members.
    if (any) {
        // The depth test is what stops nesting: members are validated at depth 1, so a member
        // holding a group of its own fails here.
        if (depth != 0 || field != QLatin1String("any") || !values.isEmpty() || any->empty() || any->size() > 12)
            return invalidRule;
        for (const auto& member : *any) {
            if (auto valid = member.validate(1); !valid)
                return valid;
        }
        return Success{};
    }

    // 2. A single test of a known field with one of its operations.
    const auto* operations = operationsOf(field);
    if (!operations || !operations->contains(operation))
        return invalidRule;
    if (values.isEmpty() || values.size() > 12)
        return invalidRule;
    // The limit counts UTF-8 bytes: 100 euro signs take 300 bytes and fail, while 100 ASCII
    // letters pass.
    for (const auto& value : values) {
        if (value.toUtf8().size() > 256)
            return invalidRule;
    }
    return validateValues(*this);
}

MeetingRule MeetingRule::make(const QString& name, std::int64_t priority, std::vector<RecipeCondition> all,
                              const QString& recipeID)
{
    return MeetingRule{.id = QUuid::createUuid(),
                       .revisionID = QUuid::createUuid(),
                       .name = name,
                       .enabled = true,
                       .priority = priority,
                       .all = std::move(all),
                       .recipeID = recipeID};
}

Result<void, AdaptiveError> MeetingRule::validate() const
{
    const auto nameBytes = name.toUtf8().size();
    if (nameBytes < 1 || nameBytes > 160)
        return invalidRule;
    if (all.empty() || all.size() > 12)
        return invalidRule;
    // A group counts with its number of members, not as one test. A group of 12 next to a single
    // condition makes 13 and fails, though `all` has just two entries. An empty group adds 0 here
    // and is refused by its own validation below.
    std::size_t tests = 0;
    for (const auto& condition : all)
        tests += condition.any ? condition.any->size() : 1;
    if (tests > 12)
        return invalidRule;
    for (const auto& condition : all) {
        if (auto valid = condition.validate(0); !valid)
            return valid;
    }
    return Success{};
}

namespace json {

Value Codec<RecipeCondition>::encode(const RecipeCondition& c)
{
    return ObjectWriter()
        .field("field", c.field)
        .field("operation", c.operation)
        .field("values", c.values)
        .optional("any", c.any)
        .take();
}

RecipeCondition Codec<RecipeCondition>::decode(const Node& n)
{
    // Decoding "any" comes back to this codec for each member. Depth and sizes are not checked on
    // the way; validate() does that.
    return RecipeCondition{
        .field = n.required<QString>("field"),
        .operation = n.required<QString>("operation"),
        .values = n.required<QStringList>("values"),
        .any = n.optional<std::vector<RecipeCondition>>("any"),
    };
}

Value Codec<MeetingRule>::encode(const MeetingRule& r)
{
    return ObjectWriter()
        .field("id", r.id)
        .field("revisionID", r.revisionID)
        .field("name", r.name)
        .field("enabled", r.enabled)
        .field("priority", r.priority)
        .field("all", r.all)
        .field("recipeID", r.recipeID)
        .take();
}

MeetingRule Codec<MeetingRule>::decode(const Node& n)
{
    return MeetingRule{
        .id = n.required<QUuid>("id"),
        .revisionID = n.required<QUuid>("revisionID"),
        .name = n.required<QString>("name"),
        .enabled = n.required<bool>("enabled"),
        .priority = n.required<std::int64_t>("priority"),
        .all = n.required<std::vector<RecipeCondition>>("all"),
        .recipeID = n.required<QString>("recipeID"),
    };
}

} // namespace json

namespace MeetingPurposeResolver {

// A group holds as soon as one member does, and an empty group does not hold. For a single test
// the field picks the branch that decides, and an unknown field gives false.
bool evaluate(const RecipeCondition& c, const Event& event, const AdaptiveScope& scope,
              const std::vector<ConfirmedRelationship>& relationships, const std::set<PrepRelationship>& roles,
              PrepPurpose purpose)
{
    if (c.any) {
        for (const auto& member : *c.any) {
            if (evaluate(member, event, scope, relationships, roles, purpose))
                return true;
        }
        return false;
    }
    if (c.field == QLatin1String("calendar"))
        return c.values.contains(event.calendarID);
    if (c.field == QLatin1String("series"))
        return scope.seriesID && c.values.contains(*scope.seriesID);
    if (c.field == QLatin1String("title")) {
        if (c.values.isEmpty())
            return false;
        // Both sides go through the same normalize(), so they are compared in the same form.
        const QString title = normalize(event.title);
        const QString value = normalize(c.values.front());
        return c.operation == QLatin1String("equals") ? title == value : title.contains(value);
    }
    if (c.field == QLatin1String("participant")) {
        for (const auto& relationship : relationships) {
            for (const auto& value : c.values) {
                // The condition's text is first converted by AdaptiveScope::person, because
                // personID is compared in that form and not with the raw value.
                if (relationship.personID == AdaptiveScope::person(value))
                    return true;
            }
        }
        return false;
    }
    if (c.field == QLatin1String("relationship")) {
        for (const auto& value : c.values) {
            if (const auto role = enumFromRaw<PrepRelationship>(value); role && roles.contains(*role))
                return true;
        }
        return false;
    }
    if (c.field == QLatin1String("purpose"))
        return c.values.contains(rawText(purpose));
    if (c.field == QLatin1String("recurring")) {
        if (c.values.isEmpty())
            return false;
        // "true" needs a series id and "false" needs its absence; other text gives false either
        // way.
        return c.values.front() == QLatin1String("true") ? scope.seriesID.has_value()
                                                         : c.values.front() == QLatin1String("false") && !scope.seriesID;
    }
    if (c.field == QLatin1String("attendee_count")) {
        // A meeting without an attendee list counts as having 0 attendees, so "equals" with "0"
        // holds for it.
        const auto n = qsizetype(event.attendees ? event.attendees->size() : 0);
        std::vector<int> bounds;
        for (const auto& value : c.values) {
            const auto number = attendeeCount(value);
            if (!number)
                return false;
            bounds.push_back(*number);
        }
        // Both ends are included: "2" and "5" hold for 2 and for 5 attendees, not for 6. The size
        // is tested before the bounds are indexed.
        if (c.operation == QLatin1String("between"))
            return bounds.size() == 2 && bounds[0] <= n && n <= bounds[1];
        return bounds.size() == 1 && n == bounds[0];
    }
    return false;
}

} // namespace MeetingPurposeResolver

} // namespace tarnwick
