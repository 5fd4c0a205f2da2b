/*
 * Compares free-form JSON values and converts them to and from the JSON library's `Value`.
 * Comparison and conversion are both recursive: `operator==` hands objects to `sameObject`, which
 * calls `operator==` again for each pair of members, and the codec calls itself for members and
 * elements. Texts and keys are compared as they stand first and in composed form (NFC) only when
 * that fails, so identical input costs no normalization.
 */
#include "MorningBrief/MorningJSON.h"

#include "Support/Text.h"

#include <cmath>
#include <cstdint>

namespace tarnwick {

namespace {

// The members under their composed keys; an object whose keys collapse into
// fewer under composition has no such map.
std::optional<std::map<QString, const MorningJSON*>> composedMembers(const MorningJSON::Object& object)
{
    // The map points into `object` and must not outlive it. An "é" stored as one code point and
    // another stored as "e" plus a combining accent are two keys in the object but one here, so
    // the second `emplace` fails and there is no map.
    std::map<QString, const MorningJSON*> members;
    for (const auto& [key, member] : object) {
        if (!members.emplace(Text::nfc(key), &member).second)
            return std::nullopt;
    }
    return members;
}

bool sameObject(const MorningJSON::Object& a, const MorningJSON::Object& b)
{
    if (a.size() != b.size())
        return false;
    // A `std::map` iterates in key order, so identical key sets line up position by position and
    // the values can be compared in pairs. This path also lets an object holding two equivalent
    // keys equal its own copy, which the composed maps below would refuse.
    const bool sameKeys = std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return x.first == y.first; });
    if (sameKeys)
        return std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return x.second == y.second; });
    const auto left = composedMembers(a);
    const auto right = composedMembers(b);
    if (!left || !right || left->size() != right->size())
        return false;
    // Composing can change the sort order, so members are looked up by key here instead of being
    // paired by position.
    for (const auto& [key, member] : *left) {
        const auto found = right->find(key);
        if (found == right->end() || !(*member == *found->second))
            return false;
    }
    return true;
}

} // namespace

bool MorningJSON::operator==(const MorningJSON& other) const
{
    // This must come before the visit: `std::get<T>` below throws if the other value holds a
    // different case. It also keeps `true` and 1 unequal.
    if (value.index() != other.value.index())
        return false;
    return std::visit(
        [&](const auto& mine) -> bool {
            using T = std::decay_t<decltype(mine)>;
            const auto& theirs = std::get<T>(other.value);
            // Arrays take the last branch, where the vector's `==` calls this operator for each
            // element, so texts nested in arrays still compare in composed form.
            if constexpr (std::is_same_v<T, Object>)
                return sameObject(mine, theirs);
            else if constexpr (std::is_same_v<T, QString>)
                return MorningEquality::same(mine, theirs);
            else
                return mine == theirs;
        },
        value);
}

namespace MorningEquality {

bool same(const QString& a, const QString& b)
{
    return a == b || Text::nfc(a) == Text::nfc(b);
}

bool same(const std::optional<QString>& a, const std::optional<QString>& b)
{
    // Two absent texts are equal, but an absent text and an empty one are not.
    if (!a || !b)
        return a.has_value() == b.has_value();
    return same(*a, *b);
}

bool same(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i]))
            return false;
    }
    return true;
}

bool same(const MorningExtensions& a, const MorningExtensions& b)
{
    return sameObject(a, b);
}

} // namespace MorningEquality

} // namespace tarnwick

namespace tarnwick::json {

Value Codec<MorningJSON>::encode(const MorningJSON& value)
{
    return std::visit(
        [](const auto& payload) -> Value {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, MorningJSON::Object>) {
                Value object = Value::object();
                for (const auto& [key, member] : payload)
                    object[key.toStdString()] = encode(member);
                return object;
            } else if constexpr (std::is_same_v<T, MorningJSON::Array>) {
                Value array = Value::array();
                for (const auto& element : payload)
                    array.push_back(encode(element));
                return array;
            } else if constexpr (std::is_same_v<T, QString>) {
                return payload.toStdString();
            } else if constexpr (std::is_same_v<T, double>) {
                // 1 and 1.0 read as the same number; writing both as "1" keeps
                // a record's bytes the same however often it is read and written.
                if (std::trunc(payload) == payload && payload >= -9223372036854775808.0 && payload < 9223372036854775808.0)
                    return std::int64_t(payload);
                // Left for fractions such as 1.5 and for whole numbers outside the 64-bit range.
                // The upper bound above is strict because 2^63 itself does not fit `std::int64_t`,
                // and converting it would be undefined. Negative zero passes the test and is
                // written as 0.
                return payload;
            } else if constexpr (std::is_same_v<T, bool>) {
                return payload;
            } else {
                return nullptr;
            }
        },
        value.value);
}

MorningJSON Codec<MorningJSON>::decode(const Node& node)
{
    const Value& value = node.value();
    if (value.is_null())
        return MorningJSON::null();
    if (value.is_boolean())
        return MorningJSON::boolean(value.get<bool>());
    if (value.is_string())
        return MorningJSON::string(Codec<QString>::decode(node));
    if (value.is_number()) {
        const double number = value.get<double>();
        // A number that is not finite falls through the object test to the array check below and
        // is refused there.
        if (std::isfinite(number))
            return MorningJSON::number(number);
    }
    if (value.is_object()) {
        MorningJSON::Object members;
        // Should two keys come out as the same `QString`, the later member replaces the earlier
        // one.
        for (const auto& [key, member] : value.items())
            members.insert_or_assign(Text::fromStd(key), decode(Node(member, node, key)));
        return MorningJSON::object(std::move(members));
    }
    if (!value.is_array())
        node.fail(DecodeError::Kind::WrongType, "expected an array");
    MorningJSON::Array elements;
    elements.reserve(value.size());
    std::size_t index = 0;
    for (const auto& element : value)
        elements.push_back(decode(Node(element, node, index++)));
    return MorningJSON::array(std::move(elements));
}

} // namespace tarnwick::json
