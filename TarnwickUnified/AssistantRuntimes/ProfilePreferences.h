#pragma once

#include "Platform/PrivateFiles.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

namespace tarnwick {

// The one preference value the profile store reads and writes, and the
// place where a copy of an unreadable value is kept before it is replaced.
// The app model implements it over its preference domain.
class ProfilePreferences {
public:
    static constexpr auto key = "agentContextProfiles";

    virtual ~ProfilePreferences() = default;

    // The stored value; none when absent or when the preferences cannot be
    // read at all.
    virtual std::optional<json::Value> value() const = 0;
    // Replaces the stored value. A whole preferences file that could not be
    // read is copied aside first; that copy's path comes back.
    virtual Result<std::optional<QString>, PrivateFiles::FileError> set(json::Value value) = 0;
    // Keeps a copy of `bytes` aside and gives its path.
    virtual Result<QString, PrivateFiles::FileError> keepAside(const QByteArray& bytes) = 0;
};

// Holds the value in memory; for tests and checks.
class MemoryProfilePreferences final : public ProfilePreferences {
public:
    MemoryProfilePreferences() = default;
    explicit MemoryProfilePreferences(json::Value stored) : stored(std::move(stored)) {}

    std::optional<json::Value> value() const override { return stored; }
    Result<std::optional<QString>, PrivateFiles::FileError> set(json::Value value) override
    {
        if (failure)
            return Failure{*failure};
        stored = std::move(value);
        ++writes;
        return std::optional<QString>();
    }
    Result<QString, PrivateFiles::FileError> keepAside(const QByteArray& bytes) override
    {
        if (failure)
            return Failure{*failure};
        keptAside.push_back(bytes);
        return QStringLiteral("memory:kept-%1").arg(keptAside.size());
    }

    std::optional<json::Value> stored;
    std::vector<QByteArray> keptAside; // every copy, oldest first
    int writes = 0;
    std::optional<PrivateFiles::FileError> failure; // when set, every write and copy fails with it
};

} // namespace tarnwick
