#pragma once

#include "Support/Instant.h"
#include "Support/Json.h"

#include <QString>
#include <QUuid>

namespace tarnwick {

// One attendee of a meeting as a snapshot shows it. Held exactly as given:
// the snapshot assembly normalises the address and cuts the name.
struct MeetingContextPerson {
    static constexpr qsizetype maximumName = 120; // characters (grapheme clusters)

    QUuid id; // from the account namespace and the address
    QString email; // normalised
    QString name;
    Instant observedAt; // the snapshot's moment

    bool operator==(const MeetingContextPerson&) const = default;
};

namespace json {
template <>
struct Codec<MeetingContextPerson> {
    static Value encode(const MeetingContextPerson& value, DateForm dates = DateForm::ReferenceSeconds);
    static MeetingContextPerson decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
