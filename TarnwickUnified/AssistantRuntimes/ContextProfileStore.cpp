#include "AssistantRuntimes/ContextProfileStore.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>

namespace tarnwick {

namespace {

// The identity of what `path` names now, through symbolic links: the
// program that would run, the folder that would be read.
Result<FileBookmark, FileBookmarkError> profileBookmarkIdentity(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return Failure{FileBookmarkError{.kind = FileBookmarkError::Kind::unreachable, .path = path, .code = errno}};
    FileBookmark bookmark{.path = path, .device = std::uint64_t(info.st_dev), .inode = std::uint64_t(info.st_ino)};
    if (S_ISREG(info.st_mode)) {
        bookmark.size = std::int64_t(info.st_size);
        bookmark.modifiedSeconds = std::int64_t(info.st_mtim.tv_sec);
        bookmark.modifiedNanoseconds = std::int64_t(info.st_mtim.tv_nsec);
    } else if (!S_ISDIR(info.st_mode)) {
        return Failure{FileBookmarkError{.kind = FileBookmarkError::Kind::notFileOrFolder, .path = path}};
    }
    return bookmark;
}

} // namespace

QString FileBookmarkError::description() const
{
    switch (kind) {
    case Kind::relativePath:
        return QStringLiteral("%1 is not an absolute path.").arg(path);
    case Kind::unreachable:
        return QStringLiteral("%1 could not be examined: %2.").arg(path, QString::fromLocal8Bit(std::strerror(code)));
    case Kind::notFileOrFolder:
        return QStringLiteral("%1 is neither a file nor a folder.").arg(path);
    case Kind::malformed:
        return QStringLiteral("The saved reference to %1 could not be read.").arg(path);
    }
    return {};
}

ContextProfileStore::ContextProfileStore(std::unique_ptr<ProfilePreferences> preferences) : m_preferences(std::move(preferences)) {}

ContextProfilesLoad ContextProfileStore::load()
{
    m_thread.check();
    // 1. The demo keeps nothing.
    if (!m_preferences)
        return {};
    // 2. Nothing stored is no profiles.
    const auto stored = m_preferences->value();
    if (!stored)
        return {};
    // 3. The list, or no profiles and a copy of what did not decode.
    auto decoded = json::fromValue<std::vector<ContextProfile>>(*stored);
    if (decoded)
        return {.profiles = std::move(*decoded)};
    return {.unreadable = keepUnreadable(*stored, decoded.error().description())};
}

ContextProfilesSave ContextProfileStore::save(const std::vector<ContextProfile>& profiles)
{
    m_thread.check();
    if (!m_preferences)
        return {};
    // 1. and 2. The whole list, or nothing written.
    json::Value value = json::toValue(profiles);
    if (json::firstNonFinite(value))
        return {};

    // A stored list that does not decode may be the only copy of profiles a
    // newer or older build wrote: copied aside before it is replaced.
    ContextProfilesSave result;
    if (const auto stored = m_preferences->value()) {
        auto decoded = json::fromValue<std::vector<ContextProfile>>(*stored);
        if (!decoded) {
            const auto unreadable = keepUnreadable(*stored, decoded.error().description());
            if (!unreadable.keptAside)
                return {};
            result.keptAside = unreadable.keptAside;
        }
    }
    // 3. Replaces what was there.
    auto written = m_preferences->set(std::move(value));
    if (!written)
        return {};
    result.written = true;
    if (*written)
        result.keptAside = **written;
    return result;
}

UnreadableProfiles ContextProfileStore::keepUnreadable(const json::Value& stored, const QString& detail)
{
    const auto text = json::serialize(stored);
    const QByteArray bytes = text ? QByteArray::fromStdString(*text) : QByteArray();
    if (m_kept && m_kept->bytes == bytes)
        return {.detail = detail, .keptAside = m_kept->path};
    auto kept = m_preferences->keepAside(bytes);
    if (!kept)
        return {.detail = detail};
    m_kept = KeptCopy{.bytes = bytes, .path = *kept};
    return {.detail = detail, .keptAside = std::move(*kept)};
}

Result<QByteArray, FileBookmarkError> ContextProfileStore::bookmark(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return Failure{FileBookmarkError{.kind = FileBookmarkError::Kind::relativePath, .path = path}};
    auto identity = profileBookmarkIdentity(QDir::cleanPath(path));
    if (!identity)
        return Failure{identity.error()};
    auto text = json::encode(*identity);
    if (!text)
        return Failure{FileBookmarkError{.kind = FileBookmarkError::Kind::malformed, .path = path}};
    return QByteArray::fromStdString(*text);
}

Result<QString, BookmarkResolveError> ContextProfileStore::resolve(const std::optional<QByteArray>& bookmark, const QString& path)
{
    // 1. No bookmark, no approved context.
    if (!bookmark)
        return Failure{BookmarkResolveError(AgentPrepFailure::noContext)};
    // 2. The bookmark read back and its file examined as it is now.
    const auto saved = json::decode<FileBookmark>(std::string_view(bookmark->constData(), std::size_t(bookmark->size())));
    if (!saved || saved->version != FileBookmark::currentVersion || !saved->path.startsWith(QLatin1Char('/')))
        return Failure{BookmarkResolveError(FileBookmarkError{.kind = FileBookmarkError::Kind::malformed, .path = path})};
    const auto now = profileBookmarkIdentity(saved->path);
    if (!now)
        return Failure{BookmarkResolveError(now.error())};
    // 3. Another file than the one reviewed, or another path than recorded.
    if (*now != *saved || saved->path != path)
        return Failure{BookmarkResolveError(AgentPrepFailure::bindingChanged)};
    // 4. The same file at the same path.
    return saved->path;
}

namespace json {

Value Codec<FileBookmark>::encode(const FileBookmark& v)
{
    return ObjectWriter()
        .field("version", v.version)
        .field("path", v.path)
        .field("device", v.device)
        .field("inode", v.inode)
        .optional("size", v.size)
        .optional("modifiedSeconds", v.modifiedSeconds)
        .optional("modifiedNanoseconds", v.modifiedNanoseconds)
        .take();
}

FileBookmark Codec<FileBookmark>::decode(const Node& node)
{
    return {
        .version = node.required<int>("version"),
        .path = node.required<QString>("path"),
        .device = node.required<std::uint64_t>("device"),
        .inode = node.required<std::uint64_t>("inode"),
        .size = node.optional<std::int64_t>("size"),
        .modifiedSeconds = node.optional<std::int64_t>("modifiedSeconds"),
        .modifiedNanoseconds = node.optional<std::int64_t>("modifiedNanoseconds"),
    };
}

} // namespace json

} // namespace tarnwick
