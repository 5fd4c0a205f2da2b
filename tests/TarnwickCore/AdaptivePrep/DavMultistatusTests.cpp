#include "AdaptivePrep/DavMultistatus.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace tarnwick;

namespace tarnwick {

// Failed expectations show the fields, not their bytes.
void PrintTo(const DavEntry& entry, std::ostream* out)
{
    const auto text = [](const auto& value) { return value ? value->toStdString() : std::string("none"); };
    *out << "{path: \"" << entry.path.toStdString() << "\", url: " << entry.url.toString().toStdString()
         << ", etag: " << text(entry.etag) << ", length: " << (entry.length ? std::to_string(*entry.length) : "none")
         << ", collection: " << entry.collection
         << ", modified: " << (entry.modified ? entry.modified->toString(Qt::ISODate).toStdString() : "none") << "}";
}

void PrintTo(DavParseError error, std::ostream* out)
{
    *out << (error == DavParseError::malformed ? "malformed" : "entities");
}

} // namespace tarnwick

namespace {

const QUrl davZone(QStringLiteral("https://dav.example.org/dav/Pellmoor/zone-1/"));

// What Apache's mod_dav answers to a depth-1 PROPFIND for all properties:
// each live property under a prefix of its own, the ones a resource lacks in
// a 404 group of their own.
constexpr auto apacheAnswer = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:" xmlns:ns0="DAV:">
<D:response xmlns:lp1="DAV:" xmlns:lp2="http://apache.org/dav/props/">
<D:href>/dav/Pellmoor/zone-1/</D:href>
<D:propstat>
<D:prop>
<lp1:resourcetype><D:collection/></lp1:resourcetype>
<lp1:creationdate>2026-03-01T08:00:00Z</lp1:creationdate>
<lp1:getlastmodified>Tue, 03 Mar 2026 09:30:00 GMT</lp1:getlastmodified>
<lp1:getetag>"1000-64a7b2c3d4e5f"</lp1:getetag>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
<D:propstat>
<D:prop>
<ns0:getcontentlength/>
</D:prop>
<D:status>HTTP/1.1 404 Not Found</D:status>
</D:propstat>
</D:response>
<D:response xmlns:lp1="DAV:" xmlns:lp2="http://apache.org/dav/props/">
<D:href>/dav/Pellmoor/zone-1/0A000000-0000-4000-8000-000000000000.prep</D:href>
<D:propstat>
<D:prop>
<lp1:resourcetype/>
<lp1:getcontentlength>2048</lp1:getcontentlength>
<lp1:getlastmodified>Wed, 04 Mar 2026 10:15:30 GMT</lp1:getlastmodified>
<lp1:getetag>"800-64a7b2c3d4e60"</lp1:getetag>
<lp2:executable>F</lp2:executable>
<D:supportedlock>
<D:lockentry><D:lockscope><D:exclusive/></D:lockscope><D:locktype><D:write/></D:locktype></D:lockentry>
</D:supportedlock>
<D:lockdiscovery/>
<D:getcontenttype>application/octet-stream</D:getcontenttype>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
</D:response>
<D:response xmlns:lp1="DAV:" xmlns:lp2="http://apache.org/dav/props/">
<D:href>/dav/Pellmoor/zone-1/zone.json</D:href>
<D:propstat>
<D:prop>
<lp1:resourcetype/>
<lp1:getcontentlength>181</lp1:getcontentlength>
<lp1:getlastmodified>Not a date</lp1:getlastmodified>
<lp1:getetag>W/"b5-64a7b2c3d4e61"</lp1:getetag>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
</D:response>
<D:response xmlns:lp1="DAV:" xmlns:lp2="http://apache.org/dav/props/">
<D:href>/dav/Pellmoor/zone-1/old%20copies/</D:href>
<D:propstat>
<D:prop>
<lp1:resourcetype><D:collection/></lp1:resourcetype>
<lp1:getetag>"1000-64a7b2c3d4e62"</lp1:getetag>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
</D:response>
</D:multistatus>
)";

QDateTime utc(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

std::vector<DavEntry> parsedEntries(const QByteArray& xml, const QUrl& requestUrl = davZone)
{
    auto entries = parseMultistatus(xml, requestUrl);
    if (!entries) {
        ADD_FAILURE() << "refused: " << int(entries.error());
        return {};
    }
    return std::move(*entries);
}

// A multistatus with one response per href and nothing else.
QByteArray hrefsAnswer(const std::vector<const char*>& hrefs)
{
    QByteArray xml = R"(<multistatus xmlns="DAV:">)";
    for (const char* href : hrefs)
        xml += QByteArray("<response><href>") + href + "</href><propstat><prop/><status>HTTP/1.1 200 OK</status></propstat></response>";
    return xml + "</multistatus>";
}

} // namespace

TEST(DavMultistatus, ReadsAnApacheAnswer)
{
    const auto entries = parsedEntries(apacheAnswer);
    ASSERT_EQ(entries.size(), 4u);
    const auto at = [](const char* path) { return QUrl(QStringLiteral("https://dav.example.org") + QString::fromUtf8(path)); };
    const std::vector<DavEntry> expected{
        {.path = "/dav/Pellmoor/zone-1/",
         .url = at("/dav/Pellmoor/zone-1/"),
         .etag = "\"1000-64a7b2c3d4e5f\"",
         .collection = true,
         .modified = utc(2026, 3, 3, 9, 30, 0)},
        {.path = "/dav/Pellmoor/zone-1/0A000000-0000-4000-8000-000000000000.prep",
         .url = at("/dav/Pellmoor/zone-1/0A000000-0000-4000-8000-000000000000.prep"),
         .etag = "\"800-64a7b2c3d4e60\"",
         .length = 2048,
         .modified = utc(2026, 3, 4, 10, 15, 30)},
        {.path = "/dav/Pellmoor/zone-1/zone.json",
         .url = at("/dav/Pellmoor/zone-1/zone.json"),
         .etag = "W/\"b5-64a7b2c3d4e61\"",
         .length = 181},
        {.path = "/dav/Pellmoor/zone-1/old copies/",
         .url = at("/dav/Pellmoor/zone-1/old%20copies/"),
         .etag = "\"1000-64a7b2c3d4e62\"",
         .collection = true},
    };
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i], expected[i]) << i;

    EXPECT_FALSE(isWeakEtag(*entries[1].etag));
    EXPECT_TRUE(isWeakEtag(*entries[2].etag));
    EXPECT_EQ(childName(davZone, entries[0]), std::nullopt);
    EXPECT_EQ(childName(davZone, entries[1]), "0A000000-0000-4000-8000-000000000000.prep");
    EXPECT_EQ(childName(davZone, entries[2]), "zone.json");
    EXPECT_EQ(childName(davZone, entries[3]), "old copies");
}

TEST(DavMultistatus, OnlySuccessfulGroupsAndResponsesCount)
{
    const auto entries = parsedEntries(R"(<x:multistatus xmlns:x="DAV:" xmlns:o="urn:other">
<x:response><x:href>/dav/Pellmoor/zone-1/a.prep</x:href>
  <x:propstat><x:prop><x:getetag>"found"</x:getetag></x:prop><x:status>HTTP/1.1 200 OK</x:status></x:propstat>
  <x:propstat><x:prop><x:getcontentlength>99</x:getcontentlength><x:resourcetype><x:collection/></x:resourcetype></x:prop>
    <x:status>HTTP/1.1 403 Forbidden</x:status></x:propstat>
  <x:propstat><x:prop><x:getlastmodified>Tue, 03 Mar 2026 09:30:00 GMT</x:getlastmodified></x:prop></x:propstat>
  <x:propstat><x:prop><o:getetag>"other namespace"</o:getetag><x:resourcetype><o:collection/></x:resourcetype></x:prop>
    <x:status>HTTP/1.1 200 OK</x:status></x:propstat>
</x:response>
<x:response><x:href>/dav/Pellmoor/zone-1/gone.prep</x:href><x:status>HTTP/1.1 404 Not Found</x:status></x:response>
<o:response><o:href>/dav/Pellmoor/zone-1/foreign.prep</o:href></o:response>
</x:multistatus>)");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (DavEntry{.path = "/dav/Pellmoor/zone-1/a.prep",
                                    .url = QUrl(QStringLiteral("https://dav.example.org/dav/Pellmoor/zone-1/a.prep")),
                                    .etag = "\"found\""}));
}

// Times as HTTP writes them, names in any case; anything else is no time at all.
TEST(DavMultistatus, ReadsModificationTimesOnlyAsHttpWritesThem)
{
    const QDateTime march3 = QDateTime(QDate(2026, 3, 3), QTime(9, 30), Qt::UTC);
    const std::vector<std::pair<QString, std::optional<QDateTime>>> cases{
        {QStringLiteral("Tue, 03 Mar 2026 09:30:00 GMT"), march3},
        {QStringLiteral("tue, 03 mar 2026 09:30:00 GMT"), march3},
        {QStringLiteral("Sat, 29 Feb 2020 23:59:59 GMT"), QDateTime(QDate(2020, 2, 29), QTime(23, 59, 59), Qt::UTC)},
        {QStringLiteral("Mon, 03 Mar 2026 09:30:00 GMT"), std::nullopt}, // another weekday
        {QStringLiteral("Tue, 3 Mar 2026 09:30:00 GMT"), std::nullopt},
        {QStringLiteral("Tue,  03 Mar 2026 09:30:00 GMT"), std::nullopt},
        {QStringLiteral("Tue, 31 Feb 2026 09:30:00 GMT"), std::nullopt},
        {QStringLiteral("Tue, 03 Mar 2026 24:00:00 GMT"), std::nullopt},
        {QStringLiteral("Tue, 03 Mar 2026 09:30:60 GMT"), std::nullopt},
        {QStringLiteral("Tuesday, 03 Mar 2026 09:30:00 GMT"), std::nullopt},
        {QStringLiteral("Tue, 03 Mar 2026 9:30:00 GMT"), std::nullopt},
        {QStringLiteral("Tue, 03 Mar 12026 09:30:00 GMT"), std::nullopt},
        {QStringLiteral("Tue, 03 Mar 2026 09:30:00 gmt"), std::nullopt},
        {QStringLiteral("Tue, 03 Mar 2026 09:30:00 UTC"), std::nullopt},
        {QStringLiteral("Tue, 03 Xyz 2026 09:30:00 GMT"), std::nullopt},
        {QStringLiteral("Tue, 03 Mar 2026 09-30-00 GMT"), std::nullopt},
        {QStringLiteral("2026-03-03T09:30:00Z"), std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto entries = parsedEntries(QStringLiteral(R"(<x:multistatus xmlns:x="DAV:">
<x:response><x:href>/dav/Pellmoor/zone-1/a.prep</x:href>
  <x:propstat><x:prop><x:getlastmodified>%1</x:getlastmodified></x:prop><x:status>HTTP/1.1 200 OK</x:status></x:propstat>
</x:response></x:multistatus>)").arg(text).toUtf8());
        ASSERT_EQ(entries.size(), 1u) << text.toStdString();
        EXPECT_EQ(entries[0].modified, expected) << text.toStdString();
    }
}

TEST(DavMultistatus, RefusesDeclarationsAndOtherDocuments)
{
    using enum DavParseError;
    const struct {
        const char* what;
        const char* xml;
        std::optional<DavParseError> error;
    } cases[] = {
        {"entity expansion",
         R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY a "aaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>)"
         R"(<m:multistatus xmlns:m="DAV:"><m:response><m:href>/&b;</m:href></m:response></m:multistatus>)",
         entities},
        {"document type alone", R"(<!DOCTYPE multistatus><multistatus xmlns="DAV:"/>)", entities},
        {"external entity", R"(<!DOCTYPE m SYSTEM "file:///etc/passwd"><multistatus xmlns="DAV:"/>)", entities},
        {"undeclared entity", R"(<multistatus xmlns="DAV:"><response><href>/&secret;</href></response></multistatus>)", entities},
        {"built-in and numeric references",
         R"(<multistatus xmlns="DAV:"><!-- <!DOCTYPE --><![CDATA[&x;]]>&lt;&#65;&#x42;</multistatus>)", std::nullopt},
        {"not XML", "HTTP/1.1 207", malformed},
        {"empty", "", malformed},
        {"another DAV document", R"(<propfind xmlns="DAV:"><allprop/></propfind>)", malformed},
        {"multistatus outside DAV:", R"(<multistatus><response><href>/a</href></response></multistatus>)", malformed},
        {"cut short", R"(<multistatus xmlns="DAV:"><response><href>/a</href>)", malformed},
        {"a response without href",
         R"(<multistatus xmlns="DAV:"><response><status>HTTP/1.1 200 OK</status></response></multistatus>)", malformed},
        {"markup inside an ETag",
         R"(<multistatus xmlns="DAV:"><response><href>/a</href>)"
         R"(<propstat><prop><getetag><b/></getetag></prop></propstat></response></multistatus>)",
         malformed},
    };
    for (const auto& c : cases) {
        const auto parsed = parseMultistatus(QByteArrayView(c.xml), davZone);
        EXPECT_EQ(parsed ? std::nullopt : std::optional(parsed.error()), c.error) << c.what;
    }
}

TEST(DavMultistatus, ChildrenAreOneSegmentBelowByPathWhateverHostTheListingNames)
{
    const struct {
        const char* href;
        const char* path;
        const char* child; // null: not a child
    } cases[] = {
        {"/dav/Pellmoor/zone-1/", "/dav/Pellmoor/zone-1/", nullptr},
        {"/dav/Pellmoor/zone-1", "/dav/Pellmoor/zone-1", nullptr},
        {"/dav/Pellmoor/zone-1/A.prep", "/dav/Pellmoor/zone-1/A.prep", "A.prep"},
        {"B.prep", "/dav/Pellmoor/zone-1/B.prep", "B.prep"},
        {"https://dav.example.org:443/dav/Pellmoor/zone-1/C.prep", "/dav/Pellmoor/zone-1/C.prep", "C.prep"},
        {"/dav/Pellmoor/zone-%31/D.prep", "/dav/Pellmoor/zone-1/D.prep", "D.prep"},
        {"/dav/Pellmoor/zone-1/My%20Notes%C3%A9.prep", "/dav/Pellmoor/zone-1/My Notes\u00e9.prep", "My Notes\u00e9.prep"},
        {"/dav/Pellmoor/zone-1/sub/", "/dav/Pellmoor/zone-1/sub/", "sub"},
        // Another name for the server, as a proxy in front of it writes: matched by path.
        {"http://localhost:8080/dav/Pellmoor/zone-1/E.prep", "/dav/Pellmoor/zone-1/E.prep", "E.prep"},
        {"//dav.internal/dav/Pellmoor/zone-1/F.prep", "/dav/Pellmoor/zone-1/F.prep", "F.prep"},
        {"https://elsewhere.example/dav/Other/zone-1/E.prep", "/dav/Other/zone-1/E.prep", nullptr},
        {"../x.prep", "/dav/Pellmoor/x.prep", nullptr},
        {"/dav/Pellmoor/zone-1/../zone-2/x.prep", "/dav/Pellmoor/zone-2/x.prep", nullptr},
        {"/dav/Pellmoor/zone-1/%2e%2e", "/dav/Pellmoor/", nullptr},
        {"/dav/Pellmoor/zone-1/a/B.prep", "/dav/Pellmoor/zone-1/a/B.prep", nullptr},
        {"/dav/Pellmoor/zone-1/a%2FB.prep", "/dav/Pellmoor/zone-1/a/B.prep", nullptr},
        {"/dav/Pellmoor/zone-1//F.prep", "/dav/Pellmoor/zone-1//F.prep", nullptr},
        {"/dav/Pellmoor/zone-12/G.prep", "/dav/Pellmoor/zone-12/G.prep", nullptr},
    };
    std::vector<const char*> hrefs;
    for (const auto& c : cases)
        hrefs.push_back(c.href);
    const auto entries = parsedEntries(hrefsAnswer(hrefs));
    ASSERT_EQ(entries.size(), std::size(cases));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].path.toStdString(), cases[i].path) << cases[i].href;
        const auto child = childName(davZone, entries[i]);
        EXPECT_EQ(child ? child->toStdString() : "(none)", cases[i].child ? cases[i].child : "(none)") << cases[i].href;
    }
}
