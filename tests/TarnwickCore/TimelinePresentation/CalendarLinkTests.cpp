#include "TimelinePresentation/CalendarLink.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(CalendarLink, OnlyAnExactHttpsGoogleCalendarLinkWithoutCredentialsOpens)
{
    struct Case {
        const char* text;
        bool opens;
    };
    const Case cases[] = {
        {"https://calendar.google.com/calendar/event?eid=abc", true},
        {"https://calendar.google.com", true},
        {"HTTPS://calendar.google.com/calendar/event?eid=abc", false}, // parsing would lower-case it
        {"Https://calendar.google.com/calendar", false},
        {"http://calendar.google.com/calendar", false},
        {"https://Calendar.Google.com/calendar", false},
        {"https://calendar.google.com.evil.example/calendar", false},
        {"https://evil.example/calendar.google.com", false},
        {"https://user@calendar.google.com/calendar", false},
        {"https://user:secret@calendar.google.com/calendar", false},
        {"https://@calendar.google.com/calendar", false},
        {"https://calendar.google.com:443/calendar", true},
        {"https://calendar.google.com/x?next=a@b", true}, // "@" only in the query
    };
    for (const Case& c : cases) {
        const auto link = WebLink::parse(QString::fromUtf8(c.text));
        ASSERT_TRUE(link) << c.text;
        EXPECT_EQ(CalendarLink::isGoogleCalendarPage(*link), c.opens) << c.text;
    }
}
