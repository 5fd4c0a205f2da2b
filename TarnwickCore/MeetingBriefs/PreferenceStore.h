#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

namespace tarnwick {

// What a stored copy holds: its bytes, nothing, or something that could not
// be read as bytes.
struct StoredRecord {
    enum class State { stored, missing, unreadable };
    State state = State::missing;
    QByteArray bytes; // only for `stored`

    static StoredRecord stored(QByteArray data) { return {State::stored, std::move(data)}; }
    static StoredRecord missing() { return {State::missing, {}}; }
    static StoredRecord unreadable() { return {State::unreadable, {}}; }

    bool operator==(const StoredRecord&) const = default;
};

// The user's private preferences as bytes under a key. The application backs
// it with its settings file; tests and previews use the in-memory one.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;
    virtual StoredRecord read(const QString& key) const = 0;
    virtual bool write(const QString& key, const QByteArray& bytes) = 0;
};

class InMemoryPreferenceStore final : public PreferenceStore {
public:
    StoredRecord read(const QString& key) const override
    {
        if (const auto it = values.find(key); it != values.end())
            return it->second;
        return StoredRecord::missing();
    }
    bool write(const QString& key, const QByteArray& bytes) override
    {
        values[key] = StoredRecord::stored(bytes);
        return true;
    }

    std::map<QString, StoredRecord> values;
};

} // namespace tarnwick
