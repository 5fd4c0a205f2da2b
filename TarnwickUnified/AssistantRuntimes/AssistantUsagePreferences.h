#pragma once

#include "Platform/PrivateFiles.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwick {

// The preference values usage accounting reads and writes, and the place
// where a copy of an unreadable value is kept before it is replaced. The app
// model implements it over its preference domain.
class AssistantUsagePreferences {
public:
    static constexpr auto key = "assistantUsage.v2";
    static constexpr auto formerKey = "assistantUsage.v1"; // read only, never written or removed

    virtual ~AssistantUsagePreferences() = default;

    // The stored values; none when absent or when the preferences cannot be
    // read at all.
    virtual std::optional<json::Value> value() const = 0;
    virtual std::optional<json::Value> formerValue() const = 0;
    // Replaces the value under `key`.
    virtual Result<void, PrivateFiles::FileError> set(json::Value value) = 0;
    // Keeps a copy of `bytes` aside and gives its path.
    virtual Result<QString, PrivateFiles::FileError> keepAside(const QByteArray& bytes) = 0;

    // What identifies the stored values as they are now (their file's
    // identity, size and change time); the same stamp again means nothing
    // was written since. None: unknown, so every read reads.
    virtual std::optional<QByteArray> stamp() const { return std::nullopt; }

    // Held across one read, change and write of the value, so that another
    // process's change cannot come between them and be written over.
    class Hold {
    public:
        virtual ~Hold() = default;
    };
    // None: nothing else writes these values, or the hold cannot be had.
    virtual std::unique_ptr<Hold> hold() { return nullptr; }
};

// Holds the values in memory; for tests and checks.
class MemoryUsagePreferences final : public AssistantUsagePreferences {
public:
    std::optional<json::Value> value() const override { return stored; }
    std::optional<json::Value> formerValue() const override { return former; }
    Result<void, PrivateFiles::FileError> set(json::Value value) override
    {
        if (failure)
            return Failure{*failure};
        stored = std::move(value);
        ++writes;
        return Success{};
    }
    Result<QString, PrivateFiles::FileError> keepAside(const QByteArray& bytes) override
    {
        if (failure)
            return Failure{*failure};
        keptAside.push_back(bytes);
        return QStringLiteral("memory:kept-%1").arg(keptAside.size());
    }

    std::optional<json::Value> stored;
    std::optional<json::Value> former;
    std::vector<QByteArray> keptAside; // every copy, oldest first
    int writes = 0;
    std::optional<PrivateFiles::FileError> failure; // when set, every write and copy fails with it
};

} // namespace tarnwick
