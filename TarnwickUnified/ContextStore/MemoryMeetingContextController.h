/*
 * Answers greeting lookups from public in-memory maps, which outside code can fill or inspect
 * directly. What saveGreetingFact stores, savedGreeting returns for the same binding and key;
 * nothing outlives the object.
 */
#pragma once

#include "ContextStore/MeetingContextController.h"

#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace tarnwick {

// Keeps the greeting facts in two maps and counts the saves.
class MemoryMeetingContextController final : public MeetingContextController {
public:
    explicit MemoryMeetingContextController(std::optional<QString> location) : m_location(std::move(location)) {}

    void resetForContextChange() override { ++contextResets; }
    std::optional<QString> storeLocation() const override { return m_location; }
    GreetingName::SavedGreeting savedGreeting(const QString& binding, const QString& factKey) override
    {
        GreetingName::SavedGreeting saved;
        // The name and the fact are looked up independently, so either can be returned without the
        // other.
        if (const auto name = profileNames.find(binding); name != profileNames.end())
            saved.profileName = name->second;
        if (const auto fact = greetingFacts.find({binding, factKey}); fact != greetingFacts.end()) {
            saved.factFound = true;
            // A fact saved with accepted false is still found, but comes back as not usable.
            saved.factUsable = fact->second.second;
            saved.factValue = fact->second.first;
        }
        return saved;
    }
    bool saveGreetingFact(const QString& binding, const QString& factKey, const QString& value, bool accepted) override
    {
        // Counted before the refusal check, so one refused and one stored save give 2.
        ++factSaves;
        if (refuseSaves)
            return false;
        // Saving the same pair again replaces both the value and its flag.
        greetingFacts[{binding, factKey}] = {value, accepted};
        return true;
    }

    int contextResets = 0;
    int factSaves = 0;
    bool refuseSaves = false;
    // No method here fills this map; names must be put in from outside.
    std::map<QString, QString> profileNames; // binding to the user's saved name
    // (binding, fact key) to (value, usable: active or uncertain)
    std::map<std::pair<QString, QString>, std::pair<QString, bool>> greetingFacts;

private:
    std::optional<QString> m_location;
};

} // namespace tarnwick
