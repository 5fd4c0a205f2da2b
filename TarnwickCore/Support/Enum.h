#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnwick {

// One row of a closed enumeration's table: the case, its stored raw text and,
// where the case is shown to the user, its title.
template <class E>
struct EnumEntry {
    E value;
    std::string_view raw;
    std::string_view title = {};
};

// Specialise with `static constexpr std::array entries{EnumEntry<E>{...}, ...}`
// listing the cases in declared order. That table is the only place where a
// case meets its text.
template <class E>
struct EnumTraits;

template <class E>
concept TextEnum = requires { EnumTraits<E>::entries; };

template <TextEnum E>
constexpr std::string_view rawValue(E value)
{
    for (const auto& entry : EnumTraits<E>::entries) {
        if (entry.value == value)
            return entry.raw;
    }
    return {};
}

template <TextEnum E>
constexpr std::optional<E> enumFromRaw(std::string_view raw)
{
    for (const auto& entry : EnumTraits<E>::entries) {
        if (entry.raw == raw)
            return entry.value;
    }
    return std::nullopt;
}

template <TextEnum E>
constexpr std::optional<E> enumFromRaw(const char* raw)
{
    return enumFromRaw<E>(std::string_view(raw));
}

template <TextEnum E>
std::optional<E> enumFromRaw(const QString& raw)
{
    return enumFromRaw<E>(std::string_view(raw.toStdString()));
}

template <TextEnum E>
QString rawText(E value)
{
    const auto raw = rawValue(value);
    return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
}

// The display title; cases without a separate title show their raw text.
template <TextEnum E>
QString enumTitle(E value)
{
    for (const auto& entry : EnumTraits<E>::entries) {
        if (entry.value == value) {
            const auto text = entry.title.empty() ? entry.raw : entry.title;
            return QString::fromUtf8(text.data(), qsizetype(text.size()));
        }
    }
    return {};
}

template <TextEnum E>
std::vector<E> allCases()
{
    std::vector<E> cases;
    cases.reserve(EnumTraits<E>::entries.size());
    for (const auto& entry : EnumTraits<E>::entries)
        cases.push_back(entry.value);
    return cases;
}

} // namespace tarnwick
