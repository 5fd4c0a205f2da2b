#pragma once

// Types, constants and declarations only: every function is called through
// the table below, never by its name, so the program does not link the library.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include "Support/Result.h"

#include <QString>

#include <cstddef>
#include <memory>

namespace tarnwick {

// Why the crypto library cannot be used; the message names the library and
// what the loader said.
struct CryptoLibraryError {
    enum class Kind { libraryMissing, functionMissing };
    Kind kind;
    QString message;
};

// OpenSSL's libcrypto, loaded the first time something seals, opens, derives
// a key or draws random bytes. A plain start does none of these, so it never
// maps the library.
class CryptoLibrary {
public:
    // The library the headers are of.
    static constexpr const char* soname = "libcrypto.so.3";

    // The program's library, loaded on the first call from any thread; every
    // later call gives the same library, or the same error.
    static Result<const CryptoLibrary*, CryptoLibraryError> get();
    // A library of its own from `name`, closed when it goes. The program uses
    // `get()`; this is the load it makes once.
    static Result<CryptoLibrary, CryptoLibraryError> load(const char* name);

    // Overwrites secret bytes. Never loads the library: a key read from the
    // keyring is wiped whether or not anything was sealed with it.
    static void cleanse(void* data, std::size_t size);
    // Frees what the library keeps for the calling thread, when the program
    // has loaded it; otherwise the thread has nothing to free.
    static void stopThread();

    // Ciphers.
    decltype(&EVP_CIPHER_CTX_new) cipherContextNew = nullptr;
    decltype(&EVP_CIPHER_CTX_free) cipherContextFree = nullptr;
    decltype(&EVP_CIPHER_CTX_ctrl) cipherContextControl = nullptr;
    decltype(&EVP_CipherInit_ex) cipherInit = nullptr;
    decltype(&EVP_EncryptUpdate) encryptUpdate = nullptr;
    decltype(&EVP_EncryptFinal_ex) encryptFinal = nullptr;
    decltype(&EVP_DecryptUpdate) decryptUpdate = nullptr;
    decltype(&EVP_DecryptFinal_ex) decryptFinal = nullptr;
    decltype(&EVP_aes_256_gcm) aes256Gcm = nullptr;
    // Key derivation and its parameters.
    decltype(&EVP_KDF_fetch) kdfFetch = nullptr;
    decltype(&EVP_KDF_free) kdfFree = nullptr;
    decltype(&EVP_KDF_CTX_new) kdfContextNew = nullptr;
    decltype(&EVP_KDF_CTX_free) kdfContextFree = nullptr;
    decltype(&EVP_KDF_derive) kdfDerive = nullptr;
    decltype(&OSSL_PARAM_construct_octet_string) paramOctetString = nullptr;
    decltype(&OSSL_PARAM_construct_uint32) paramUint32 = nullptr;
    decltype(&OSSL_PARAM_construct_uint64) paramUint64 = nullptr;
    decltype(&OSSL_PARAM_construct_end) paramEnd = nullptr;
    // Randomness, comparison and the thread's state.
    decltype(&RAND_bytes) randomBytes = nullptr;
    decltype(&CRYPTO_memcmp) constantTimeCompare = nullptr;
    decltype(&OPENSSL_thread_stop) threadStop = nullptr;

private:
    struct Close {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, Close> m_handle;
};

} // namespace tarnwick
