/*
 * Pins two value conversions with tables of cases: brief links to and from their URL text, and a
 * time to its distance from now in words. The link builders and the parser are also tested against
 * each other, with one case feeding the output of detail() back into parse(). The relative times
 * get their now as an argument, so the wall clock plays no part.
 */
#include "BriefViews/BriefDateText.h"
#include "BriefViews/BriefLink.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(BriefLink, EachFormParsesBackAndEverythingElseIsNothing)
{
    EXPECT_EQ(BriefLink::participation(), "pellmoor-brief-action://participation");
    EXPECT_EQ(BriefLink::source(2), "pellmoor-brief-source://2");
    // The space is escaped while the slash stays, and parse() undoes it: in the cases below %20
    // comes back as a space and a trailing slash is dropped.
    EXPECT_EQ(BriefLink::detail("s1 context/x"), "pellmoor-brief-action://detail/s1%20context/x");
    const struct Case {
        QString url;
        std::optional<BriefLink::Target> target;
    } cases[] = {
        {"pellmoor-brief-action://participation", BriefLink::Participation{}},
        {"pellmoor-brief-action://calendar", BriefLink::Calendar{}},
        {"pellmoor-brief-action://detail/sec-1%20more-context/", BriefLink::Detail{"sec-1 more-context"}},
        {BriefLink::detail("a b%"), BriefLink::Detail{"a b%"}},
        {"pellmoor-brief-action://elsewhere", std::nullopt},
        {"pellmoor-brief-action:participation", std::nullopt},
        {"PELLMOOR-BRIEF-ACTION://participation", std::nullopt},
        {"pellmoor-brief-source://2", BriefLink::Source{2}},
        {"pellmoor-brief-source://-1", BriefLink::Source{-1}},
        {"pellmoor-brief-source://two", std::nullopt},
        {"HTTPS://notes.example.com/a", BriefLink::Web{QUrl("HTTPS://notes.example.com/a")}},
        {"http://notes.example.com/a", BriefLink::Web{QUrl("http://notes.example.com/a")}},
        {"https://user@notes.example.com/a", std::nullopt},
        {"https://:secret@notes.example.com/a", std::nullopt},
        {"https:///path-only", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BriefLink::parse(c.url), c.target) << c.url.toStdString();
}

TEST(BriefDateText, RelativeTimesUseTheLargestWholeUnitEitherWay)
{
    const Instant now = Instant::fromUnixSeconds(1'800'000'000);
    const struct Case {
        // Below zero the time lies after now: -120 gives "in 2 min.". Parts of a unit are cut, not
        // rounded, so 59.9 is still 59 seconds and 400 days are 1 year.
        double secondsAgo;
        QString text;
    } cases[] = {
        {0, "0 sec. ago"}, {59.9, "59 sec. ago"}, {60, "1 min. ago"}, {3600, "1 hr. ago"}, {2 * 86400, "2 days ago"},
        {86400, "1 day ago"}, {14 * 86400, "2 wk. ago"}, {60 * 86400, "2 mo. ago"}, {400 * 86400, "1 yr. ago"}, {-120, "in 2 min."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BriefDateText::relative(now - c.secondsAgo, now), c.text) << c.secondsAgo;
}
