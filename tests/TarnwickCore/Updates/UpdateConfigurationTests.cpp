#include "Updates/UpdateConfiguration.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using Keys = UpdateConfiguration::Keys;

QString key32() { return QString::fromLatin1(QByteArray(32, '\x07').toBase64()); }

// A public build of the unified edition that meets every rule.
QVariantMap publicBuild()
{
    return {
        {Keys::distribution, QStringLiteral("direct")},
        {Keys::edition, QStringLiteral("unified")},
        {Keys::identifier, QStringLiteral("app.Vantorelmip.standard")},
        {Keys::feedURL, QString::fromLatin1(UpdateConfiguration::standardFeedAddress)},
        {Keys::publicKey, key32()},
        {Keys::requiresSignedFeed, true},
        {Keys::verifiesBeforeExtraction, true},
        {Keys::signedFeedFailureExpiration, 0},
        {Keys::showsReleaseNotes, false},
        {Keys::sendsSystemProfile, false},
    };
}

// The standard edition reads any public feed of its channel.
QVariantMap standardOn(const QString& feed)
{
    return {{Keys::edition, QStringLiteral("standard")}, {Keys::feedURL, feed}};
}

// An invalid QVariant removes the key.
QVariantMap changed(const QVariantMap& changes)
{
    QVariantMap info = publicBuild();
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it->isValid())
            info.insert(it.key(), *it);
        else
            info.remove(it.key());
    }
    return info;
}

} // namespace

TEST(UpdateConfiguration, EveryRuleMustHoldInThePublicBuild)
{
    const QVariant removed;
    const QString s = QStringLiteral("standard");
    struct Case {
        const char* what;
        QVariantMap changes;
        bool configured;
    };
    const Case cases[] = {
        {"the public build", {}, true},
        // Distribution.
        {"no distribution", {{Keys::distribution, removed}}, false},
        {"distribution of another case", {{Keys::distribution, QStringLiteral("Direct")}}, false},
        {"distributed by the system", {{Keys::distribution, QStringLiteral("system")}}, false},
        {"distribution as a Boolean", {{Keys::distribution, true}}, false},
        // Edition.
        {"edition with a capital", {{Keys::edition, QStringLiteral("Unified")}}, false},
        {"unknown edition", {{Keys::edition, QStringLiteral("classic")}}, false},
        {"no edition", {{Keys::edition, removed}}, false},
        // Identifier.
        {"local identifier", {{Keys::edition, s}, {Keys::identifier, QStringLiteral("local.app.Vantorelmip")}}, false},
        {"preview identifier", {{Keys::edition, s}, {Keys::identifier, QStringLiteral("app.previewer.cal")}}, false},
        {"capital Preview is another word", {{Keys::edition, s}, {Keys::identifier, QStringLiteral("app.Preview.cal")}}, true},
        {"no identifier", {{Keys::identifier, removed}}, false},
        // Feed: scheme, compared as written.
        {"http feed", standardOn(QStringLiteral("http://cdn.pellmoor.example/updates/standard/appcast.xml")), false},
        {"upper-case scheme", standardOn(QStringLiteral("HTTPS://cdn.pellmoor.example/updates/standard/appcast.xml")), false},
        {"not a URL", standardOn(QStringLiteral("https://cdn.pellmoor example/updates/standard/appcast.xml")), false},
        {"feed as a URL value", {{Keys::edition, s}, {Keys::feedURL, QUrl(QStringLiteral("https://cdn.pellmoor.example/standard/a.xml"))}}, false},
        {"no feed", {{Keys::feedURL, removed}}, false},
        // Feed: host.
        {"another public host", standardOn(QStringLiteral("https://cdn.pellmoor.example/updates/standard/appcast.xml")), true},
        {"no host", standardOn(QStringLiteral("https:///updates/standard/appcast.xml")), false},
        {"localhost", standardOn(QStringLiteral("https://localhost/standard/appcast.xml")), false},
        {"example.com", standardOn(QStringLiteral("https://example.com/standard/appcast.xml")), false},
        {"example.org", standardOn(QStringLiteral("https://example.org/standard/appcast.xml")), false},
        {"example.net with a port", standardOn(QStringLiteral("https://example.net:8443/standard/appcast.xml")), false},
        {".invalid host", standardOn(QStringLiteral("https://updates.invalid/standard/appcast.xml")), false},
        // Feed: loopback in every spelling (the name alone used to be refused).
        {"LOCALHOST", standardOn(QStringLiteral("https://LOCALHOST/standard/a.xml")), false},
        {"Localhost with a port", standardOn(QStringLiteral("https://Localhost:8443/standard/a.xml")), false},
        {"localhost with its final dot", standardOn(QStringLiteral("https://localhost./standard/a.xml")), false},
        {"127.0.0.1", standardOn(QStringLiteral("https://127.0.0.1/standard/a.xml")), false},
        {"127.8.9.10 with a port", standardOn(QStringLiteral("https://127.8.9.10:443/standard/a.xml")), false},
        {"short 127.1", standardOn(QStringLiteral("https://127.1/standard/a.xml")), false},
        {"hexadecimal 0x7f.1", standardOn(QStringLiteral("https://0x7f.1/standard/a.xml")), false},
        {"one number", standardOn(QStringLiteral("https://2130706433/standard/a.xml")), false},
        {"[::1]", standardOn(QStringLiteral("https://[::1]/standard/a.xml")), false},
        {"[::1] with a port", standardOn(QStringLiteral("https://[::1]:8443/standard/a.xml")), false},
        {"[::1] written out", standardOn(QStringLiteral("https://[0:0:0:0:0:0:0:0001]/standard/a.xml")), false},
        {"IPv4-mapped loopback", standardOn(QStringLiteral("https://[::FFFF:127.0.0.1]/standard/a.xml")), false},
        {"full-width digits", standardOn(QStringLiteral("https://\uFF11\uFF12\uFF17.0.0.1/standard/a.xml")), false},
        {"ideographic full stops", standardOn(QStringLiteral("https://127\u30020\u30020\u30021/standard/a.xml")), false},
        {"full-width localhost", standardOn(QStringLiteral("https://\uFF4C\uFF4F\uFF43\uFF41\uFF4C\uFF48\uFF4F\uFF53\uFF54/standard/a.xml")), false},
        {"unspecified", standardOn(QStringLiteral("https://0/standard/a.xml")), false},
        {"a name under localhost", standardOn(QStringLiteral("https://feed.localhost/standard/a.xml")), false},
        {"percent-encoded localhost", standardOn(QStringLiteral("https://%6Cocalhost/standard/a.xml")), false},
        {"128.0.0.1 is public", standardOn(QStringLiteral("https://128.0.0.1/standard/a.xml")), true},
        {"[::2] is not loopback", standardOn(QStringLiteral("https://[::2]/standard/a.xml")), true},
        {"a name under another domain", standardOn(QStringLiteral("https://localhost.pellmoor.example/standard/a.xml")), true},
        // Feed: nothing hidden in it.
        {"user name", standardOn(QStringLiteral("https://me@cdn.pellmoor.example/standard/a.xml")), false},
        {"user and password", standardOn(QStringLiteral("https://me:pw@cdn.pellmoor.example/standard/a.xml")), false},
        {"query", standardOn(QStringLiteral("https://cdn.pellmoor.example/standard/a.xml?beta=1")), false},
        {"empty query", standardOn(QStringLiteral("https://cdn.pellmoor.example/standard/a.xml?")), false},
        {"empty fragment", standardOn(QStringLiteral("https://cdn.pellmoor.example/standard/a.xml#")), false},
        // Feed: the channel's folder.
        {"beta folder", standardOn(QStringLiteral("https://cdn.pellmoor.example/updates/beta/appcast.xml")), false},
        {"standard only inside a name", standardOn(QStringLiteral("https://cdn.pellmoor.example/updates/standardx/a.xml")), false},
        {"Standard with a capital", standardOn(QStringLiteral("https://cdn.pellmoor.example/updates/Standard/a.xml")), false},
        // Public key.
        {"key of 31 bytes", {{Keys::publicKey, QString::fromLatin1(QByteArray(31, 'k').toBase64())}}, false},
        {"key of 33 bytes", {{Keys::publicKey, QString::fromLatin1(QByteArray(33, 'k').toBase64())}}, false},
        {"key without its padding", {{Keys::publicKey, key32().chopped(1)}}, false},
        {"key that is not Base64", {{Keys::publicKey, QStringLiteral("not Base64 at all, not even close to it!!!")}}, false},
        {"key as bytes", {{Keys::publicKey, QByteArray(32, 'k')}}, false},
        {"no key", {{Keys::publicKey, removed}}, false},
        // Signed and verified.
        {"signed feed as text", {{Keys::requiresSignedFeed, QStringLiteral("true")}}, false},
        {"signed feed off", {{Keys::requiresSignedFeed, false}}, false},
        {"signed feed missing", {{Keys::requiresSignedFeed, removed}}, false},
        {"verification off", {{Keys::verifiesBeforeExtraction, false}}, false},
        {"verification as a number", {{Keys::verifiesBeforeExtraction, 1}}, false},
        // Failure expiration.
        {"expiration 0.0", {{Keys::signedFeedFailureExpiration, 0.0}}, true},
        {"expiration as a 64-bit zero", {{Keys::signedFeedFailureExpiration, qint64(0)}}, true},
        {"expiration 1", {{Keys::signedFeedFailureExpiration, 1}}, false},
        {"expiration 0.5", {{Keys::signedFeedFailureExpiration, 0.5}}, false},
        {"expiration as text", {{Keys::signedFeedFailureExpiration, QStringLiteral("0")}}, false},
        {"expiration as a Boolean", {{Keys::signedFeedFailureExpiration, false}}, false},
        {"expiration missing", {{Keys::signedFeedFailureExpiration, removed}}, false},
        // Release notes and profiling.
        {"release notes on", {{Keys::showsReleaseNotes, true}}, false},
        {"release notes missing", {{Keys::showsReleaseNotes, removed}}, false},
        {"system profiling on", {{Keys::sendsSystemProfile, true}}, false},
        // The unified edition: the standard build on the product's feed.
        {"unified with another identifier", {{Keys::identifier, QStringLiteral("app.Vantorelmip.unified")}}, false},
        {"unified on another host", {{Keys::feedURL, QStringLiteral("https://cdn.pellmoor.example/updates/standard/appcast.xml")}}, false},
        {"unified with a trailing slash", {{Keys::feedURL, QString::fromLatin1(UpdateConfiguration::standardFeedAddress) + u'/'}}, false},
        {"standard with a trailing slash", standardOn(QString::fromLatin1(UpdateConfiguration::standardFeedAddress) + u'/'), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateConfiguration::make(changed(c.changes)).has_value(), c.configured) << c.what;
    EXPECT_FALSE(UpdateConfiguration::make({})) << "an empty dictionary";
}

TEST(UpdateConfiguration, KeepsTheEditionAsWrittenAndComparesBothFields)
{
    const auto unified = UpdateConfiguration::make(publicBuild());
    ASSERT_TRUE(unified);
    EXPECT_EQ(unified->edition, QStringLiteral("unified")) << "the channel is standard, the edition stays unified";
    EXPECT_EQ(unified->feedURL, QUrl(QString::fromLatin1(UpdateConfiguration::standardFeedAddress)));
    EXPECT_EQ(UpdateConfiguration::make(publicBuild()), unified);

    const QString other = QStringLiteral("https://cdn.pellmoor.example/updates/standard/appcast.xml");
    const auto standard = UpdateConfiguration::make(changed(standardOn(QString::fromLatin1(UpdateConfiguration::standardFeedAddress))));
    const auto elsewhere = UpdateConfiguration::make(changed(standardOn(other)));
    ASSERT_TRUE(standard && elsewhere);
    EXPECT_NE(standard, unified) << "another edition";
    EXPECT_NE(standard, elsewhere) << "another feed";
}
