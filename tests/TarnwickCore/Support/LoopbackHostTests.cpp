/*
 * Checks how LoopbackHost tells hosts that lead back to this machine or its own link from hosts
 * elsewhere. reachedBy judges a parsed QUrl and contains judges host text, so the same address
 * forms appear in both tables. Near misses matter as much as hits, because a match on part of a
 * name would turn away real hosts.
 */
#include "Support/LoopbackHost.h"

#include <gtest/gtest.h>

using namespace tarnwick;

// Qt folds widths, maps IDNA and reads every IPv4 form before it connects, so
// a URL is judged by that host, not by its text.
TEST(LoopbackHost, KnowsThisMachineInEveryUrlQtReachesAndPassesRealHosts)
{
    struct Case {
        const char* url;
        bool local;
    } cases[] = {
        {"https://\uFF11\uFF12\uFF17.0.0.1/", true},
        {"https://\uFF4C\uFF4F\uFF43\uFF41\uFF4C\uFF48\uFF4F\uFF53\uFF54/", true},
        {"https://127\u30020\u30020\u30021/", true},
        {"https://LOCALHOST./", true},
        {"https://0.0.0.0/", true},
        {"https://0/", true},
        {"https://0x7f.1/", true},
        {"https://2130706433/", true},
        {"https://0177.0.0.1/", true},
        {"https://169.254.169.254/", true},
        {"https://[::]/", true},
        {"https://[::1]/", true},
        {"https://[::127.0.0.1]/", true},
        {"https://[::ffff:127.0.0.1]/", true},
        {"https://[::ffff:0:127.0.0.1]/", true},
        {"https://[::ffff:169.254.0.1]/", true},
        {"https://[fe80::1%25lo]/", true},
        {"https://[febf::1]/", true},
        {"https://ip6-localhost/", true},
        {"https://ip6-loopback/", true},
        {"https://localhost.localdomain/", true},
        {"https://localhost6/", true},
        {"https://foo.localhost/", true},
        {"https://a.b.LocalHost./", true},
        // Real hosts.
        {"https://example.org/", false},
        {"https://meet.google.com/abc-defg-hij", false},
        {"https://8.8.8.8/", false},
        {"https://128.0.0.1/", false},
        {"https://169.253.0.1/", false},
        {"https://1.0.0.0/", false},
        {"https://[2001:db8::1]/", false},
        {"https://[::8.8.8.8]/", false},
        {"https://[::ffff:8.8.8.8]/", false},
        {"https://[fec0::1]/", false},
        {"https://localhost.pellmoor.example/", false},
        {"https://mylocalhost/", false},
        {"https://localhostx.com/", false},
        {"https://\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444/", false},
        {"https://127.0.0.1.nip.io/", false},
    };
    for (const Case& c : cases) {
        // A URL that Qt rejects has an empty host, which would pass as "not local" for the wrong
        // reason, hence the validity check first.
        const QUrl url(QString::fromUtf8(c.url), QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << c.url;
        EXPECT_EQ(LoopbackHost::reachedBy(url), c.local) << c.url << " read as " << url.host().toStdString();
    }
}

TEST(LoopbackHost, KnowsEveryWrittenSpellingAndNothingElse)
{
    struct Case {
        const char* host;
        // Short and single-number IPv4 forms must be expanded first: in 127.1 the last part fills
        // the remaining three bytes, and 2130706433 is 0x7F000001. 4294967296 is 2^32, one past
        // the largest address, so it is no address at all.
        bool local;
    } cases[] = {
        {"localhost", true}, {"LocalHost", true}, {"localhost.", true}, {"127.0.0.1", true}, {"127.255.255.254", true},
        {"127.1", true}, {"127.0.1", true}, {"0177.0.0.1", true}, {"0x7F000001", true}, {"2130706433", true},
        {"127.0.0.1.", true}, {"[::1]", true}, {"::1", true}, {"[0::1]", true},
        {"[0000:0000:0000:0000:0000:0000:0000:0001]", true}, {"[::1%25lo]", true}, {"[::ffff:127.0.0.2]", true},
        {"[::ffff:7f00:1]", true}, {"[::]", true}, {"0", true}, {"0.1.2.3", true}, {"169.254.0.1", true},
        {"[FE80::1%25eth0]", true}, {"%31%32%37.0.0.1", true}, {"%6Cocalhost", true}, {"IP6-LOCALHOST", true},
        {"x.localhost", true},
        // Near misses.
        {"localhostx", false}, {"my.localhost.example", false}, {"126.0.0.1", false}, {"1.127.0.0", false},
        {"127.0.0.1.nip.io", false}, {"127.0.0.256", false}, {"4294967296", false}, {"127.0.0.0.1", false},
        {"[::2]", false}, {"[1::1]", false}, {"[::1::]", false}, {"[::ffff:128.0.0.1]", false}, {"[fe7f::1]", false},
        {"[::1", false}, {".localhost.example", false}, {"", false}, {".", false},
        // Digits of other scripts are no hexadecimal digits: an Arabic-Indic
        // zero once made the first of these read as ::1.
        {"[::\u0660001]", false}, {"[::\u0661]", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoopbackHost::contains(QString::fromUtf8(c.host)), c.local) << c.host;
}
