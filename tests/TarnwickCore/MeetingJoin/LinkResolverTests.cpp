/*
 * Checks the way from free text to usable links: the scanner finds where links are written,
 * parsing accepts or refuses one, and extraction sorts the safe ones into conference links and
 * others. Further tests cover folding links that lead to the same resource and building a short
 * label for display. Throughout, a link carries both its text as written and its parsed URL, and
 * the tests pin down which of the two decides. The closing test holds extraction to its limits on
 * very large input.
 */
#include "MeetingJoin/LinkResolver.h"
#include "MeetingJoin/LinkScanner.h"

#include "TestSupport/Links.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::texts;

namespace {

// Decodes UTF-8 so that the international hosts in the tables arrive as characters. It also builds
// links that extraction would refuse, such as http ones.
WebLink url(const char* text) { return tarnwick::testing::webLink(QString::fromUtf8(text)); }

} // namespace

// Safe means https, a host, no user part (even an empty one before "@"), no port but 443, and not
// this machine. Recognition asks for more: each row that is a conference is also safe, but not the
// reverse.
TEST(LinkResolver, SafetyAndRecognition)
{
    struct Case {
        const char* link;
        bool safe;
        // Depends on host and path together. Subdomains count for Zoom and Webex but not for
        // Teams, and they must end at a dot: acme.zoom.us passes, evilzoom.us and
        // zoom.us.evil.example do not.
        bool conference;
    } cases[] = {
        {"https://meet.google.com/abc-defg-hij", true, true},
        {"HTTPS://Meet.Google.COM/abc-defg-hij", true, true},
        {"http://meet.google.com/abc-defg-hij", false, false},
        {"https://user@zoom.us/j/123", false, false},
        {"https://:secret@zoom.us/j/123", false, false},
        {"https://@zoom.us/j/123", false, false},
        {"https://zoom.us:8443/j/123", false, false},
        {"https://zoom.us:443/j/123", true, true},
        {"https://zoom.us:99999/j/123", false, false},
        {"https:///j/123", false, false},
        {"https:zoom.us/j/123", false, false},
        {"/j/123", false, false},
        {"ftp://zoom.us/j/123", false, false},
        {"javascript:alert(1)", false, false},
        {"https://meet.google.com/", true, false},
        {"https://meet.google.com/lookup/abc", true, false},
        {"https://meet.google.com/abc%2Fdef", true, false},
        {"https://acme.zoom.us/j/123", true, true},
        {"https://zoom.us/my/room", true, true},
        {"https://zoom.us/w/123", true, true},
        {"https://acme.zoom.us/webinar/register", true, false},
        {"https://evilzoom.us/j/123", true, false},
        {"https://zoom.us.evil.example/j/123", true, false},
        {"https://teams.microsoft.com/l/meetup-join/19%3ameeting", true, true},
        {"https://teams.live.com/meet/9876", true, true},
        {"https://teams.microsoft.com/x/l/", true, false},
        {"https://acme.teams.microsoft.com/l/x", true, false},
        {"https://acme.webex.com/acme/j.php?MTID=m1", true, true},
        {"https://acme.webex.com/wbxmjs/joinservice/sites/acme/join/abc", true, true},
        {"https://webex.com/meet/pr123", true, true},
        {"https://acme.webex.com/acme/recordings", true, false},
        {"https://example.com/meet/abc", true, false},
        // This machine, however it is written, is no place to send anyone.
        {"https://127.0.0.1/meet/abc", false, false},
        {"https://0x7f.1/meet/abc", false, false},
        {"https://\uFF4C\uFF4F\uFF43\uFF41\uFF4C\uFF48\uFF4F\uFF53\uFF54/a", false, false},
        {"https://[::ffff:127.0.0.1]/a", false, false},
        {"https://meet.localhost/abc-defg-hij", false, false},
    };
    for (const auto& c : cases) {
        // The checks take parsed URLs, including ones that did not parse.
        const QUrl parsed(QString::fromUtf8(c.link), QUrl::StrictMode);
        EXPECT_EQ(LinkResolver::safeHTTPS(parsed), c.safe) << c.link;
        EXPECT_EQ(LinkResolver::recognized(parsed), c.conference) << c.link;
    }
}

// Parsing keeps the text untouched and normalises only the URL: the host becomes lower case or
// punycode, "%7e" becomes "~", and braces and quotes are percent-encoded. A space, a trailing
// newline or a broken escape makes it refuse the text rather than trim or repair it.
TEST(LinkResolver, ParseAcceptsOnlyValidAbsoluteLinksAndKeepsTheirText)
{
    struct Case {
        const char* text;
        bool link;
        const char* parsed; // the checked form, where it differs from the text
    } cases[] = {
        {"https://zoom.us/j/1", true, "https://zoom.us/j/1"},
        {"https://Docs.Example.com/A", true, "https://docs.example.com/A"},
        {"https://x.example/%7e", true, "https://x.example/~"},
        {"https://b\u00fccher.example/", true, "https://xn--bcher-kva.example/"},
        {R"(https://teams.microsoft.com/l/x/0?context={"Tid":"1"})", true,
            "https://teams.microsoft.com/l/x/0?context=%7B%22Tid%22:%221%22%7D"},
        {"https://zoom.us/j/1 x", false, nullptr},
        {"https://zoom.us/j/1\n", false, nullptr},
        {"https://zoom.us/j/%zz", false, nullptr},
        {"https://zoom.us/j|1", false, nullptr},
        {"zoom.us/j/1", false, nullptr},
        {"", false, nullptr},
    };
    for (const auto& c : cases) {
        const auto link = LinkResolver::parse(QString::fromUtf8(c.text));
        // A mismatch ends the test here, before an empty optional could be dereferenced.
        ASSERT_EQ(link.has_value(), c.link) << c.text;
        // Refused rows have no parsed form to compare.
        if (!link)
            continue;
        EXPECT_EQ(link->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(link->url().toString(QUrl::FullyEncoded), QString::fromUtf8(c.parsed));
    }
}

// Extraction drops repeats by text, so the second "Docs" spelling goes and three remain. Resources
// are compared by parsed URL without tracking items, which folds those three into the first.
TEST(LinkResolver, LinksDifferingInHostCaseAreTwoLinksButOneResource)
{
    const auto links = LinkResolver::extract(url("https://Docs.Example.com/d/1"),
        {"https://docs.example.com/d/1 https://Docs.Example.com/d/1 https://DOCS.example.com/d/1?utm_source=x"});
    EXPECT_EQ(texts(links.other),
        QStringList({"https://Docs.Example.com/d/1", "https://docs.example.com/d/1", "https://DOCS.example.com/d/1?utm_source=x"}));
    EXPECT_EQ(texts(LinkResolver::distinctResources(links.other)), QStringList{"https://Docs.Example.com/d/1"});
}

// The URL field comes first, then the texts in their order. The Zoom link in the text, once its
// full stop is trimmed, repeats the field and is dropped, as is the second docs link. The links
// with http, a user part, port 8443 or a loopback address appear in neither list.
TEST(LinkResolver, ExtractKeepsSafeLinksOnceInOrder)
{
    const auto links = LinkResolver::extract(url("https://zoom.us/j/42"),
        {"Room 4 · http://intranet.example/room",
            "Agenda: https://docs.example.com/d/1, then join https://zoom.us/j/42.\n"
            "Backup https://meet.google.com/abc-defg-hij or https://meet.google.com/lookup/x "
            "(not https://user@zoom.us/j/9 nor https://zoom.us:8443/j/8) https://docs.example.com/d/1 "
            "https://127.0.0.1/admin https://0x7f.1/admin"});
    EXPECT_EQ(texts(links.conference), QStringList({"https://zoom.us/j/42", "https://meet.google.com/abc-defg-hij"}));
    // The Meet lookup page is safe but not a meeting, so it is kept here and not lost.
    EXPECT_EQ(texts(links.other), QStringList({"https://docs.example.com/d/1", "https://meet.google.com/lookup/x"}));
}

TEST(LinkResolver, ExtractWithoutUrlFieldOrText)
{
    EXPECT_EQ(LinkResolver::extract(std::nullopt, {}), ExtractedLinks{});
    // The URL field gets no special treatment: an http link there is dropped just as it would be
    // in text.
    const auto unsafeField = LinkResolver::extract(url("http://zoom.us/j/1"), {"nothing here"});
    EXPECT_TRUE(unsafeField.conference.empty());
    EXPECT_TRUE(unsafeField.other.empty());
}

TEST(LinkScanner, FindsWrittenLinks)
{
    struct Case {
        const char* text;
        // In order of appearance and with repeats, as the anchor row shows; dropping duplicates is
        // left to extraction.
        QStringList links;
    } cases[] = {
        {"Join: https://zoom.us/j/123.", {"https://zoom.us/j/123"}},
        {"Join (https://zoom.us/j/123), thanks!", {"https://zoom.us/j/123"}},
        {"see https://en.wikipedia.org/wiki/Foo_(bar).", {"https://en.wikipedia.org/wiki/Foo_(bar)"}},
        {"[https://x.example/a[1]]", {"https://x.example/a[1]"}},
        {"<a href=\"https://meet.google.com/abc-defg-hij\">https://meet.google.com/abc-defg-hij</a>",
            {"https://meet.google.com/abc-defg-hij", "https://meet.google.com/abc-defg-hij"}},
        {"&lt;https://zoom.us/j/1&gt;", {"https://zoom.us/j/1"}},
        {"href=&quot;https://zoom.us/j/1&quot;&gt;", {"https://zoom.us/j/1"}},
        {"https://x.example/p?q=1&r=2; next", {"https://x.example/p?q=1&r=2"}},
        {"'https://x.example/doc'", {"https://x.example/doc"}},
        {"\u201chttps://x.example/doc\u201d\u2026", {"https://x.example/doc"}},
        {"HTTPS://ZOOM.US/j/1", {"HTTPS://ZOOM.US/j/1"}},
        {"one\nhttps://a.example/1\thttps://b.example/2\r\n", {"https://a.example/1", "https://b.example/2"}},
        {"https://b\u00fccher.example/stra\u00dfe", {"https://b\u00fccher.example/stra\u00dfe"}},
        {"plain http://intranet.example/x too", {"http://intranet.example/x"}},
        {"xhttps://evil.example/ and myhttp://evil.example/", {}},
        {"meet.google.com/abc-defg-hij and https:// and https://...", {}},
        {"https://zoom.us/j/1%zz", {}},
        {"https://evil.example\\@zoom.us/j/1", {"https://evil.example"}},
        {"Join: https://teams.microsoft.com/l/meetup-join/19%3ameeting_x%40thread.v2/0?context={\"Tid\":\"t1\",\"Oid\":\"o1\"} today",
            {"https://teams.microsoft.com/l/meetup-join/19%3ameeting_x%40thread.v2/0?context={\"Tid\":\"t1\",\"Oid\":\"o1\"}"}},
        {"(https://x.example/p?c={\"a\":{\"b\":\"c\"}}).", {"https://x.example/p?c={\"a\":{\"b\":\"c\"}}"}},
        {"{https://zoom.us/j/1}", {"https://zoom.us/j/1"}},
        {"https://x.example/p} and https://y.example/q\"", {"https://x.example/p", "https://y.example/q"}},
        {"https://x.example/p?q={\"a\":\"b\" rest https://y.example/", {"https://x.example/p?q=", "https://y.example/"}},
        {"https://x.example/p?q={\"a\"\n}", {"https://x.example/p?q="}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(LinkScanner::links(QString::fromUtf8(c.text))), c.links) << c.text;
}

// Guards against starting a new span at each marker inside a run that has already been covered,
// which would give overlapping results and repeated work on long input.
TEST(LinkScanner, ManyMarkersInOneLongTextAreEachSeenOnce)
{
    // A long run without delimiters is one span, however many markers it holds.
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("https://a.example/%1").arg(i);
    const auto spans = LinkScanner::spans(text);
    ASSERT_EQ(spans.size(), 1u);
    // The span reaches the end of the run, so the later markers are part of it.
    EXPECT_EQ(spans.front().length, text.size());

    const QString separated = QStringLiteral("https://a.example/x ").repeated(500);
    // With a space after each link the same text gives one span per link, although all of them are
    // equal.
    EXPECT_EQ(LinkScanner::spans(separated).size(), 500u);
}

// Items such as utm_source, fbclid and gclid are left out of the comparison, whatever the case of
// the utm prefix, but the rest of the query counts: id=7 and id=8 stay apart. The first link of
// each resource is kept with its text unchanged, tracking items included. The http link is
// skipped, so it does not take the place of the https one after it.
TEST(LinkResolver, DistinctResourcesIgnoreTrackingItems)
{
    const auto kept = LinkResolver::distinctResources({
        url("https://docs.example.com/d/1?utm_source=mail&id=7"),
        url("https://docs.example.com/d/1?id=7&fbclid=abc"),
        url("https://docs.example.com/d/1?id=7&UTM_Campaign=x&gclid=1"),
        url("http://docs.example.com/d/2"),
        url("https://docs.example.com/d/2?utm_medium=x"),
        url("https://docs.example.com/d/2"),
        url("https://docs.example.com/d/1?id=8"),
    });
    EXPECT_EQ(texts(kept), QStringList({"https://docs.example.com/d/1?utm_source=mail&id=7",
                               "https://docs.example.com/d/2?utm_medium=x", "https://docs.example.com/d/1?id=8"}));
}

TEST(LinkResolver, ResourceLabels)
{
    struct Case {
        WebLink link;
        QString label;
    } cases[] = {
        {url("https://www.figma.com/file/Ab12/Quarterly_Plan-final?node-id=4-7"), "figma.com · Quarterly Plan final · node 4-7"},
        {url("https://www.H/file/Ab12/Quarterly_Plan-final?node-id=4-7"), "H · Quarterly Plan final · node 4-7"},
        {url("https://user@Docs.Example.com:443/a"), "Docs.Example.com · a"},
        {url("https://docs.example.com"), "docs.example.com"},
        {url("https://docs.example.com/"), "docs.example.com"},
        {url("https://docs.example.com/a/Road%20map"), "docs.example.com · Road map"},
        {url("https://docs.example.com/a/%E4"), "docs.example.com"},
        {url("https://docs.example.com/a?node-id&node-id=2"), "docs.example.com · a"},
        {url("https://docs.example.com/a?Node-Id=2"), "docs.example.com · a"},
        {url("https://docs.example.com/a?x=1&node-id=%201"), "docs.example.com · a · node  1"},
        {url("mailto:team@example.com"), "website · team@example.com"},
        {url(("https://x.example/" + std::string(70, 'n')).c_str()), "x.example · " + QString(60, u'n')},
        {url("https://www.z\u043E\u043Em.com/d/Plan"), "xn--zm-fmca.com · Plan"},
        {url("https://\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444/d/Plan"), "\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444 · Plan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinkResolver::resourceLabel(c.link), c.label) << qPrintable(c.link.text());
}

TEST(LinkResolver, ExtractSearchesABoundedPrefixAndKeepsABoundedNumber)
{
    // 5 MB of description holding 87,000 links, a join link near its start.
    QString huge = QStringLiteral("Join https://zoom.us/j/42\n");
    // The number is padded to 28 digits, so each link takes 56 characters with its space, and
    // 5,000,000 / 56 gives about 89,000 links.
    for (int i = 0; huge.size() < 5'000'000; ++i)
        huge += QStringLiteral("https://docs.example.com/d/%1 ").arg(i, 28, 10, QLatin1Char('0'));
    // The scanner itself finds them all, so the limit checked below belongs to extraction.
    const qsizetype written = LinkScanner::spans(huge).size();
    ASSERT_GE(written, 87'000);
    const auto links = LinkResolver::extract(std::nullopt, {huge});
    ASSERT_EQ(links.conference.size(), 1u);
    EXPECT_EQ(links.conference.front().text(), QStringLiteral("https://zoom.us/j/42"));
    // The limit covers both lists together. The join link comes first in the text and so is among
    // those kept.
    EXPECT_EQ(links.conference.size() + links.other.size(), LinkResolver::maximumLinks);
    EXPECT_EQ(links.other.front().text(), QStringLiteral("https://docs.example.com/d/%1").arg(0, 28, 10, QLatin1Char('0')));

    // Beyond the prefix nothing is found, and a link that crosses its end is
    // left out rather than cut into another meeting's link.
    const QString blank(LinkResolver::scannedTextLength - 10, u' ');
    EXPECT_EQ(LinkResolver::extract(std::nullopt, {blank + QStringLiteral("https://zoom.us/j/123456789 ")}), ExtractedLinks{});
    // Here the link starts well past the end of the prefix.
    EXPECT_EQ(LinkResolver::extract(std::nullopt, {blank + blank + QStringLiteral("https://zoom.us/j/1")}), ExtractedLinks{});
    const QString shorter(LinkResolver::scannedTextLength - 20, u' ');
    // The link has 12 characters and starts 20 before the limit, so it ends 8 short of it. Nothing
    // follows it, but it is whole and must be found.
    const auto atTheEnd = LinkResolver::extract(std::nullopt, {shorter + QStringLiteral("https://z.us")});
    EXPECT_EQ(texts(atTheEnd.other), QStringList{"https://z.us"}) << "a text that ends within the prefix is searched whole";
}
