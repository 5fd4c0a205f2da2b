#include "Platform/CryptoLibrary.h"

#include <QLoggingCategory>

#include <dlfcn.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace tarnwick {

namespace {

Q_LOGGING_CATEGORY(cryptoLibraryLog, "local.tarnwick.app.Crypto", QtInfoMsg)

// Looks the functions up in turn and stops at the first one missing.
struct CryptoLibraryFinder {
    void* handle;
    const char* missing = nullptr;
    QString why;

    template <class Function>
    CryptoLibraryFinder& operator()(const char* name, Function& into)
    {
        if (missing)
            return *this;
        into = reinterpret_cast<Function>(dlsym(handle, name));
        if (!into) {
            missing = name;
            why = QString::fromLocal8Bit(dlerror());
        }
        return *this;
    }
};

// The program's library: loaded once, then only read. `ready` lets a thread
// that ends ask whether it is loaded without loading it.
struct ProgramCryptoLibrary {
    std::once_flag once;
    std::optional<Result<CryptoLibrary, CryptoLibraryError>> loaded;
    std::atomic<const CryptoLibrary*> ready{nullptr};
};

ProgramCryptoLibrary& programCryptoLibrary()
{
    static ProgramCryptoLibrary library;
    return library;
}

} // namespace

void CryptoLibrary::Close::operator()(void* handle) const { dlclose(handle); }

Result<CryptoLibrary, CryptoLibraryError> CryptoLibrary::load(const char* name)
{
    // Kept mapped once loaded, as OpenSSL itself asks on its first use: its
    // exit handler, and a thread that ends after the statics are gone, still
    // run its code.
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle)
        return Failure{CryptoLibraryError{CryptoLibraryError::Kind::libraryMissing,
            QStringLiteral("OpenSSL's %1 could not be loaded: %2").arg(QLatin1String(name), QString::fromLocal8Bit(dlerror()))}};
    CryptoLibrary l;
    l.m_handle.reset(handle);
    CryptoLibraryFinder find{handle};
    find("EVP_CIPHER_CTX_new", l.cipherContextNew)("EVP_CIPHER_CTX_free", l.cipherContextFree)(
        "EVP_CIPHER_CTX_ctrl", l.cipherContextControl)("EVP_CipherInit_ex", l.cipherInit)(
        "EVP_EncryptUpdate", l.encryptUpdate)("EVP_EncryptFinal_ex", l.encryptFinal)("EVP_DecryptUpdate", l.decryptUpdate)(
        "EVP_DecryptFinal_ex", l.decryptFinal)("EVP_aes_256_gcm", l.aes256Gcm)("EVP_KDF_fetch", l.kdfFetch)(
        "EVP_KDF_free", l.kdfFree)("EVP_KDF_CTX_new", l.kdfContextNew)("EVP_KDF_CTX_free", l.kdfContextFree)(
        "EVP_KDF_derive", l.kdfDerive)("OSSL_PARAM_construct_octet_string", l.paramOctetString)(
        "OSSL_PARAM_construct_uint32", l.paramUint32)("OSSL_PARAM_construct_uint64", l.paramUint64)(
        "OSSL_PARAM_construct_end", l.paramEnd)("RAND_bytes", l.randomBytes)("CRYPTO_memcmp", l.constantTimeCompare)(
        "OPENSSL_thread_stop", l.threadStop);
    if (find.missing)
        return Failure{CryptoLibraryError{CryptoLibraryError::Kind::functionMissing,
            QStringLiteral("OpenSSL's %1 lacks %2: %3").arg(QLatin1String(name), QLatin1String(find.missing), find.why)}};
    return l;
}

Result<const CryptoLibrary*, CryptoLibraryError> CryptoLibrary::get()
{
    ProgramCryptoLibrary& program = programCryptoLibrary();
    std::call_once(program.once, [&program] {
        const auto& loaded = program.loaded.emplace(load(soname));
        if (loaded)
            program.ready.store(&loaded.value(), std::memory_order_release);
        else
            qCWarning(cryptoLibraryLog, "%s", qUtf8Printable(loaded.error().message));
    });
    if (const CryptoLibrary* library = program.ready.load(std::memory_order_acquire))
        return library;
    return Failure{program.loaded->error()};
}

void CryptoLibrary::cleanse(void* data, std::size_t size)
{
    // The C library's own wipe, which the compiler may not drop as a dead store.
    explicit_bzero(data, size);
}

void CryptoLibrary::stopThread()
{
    if (const CryptoLibrary* library = programCryptoLibrary().ready.load(std::memory_order_acquire))
        library->threadStop();
}

} // namespace tarnwick
