#pragma once

#include "Support/LinkSafety.h"
#include "Support/WebLink.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <optional>
#include <vector>

namespace tarnwick {

// The links of one event, split the way `Event` stores them.
struct ExtractedLinks {
    std::vector<WebLink> conference; // recognised conference links: `Event::links`
    std::vector<WebLink> other;      // every other safe link: `Event::otherLinks`

    bool operator==(const ExtractedLinks&) const = default;
};

// Web hosts of the conference services the program can join.
namespace ConferenceHosts {
inline constexpr QStringView googleMeet = u"meet.google.com";
inline constexpr QStringView teamsWork = u"teams.microsoft.com";
inline constexpr QStringView teamsPersonal = u"teams.live.com";
inline constexpr QStringView zoom = u"zoom.us";
inline constexpr QStringView webex = u"webex.com";
} // namespace ConferenceHosts

// Which links of an event may be opened and which of them are conference
// links. Links are compared by the text they were written with; every check
// works on the components of the link's parsed URL, and whoever opens a link
// opens that same parsed URL, so what was checked is what opens.
namespace LinkResolver {

// Parses link text once, strictly; only a valid absolute URL comes back.
std::optional<WebLink> parse(const QString& text);

// `safeHTTPS`, the test every link here passes, comes from
// "Support/LinkSafety.h" so that the brief model can use it too.

// A safe link of Google Meet, Microsoft Teams, Zoom or Webex whose path is
// that of a meeting.
bool recognized(const QUrl& url);

// Invitations write their join details within the first few thousand
// characters; past this many a text is a paste or an attack (one event's 5 MB
// description held 87,000 links, which cost 150 MB and kept the idle program
// busy), so only this prefix of each text is searched for links.
inline constexpr qsizetype scannedTextLength = 32 * 1024;
// More links than any invitation lists; the rest of a longer list is dropped.
inline constexpr std::size_t maximumLinks = 64;

// The safe links of the event's URL field followed by those written in its
// texts, each once (the first occurrence wins), split into conference links
// and the rest: at most `maximumLinks` in all, found in the first
// `scannedTextLength` characters of each text. A link that runs past that
// prefix is left out rather than found cut short.
// Two links are the same when their texts are, so links that differ only in
// the case of their host are both kept.
ExtractedLinks extract(const std::optional<WebLink>& url, const QStringList& text);

// Safe links, one per resource: host case and tracking query items ("utm_*",
// "fbclid", "gclid") do not make a different resource. The kept links are the
// input links themselves, in input order.
std::vector<WebLink> distinctResources(const std::vector<WebLink>& links);

// "Host · Readable name · node 4-7" for a document or design link, with the
// host as the link writes it (`DisplayedHost`).
QString resourceLabel(const WebLink& link);

} // namespace LinkResolver

} // namespace tarnwick
