#include "Support/Json.h"

#include <algorithm>

#include "Support/JsonInput.h"

namespace tarnwick::json {

QString DecodeError::description() const
{
    const QString where = path.empty() ? QStringLiteral("the document") : QStringLiteral("\"%1\"").arg(QString::fromStdString(path));
    switch (kind) {
    case Kind::Syntax:
        return QStringLiteral("The data is not valid JSON: %1.").arg(QString::fromStdString(detail));
    case Kind::MissingKey:
        return QStringLiteral("The key %1 is missing.").arg(where);
    case Kind::WrongType:
        return QStringLiteral("The value of %1 has the wrong type: %2.").arg(where, QString::fromStdString(detail));
    case Kind::InvalidValue:
        return QStringLiteral("The value of %1 is not valid: %2.").arg(where, QString::fromStdString(detail));
    }
    return {};
}

QString EncodeError::description() const
{
    return QStringLiteral("The value of \"%1\" is not a finite number and cannot be written as JSON.").arg(QString::fromStdString(path));
}

std::string Node::path() const
{
    if (!m_parent)
        return {};
    std::string prefix = m_parent->path();
    if (m_index)
        return prefix + "[" + std::to_string(*m_index) + "]";
    return prefix.empty() ? std::string(m_key) : prefix + "." + std::string(m_key);
}

Value objectOf(Members members)
{
    Value object = Value::object();
    auto& stored = object.get_ref<Value::object_t&>();
    stored.reserve(members.size());
    for (auto& [key, value] : members)
        stored.emplace_back(std::move(key), std::move(value));
    return object;
}

void ObjectWriter::put(std::string_view key, Value value)
{
    const auto known = std::find_if(m_members.begin(), m_members.end(), [key](const auto& member) { return member.first == key; });
    if (known != m_members.end())
        known->second = std::move(value);
    else
        m_members.emplace_back(std::string(key), std::move(value));
}

namespace {

// Builds the parsed tree as the library's own builder does, with the same
// values, member order and errors (a repeated key keeps its first place and
// its last value), but gathers each object's members before making it, so
// no member is copied while the object grows.
class TreeBuilder {
public:
    using number_integer_t = Value::number_integer_t;
    using number_unsigned_t = Value::number_unsigned_t;
    using number_float_t = Value::number_float_t;
    using string_t = Value::string_t;
    using binary_t = Value::binary_t;

    bool null() { return put(Value(nullptr)); }
    bool boolean(bool value) { return put(Value(value)); }
    bool number_integer(number_integer_t value) { return put(Value(value)); }
    bool number_unsigned(number_unsigned_t value) { return put(Value(value)); }
    bool number_float(number_float_t value, const string_t&) { return put(Value(value)); }
    // The lexer's own buffer, which it clears before its next token: taken
    // whole, so a long Base64 payload is copied once, as the lexer reads it.
    bool string(string_t& value) { return put(Value(std::move(value))); }
    bool binary(binary_t& value) { return put(Value(std::move(value))); }

    bool start_object(std::size_t)
    {
        m_open.push_back(Open{.object = true});
        return true;
    }

    bool key(string_t& name)
    {
        m_open.back().key = std::move(name);
        return true;
    }

    bool end_object()
    {
        Open done = std::move(m_open.back());
        m_open.pop_back();
        return put(objectOf(std::move(done.members)));
    }

    bool start_array(std::size_t)
    {
        m_open.push_back(Open{.object = false});
        return true;
    }

    bool end_array()
    {
        Open done = std::move(m_open.back());
        m_open.pop_back();
        return put(Value(std::move(done.elements)));
    }

    // As the library's builder: the parser's own exception.
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error)
    {
        throw error;
    }

    Value take() { return std::move(m_root); }

private:
    struct Open {
        bool object = true;
        Members members;
        Value::array_t elements;
        std::string key;
    };

    bool put(Value value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return true;
        }
        Open& parent = m_open.back();
        if (!parent.object) {
            parent.elements.push_back(std::move(value));
            return true;
        }
        const auto known = std::find_if(parent.members.begin(), parent.members.end(),
            [&](const auto& member) { return member.first == parent.key; });
        if (known != parent.members.end())
            known->second = std::move(value);
        else
            parent.members.emplace_back(std::move(parent.key), std::move(value));
        return true;
    }

    std::vector<Open> m_open;
    Value m_root;
};

} // namespace

Result<Value, DecodeError> parse(std::string_view text)
{
    if (hasBytesOutsideJson(text))
        return Failure{DecodeError{DecodeError::Kind::Syntax, {}, "it holds a NUL byte or starts with a byte-order mark"}};
    if (nestsTooDeep(text))
        return Failure{DecodeError{DecodeError::Kind::Syntax, {}, "it nests deeper than " + std::to_string(maximumNesting) + " levels"}};
    try {
        TreeBuilder builder;
        Value::sax_parse(text.begin(), text.end(), &builder);
        return builder.take();
    } catch (const nlohmann::json::parse_error& error) {
        // Only the position: the library's text quotes the bytes it last read,
        // which may be a secret of the file being refused.
        return Failure{DecodeError{DecodeError::Kind::Syntax, {}, "not valid JSON at byte " + std::to_string(error.byte)}};
    } catch (const nlohmann::json::exception&) {
        return Failure{DecodeError{DecodeError::Kind::Syntax, {}, "not valid JSON"}};
    }
}

namespace {

bool hasNonFinite(const Value& value)
{
    if (value.is_number_float())
        return !std::isfinite(value.get<double>());
    if (value.is_structured())
        return std::any_of(value.begin(), value.end(), [](const Value& element) { return hasNonFinite(element); });
    return false;
}

std::optional<std::string> findNonFinite(const Value& value, const std::string& path)
{
    if (value.is_number_float()) {
        if (!std::isfinite(value.get<double>()))
            return path;
        return std::nullopt;
    }
    if (value.is_object()) {
        for (const auto& [key, element] : value.items()) {
            if (auto found = findNonFinite(element, path.empty() ? key : path + "." + key))
                return found;
        }
    } else if (value.is_array()) {
        std::size_t index = 0;
        for (const auto& element : value) {
            if (auto found = findNonFinite(element, path + "[" + std::to_string(index) + "]"))
                return found;
            ++index;
        }
    }
    return std::nullopt;
}

// A whole double as an integer, so it is written without ".0"; beyond the
// integer range the writer's exponent form has no fraction either.
template <class J>
void makeWhole(J& value)
{
    if (value.is_number_float()) {
        const double number = value.template get<double>();
        if (std::trunc(number) == number && number >= -9223372036854775808.0 && number < 9223372036854775808.0)
            value = std::int64_t(number);
        return;
    }
    if (value.is_structured()) {
        for (auto& element : value)
            makeWhole(element);
    }
}

nlohmann::json sortedCopy(const Value& value)
{
    if (value.is_object()) {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, element] : value.items())
            object[key] = sortedCopy(element);
        return object;
    }
    if (value.is_array()) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& element : value)
            array.push_back(sortedCopy(element));
        return array;
    }
    switch (value.type()) {
    case nlohmann::json::value_t::string:
        return value.get<std::string>();
    case nlohmann::json::value_t::boolean:
        return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return value.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned:
        return value.get<std::uint64_t>();
    case nlohmann::json::value_t::number_float:
        return value.get<double>();
    default:
        return nullptr;
    }
}

// A string as the library writes it: printable ASCII without a quote or a
// backslash needs no escaping and is copied whole; anything else goes through
// the library's own escaping, which also refuses broken UTF-8. The library's
// byte-at-a-time escaping was most of the time spent writing a large brief.
void dumpString(const std::string& text, std::string& out)
{
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
    });
    if (!plain) {
        out += Value(text).dump();
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

// Writes `value` compactly, as the library's compact dump would, with the
// members of every object in byte order of their keys when `sorted` and in
// their own order otherwise; numbers and the other leaves are the library's.
void dumpCompact(const Value& value, bool sorted, std::string& out)
{
    if (value.is_object()) {
        std::vector<std::pair<const std::string*, const Value*>> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it)
            members.emplace_back(&it.key(), &it.value());
        if (sorted)
            std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
        out += '{';
        bool first = true;
        for (const auto& [key, element] : members) {
            if (!first)
                out += ',';
            first = false;
            dumpString(*key, out);
            out += ':';
            dumpCompact(*element, sorted, out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ',';
            first = false;
            dumpCompact(element, sorted, out);
        }
        out += ']';
    } else if (value.is_string()) {
        dumpString(value.get_ref<const std::string&>(), out);
    } else {
        out += value.dump();
    }
}

std::string escapeSlashes(const std::string& text)
{
    // A "/" can only occur inside a JSON string, so every one is escaped.
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t from = 0;
    for (std::size_t slash = text.find('/'); slash != std::string::npos; slash = text.find('/', from)) {
        out.append(text, from, slash - from);
        out += "\\/";
        from = slash + 1;
    }
    out.append(text, from, std::string::npos);
    return out;
}

} // namespace

std::optional<std::string> firstNonFinite(const Value& value)
{
    // The path is spelled out only for a document that has such a number.
    if (!hasNonFinite(value))
        return std::nullopt;
    return findNonFinite(value, {});
}

Result<std::string, EncodeError> serialize(const Value& value, const EncodeOptions& options)
{
    if (auto path = firstNonFinite(value))
        return Failure{EncodeError{*path}};
    std::string text;
    if (options.keyOrder == KeyOrder::Sorted && options.indent < 0) {
        if (options.numbers == NumberStyle::Whole) {
            Value whole = value;
            makeWhole(whole);
            dumpCompact(whole, true, text);
        } else {
            dumpCompact(value, true, text);
        }
    } else if (options.keyOrder == KeyOrder::Sorted) {
        nlohmann::json sorted = sortedCopy(value);
        if (options.numbers == NumberStyle::Whole)
            makeWhole(sorted);
        text = sorted.dump(options.indent);
    } else if (options.numbers == NumberStyle::Whole) {
        Value whole = value;
        makeWhole(whole);
        text = whole.dump(options.indent);
    } else if (options.indent < 0) {
        dumpCompact(value, false, text);
    } else {
        text = value.dump(options.indent);
    }
    if (options.slashes == SlashStyle::Escaped)
        text = escapeSlashes(text);
    return text;
}

} // namespace tarnwick::json
