#include "Support/WebLink.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(WebLink, WrittenHostKeepsTheCaseOfTheText)
{
    struct Case {
        const char* text;
        const char* host;
    } cases[] = {
        {"HTTPS://Docs.Example.COM?x=1", "Docs.Example.COM"},
        {"https://User:pw@Docs.Example.com:8443/a", "Docs.Example.com"},
        {"https://[::1]:443/x", "[::1]"},
        {"https://Host#top", "Host"},
        {"https:/j/1", ""},
        {"mailto:team@Example.com", ""},
        {"/relative/path", ""},
    };
    for (const auto& c : cases) {
        const auto link = WebLink::parse(QString::fromUtf8(c.text));
        ASSERT_TRUE(link) << c.text;
        EXPECT_EQ(link->writtenHost(), QString::fromUtf8(c.host)) << c.text;
    }
}
