#include "AdaptivePrep/SyncFolder.h"

#include <gtest/gtest.h>

#include <variant>

using namespace tarnwick;

namespace {

SyncFolder anasFolder(const char* address = "https://dav.example.org/remote.php/dav/files/ana/Pellmoor")
{
    return SyncFolder::make(QString::fromUtf8(address), QStringLiteral("ana")).value();
}

} // namespace

TEST(SyncFolder, AddressesAreNormalisedOrRefused)
{
    struct Case {
        const char* typed;
        std::variant<const char*, SyncFolderError> expected; // the address text, or the refusal
    } cases[] = {
        {"https://dav.example.org/remote.php/dav/files/ana/Pellmoor", "https://dav.example.org/remote.php/dav/files/ana/Pellmoor/"},
        {"  HTTPS://DAV.Example.ORG:443/Pellmoor///  ", "https://dav.example.org/Pellmoor/"},
        {"https://dav.example.org", "https://dav.example.org/"},
        {"https://dav.example.org:8443/a/", "https://dav.example.org:8443/a/"},
        {"https://dav.example.org/My%20Files", "https://dav.example.org/My%20Files/"},
        {"https://dav.example.org/a//b", "https://dav.example.org/a//b/"},
        {"http://localhost:8080/dav", "http://localhost:8080/dav/"},
        {"http://127.0.0.1:80/dav/", "http://127.0.0.1/dav/"},
        {"http://[::1]/dav", "http://[::1]/dav/"},
        {"http://dav.example.org/dav", SyncFolderError::insecure},
        {"http://localhost.example.org/dav", SyncFolderError::insecure},
        {"http://127.255.0.9/dav", "http://127.255.0.9/dav/"},
        // Other hosts that a refusal of local targets counts as this machine carry Basic auth in the clear.
        {"http://169.254.169.254/", SyncFolderError::insecure},
        {"http://[fe80::1%25eth0]/", SyncFolderError::insecure},
        {"http://[::ffff:169.254.1.1]/", SyncFolderError::insecure},
        {"http://[::ffff:127.0.0.1]/", SyncFolderError::insecure},
        {"http://0.0.0.0/", SyncFolderError::insecure},
        {"http://evil.localhost/", SyncFolderError::insecure},
        {"ftp://dav.example.org/dav", SyncFolderError::insecure},
        {"dav.example.org/dav", SyncFolderError::notAnAddress},
        {"", SyncFolderError::notAnAddress},
        {"https:///dav", SyncFolderError::notAnAddress},
        {"https://ana:secret@dav.example.org/dav", SyncFolderError::extraParts},
        {"https://ana@dav.example.org/dav", SyncFolderError::extraParts},
        {"https://dav.example.org/dav?x=1", SyncFolderError::extraParts},
        {"https://dav.example.org/dav?", SyncFolderError::extraParts},
        {"https://dav.example.org/dav#top", SyncFolderError::extraParts},
    };
    for (const auto& c : cases) {
        const auto folder = SyncFolder::make(QString::fromUtf8(c.typed), QStringLiteral("ana"));
        if (const auto* address = std::get_if<const char*>(&c.expected)) {
            ASSERT_TRUE(folder) << c.typed;
            EXPECT_EQ(folder->address.toString(QUrl::FullyEncoded).toStdString(), *address) << c.typed;
        } else {
            ASSERT_FALSE(folder) << c.typed;
            EXPECT_EQ(folder.error(), std::get<SyncFolderError>(c.expected)) << c.typed;
        }
    }
}

TEST(SyncFolder, ALoginIsRequiredAndTrimmed)
{
    for (const char* blank : {"", "  ", "\t\n"}) {
        const auto folder = SyncFolder::make(QStringLiteral("https://dav.example.org/"), QString::fromUtf8(blank));
        ASSERT_FALSE(folder);
        EXPECT_EQ(folder.error(), SyncFolderError::noLogin);
    }
    EXPECT_EQ(SyncFolder::make(QStringLiteral("https://dav.example.org/"), QStringLiteral(" ana ")).value().login, "ana");
}

TEST(SyncFolder, NamesItsAccountAndItsFiles)
{
    const auto text = [](const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); };
    const SyncFolder folder = anasFolder("https://DAV.example.org/remote.php/dav/files/ana/My Pellmoor");
    EXPECT_EQ(folder.spelledAccountID().toStdString(), "ana@https://dav.example.org/remote.php/dav/files/ana/My%20Pellmoor/");
    EXPECT_EQ(folder.accountID(QByteArrayView("\x01\x02salt")).toStdString(), "ana@zone-salt:AQJzYWx0");
    EXPECT_EQ(folder.keyringAccount().toStdString(), "ana@dav.example.org");

    const QString partition = QStringLiteral("11111111-2222-4333-8444-555555555555");
    const QString name = QStringLiteral("0A000000-0000-4000-8000-000000000000");
    const std::string zone = "https://dav.example.org/remote.php/dav/files/ana/My%20Pellmoor/" + partition.toStdString() + "/";
    EXPECT_EQ(text(folder.zone(partition)), zone);
    EXPECT_EQ(text(folder.manifest(partition)), zone + "zone.json");
    EXPECT_EQ(text(folder.record(partition, name)), zone + name.toStdString() + ".prep");
    // A "/" in a partition stays inside its one segment.
    EXPECT_EQ(text(folder.zone(QStringLiteral("a/../b"))), "https://dav.example.org/remote.php/dav/files/ana/My%20Pellmoor/a%2F..%2Fb/");
    EXPECT_TRUE(folder.sameOrigin(folder.record(partition, name)));
}

TEST(SyncFolder, SameOriginComparesSchemeHostAndEffectivePort)
{
    const SyncFolder folder = anasFolder();
    const struct {
        const char* url;
        bool same;
    } cases[] = {
        {"https://dav.example.org/elsewhere", true},
        {"https://DAV.EXAMPLE.ORG:443/", true},
        {"http://dav.example.org/", false},
        {"https://dav.example.org:8443/", false},
        {"https://dav.example.org.evil.example/", false},
        {"https://evil.example/remote.php/dav/files/ana/Pellmoor/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folder.sameOrigin(QUrl(QString::fromUtf8(c.url))), c.same) << c.url;

    const SyncFolder local = anasFolder("http://localhost:8080/dav");
    EXPECT_TRUE(local.sameOrigin(QUrl(QStringLiteral("http://localhost:8080/x"))));
    EXPECT_FALSE(local.sameOrigin(QUrl(QStringLiteral("http://localhost/x"))));
}

TEST(SyncFolder, InsecureAddressesAreExplained)
{
    EXPECT_EQ(SyncFolder::describe(SyncFolderError::insecure), "The folder address must start with https://.");
}
