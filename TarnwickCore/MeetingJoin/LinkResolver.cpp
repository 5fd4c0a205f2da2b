/*
 * Gathers an event's links, sorts them into meeting links and others, and builds readable labels.
 * `extract` feeds the URL field and each text's scanned prefix through one loop that filters with
 * `safeHTTPS`, drops repeats by text and sorts with `recognized`. `distinctResources` compares
 * more loosely, by a key taken from the parsed URL without tracking items, and shares `queryItems`
 * with `resourceLabel`. Nothing is kept between calls.
 */
#include "MeetingJoin/LinkResolver.h"

#include "MeetingJoin/LinkScanner.h"
#include "Support/DisplayedHost.h"
#include "Support/Text.h"

#include <QSet>
#include <QStringDecoder>

namespace tarnwick::LinkResolver {

namespace {

constexpr qsizetype resourceNameLimit = 60;

struct QueryItem {
    QString name; // percent-decoded
    std::optional<QString> value;
    QString encoded; // the item as written, for putting the query back together
};

// Splits the query while it is still encoded, so an escaped "&" or "=" inside a value cannot break
// an item apart. Empty pieces are skipped: "a=1&&b" gives "a" with value "1" and "b" with no
// value, whereas "b=" would give an empty value.
std::vector<QueryItem> queryItems(const QUrl& url)
{
    std::vector<QueryItem> items;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& piece : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = piece.indexOf(u'=');
        QueryItem item{.encoded = piece};
        item.name = QUrl::fromPercentEncoding((equals < 0 ? piece : piece.left(equals)).toUtf8());
        if (equals >= 0)
            item.value = QUrl::fromPercentEncoding(piece.mid(equals + 1).toUtf8());
        items.push_back(std::move(item));
    }
    return items;
}

bool isTrackingItem(const QueryItem& item)
{
    const QString name = item.name.toLower();
    return name.startsWith(u"utm_") || name == u"fbclid" || name == u"gclid";
}

bool isHostOrSubdomain(const QString& host, QStringView domain)
{
    // The character before the domain must be a dot: "us02.zoom.us" passes, "notzoom.us" does not.
    return host == domain || (host.endsWith(domain) && host.size() > domain.size() && host[host.size() - domain.size() - 1] == u'.');
}

// The key under which links to the same resource meet.
QString resourceKey(const WebLink& link)
{
    // The parsed form has its host lower-cased already, so only the query
    // needs work.
    QUrl key = link.url();
    QStringList kept;
    // Kept items stay in written order, so "utm_source=x&id=7" and "id=7" share a key, but
    // "a=1&b=2" and "b=2&a=1" do not.
    for (const auto& item : queryItems(key)) {
        if (!isTrackingItem(item))
            kept.append(item.encoded);
    }
    // No empty "?" is left behind when only tracking items were there.
    key.setQuery(kept.isEmpty() ? QString() : kept.join(u'&'));
    const QString text = key.toString(QUrl::FullyEncoded);
    return text.isEmpty() ? link.text() : text;
}

// A percent-encoded path piece as text; bytes that are not UTF-8 give none.
std::optional<QString> decodedPiece(const QString& piece)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(piece.toUtf8());
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The part of a text searched for links: its first `scannedTextLength`
// characters, ended at the last blank or control character before the cut
// when the text goes on, so that no link is found cut short.
QStringView scannedPrefix(const QString& text)
{
    if (text.size() <= scannedTextLength)
        return text;
    QStringView prefix = QStringView(text).first(scannedTextLength);
    qsizetype end = prefix.size();
    // Without any blank in the prefix, `end` reaches 0 and nothing of this text is searched.
    while (end > 0 && !prefix[end - 1].isSpace() && prefix[end - 1].category() != QChar::Other_Control)
        --end;
    return prefix.first(end);
}

} // namespace

std::optional<WebLink> parse(const QString& text)
{
    auto link = WebLink::parse(text);
    if (!link || link->url().isRelative())
        return std::nullopt;
    return link;
}

bool recognized(const QUrl& url)
{
    if (!safeHTTPS(url))
        return false;
    const QString host = url.host().toLower();
    const QString path = url.path(QUrl::FullyDecoded);

    // Exactly one non-empty path piece is required: "/abc-defg-hij/" passes, "/" and "/a/b" do
    // not.
    if (host == ConferenceHosts::googleMeet)
        return path.split(u'/', Qt::SkipEmptyParts).size() == 1;
    if (host == ConferenceHosts::teamsWork || host == ConferenceHosts::teamsPersonal)
        return path.startsWith(u"/l/") || path.startsWith(u"/meet/");
    if (isHostOrSubdomain(host, ConferenceHosts::zoom))
        return path.startsWith(u"/j/") || path.startsWith(u"/my/") || path.startsWith(u"/w/");
    // Unlike the prefix tests above, these match anywhere in the path, so a leading site name is
    // accepted, as in "/acme/j.php".
    if (isHostOrSubdomain(host, ConferenceHosts::webex))
        return path.contains(u"/meet/") || path.contains(u"/j.php") || path.contains(u"/join/");
    return false;
}

ExtractedLinks extract(const std::optional<WebLink>& url, const QStringList& text)
{
    // The URL field goes in first, so it wins over a repeat in the texts and is the first to count
    // towards the limit.
    std::vector<WebLink> candidates;
    if (url)
        candidates.push_back(*url);
    for (const QString& piece : text) {
        auto found = LinkScanner::links(scannedPrefix(piece));
        candidates.insert(candidates.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }

    ExtractedLinks links;
    QSet<QString> seen;
    for (auto& candidate : candidates) {
        if (!safeHTTPS(candidate.url()))
            continue;
        if (seen.contains(candidate.text()))
            continue;
        // Must come before the move below, after which the candidate's text can no longer be
        // relied on.
        seen.insert(candidate.text());
        (recognized(candidate.url()) ? links.conference : links.other).push_back(std::move(candidate));
        // Both lists share the limit, and one link is added per pass, so testing for equality
        // cannot overshoot.
        if (links.conference.size() + links.other.size() == maximumLinks)
            break;
    }
    return links;
}

std::vector<WebLink> distinctResources(const std::vector<WebLink>& links)
{
    std::vector<WebLink> kept;
    QSet<QString> seen;
    for (const WebLink& link : links) {
        if (!safeHTTPS(link.url()))
            continue;
        const QString key = resourceKey(link);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept.push_back(link);
    }
    return kept;
}

QString resourceLabel(const WebLink& link)
{
    const QUrl& url = link.url();
    const QString host = DisplayedHost::of(link.writtenHost());
    QString label = host.isEmpty() ? QStringLiteral("website") : host;
    label.remove(QStringLiteral("www."));

    // Split before decoding, so an escaped slash stays inside its piece. A last piece that is not
    // UTF-8 leaves the name empty, and the label goes without it.
    const QStringList pieces = url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
    QString name = pieces.isEmpty() ? QString() : decodedPiece(pieces.last()).value_or(QString());
    name.replace(u'-', u' ').replace(u'_', u' ');
    if (!name.isEmpty())
        label += QStringLiteral(" · ") + Text::graphemePrefix(name, resourceNameLimit);

    // Only the first "node-id" item counts, even if it has no value. A path "/docs/Sprint-plan"
    // with "node-id=4-7" adds " · Sprint plan · node 4-7" to the host.
    for (const auto& item : queryItems(url)) {
        if (item.name != u"node-id")
            continue;
        if (item.value)
            label += QStringLiteral(" · node ") + *item.value;
        break;
    }
    return label;
}

} // namespace tarnwick::LinkResolver
