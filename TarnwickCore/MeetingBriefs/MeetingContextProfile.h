#pragma once

#include "MeetingBriefs/MeetingContextError.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QString>
#include <QUuid>

namespace tarnwick {

// The user's own short profile, kept per account and context domain.
struct MeetingContextProfile {
    static constexpr qsizetype maximumShortText = 240; // name, role and organisation, UTF-8 bytes
    static constexpr qsizetype maximumResponsibilities = 1200;
    static constexpr qsizetype maximumPrepPreference = 600;
    static constexpr qsizetype maximumJson = 6000; // the whole record, compact

    QUuid revision = QUuid::createUuid(); // identity of this version
    QString name;
    QString role;
    QString organization;
    QString responsibilities;
    QString prepPreference;

    // No text entered; the revision does not count and nothing is trimmed,
    // so a single space is content.
    bool isEmpty() const;

    // The profile unchanged, or `budget` when a text or the whole record's
    // JSON is over its limit. Nothing is trimmed or cut.
    Result<MeetingContextProfile, MeetingContextError> validated() const;

    bool operator==(const MeetingContextProfile&) const = default;
};

namespace json {
template <>
struct Codec<MeetingContextProfile> {
    static Value encode(const MeetingContextProfile& value, DateForm dates = DateForm::ReferenceSeconds);
    static MeetingContextProfile decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
