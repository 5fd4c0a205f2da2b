#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/ContextProfile.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace tarnwick::PrepContract {

// A contract resource that is missing from the core bundle is `malformed`;
// one that exists but cannot be read passes the file error on.
struct ResourceError {
    std::variant<AgentPrepFailure, QString> error;
    bool operator==(const ResourceError&) const = default;
};

// The bytes of a file in the "MeetingPrep" folder of the core bundle.
Result<QByteArray, ResourceError> resource(const QString& name, const QString& extension);

// SHA-256 as 64 lowercase hexadecimal digits: every content hash,
// fingerprint and cache key of the system.
QString digest(const QByteArray& bytes);

// The cache key of one agent preparation: the digest of the event's JSON,
// the binding and profile texts, and the participation, each encoded with
// sorted keys and escaped slashes, concatenated.
Result<QString, json::EncodeError> key(const Event& event, const QString& calendarBinding, const ContextProfile& profile,
                                       MeetingBriefReaderDocument::Participation participation);

} // namespace tarnwick::PrepContract
