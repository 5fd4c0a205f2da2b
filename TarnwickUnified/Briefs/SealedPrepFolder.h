#pragma once

#include "AdaptiveStorage/LegacyPrepSource.h"
#include "Briefs/PrepCacheError.h"
#include "Briefs/PrepKeyProviding.h"
#include "PreparationContract/ValidatedBrief.h"
#include "Support/FileDescriptor.h"
#include "Support/Instant.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace tarnwick {

// One AES-256-GCM sealed file per key, "<key>.sealed" in a private folder:
// nonce (12) ‖ ciphertext ‖ tag (16), the key text as additional data, so a
// file moved to another key's name no longer opens. Values that cannot be
// sealed yet (no key) live only in the session table; plaintext never
// reaches the disk. Blocking: one thread owns the object and calls its key
// provider from there (the encrypted caches run it on their serial worker).
class SealedPrepFolder {
public:
    static constexpr qsizetype maxPlaintext = 131072;
    static constexpr qint64 maxFile = 262144;
    static constexpr std::size_t maxSessionValues = 256;
    static constexpr double purgeAgeSeconds = 604800;
    static constexpr std::size_t maxLegacyFiles = 1000;

    // The folder and everything above it must be free of links, but for
    // the system's own (`PrivateFiles::secureDirectory`). The walk that
    // checks it leaves the folder open, and files are reached relative to
    // that descriptor; each later use only checks that the path still names
    // the same folder, walking again when it does not.
    SealedPrepFolder(const QString& directory, std::shared_ptr<PrepKeyProviding> keys);

    const QString& directory() const { return m_directory; }
    // Plaintext waiting for a key, sorted by key text.
    const std::map<QString, QByteArray>& sessionValues() const { return m_sessionValues; }

    Result<QString, PrepCacheError> filePath(const QString& key) const;
    Result<void, PrepCacheError> prepareDirectory();

    // A cached brief that no longer decodes (another version wrote it) is
    // removed and reads as absent, so the agent runs again.
    Result<std::optional<ValidatedBrief>, PrepCacheError> brief(const QString& key, Instant now);
    Result<void, PrepCacheError> store(const ValidatedBrief& brief, std::stop_token stop = {});
    Result<void, PrepCacheError> removeAll();

    Result<std::optional<QByteArray>, PrepCacheError> payload(const QString& key);
    // A stop asked for before the value is sealed ends the write `cancelled`
    // (after it was put in the session table, once that has happened).
    Result<void, PrepCacheError> write(const QByteArray& data, const QString& key, std::stop_token stop = {});
    Result<void, PrepCacheError> persistSessionValues(std::stop_token stop = {});
    Result<void, PrepCacheError> remove(const QString& key);
    Result<void, PrepCacheError> prune(const std::set<QString>& keeping);

    // A copy of the folder's regular files at `backupFolder` (0700, each file
    // 0600), made under a temporary name and moved into place whole. Links
    // and anything else that is not a regular file are never followed or
    // copied. No folder, or anything at `backupFolder` already: nothing done.
    Result<void, LegacyPrepError> backupLegacy(const QString& backupFolder);
    // The unexpired briefs of the "<key>.sealed" files, in name order, each
    // read through `brief`, so an expired one is deleted and any refusal is
    // `cacheUnavailable`. More than `maxLegacyFiles`: `budget`, none read.
    Result<std::vector<ValidatedBrief>, LegacyPrepError> legacyBriefs(Instant now);

private:
    // The open folder, checked as `prepareDirectory` describes.
    Result<int, PrepCacheError> openFolder();
    // The folder walked before, while it is still the one the path names;
    // none when it was never walked or has gone or changed.
    Result<std::optional<int>, PrepCacheError> heldFolder();
    Result<void, PrepCacheError> purgeOldFiles(int folder);

    QString m_directory;
    QByteArray m_nativeDirectory;
    FileDescriptor m_folder;
    quint64 m_folderDevice = 0;
    quint64 m_folderInode = 0;
    std::shared_ptr<PrepKeyProviding> m_keys;
    std::map<QString, QByteArray> m_sessionValues;
};

} // namespace tarnwick
