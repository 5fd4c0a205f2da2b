#include "Platform/CryptoLibrary.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tarnwick;

// Named, not anonymous: the test files of this folder share build batches.
namespace cryptolibrarytests {

// Each load is a library of its own, so a missing one is tried without
// touching the program's. Sealing through the program's library is what the
// sealed box's published-vector tests do.
TEST(CryptoLibrary, ALoadNamesWhatIsMissing)
{
    struct Case {
        const char* name;
        std::optional<CryptoLibraryError::Kind> kind;
        QString message;
    };
    const Case cases[] = {
        {CryptoLibrary::soname, std::nullopt, {}},
        {"libpellmoor-no-such-crypto.so.3", CryptoLibraryError::Kind::libraryMissing,
            "OpenSSL's libpellmoor-no-such-crypto.so.3 could not be loaded: libpellmoor-no-such-crypto.so.3: cannot open"},
        // A library that is there but is not OpenSSL's.
        {"libc.so.6", CryptoLibraryError::Kind::functionMissing, "OpenSSL's libc.so.6 lacks EVP_CIPHER_CTX_new: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = CryptoLibrary::load(c.name);
        ASSERT_EQ(loaded.hasValue(), !c.kind);
        if (!c.kind) {
            EXPECT_TRUE(loaded->aes256Gcm());
            continue;
        }
        EXPECT_EQ(loaded.error().kind, *c.kind);
        EXPECT_TRUE(loaded.error().message.startsWith(c.message)) << loaded.error().message.toStdString();
    }
}

} // namespace cryptolibrarytests
