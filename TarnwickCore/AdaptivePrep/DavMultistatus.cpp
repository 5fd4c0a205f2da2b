#include "AdaptivePrep/DavMultistatus.h"

#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <string_view>

namespace tarnwick {

namespace {

constexpr QStringView davNamespace = u"DAV:";

// The properties of one response, gathered from its successful groups.
struct DavProperties {
    std::optional<QString> etag;
    std::optional<qint64> length;
    bool collection = false;
    std::optional<QDateTime> modified;
};

// Whether the bytes declare anything ("<!" that opens neither a comment nor
// a CDATA section) or refer to a named entity other than XML's five. Read
// before the parser sees the document, since the parser would expand what a
// document type declares. Comments, CDATA sections and processing
// instructions are skipped: their text is not markup.
bool hasEntityMarkup(QByteArrayView xml)
{
    static constexpr std::array<std::string_view, 5> builtIns{"lt", "gt", "amp", "apos", "quot"};
    const std::string_view text(xml.data(), std::size_t(xml.size()));
    std::size_t i = 0;
    const auto skipPast = [&](std::string_view open, std::string_view close) {
        const std::size_t end = text.find(close, i + open.size());
        i = end == std::string_view::npos ? text.size() : end + close.size();
    };
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            skipPast("<!--", "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skipPast("<![CDATA[", "]]>");
        } else if (rest.starts_with("<?")) {
            skipPast("<?", "?>");
        } else if (rest.starts_with("<!")) {
            return true;
        } else if (rest.starts_with('&') && !rest.starts_with("&#")) {
            const std::size_t end = rest.find_first_of("; \t\r\n<>&\"'", 1);
            if (end != std::string_view::npos && rest[end] == ';' && end > 1
                && std::find(builtIns.begin(), builtIns.end(), rest.substr(1, end - 1)) == builtIns.end())
                return true;
            ++i;
        } else {
            // Only markup and references matter: on to the next of either.
            const std::size_t next = text.find_first_of("<&", i + 1);
            i = next == std::string_view::npos ? text.size() : next;
        }
    }
    return false;
}

bool isDav(const QXmlStreamReader& reader, QStringView name)
{
    return reader.namespaceUri() == davNamespace && reader.name() == name;
}

// "HTTP/1.1 200 OK" and the like.
bool isSuccessStatus(const QString& statusLine)
{
    const QStringList parts = statusLine.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() < 2 || parts[1].size() != 3)
        return false;
    const QString& code = parts[1];
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    return code[0] == u'2' && digit(code[1]) && digit(code[2]);
}

std::optional<qint64> byteCount(const QString& text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 count = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        count = count * 10 + (c.unicode() - u'0');
    }
    return count;
}

// RFC 1123 as HTTP writes it: "Sun, 06 Nov 1994 08:49:37 GMT", names in any
// case, the weekday the date's. Qt's pattern parser costs more than the rest
// of a listing's entry, and its RFC 2822 reader, a fraction of that, names
// the zone by its offset and its days and months in title case.
std::optional<QDateTime> httpDate(QStringView text)
{
    constexpr QStringView shape = u"www, dd mmm yyyy hh:mm:ss GMT";
    if (text.size() != shape.size() || !text.endsWith(u" GMT"))
        return std::nullopt;
    for (qsizetype i = 0; i < shape.size(); ++i) {
        const QChar expected = shape[i];
        const bool separator = expected == u',' || expected == u' ' || expected == u':';
        if (separator ? text[i] != expected : !text[i].isLetterOrNumber())
            return std::nullopt;
    }
    QString rfc2822 = text.chopped(3).toString().append(u"+0000");
    for (const qsizetype name : {0, 8}) {
        rfc2822[name] = rfc2822[name].toUpper();
        rfc2822[name + 1] = rfc2822[name + 1].toLower();
        rfc2822[name + 2] = rfc2822[name + 2].toLower();
    }
    const QDateTime read = QDateTime::fromString(rfc2822, Qt::RFC2822Date);
    if (!read.isValid())
        return std::nullopt;
    return read.toUTC();
}

void readResourceType(QXmlStreamReader& reader, DavProperties& properties)
{
    while (reader.readNextStartElement()) {
        if (isDav(reader, u"collection"))
            properties.collection = true;
        reader.skipCurrentElement();
    }
}

void readProp(QXmlStreamReader& reader, DavProperties& properties)
{
    while (reader.readNextStartElement()) {
        if (isDav(reader, u"getetag")) {
            const QString etag = reader.readElementText().trimmed();
            if (!etag.isEmpty())
                properties.etag = etag;
        } else if (isDav(reader, u"getcontentlength")) {
            properties.length = byteCount(reader.readElementText().trimmed());
        } else if (isDav(reader, u"getlastmodified")) {
            properties.modified = httpDate(reader.readElementText().trimmed());
        } else if (isDav(reader, u"resourcetype")) {
            readResourceType(reader, properties);
        } else {
            reader.skipCurrentElement();
        }
    }
}

// A group's properties count only once its status says they were found.
std::optional<DavProperties> readPropstat(QXmlStreamReader& reader)
{
    DavProperties properties;
    QString status;
    while (reader.readNextStartElement()) {
        if (isDav(reader, u"prop"))
            readProp(reader, properties);
        else if (isDav(reader, u"status"))
            status = reader.readElementText().trimmed();
        else
            reader.skipCurrentElement();
    }
    if (!isSuccessStatus(status))
        return std::nullopt;
    return properties;
}

void mergeInto(DavProperties& into, const DavProperties& found)
{
    if (found.etag)
        into.etag = found.etag;
    if (found.length)
        into.length = found.length;
    into.collection = into.collection || found.collection;
    if (found.modified)
        into.modified = found.modified;
}

// Appends the entries of one <response>; false when it has no usable href.
bool readResponse(QXmlStreamReader& reader, const QUrl& requestUrl, std::vector<DavEntry>& entries)
{
    QStringList hrefs;
    std::optional<QString> status;
    DavProperties properties;
    while (reader.readNextStartElement()) {
        if (isDav(reader, u"href")) {
            hrefs.append(reader.readElementText().trimmed());
        } else if (isDav(reader, u"propstat")) {
            if (const auto found = readPropstat(reader))
                mergeInto(properties, *found);
        } else if (isDav(reader, u"status")) {
            status = reader.readElementText().trimmed();
        } else {
            reader.skipCurrentElement();
        }
    }
    if (reader.hasError())
        return true; // reported by the caller
    if (hrefs.isEmpty())
        return false;
    if (status && !isSuccessStatus(*status))
        return true;
    for (const QString& href : hrefs) {
        const QUrl reference(href, QUrl::TolerantMode);
        if (!reference.isValid())
            return false;
        const QUrl url = requestUrl.resolved(reference);
        entries.push_back(DavEntry{.path = url.path(QUrl::FullyDecoded),
                                   .url = url,
                                   .etag = properties.etag,
                                   .length = properties.length,
                                   .collection = properties.collection,
                                   .modified = properties.modified});
    }
    return true;
}

// The encoded segments of an absolute path, without the empty one a final
// "/" leaves.
QStringList pathSegments(const QUrl& url)
{
    QStringList segments = url.path(QUrl::FullyEncoded).split(u'/');
    if (!segments.isEmpty() && segments.first().isEmpty())
        segments.removeFirst();
    if (!segments.isEmpty() && segments.last().isEmpty())
        segments.removeLast();
    return segments;
}

QString decodedSegment(const QString& segment)
{
    return QUrl::fromPercentEncoding(segment.toUtf8());
}

} // namespace

Result<std::vector<DavEntry>, DavParseError> parseMultistatus(QByteArrayView xml, const QUrl& requestUrl)
{
    const Failure malformed{DavParseError::malformed};
    // 1. Nothing declared, nothing referred to but XML's own entities.
    if (hasEntityMarkup(xml))
        return Failure{DavParseError::entities};
    // 2. The root, with a second guard for declarations the scan could not
    // see (a document in another encoding).
    QXmlStreamReader reader(xml.toByteArray());
    while (!reader.atEnd() && reader.tokenType() != QXmlStreamReader::StartElement) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            return Failure{DavParseError::entities};
    }
    if (reader.tokenType() != QXmlStreamReader::StartElement || !isDav(reader, u"multistatus"))
        return malformed;
    // 3. The responses; anything else at the top is skipped.
    std::vector<DavEntry> entries;
    while (reader.readNextStartElement()) {
        if (!isDav(reader, u"response")) {
            reader.skipCurrentElement();
            continue;
        }
        if (!readResponse(reader, requestUrl, entries))
            return malformed;
    }
    // 4. The whole document well-formed, to its end.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        return malformed;
    return entries;
}

std::optional<QString> childName(const QUrl& collection, const DavEntry& entry)
{
    // The path alone decides: a server, or a proxy in front of it, may name
    // itself by another host. Requests go to the folder's own address anyway.
    if (entry.url.isEmpty())
        return std::nullopt;
    const QStringList parent = pathSegments(collection);
    const QStringList child = pathSegments(entry.url);
    if (child.size() != parent.size() + 1)
        return std::nullopt;
    for (qsizetype i = 0; i < parent.size(); ++i) {
        if (decodedSegment(parent[i]) != decodedSegment(child[i]))
            return std::nullopt;
    }
    const QString name = decodedSegment(child.last());
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/'))
        return std::nullopt;
    return name;
}

bool isWeakEtag(QStringView etag)
{
    return etag.startsWith(u"W/");
}

} // namespace tarnwick
