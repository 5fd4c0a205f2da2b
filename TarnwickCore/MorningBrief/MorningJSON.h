#pragma once

#include "Support/Json.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick {

// A free-form JSON value, as the `extensions` member of every morning record
// carries it. Booleans stay apart from numbers: `true` is never the number 1.
struct MorningJSON {
    using Object = std::map<QString, MorningJSON>; // keys unique, order plays no part
    using Array = std::vector<MorningJSON>;
    struct Null {
        bool operator==(const Null&) const = default;
    };
    // Numbers are always finite; reading refuses anything else.
    std::variant<Object, Array, QString, double, bool, Null> value = Null{};

    static MorningJSON object(Object members) { return {std::move(members)}; }
    static MorningJSON array(Array elements) { return {std::move(elements)}; }
    static MorningJSON string(QString text) { return {std::move(text)}; }
    static MorningJSON number(double number) { return {number}; }
    static MorningJSON boolean(bool truth) { return {truth}; }
    static MorningJSON null() { return {}; }

    // Same case, equal payloads: canonically equivalent texts (and keys) are
    // equal, 0 equals -0, objects ignore member order, arrays keep theirs.
    bool operator==(const MorningJSON& other) const;
};

using MorningExtensions = std::map<QString, MorningJSON>;

// Equality of the morning records: texts are equal as Unicode text, so two
// canonically equivalent spellings are one text. Every other value compares
// as its own `==` does.
namespace MorningEquality {

bool same(const QString& a, const QString& b);
bool same(const std::optional<QString>& a, const std::optional<QString>& b);
bool same(const QStringList& a, const QStringList& b);
bool same(const MorningExtensions& a, const MorningExtensions& b);

template <class T>
bool same(const T& a, const T& b)
{
    return a == b;
}

template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i]))
            return false;
    }
    return true;
}

// Field by field over two `std::tie`s of the same record.
template <class... A>
bool fields(const std::tuple<A...>& a, const std::tuple<A...>& b)
{
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (same(std::get<I>(a), std::get<I>(b)) && ...);
    }(std::index_sequence_for<A...>{});
}

} // namespace MorningEquality

} // namespace tarnwick

namespace tarnwick::json {

// Read in the order null, truth value, text, finite number, object, array;
// a value none of them takes fails as the array would. A whole number is
// written without a fraction, so writing what was read gives the same bytes
// again.
template <>
struct Codec<MorningJSON> {
    static Value encode(const MorningJSON& value);
    static MorningJSON decode(const Node& node);
};

} // namespace tarnwick::json
