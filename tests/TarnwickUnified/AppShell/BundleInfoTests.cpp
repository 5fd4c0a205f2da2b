#include "AppShell/BundleInfo.h"
#include "Updates/UpdateConfiguration.h"

#include <gtest/gtest.h>

using namespace tarnwick;

// The build information's fixed update policy is one the rules accept, so a
// build configured with a direct distribution, its identifier and a key
// updates itself; this development build does not.
TEST(BundleInfo, TheBuildInformationCarriesAnUpdatePolicyTheRulesAccept)
{
    using Keys = UpdateConfiguration::Keys;
    QVariantMap info = BundleInfo::infoDictionary();
    EXPECT_FALSE(UpdateConfiguration::make(info)) << "a development build leaves updates to the package manager";

    info.insert(Keys::distribution, QStringLiteral("direct"));
    info.insert(Keys::edition, QStringLiteral("unified"));
    info.insert(Keys::identifier, QStringLiteral("app.Vantorelmip.standard"));
    info.insert(Keys::feedURL, QString::fromLatin1(UpdateConfiguration::standardFeedAddress));
    info.insert(Keys::publicKey, QString::fromLatin1(QByteArray(32, 'k').toBase64()));
    const auto configuration = UpdateConfiguration::make(info);
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->edition, QStringLiteral("unified"));
}
