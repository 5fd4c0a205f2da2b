/*
 * Shortens overlong meeting identifiers to a digest, matches runs under either form, and converts
 * runs to and from JSON.
 */
#include "MeetingBriefs/BriefRun.h"

#include "Support/Digest.h"
#include "Support/JsonUuid.h"

namespace tarnwick {

QString BriefRun::storedEventID(const QString& eventID)
{
    const QByteArray utf8 = eventID.toUtf8();
    // Bytes count, not characters: 400 three-byte characters make 1200 bytes and are digested,
    // while exactly 1024 bytes stay as they are.
    if (utf8.size() <= storedEventIDLimit)
        return eventID;
    // The result has 71 characters, within the limit, so passing it in again returns it unchanged.
    return QStringLiteral("sha256:") + hexDigest(sha256(utf8));
}

bool BriefRun::concerns(const QString& eventID) const
{
    // The digest is computed only when the plain comparison fails.
    return this->eventID == eventID || this->eventID == storedEventID(eventID);
}

} // namespace tarnwick

namespace tarnwick::json {

Value Codec<BriefRun>::encode(const BriefRun& value)
{
    // Writes eventID as it stands; shortening must happen before.
    return ObjectWriter()
        .field("id", value.id)
        .field("eventID", value.eventID)
        .field("provider", value.provider)
        .field("reason", value.reason)
        .field("start", value.start)
        .field("end", value.end)
        .field("status", value.status)
        .field("message", value.message)
        .take();
}

BriefRun Codec<BriefRun>::decode(const Node& node)
{
    // Keys must match those encode writes.
    return BriefRun{
        .id = node.required<QUuid>("id"),
        .eventID = node.required<QString>("eventID"),
        .provider = node.required<BriefWriter>("provider"),
        .reason = node.required<QString>("reason"),
        .start = node.required<Instant>("start"),
        .end = node.required<Instant>("end"),
        .status = node.required<QString>("status"),
        .message = node.required<QString>("message"),
    };
}

} // namespace tarnwick::json
