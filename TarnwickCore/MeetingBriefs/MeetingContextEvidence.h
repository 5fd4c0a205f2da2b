#pragma once

#include "Support/Enum.h"
#include "Support/Instant.h"
#include "Support/Json.h"

#include <QString>
#include <QUuid>

namespace tarnwick {

// One piece of support for a saved fact.
struct MeetingContextEvidence {
    enum class Source { user, calendar, connector, generated };

    QUuid id = QUuid::createUuid();
    Source source = Source::user;
    QString locator; // a short reference or label of where it can be found
    Instant observedAt;

    // Fresh evidence with its own random id and the values as given.
    static MeetingContextEvidence make(Source source, QString locator, Instant observedAt);

    bool operator==(const MeetingContextEvidence&) const = default;
};

template <>
struct EnumTraits<MeetingContextEvidence::Source> {
    using E = MeetingContextEvidence::Source;
    static constexpr std::array entries{
        EnumEntry<E>{E::user, "user"},
        EnumEntry<E>{E::calendar, "calendar"},
        EnumEntry<E>{E::connector, "connector"},
        EnumEntry<E>{E::generated, "generated"},
    };
};

namespace json {
template <>
struct Codec<MeetingContextEvidence> {
    static Value encode(const MeetingContextEvidence& value, DateForm dates = DateForm::ReferenceSeconds);
    static MeetingContextEvidence decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
