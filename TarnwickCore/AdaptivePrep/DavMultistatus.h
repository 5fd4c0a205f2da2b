#pragma once

#include "Support/Result.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>
#include <vector>

namespace tarnwick {

// One resource of a WebDAV PROPFIND answer, with the properties its
// successful property groups carry.
struct DavEntry {
    QString path; // `url`'s path, percent-decoded
    // The href resolved against the request URL. It may name the server by
    // another host: only `childName` decides whether the entry belongs to a
    // collection.
    QUrl url;
    std::optional<QString> etag;       // absent: not sent; otherwise as sent, quotes and "W/" kept
    std::optional<qint64> length;      // absent: not sent, or not a byte count
    bool collection = false;           // its resource type holds <collection/>
    std::optional<QDateTime> modified; // absent: not sent, or not an RFC 1123 date

    bool operator==(const DavEntry&) const = default;
};

enum class DavParseError {
    malformed, // not well-formed XML, or not a multistatus
    entities,  // a document type, entity declaration or non-built-in entity reference
};

// The entries of a 207 Multi-Status body, in document order. Elements are
// matched by the "DAV:" namespace, whatever prefix binds it; elements of
// other namespaces are skipped. Only property groups whose status is 2xx
// contribute properties, and a response whose own status is not 2xx gives
// no entry. Entities are refused before anything is parsed, never expanded,
// so a hostile server cannot grow the document.
Result<std::vector<DavEntry>, DavParseError> parseMultistatus(QByteArrayView xml, const QUrl& requestUrl);

// The name of an entry directly inside `collection`: its path the
// collection's with one segment more (a final "/" allowed), that segment
// percent-decoded, whatever scheme, host and port the entry names. None for
// the collection itself, anything deeper or elsewhere, and a segment that is
// empty, "." or ".." or hides an encoded "/".
std::optional<QString> childName(const QUrl& collection, const DavEntry& entry);

bool isWeakEtag(QStringView etag); // "W/" first: equal content, not equal bytes

} // namespace tarnwick
