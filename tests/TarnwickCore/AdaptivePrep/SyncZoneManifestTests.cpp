#include "AdaptivePrep/SyncZoneManifest.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace tarnwick;

namespace tarnwick {

void PrintTo(SyncFileError error, std::ostream* out)
{
    constexpr const char* names[] = {"malformed", "unsupported", "outOfRange"};
    *out << names[int(error)];
}

} // namespace tarnwick

namespace {

const QByteArray zoneSalt16 = QByteArray(16, '\x5A');

SyncZoneManifest sampleManifest()
{
    return SyncZoneManifest{.check = QByteArrayLiteral("sealed/box?"),
                            .epoch = QUuid("{0e000000-0000-4000-8000-00000000abcd}"),
                            .kdf = {.salt = zoneSalt16}};
}

// A manifest's text with one part written differently.
struct ManifestText {
    QByteArray n = "131072";
    QByteArray r = "8";
    QByteArray p = "1";
    QByteArray salt = zoneSalt16.toBase64();
    QByteArray epoch = "0E000000-0000-4000-8000-00000000ABCD";
    QByteArray version = "2";
    QByteArray extra; // written after the last key

    QByteArray text() const
    {
        return "{\"check\":\"c2VhbGVk\",\"epoch\":\"" + epoch + "\",\"kdf\":{\"N\":" + n + ",\"p\":" + p + ",\"r\":" + r
            + ",\"salt\":\"" + salt + "\"},\"schemaVersion\":" + version + extra + "}";
    }
};

} // namespace

TEST(SyncZoneManifest, WritesCanonicalJsonThatReadsBack)
{
    const SyncZoneManifest manifest = sampleManifest();
    EXPECT_EQ(manifest.encoded(),
              "{\"check\":\"c2VhbGVkL2JveD8=\",\"epoch\":\"0E000000-0000-4000-8000-00000000ABCD\","
              "\"kdf\":{\"N\":131072,\"p\":1,\"r\":8,\"salt\":\"WlpaWlpaWlpaWlpaWlpaWg==\"},\"schemaVersion\":2}");
    EXPECT_EQ(SyncZoneManifest::decode(manifest.encoded()).value(), manifest);
    EXPECT_EQ(SyncZoneManifest::checkAdditionalData(QStringLiteral("zone-1"), manifest.epoch),
              "zone-1:0E000000-0000-4000-8000-00000000ABCD:check:2");
}

TEST(SyncZoneManifest, AcceptsOnlyTheBoundsItRuns)
{
    using enum SyncFileError;
    struct Case {
        const char* what;
        ManifestText text;
        std::optional<SyncFileError> error;
    } cases[] = {
        {"as written", {}, std::nullopt},
        {"N 2^15", {.n = "32768"}, std::nullopt},
        {"N 2^20", {.n = "1048576"}, std::nullopt},
        {"64-byte salt", {.salt = QByteArray(64, 's').toBase64()}, std::nullopt},
        {"lower-case epoch", {.epoch = "0e000000-0000-4000-8000-00000000abcd"}, std::nullopt},
        {"N 2^14", {.n = "16384"}, outOfRange},
        {"N 2^30", {.n = "1073741824"}, outOfRange},
        {"N not a power of two", {.n = "131073"}, outOfRange},
        {"N zero", {.n = "0"}, outOfRange},
        {"N negative", {.n = "-131072"}, outOfRange},
        {"N 2^64 + 2^17, which wraps to 2^17", {.n = "18446744073709682688"}, outOfRange},
        {"N beyond any integer", {.n = "1" + QByteArray(60, '0')}, outOfRange},
        {"N with a fraction", {.n = "131072.5"}, malformed},
        {"N with a zero fraction", {.n = "131072.0"}, malformed},
        {"N with an exponent", {.n = "1.31072e5"}, malformed},
        {"N as text", {.n = "\"131072\""}, malformed},
        {"r 9", {.r = "9"}, outOfRange},
        {"r 2^32 + 8, which wraps to 8", {.r = "4294967304"}, outOfRange},
        {"p 2", {.p = "2"}, outOfRange},
        {"15-byte salt", {.salt = QByteArray(15, 's').toBase64()}, outOfRange},
        {"65-byte salt", {.salt = QByteArray(65, 's').toBase64()}, outOfRange},
        {"salt without padding", {.salt = "WlpaWlpaWlpaWlpaWlpaWg"}, malformed},
        {"salt not Base64", {.salt = "!!!!WlpaWlpaWlpaWlpaWg=="}, malformed},
        {"epoch not a UUID", {.epoch = "epoch-1"}, malformed},
        {"null epoch", {.epoch = "00000000-0000-0000-0000-000000000000"}, malformed},
        {"schema 3", {.version = "3"}, unsupported},
        {"schema 3 with keys of its own", {.version = "3", .extra = ",\"cipher\":\"x\""}, unsupported},
        {"schema 1", {.version = "1"}, unsupported},
        {"schema as text", {.version = "\"2\""}, malformed},
        {"unknown key", {.extra = ",\"note\":1"}, malformed},
    };
    for (const auto& c : cases) {
        const auto decoded = SyncZoneManifest::decode(c.text.text());
        EXPECT_EQ(decoded ? std::nullopt : std::optional(decoded.error()), c.error) << c.what;
    }
}

TEST(SyncZoneManifest, RefusesOtherShapesAsMalformed)
{
    QByteArray kdfWithMore = ManifestText().text();
    kdfWithMore.replace("\"N\":", "\"memory\":1,\"N\":");
    for (const QByteArray& bytes : {QByteArray(), QByteArray("[]"), QByteArray("{\"schemaVersion\":2}"),
                                    QByteArray("{\"check\":\"YQ==\"}"), ManifestText().text().chopped(1), kdfWithMore}) {
        const auto decoded = SyncZoneManifest::decode(bytes);
        ASSERT_FALSE(decoded) << bytes.constData();
        EXPECT_EQ(decoded.error(), SyncFileError::malformed) << bytes.constData();
    }
}
