/*
 * Checks which links the launcher passes to the browser and what it reports back. Each test goes
 * through launch(), which gives a new launcher a recording browser and awaits the result. The
 * caller's list then shows whether the browser was asked, and with which URL.
 */
#include "Platform/SystemLauncher.h"

#include "TestSupport/AwaitTask.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tarnwick;

namespace {

// Records the URL even when it is going to refuse, so a link stopped by the launcher can be told
// from one the browser turned down.
class RecordingBrowser final : public BrowserWorkspace {
public:
    RecordingBrowser(std::vector<QUrl>* opened, bool accepts) : m_opened(opened), m_accepts(accepts) {}
    bool open(const QUrl& url) override
    {
        m_opened->push_back(url);
        return m_accepts;
    }

private:
    std::vector<QUrl>* m_opened;
    bool m_accepts;
};

// The launcher and its browser are gone on return, so the record is kept in a list that belongs to
// the caller.
LaunchResult launch(const QUrl& url, std::vector<QUrl>* opened, bool browserAccepts = true)
{
    SystemLauncher launcher(std::make_unique<RecordingBrowser>(opened, browserAccepts));
    return tarnwick::testing::await(launcher.open(url));
}

} // namespace

TEST(SystemLauncher, HandsTheCheckedURLToTheBrowserUnchanged)
{
    // Encoded characters stay as they were checked: the browser gets the same
    // parsed URL, not a re-parse of its text.
    const QUrl url(QStringLiteral("https://meet.google.com/abc-defg-hij?authuser=a%26b%20c"), QUrl::StrictMode);
    ASSERT_TRUE(url.isValid());
    std::vector<QUrl> opened;
    EXPECT_TRUE(launch(url, &opened).hasValue());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], url);
    // Compares the escapes as well: %26 decoded to & would split the value of authuser in two.
    EXPECT_EQ(opened[0].toEncoded(), url.toEncoded());
}

TEST(SystemLauncher, RefusesLinksThatAreNotConferenceLinksWithoutTouchingTheBrowser)
{
    // Covers a plain http scheme, a foreign host, a file, a script, a login in the URL and an
    // empty link.
    for (const char* text : {"http://meet.google.com/abc-defg-hij", "https://example.com/abc-defg-hij",
             "file:///etc/passwd", "javascript:alert(1)", "https://user:pw@meet.google.com/abc-defg-hij", ""}) {
        std::vector<QUrl> opened;
        const LaunchResult result = launch(QUrl(QString::fromUtf8(text)), &opened);
        ASSERT_FALSE(result.hasValue()) << text;
        EXPECT_EQ(result.error().description, QStringLiteral("Choose a valid conference link.")) << text;
        EXPECT_TRUE(opened.empty()) << text;
    }
}

TEST(SystemLauncher, ABrowserThatRefusesIsReportedAsOpenFailed)
{
    std::vector<QUrl> opened;
    const LaunchResult result = launch(QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij")), &opened, false);
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error().description,
        QStringLiteral("The conference link could not open in your default browser. Try again."));
    // The browser was asked exactly once: a refusal is reported and not tried again.
    EXPECT_EQ(opened.size(), 1u);
}
