#pragma once

#include "MeetingBriefs/MeetingContextError.h"
#include "MeetingBriefs/MeetingContextEvidence.h"
#include "Support/Enum.h"
#include "Support/Instant.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace tarnwick {

// What a saved fact is about.
enum class MeetingContextSubject { user, person, project, series, occurrence };

// The life state of a saved fact.
enum class MeetingContextFactStatus { active, uncertain, superseded, expired, rejected };

template <>
struct EnumTraits<MeetingContextSubject> {
    using E = MeetingContextSubject;
    static constexpr std::array entries{
        EnumEntry<E>{E::user, "user"},       EnumEntry<E>{E::person, "person"},         EnumEntry<E>{E::project, "project"},
        EnumEntry<E>{E::series, "series"},   EnumEntry<E>{E::occurrence, "occurrence"},
    };
};

template <>
struct EnumTraits<MeetingContextFactStatus> {
    using E = MeetingContextFactStatus;
    static constexpr std::array entries{
        EnumEntry<E>{E::active, "active"},         EnumEntry<E>{E::uncertain, "uncertain"}, EnumEntry<E>{E::superseded, "superseded"},
        EnumEntry<E>{E::expired, "expired"},       EnumEntry<E>{E::rejected, "rejected"},
    };
};

// One saved statement about the user, a person, a project, a series or one
// occurrence, with what supports it.
struct MeetingContextFact {
    static constexpr qsizetype maximumPredicate = 100; // UTF-8 bytes, untrimmed
    static constexpr qsizetype maximumValue = 1000;
    static constexpr qsizetype maximumSubjectKey = 256;
    static constexpr qsizetype maximumLocator = 500;
    static constexpr std::size_t maximumEvidence = 8;

    QUuid id = QUuid::createUuid();
    QUuid revision = QUuid::createUuid(); // identity of this version
    MeetingContextSubject subject = MeetingContextSubject::user;
    // A normalised address for `person`, a project name, a series id or an
    // occurrence key; may be empty only for `user`.
    QString subjectKey;
    QString predicate; // a short machine key, e.g. "meeting_preparation_purpose_v1"
    QString value;
    double confidence = 1; // 0 to 1; 1 for the user's own entries
    MeetingContextFactStatus status = MeetingContextFactStatus::active;
    std::optional<Instant> validUntil; // absent: applies without end
    std::vector<MeetingContextEvidence> evidence; // 1 to 8 items

    // A fact the user entered at `date`: confidence 1, active, with one piece
    // of user evidence "Explicit user entry". A person's key is trimmed and
    // lower-cased; any other key, the predicate and the value stay as given.
    static MeetingContextFact explicitEntry(MeetingContextSubject subject, const QString& subjectKey, QString predicate, QString value,
                                            Instant date, std::optional<Instant> validUntil);

    // The fact unchanged, or `invalid` when a text, the confidence, the
    // evidence or a date breaks its limits. Status, sources and whether the
    // key has its subject's form are not checked.
    Result<MeetingContextFact, MeetingContextError> validated() const;

    bool operator==(const MeetingContextFact&) const = default;
};

// A person's address as facts and snapshots compare it: trimmed, then
// lower-cased without a locale.
QString normalizedContextAddress(const QString& address);

namespace json {
template <>
struct Codec<MeetingContextFact> {
    static Value encode(const MeetingContextFact& value, DateForm dates = DateForm::ReferenceSeconds);
    static MeetingContextFact decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
