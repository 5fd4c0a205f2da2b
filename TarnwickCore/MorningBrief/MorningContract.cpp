#include "MorningBrief/MorningContract.h"

#include "DomainModel/CoreResources.h"
#include "Support/Iso8601.h"
#include "Support/RegexSearch.h"
#include "Support/Text.h"
#include "Support/WebLink.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace tarnwick::MorningContract {

namespace {

const QString overBudget = QStringLiteral("Candidate exceeds the contract budget.");
const QString notOneObject = QStringLiteral("Return one complete JSON object without surrounding prose.");
const QString unavailable = QStringLiteral("Candidate contract is unavailable.");

// The line breaks a reply is split at; a CR LF pair leaves an empty line
// between them, which no rule minds.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

QStringList lines(const QString& text)
{
    QStringList result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i])) {
            result.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    result.append(text.sliced(start));
    return result;
}

// Where a value sits, kept as a chain on the stack and written out only when
// a failure is reported: most visits never need their path as text.
struct PathLink {
    const PathLink* parent = nullptr;
    const QString* rootText = nullptr; // the root only
    std::string_view key;              // a member
    std::optional<std::size_t> index;  // an element
};

QString pathText(const PathLink& link)
{
    if (!link.parent)
        return link.rootText ? *link.rootText : QString();
    QString text = pathText(*link.parent);
    if (link.index)
        return text + u'[' + QString::number(*link.index) + u']';
    return text + u'.' + Text::fromStd(link.key);
}

// A whole number written as a JSON number: the form of the counting keywords.
std::optional<double> wholeNumber(const json::Value& value)
{
    if (!value.is_number())
        return std::nullopt;
    const double number = value.get<double>();
    if (!std::isfinite(number) || std::trunc(number) != number)
        return std::nullopt;
    return number;
}

std::optional<double> numberKeyword(const json::Value& schema, std::string_view key)
{
    const auto it = schema.find(key);
    if (it == schema.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

std::optional<double> countKeyword(const json::Value& schema, std::string_view key)
{
    const auto it = schema.find(key);
    if (it == schema.end())
        return std::nullopt;
    return wholeNumber(*it);
}

// An array whose elements are all subschemas; any other form is ignored.
const json::Value* subschemaList(const json::Value& schema, std::string_view key)
{
    const auto it = schema.find(key);
    if (it == schema.end() || !it->is_array())
        return nullptr;
    for (const auto& element : *it) {
        if (!element.is_object())
            return nullptr;
    }
    return &*it;
}

const json::Value* subschema(const json::Value& schema, std::string_view key)
{
    const auto it = schema.find(key);
    if (it == schema.end() || !it->is_object())
        return nullptr;
    return &*it;
}

std::size_t scalarCount(const std::string& utf8)
{
    std::size_t count = 0;
    for (const char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

bool isUuid(const QString& text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != u'-' : !Text::hexDigitValue(text[i]))
            return false;
    }
    return true;
}

bool hasFormat(const QString& format, const QString& text)
{
    if (format == u"date-time")
        return Iso8601::dateTime(text) || Iso8601::dateTimeWithFractions(text);
    // A Gregorian calendar day with no zone: a day that a daylight-saving
    // change starts without a midnight is still a day.
    if (format == u"date")
        return Iso8601::day(text).has_value();
    if (format == u"uuid")
        return isUuid(text);
    if (format == u"uri") {
        const auto link = WebLink::parse(text);
        return link && !link->url().scheme().isEmpty();
    }
    return false;
}

bool hasType(const json::Value& value, const std::string& type)
{
    if (type == "object")
        return value.is_object();
    if (type == "array")
        return value.is_array();
    if (type == "string")
        return value.is_string();
    if (type == "null")
        return value.is_null();
    if (type == "boolean")
        return value.is_boolean();
    if (type == "number")
        return value.is_number() && std::isfinite(value.get<double>());
    if (type == "integer")
        return wholeNumber(value).has_value();
    return false;
}

// One walk over a candidate. Under `anyOf` and `if` a failure is only a
// signal, so no sentence is written for it.
class Checker {
public:
    explicit Checker(const json::Value& root) : m_root(root) {}

    std::optional<MorningFailure> check(const json::Value& value, const json::Value& schema, const PathLink& at, int depth,
                                        bool quiet) const
    {
        const auto fail = [&] { return std::optional<MorningFailure>(failure(at, quiet)); };
        // 1. Depth, before anything else is read.
        if (depth >= depthLimit)
            return fail();
        // 2. A reference into the root's definitions; the other keywords still apply.
        if (const auto ref = schema.find("$ref"); ref != schema.end() && ref->is_string()) {
            const auto* target = definition(ref->get_ref<const std::string&>());
            if (!target)
                return fail();
            if (auto failed = check(value, *target, at, depth + 1, quiet))
                return failed;
        }
        // 3. Any one branch; their own failures are dropped.
        if (const auto* branches = subschemaList(schema, "anyOf")) {
            bool passed = false;
            for (const auto& branch : *branches) {
                if (!check(value, branch, at, depth + 1, true)) {
                    passed = true;
                    break;
                }
            }
            if (!passed)
                return fail();
        }
        // 4. Every branch, the first failure reported as it is.
        if (const auto* branches = subschemaList(schema, "allOf")) {
            for (const auto& branch : *branches) {
                if (auto failed = check(value, branch, at, depth + 1, quiet))
                    return failed;
            }
        }
        // 5. A condition and its consequence.
        if (const auto* condition = subschema(schema, "if")) {
            if (!check(value, *condition, at, depth + 1, true)) {
                if (const auto* consequence = subschema(schema, "then")) {
                    if (auto failed = check(value, *consequence, at, depth + 1, quiet))
                        return failed;
                }
            }
        }
        // 6. One of the listed values.
        if (const auto options = schema.find("enum"); options != schema.end() && options->is_array()) {
            bool listed = false;
            for (const auto& option : *options) {
                if (sameValue(value, option)) {
                    listed = true;
                    break;
                }
            }
            if (!listed)
                return fail();
        }
        // 7. Exactly one value.
        if (const auto constant = schema.find("const"); constant != schema.end() && !sameValue(value, *constant))
            return fail();
        // 8. The JSON kind.
        if (const auto type = schema.find("type"); type != schema.end() && type->is_string()
            && !hasType(value, type->get_ref<const std::string&>()))
            return fail();
        // 9 to 12. The rules of the value's own kind.
        if (value.is_object())
            return checkObject(value, schema, at, depth, quiet);
        if (value.is_array())
            return checkArray(value, schema, at, depth, quiet);
        if (value.is_string())
            return checkText(value.get_ref<const std::string&>(), schema, at, quiet);
        if (value.is_number() || value.is_boolean())
            return checkNumber(value.is_boolean() ? (value.get<bool>() ? 1.0 : 0.0) : value.get<double>(), schema, at, quiet);
        return std::nullopt;
    }

private:
    static MorningFailure failure(const PathLink& at, bool quiet)
    {
        if (quiet)
            return {};
        return MorningFailure{QStringLiteral("Candidate does not match its contract at %1.").arg(pathText(at))};
    }

    // The subschema that "#/$defs/<name>" names, the rest taken literally.
    const json::Value* definition(const std::string& reference) const
    {
        constexpr std::string_view prefix = "#/$defs/";
        if (!reference.starts_with(prefix))
            return nullptr;
        const auto* definitions = subschema(m_root, "$defs");
        if (!definitions)
            return nullptr;
        return subschema(*definitions, std::string_view(reference).substr(prefix.size()));
    }

    std::optional<MorningFailure> checkObject(const json::Value& value, const json::Value& schema, const PathLink& at, int depth,
                                              bool quiet) const
    {
        // 9.1. The property map: an object of subschemas, or nothing.
        const json::Value* properties = subschema(schema, "properties");
        if (properties) {
            for (const auto& [name, property] : properties->items()) {
                if (!property.is_object()) {
                    properties = nullptr;
                    break;
                }
            }
        }
        const auto named = [&](const std::string& name) -> const json::Value* {
            if (!properties)
                return nullptr;
            const auto it = properties->find(name);
            return it == properties->end() ? nullptr : &*it;
        };
        // 9.2. Required members, when the list holds only names.
        if (const auto required = schema.find("required"); required != schema.end() && required->is_array()) {
            const bool allNames = std::all_of(required->begin(), required->end(), [](const json::Value& name) { return name.is_string(); });
            if (allNames) {
                for (const auto& name : *required) {
                    if (!value.contains(name.get_ref<const std::string&>()))
                        return failure(at, quiet);
                }
            }
        }
        // 9.3. No member the map does not name.
        if (const auto additional = schema.find("additionalProperties");
            additional != schema.end() && additional->is_boolean() && !additional->get<bool>()) {
            for (const auto& [name, member] : value.items()) {
                if (!named(name))
                    return failure(at, quiet);
            }
        }
        // 9.4. A member count.
        if (const auto most = countKeyword(schema, "maxProperties"); most && double(value.size()) > *most)
            return failure(at, quiet);
        // 9.5. Each named member against its subschema.
        for (const auto& [name, member] : value.items()) {
            if (const auto* property = named(name)) {
                const PathLink inner{.parent = &at, .key = name};
                if (auto failed = check(member, *property, inner, depth + 1, quiet))
                    return failed;
            }
        }
        return std::nullopt;
    }

    std::optional<MorningFailure> checkArray(const json::Value& value, const json::Value& schema, const PathLink& at, int depth,
                                             bool quiet) const
    {
        // 10.1. Element counts.
        const double count = double(value.size());
        if (const auto least = countKeyword(schema, "minItems"); least && count < *least)
            return failure(at, quiet);
        if (const auto most = countKeyword(schema, "maxItems"); most && count > *most)
            return failure(at, quiet);
        // 10.2. No element equal to an earlier one; pairwise, bounded by the budget.
        if (const auto unique = schema.find("uniqueItems"); unique != schema.end() && unique->is_boolean() && unique->get<bool>()) {
            for (std::size_t i = 1; i < value.size(); ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    if (sameValue(value[i], value[j]))
                        return failure(at, quiet);
                }
            }
        }
        // 10.3. Each element, in order.
        if (const auto* items = subschema(schema, "items")) {
            for (std::size_t i = 0; i < value.size(); ++i) {
                const PathLink inner{.parent = &at, .index = i};
                if (auto failed = check(value[i], *items, inner, depth + 1, quiet))
                    return failed;
            }
        }
        return std::nullopt;
    }

    std::optional<MorningFailure> checkText(const std::string& text, const json::Value& schema, const PathLink& at, bool quiet) const
    {
        // 11.1. Length in Unicode scalar values, not graphemes.
        const double length = double(scalarCount(text));
        if (const auto least = countKeyword(schema, "minLength"); least && length < *least)
            return failure(at, quiet);
        if (const auto most = countKeyword(schema, "maxLength"); most && length > *most)
            return failure(at, quiet);
        // 11.2. A pattern found anywhere, within the search's time limit.
        if (const auto pattern = schema.find("pattern"); pattern != schema.end() && pattern->is_string()) {
            if (!RegexSearch::contains(Text::fromStd(pattern->get_ref<const std::string&>()), Text::fromStd(text)))
                return failure(at, quiet);
        }
        // 11.3. One of the four known formats.
        if (const auto format = schema.find("format"); format != schema.end() && format->is_string()) {
            if (!hasFormat(Text::fromStd(format->get_ref<const std::string&>()), Text::fromStd(text)))
                return failure(at, quiet);
        }
        return std::nullopt;
    }

    static std::optional<MorningFailure> checkNumber(double number, const json::Value& schema, const PathLink& at, bool quiet)
    {
        // 12.1. Inclusive lower bound.
        if (const auto least = numberKeyword(schema, "minimum"); least && number < *least)
            return failure(at, quiet);
        // 12.2. Inclusive upper bound.
        if (const auto most = numberKeyword(schema, "maximum"); most && number > *most)
            return failure(at, quiet);
        return std::nullopt;
    }

    const json::Value& m_root;
};

// The reader's error for input that is not JSON, top-level scalars included.
std::optional<json::DecodeError> read(const QByteArray& bytes, json::Value& into)
{
    auto parsed = json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!parsed)
        return parsed.error();
    if (!parsed->is_object() && !parsed->is_array())
        return json::DecodeError{json::DecodeError::Kind::Syntax, {}, "the top level is neither an object nor an array"};
    into = std::move(*parsed);
    return std::nullopt;
}

} // namespace

Result<QByteArray, MorningFailure> responseData(const QString& reply)
{
    // 1. Budget, over the reply exactly as received.
    if (reply.toUtf8().size() > replyBudget)
        return Failure{MorningFailure{overBudget}};
    // 2. Trimmed of white space and line breaks at both ends.
    QString text = Text::trimmed(reply);
    // 3. Lines, at every line break.
    const QStringList split = lines(text);
    // 4. One fence around the whole reply, tagged "json" or not at all.
    const QString fence = QStringLiteral("```");
    if (split.first() == fence || split.first() == QStringLiteral("```json")) {
        if (split.size() < 3 || split.last() != fence)
            return Failure{MorningFailure{notOneObject}};
        text = split.mid(1, split.size() - 2).join(u'\n');
    }
    // 5. One JSON object and nothing else.
    QByteArray bytes = text.toUtf8();
    const auto parsed = json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!parsed || !parsed->is_object())
        return Failure{MorningFailure{notOneObject}};
    // 6. The bytes as written.
    return bytes;
}

std::optional<ValidationError> validate(const QByteArray& candidate, const QByteArray& schema)
{
    // 1. Budgets, the candidate's first.
    if (candidate.size() > replyBudget || schema.size() > schemaBudget)
        return MorningFailure{overBudget};
    // 2. The candidate, read.
    json::Value value;
    if (auto error = read(candidate, value))
        return *error;
    // 3. The schema, read the same way.
    json::Value document;
    if (auto error = read(schema, document))
        return *error;
    // 4. A schema document is an object.
    if (!document.is_object())
        return MorningFailure{unavailable};
    // 5. The walk from the root, at "$".
    if (auto failed = check(value, document, QStringLiteral("$"), 0, document))
        return *failed;
    return std::nullopt;
}

std::optional<MorningFailure> check(const json::Value& value, const json::Value& schema, const QString& path, int depth,
                                    const json::Value& root)
{
    const PathLink at{.rootText = &path};
    return Checker(root).check(value, schema, at, depth, false);
}

bool sameValue(const json::Value& a, const json::Value& b)
{
    if (a.is_number() && b.is_number()) {
        // Whole numbers compare exactly; any other pair by value as doubles.
        if (a.is_number_integer() && b.is_number_integer()) {
            if (a.is_number_unsigned() != b.is_number_unsigned()) {
                const auto& signedOne = a.is_number_unsigned() ? b : a;
                const auto& unsignedOne = a.is_number_unsigned() ? a : b;
                const auto i = signedOne.get<std::int64_t>();
                return i >= 0 && std::uint64_t(i) == unsignedOne.get<std::uint64_t>();
            }
            return a.is_number_unsigned() ? a.get<std::uint64_t>() == b.get<std::uint64_t>() : a.get<std::int64_t>() == b.get<std::int64_t>();
        }
        return a.get<double>() == b.get<double>();
    }
    if (a.type() != b.type())
        return false;
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        for (const auto& [name, member] : a.items()) {
            const auto other = b.find(name);
            if (other == b.end() || !sameValue(member, *other))
                return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameValue(a[i], b[i]))
                return false;
        }
        return true;
    }
    // Texts byte for byte, truth values by value, null equal to null.
    return a == b;
}

const Result<QByteArray, MorningFailure>& schemaDocument()
{
    static const Result<QByteArray, MorningFailure> document = []() -> Result<QByteArray, MorningFailure> {
        const auto url = CoreResources::url(QStringLiteral("candidate.schema"), QStringLiteral("json"),
                                            QString::fromLatin1(CoreResources::morningBriefFolder));
        if (!url)
            return Failure{MorningFailure{unavailable}};
        QFile file(url->toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return Failure{MorningFailure{unavailable}};
        return file.readAll();
    }();
    return document;
}

} // namespace tarnwick::MorningContract
