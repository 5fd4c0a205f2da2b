/*
 * Compares the text DisplayedHost::of gives for a host with the text a reader should see: Unicode
 * where the name passes the spoof check, punycode where it does not. The first test hands over
 * host text and the second a QUrl, so Qt's own parsing takes part there. Both run a table of
 * independent rows.
 */
#include "Support/DisplayedHost.h"

#include <gtest/gtest.h>

using namespace tarnwick;

// The verdict depends on the whole host, not on one label: the same Cyrillic label stays readable
// under a Cyrillic domain but turns into xn--e1afmkfd under ".com". ASCII text keeps its capitals,
// while the last row comes out lower-cased and with its full-width letter folded.
TEST(DisplayedHost, ShowsUnicodeOnlyWhereTheSpoofCheckerPassesIt)
{
    struct Case {
        const char* what;
        const char* host;
        const char* shown;
    } cases[] = {
        {"Latin", "Docs.Example.com", "Docs.Example.com"},
        {"Latin with a diacritic", "b\u00FCcher.example", "b\u00FCcher.example"},
        {"Cyrillic look-alike in a Latin name", "z\u043Eom.com", "xn--zom-sed.com"},
        {"two of them", "z\u043E\u043Em.com", "xn--zm-fmca.com"},
        {"Greek mixed with Latin", "\u03B1pple.com", "xn--pple-zld.com"},
        {"whole Cyrillic", "\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444", "\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444"},
        {"Cyrillic name under a Latin domain", "\u043F\u0440\u0438\u043C\u0435\u0440.com", "xn--e1afmkfd.com"},
        {"Japanese", "\u4F8B\u3048.\u30C6\u30B9\u30C8", "\u4F8B\u3048.\u30C6\u30B9\u30C8"},
        {"Japanese with Latin", "\u4F8B\u3048.jp", "\u4F8B\u3048.jp"},
        {"ASCII digits", "123.example", "123.example"},
        {"digits in a Cyrillic name", "\u043F\u0440\u0438\u043C\u0435\u044024.\u0440\u0444", "\u043F\u0440\u0438\u043C\u0435\u044024.\u0440\u0444"},
        {"punycode stays as written", "xn--zom-sed.com", "xn--zom-sed.com"},
        {"shown as it opens", "B\u00DCCHER.\uFF45xample", "b\u00FCcher.example"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayedHost::of(QString::fromUtf8(c.host)), QString::fromUtf8(c.shown)) << c.what;
}

// The Unicode and the punycode spelling of one look-alike host must give the same answer. Capitals
// are gone here, because QUrl lower-cases the host, and an IPv6 address loses its brackets.
TEST(DisplayedHost, JudgesTheHostQtConnectsTo)
{
    // Qt shows ".com" hosts in Unicode and others in punycode; the checker
    // decides either way.
    struct Case {
        const char* url;
        const char* shown;
    } cases[] = {
        {"https://z\u043E\u043Em.com/j/1234567", "xn--zm-fmca.com"},
        {"https://xn--zm-fmca.com/j/1234567", "xn--zm-fmca.com"},
        {"https://xn--bcher-kva.example/", "b\u00FCcher.example"},
        {"https://\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444/", "\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444"},
        {"https://Docs.Example.com/", "docs.example.com"},
        {"https://[::1]/", "::1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayedHost::of(QUrl(QString::fromUtf8(c.url))), QString::fromUtf8(c.shown)) << c.url;
}
