#include "AppShell/EditionReport.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(EditionReport, IsOneCompactSortedObjectWithEscapedSlashes)
{
    const QByteArray scopes =
        R"(["https:\/\/www.googleapis.com\/auth\/calendar.readonly","openid","profile","email"])";
    struct Case {
        const char* name;
        BuildIdentity build;
        bool updates;
        QByteArray expected;
    } cases[] = {
        {"development build", {}, false,
            R"({"ai":true,"bundle_id":"unbundled","edition":"unified","google":true,"google_scopes":)" + scopes
                + R"(,"storage_namespace":"legacy","updates_configured":false})"},
        {"edition without identifier", {.edition = "unified"}, false,
            R"({"ai":true,"bundle_id":"unbundled","edition":"unified","google":true,"google_scopes":)" + scopes
                + R"(,"storage_namespace":"local.tarnwick.unified.preview","updates_configured":false})"},
        {"packaged build", {.edition = "unified", .identifier = "org.example.calendar"}, true,
            R"({"ai":true,"bundle_id":"org.example.calendar","edition":"unified","google":true,"google_scopes":)" + scopes
                + R"(,"storage_namespace":"org.example.calendar","updates_configured":true})"},
        {"unknown edition", {.edition = "mobile", .identifier = "org.example.calendar"}, false,
            R"({"ai":true,"bundle_id":"org.example.calendar","edition":"unified","google":true,"google_scopes":)" + scopes
                + R"(,"storage_namespace":"legacy","updates_configured":false})"},
    };
    for (const auto& c : cases) {
        const QByteArray text = EditionReport::text(c.build, c.updates);
        EXPECT_EQ(text, c.expected) << c.name;
        EXPECT_FALSE(text.contains('\n')) << c.name;
    }
}
