#include "Briefs/BriefFeature.h"

#include "Briefs/NotesFolderBookmark.h"
#include "MeetingBriefs/LocalNotesMatch.h"
#include "Support/BoundedFile.h"
#include "Support/FileDescriptor.h"
#include "Support/StrictUtf8.h"

#include <QFile>

#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

struct CloseDirectory {
    void operator()(DIR* stream) const { ::closedir(stream); }
};
using NotesDirectoryStream = std::unique_ptr<DIR, CloseDirectory>;

// The raw names of the folder's immediate entries, hidden ones included;
// none when listing fails or the folder holds more than the limit.
std::optional<std::vector<QByteArray>> notesFolderEntries(int folder)
{
    FileDescriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!listing)
        return std::nullopt;
    NotesDirectoryStream stream(::fdopendir(listing.get()));
    if (!stream)
        return std::nullopt;
    listing.release();
    std::vector<QByteArray> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (!entry)
            break;
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (names.size() == std::size_t(LocalNotesMatch::folderEntryLimit))
            return std::nullopt;
        names.emplace_back(name.data(), qsizetype(name.size()));
    }
    if (errno != 0)
        return std::nullopt;
    return names;
}

// The whole file, opened without following a link and judged on its
// descriptor; none past the size limit or on any failure.
std::optional<QByteArray> readNotesFile(int folder, const QByteArray& name)
{
    struct stat status {};
    if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    if (S_ISLNK(status.st_mode) || !S_ISREG(status.st_mode) || status.st_size > LocalNotesMatch::largestNotesFile)
        return std::nullopt;
    const FileDescriptor file(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file)
        return std::nullopt;
    // Judged again on what was opened: the entry may have been replaced
    // meanwhile, or have grown since.
    auto bytes = BoundedFile::readOpened(file.get(), qsizetype(LocalNotesMatch::largestNotesFile));
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

} // namespace

std::optional<QString> BriefFeature::localNotes(const Event& event) const
{
    m_thread.check();
    // 1. No folder chosen.
    if (!m_configuration.notesBookmark)
        return std::nullopt;
    // 2. No model, or the demo's.
    const auto host = model();
    if (!host || host->demo())
        return std::nullopt;
    // 3. A calendar assigned to a context domain keeps its notes there.
    if (assignedCalendarBinding(event))
        return std::nullopt;
    // 4. The folder, while it is still the one chosen.
    const auto folder = NotesFolderBookmark::open(*m_configuration.notesBookmark);
    if (!folder)
        return std::nullopt;
    // 5. Its one matching file; the folder closes with this call.
    return matchedLocalNotes(event, folder->get());
}

std::optional<QString> BriefFeature::matchedLocalNotes(const Event& event, int folder)
{
    // 1. and 2. What the file names are matched against.
    const LocalNotesMatch::Keys keys = LocalNotesMatch::keys(event);
    // 3. The entries, within the limit.
    const auto entries = notesFolderEntries(folder);
    if (!entries)
        return std::nullopt;
    // 4. The entries whose names match, in listing order.
    std::vector<std::pair<QByteArray, QString>> matched;
    for (const QByteArray& raw : *entries) {
        const QString name = QFile::decodeName(raw);
        if (LocalNotesMatch::matches(keys, name))
            matched.emplace_back(raw, name);
    }
    // 5. Exactly one, or no notes.
    if (matched.size() != 1)
        return std::nullopt;
    // 6. and 7. A regular file under the limit, in UTF-8.
    const auto& [raw, name] = matched.front();
    const auto bytes = readNotesFile(folder, raw);
    if (!bytes)
        return std::nullopt;
    const auto text = Text::fromStrictUtf8(*bytes);
    if (!text)
        return std::nullopt;
    // 8. The labelled excerpt.
    return LocalNotesMatch::excerpt(name, *text);
}

} // namespace tarnwick
