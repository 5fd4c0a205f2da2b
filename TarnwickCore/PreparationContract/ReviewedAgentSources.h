#pragma once

#include "PreparationContract/ContextProfile.h"
#include "Support/Json.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace tarnwick {

// A reviewed, non-secret inventory of the sources an assistant may read,
// prepared by the user outside the program and imported into a profile.
// Both keys are required; any other key of the file is ignored and never
// kept, so a stray credential in it goes nowhere.
struct ReviewedAgentSources {
    std::vector<SourcePolicy> sources;              // in the order "Review access…" lists them
    std::map<QString, QStringList> inventory;       // server id to every method it offers, as reviewed

    // The reviewed methods of all servers, duplicates counted.
    qsizetype methodCount() const;

    bool operator==(const ReviewedAgentSources&) const = default;
};

namespace json {

template <>
struct Codec<ReviewedAgentSources> {
    static Value encode(const ReviewedAgentSources& value);
    static ReviewedAgentSources decode(const Node& node);
};

} // namespace json

} // namespace tarnwick
