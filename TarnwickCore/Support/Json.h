#pragma once

#include "Support/Enum.h"
#include "Support/Instant.h"
#include "Support/Iso8601.h"
#include "Support/Result.h"
#include "Support/Text.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The one JSON codec of the code base.
//
// Records describe their form with a `Codec<T>` specialisation: `encode`
// builds a value with keys in declared order, `decode` reads a `Node` and
// throws `DecodeFailure` on the first bad key. Those exceptions never leave
// this module: callers use `json::encode` and `json::decode`, which return
// typed errors.
namespace tarnwick::json {

using Value = nlohmann::ordered_json;

struct DecodeError {
    enum class Kind { Syntax, MissingKey, WrongType, InvalidValue };
    Kind kind = Kind::Syntax;
    std::string path; // "attendees[2].response"; empty for the root
    std::string detail;

    QString description() const;
    bool operator==(const DecodeError&) const = default;
};

struct EncodeError {
    std::string path; // the first non-finite number
    QString description() const;
    bool operator==(const EncodeError&) const = default;
};

enum class KeyOrder { Declared, Sorted };
enum class SlashStyle { Plain, Escaped }; // Escaped writes "/" as "\/"
// Whole writes a whole double without its fraction ("1", not "1.0"); other
// numbers keep their shortest exact form either way.
enum class NumberStyle { Standard, Whole };
// How an `Instant` is written: seconds since 2001 as a number, or ISO 8601
// UTC text with whole seconds ("2026-03-04T09:30:00Z").
enum class DateForm { ReferenceSeconds, Iso8601 };

struct EncodeOptions {
    KeyOrder keyOrder = KeyOrder::Declared;
    SlashStyle slashes = SlashStyle::Plain;
    int indent = -1; // -1: compact
    NumberStyle numbers = NumberStyle::Standard;
    // Reaches only the codecs that take a date form: the basic ones and the
    // records whose `encode` passes it on to their `ObjectWriter`.
    DateForm dates = DateForm::ReferenceSeconds;
};

// Thrown inside decoders only; `decode` turns it into a DecodeError.
struct DecodeFailure {
    DecodeError error;
};

template <class T, class Enable = void>
struct Codec;

// Encodes with the codec's date-form overload where it has one, so a record
// states its keys once and the caller picks how its dates are written.
template <class T>
Value encodeIn(const T& value, DateForm dates)
{
    if constexpr (requires { Codec<T>::encode(value, dates); })
        return Codec<T>::encode(value, dates);
    else
        return Codec<T>::encode(value);
}

// A value being decoded and where it sits in the document. The path is built
// only when decoding fails, so reading a large document costs no strings.
class Node {
public:
    explicit Node(const Value& value) : m_value(value) {}
    Node(const Value& value, const Node& parent, std::string_view key) : m_value(value), m_parent(&parent), m_key(key) {}
    Node(const Value& value, const Node& parent, std::size_t index) : m_value(value), m_parent(&parent), m_index(index) {}

    const Value& value() const { return m_value; }
    // "attendees[2].response"; empty for the root.
    std::string path() const;

    [[noreturn]] void fail(DecodeError::Kind kind, std::string detail) const
    {
        throw DecodeFailure{DecodeError{kind, path(), std::move(detail)}};
    }

    void requireObject() const
    {
        if (!m_value.is_object())
            fail(DecodeError::Kind::WrongType, "expected an object");
    }

    bool has(std::string_view key) const
    {
        requireObject();
        return m_value.contains(key);
    }

    // A key that must be present and not null.
    template <class T>
    T required(std::string_view key) const
    {
        requireObject();
        const auto it = m_value.find(key);
        if (it == m_value.end())
            Node(m_value, *this, key).fail(DecodeError::Kind::MissingKey, "required key is missing");
        const Node child(*it, *this, key);
        if (it->is_null())
            child.fail(DecodeError::Kind::WrongType, "null for a required key");
        return Codec<T>::decode(child);
    }

    // Absent and null both read as no value.
    template <class T>
    std::optional<T> optional(std::string_view key) const
    {
        requireObject();
        const auto it = m_value.find(key);
        if (it == m_value.end() || it->is_null())
            return std::nullopt;
        return Codec<T>::decode(Node(*it, *this, key));
    }

    template <class T>
    T as() const { return Codec<T>::decode(*this); }

private:
    const Value& m_value;
    const Node* m_parent = nullptr;
    std::string_view m_key;
    std::optional<std::size_t> m_index;
};

// An object's members as they are gathered. The library's ordered object
// is a vector whose keys are const, so growing it copies every member whole,
// subtrees and all; gathered here they move, and the object is made once.
using Members = std::vector<std::pair<std::string, Value>>;

// The object of `members` in their order; each key must occur once.
Value objectOf(Members members);

// Builds an object in declared key order, writing dates in one form.
class ObjectWriter {
public:
    explicit ObjectWriter(DateForm dates = DateForm::ReferenceSeconds) : m_dates(dates) {}

    template <class T>
    ObjectWriter& field(std::string_view key, const T& value)
    {
        put(key, encodeIn(value, m_dates));
        return *this;
    }

    // Written only when present, never as null.
    template <class T>
    ObjectWriter& optional(std::string_view key, const std::optional<T>& value)
    {
        if (value)
            put(key, encodeIn(*value, m_dates));
        return *this;
    }

    Value take() { return objectOf(std::move(m_members)); }

private:
    // A key written again keeps its first place and takes the new value.
    void put(std::string_view key, Value value);

    Members m_members;
    DateForm m_dates;
};

template <class T>
Value toValue(const T& value) { return Codec<T>::encode(value); }

// Decodes a parsed value; the failure names the first bad key.
template <class T>
Result<T, DecodeError> fromValue(const Value& value)
{
    try {
        return Codec<T>::decode(Node(value));
    } catch (const DecodeFailure& failure) {
        return Failure{failure.error};
    }
}

Result<Value, DecodeError> parse(std::string_view text);

template <class T>
Result<T, DecodeError> decode(std::string_view text)
{
    auto parsed = parse(text);
    if (!parsed)
        return Failure{parsed.error()};
    return fromValue<T>(*parsed);
}

// Serialises a value; refuses NaN and infinities rather than writing null.
Result<std::string, EncodeError> serialize(const Value& value, const EncodeOptions& options = {});

template <class T>
Result<std::string, EncodeError> encode(const T& value, const EncodeOptions& options = {})
{
    return serialize(encodeIn(value, options.dates), options);
}

// The path of the first non-finite number in the value, if any.
std::optional<std::string> firstNonFinite(const Value& value);

// ---- Codecs of the basic types ---------------------------------------------

template <>
struct Codec<bool> {
    static Value encode(bool value) { return value; }
    static bool decode(const Node& node)
    {
        if (!node.value().is_boolean())
            node.fail(DecodeError::Kind::WrongType, "expected a Boolean");
        return node.value().get<bool>();
    }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static Value encode(T value) { return value; }
    static T decode(const Node& node)
    {
        const auto& v = node.value();
        if (v.is_number_integer()) {
            if (v.is_number_unsigned()) {
                const auto u = v.get<std::uint64_t>();
                if (u > std::uint64_t(std::numeric_limits<T>::max()))
                    node.fail(DecodeError::Kind::InvalidValue, "integer out of range");
                return T(u);
            }
            const auto i = v.get<std::int64_t>();
            if (i < std::int64_t(std::numeric_limits<T>::min()) || (i > 0 && std::uint64_t(i) > std::uint64_t(std::numeric_limits<T>::max())))
                node.fail(DecodeError::Kind::InvalidValue, "integer out of range");
            return T(i);
        }
        if (v.is_number_float()) {
            // An integral value written with a fraction ("3.0") is still that integer.
            // The upper bound is 2^digits itself: the maximum of a 64-bit type
            // rounds up to it as a double, and converting it would overflow.
            const double d = v.get<double>();
            if (std::isfinite(d) && std::trunc(d) == d && d >= double(std::numeric_limits<T>::min())
                && d < std::ldexp(1.0, std::numeric_limits<T>::digits))
                return T(d);
            node.fail(DecodeError::Kind::WrongType, "expected an integer");
        }
        node.fail(DecodeError::Kind::WrongType, "expected an integer");
    }
};

template <>
struct Codec<double> {
    static Value encode(double value) { return value; }
    static double decode(const Node& node)
    {
        if (!node.value().is_number())
            node.fail(DecodeError::Kind::WrongType, "expected a number");
        return node.value().get<double>();
    }
};

template <>
struct Codec<std::string> {
    static Value encode(const std::string& value) { return value; }
    static std::string decode(const Node& node)
    {
        if (!node.value().is_string())
            node.fail(DecodeError::Kind::WrongType, "expected a string");
        return node.value().get<std::string>();
    }
};

template <>
struct Codec<QString> {
    static Value encode(const QString& value) { return value.toStdString(); }
    static QString decode(const Node& node)
    {
        if (!node.value().is_string())
            node.fail(DecodeError::Kind::WrongType, "expected a string");
        return Text::fromStd(node.value().get_ref<const std::string&>());
    }
};

// Instants are seconds since 2001-01-01 00:00:00 UTC, or ISO 8601 text where
// the caller asks for it. A non-finite instant stays a number either way, so
// the writer refuses it rather than printing a made-up date.
template <>
struct Codec<Instant> {
    static Value encode(Instant value, DateForm dates = DateForm::ReferenceSeconds)
    {
        if (dates == DateForm::Iso8601 && std::isfinite(value.secondsSinceReferenceDate))
            return Iso8601::text(value).toStdString();
        return value.secondsSinceReferenceDate;
    }
    static Instant decode(const Node& node) { return Instant{Codec<double>::decode(node)}; }
};

// Links travel as `WebLink` (Support/WebLink.h): a QUrl would store its
// rewritten text instead of the one it came with.

template <TextEnum E>
struct Codec<E> {
    static Value encode(E value) { return std::string(rawValue(value)); }
    static E decode(const Node& node)
    {
        const auto text = Codec<std::string>::decode(node);
        const auto value = enumFromRaw<E>(std::string_view(text));
        if (!value)
            node.fail(DecodeError::Kind::InvalidValue, "unknown value \"" + text + "\"");
        return *value;
    }
};

// A list as an array of its elements.
template <class List>
struct ArrayCodec {
    static Value encode(const List& values, DateForm dates = DateForm::ReferenceSeconds)
    {
        Value array = Value::array();
        for (const auto& value : values)
            array.push_back(encodeIn(value, dates));
        return array;
    }
    static List decode(const Node& node)
    {
        if (!node.value().is_array())
            node.fail(DecodeError::Kind::WrongType, "expected an array");
        List values;
        values.reserve(typename List::size_type(node.value().size()));
        std::size_t index = 0;
        for (const auto& element : node.value()) {
            values.push_back(Codec<typename List::value_type>::decode(Node(element, node, index)));
            ++index;
        }
        return values;
    }
};

template <class T>
struct Codec<std::vector<T>> : ArrayCodec<std::vector<T>> {};

// Lists shared between copies (a meeting's guests).
template <class T>
struct Codec<QList<T>> : ArrayCodec<QList<T>> {};

template <>
struct Codec<QStringList> {
    static Value encode(const QStringList& values)
    {
        Value array = Value::array();
        for (const auto& value : values)
            array.push_back(value.toStdString());
        return array;
    }
    static QStringList decode(const Node& node)
    {
        QStringList values;
        for (auto& value : Codec<std::vector<QString>>::decode(node))
            values.append(std::move(value));
        return values;
    }
};

// Maps with text keys are objects whose member names are the keys.
template <class T>
struct Codec<std::map<QString, T>> {
    static Value encode(const std::map<QString, T>& map, DateForm dates = DateForm::ReferenceSeconds)
    {
        Value object = Value::object();
        for (const auto& [key, value] : map)
            object[key.toStdString()] = encodeIn(value, dates);
        return object;
    }
    static std::map<QString, T> decode(const Node& node)
    {
        node.requireObject();
        std::map<QString, T> map;
        for (const auto& [key, element] : node.value().items())
            map.insert_or_assign(QString::fromStdString(key), Codec<T>::decode(Node(element, node, key)));
        return map;
    }
};

} // namespace tarnwick::json
