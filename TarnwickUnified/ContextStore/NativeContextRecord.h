#pragma once

// Stand-in until the sealing branch lands; replaced by its header on merge.

#include "Support/Instant.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace tarnwick {

struct NativeContextMetadata {
    Instant expiresAt = Instant{-63113904000.0};
    QString occurrenceID;
    QString seriesID;
    QByteArray peopleIDs;
    QString snapshotID;
    bool operator==(const NativeContextMetadata&) const = default;
};

struct NativeContextRecord {
    QString id;
    QString namespaceID;
    QByteArray payload;
    NativeContextMetadata metadata;
    bool operator==(const NativeContextRecord&) const = default;
};

namespace NativeContextEntities {
inline const std::array<QString, 8>& all()
{
    static const std::array<QString, 8> names{QStringLiteral("Profile"), QStringLiteral("Person"), QStringLiteral("Fact"),
        QStringLiteral("Series"), QStringLiteral("Occurrence"), QStringLiteral("Snapshot"), QStringLiteral("BriefRevision"),
        QStringLiteral("MorningRecord")};
    return names;
}
} // namespace NativeContextEntities

} // namespace tarnwick
