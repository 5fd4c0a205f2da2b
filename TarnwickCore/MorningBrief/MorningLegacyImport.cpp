#include "MorningBrief/MorningLegacyImport.h"

#include "AdaptivePrep/PromptPlaceholders.h"
#include "Support/FileDescriptor.h"
#include "Support/StrictUtf8.h"
#include "Support/Text.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::MorningLegacyImport {

namespace {

constexpr std::size_t maximumImportRuns = 20;
constexpr qint64 importFileLimit = 98304;
constexpr std::size_t maximumImportRecords = 240;
constexpr std::size_t importLimit = 16777216;

MorningFailure importFailure(const char* text) { return MorningFailure{QString::fromUtf8(text)}; }

Failure<Error> refusedImport(const char* text) { return Failure{Error{importFailure(text)}}; }

Failure<Error> refusedImportEntry() { return refusedImport("Choose a regular extracted POC folder without symbolic links."); }

Failure<Error> importFileFailure(FileOperation operation, const QString& path, int code)
{
    return Failure{Error{FileError{operation, path, code}}};
}

enum class EntryKind { folder, file };

// What stands at `name` under `parent`, the link itself where it is one;
// nothing when there is no entry.
std::optional<mode_t> entryTypeAt(int parent, const QByteArray& name)
{
    struct stat status {};
    if (::fstatat(parent, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return status.st_mode & S_IFMT;
}

bool isEntryKind(mode_t type, EntryKind kind) { return kind == EntryKind::folder ? type == S_IFDIR : type == S_IFREG; }

struct OpenedEntry {
    FileDescriptor fd;
    struct stat status {};
};

// Opens one entry as the kind expected there, never following a link. A
// FIFO opens without blocking, and is then refused as not a regular file.
// Absent: nothing stands there.
Result<std::optional<OpenedEntry>, Error> openEntryAt(int parent, const QByteArray& name, EntryKind kind, const QString& shown)
{
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | (kind == EntryKind::folder ? O_DIRECTORY : O_NONBLOCK);
    OpenedEntry entry;
    do {
        entry.fd.reset(::openat(parent, name.constData(), flags));
    } while (!entry.fd && errno == EINTR);
    if (!entry.fd) {
        const int code = errno;
        if (code == ENOENT)
            return std::optional<OpenedEntry>();
        // A link, or an entry of the other kind, is refused as such; any other
        // failure is the system's to report.
        const auto type = entryTypeAt(parent, name);
        if (type && !isEntryKind(*type, kind))
            return refusedImportEntry();
        return importFileFailure(FileOperation::open, shown, code);
    }
    if (::fstat(entry.fd.get(), &entry.status) != 0)
        return importFileFailure(FileOperation::status, shown, errno);
    if (!isEntryKind(entry.status.st_mode & S_IFMT, kind))
        return refusedImportEntry();
    return std::optional<OpenedEntry>(std::move(entry));
}

// At most one byte past the limit is read, so a file that grew after its
// size was checked is caught without reading it whole.
Result<QByteArray, Error> readAtMost(int fd, qint64 limit, const QString& shown)
{
    QByteArray bytes(qsizetype(limit + 1), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::read(fd, bytes.data() + filled, std::size_t(bytes.size() - filled));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return importFileFailure(FileOperation::read, shown, errno);
        }
        if (count == 0)
            break;
        filled += count;
    }
    if (filled > limit)
        return refusedImport("Historical file is too large.");
    bytes.truncate(filled);
    return bytes;
}

// The entries of an open folder whose names the filter keeps; it stops at
// `most` + 1, which is already too many.
Result<std::vector<QByteArray>, Error> listEntries(int folder, const QString& shown, const std::function<bool(const QString&)>& keep,
                                                   std::size_t most)
{
    // The stream takes a copy of the descriptor and closes it itself.
    FileDescriptor listed(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!listed)
        return importFileFailure(FileOperation::list, shown, errno);
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::fdopendir(listed.get()), &::closedir);
    if (!directory)
        return importFileFailure(FileOperation::list, shown, errno);
    listed.release();
    std::vector<QByteArray> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (!entry) {
            if (errno != 0)
                return importFileFailure(FileOperation::list, shown, errno);
            break;
        }
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (keep(QFile::decodeName(name)))
            names.push_back(name);
        if (names.size() > most)
            break;
    }
    return names;
}

// "run-" at the start and no "zip" extension (the text after the last ".").
bool isRunFolderName(const QString& name)
{
    if (!name.startsWith(QLatin1String("run-")))
        return false;
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 || name.mid(dot + 1) != QLatin1String("zip");
}

struct KeptLegacyFile {
    QString text;
    std::optional<json::Value> value; // parsed, for the ".json" paths
};

// Reads one accepted path of a run folder; absent when nothing is there.
Result<std::optional<KeptLegacyFile>, Error> readAcceptedPath(int runFolder, const QString& runName, const QString& path)
{
    const QString shown = runName + u'/' + path;
    const qsizetype slash = path.indexOf(u'/');
    std::optional<OpenedEntry> parent;
    int within = runFolder;
    if (slash >= 0) {
        const QByteArray parentName = QFile::encodeName(path.left(slash));
        // A plain file where the subfolder would be holds no file below it.
        const auto type = entryTypeAt(runFolder, parentName);
        if (!type || (*type != S_IFDIR && *type != S_IFLNK))
            return std::optional<KeptLegacyFile>();
        auto opened = openEntryAt(runFolder, parentName, EntryKind::folder, runName + u'/' + path.left(slash));
        if (!opened)
            return Failure{opened.error()};
        if (!*opened)
            return std::optional<KeptLegacyFile>();
        parent = std::move(*opened);
        within = parent->fd.get();
    }

    auto opened = openEntryAt(within, QFile::encodeName(path.mid(slash + 1)), EntryKind::file, shown);
    if (!opened)
        return Failure{opened.error()};
    if (!*opened)
        return std::optional<KeptLegacyFile>();
    const OpenedEntry& file = **opened;
    if (file.status.st_size < 0 || file.status.st_size > importFileLimit)
        return refusedImport("Historical file is too large.");
    auto bytes = readAtMost(file.fd.get(), importFileLimit, shown);
    if (!bytes)
        return Failure{bytes.error()};

    auto text = Text::fromStrictUtf8(*bytes);
    if (!text)
        return refusedImport("Historical files must be UTF-8.");
    KeptLegacyFile kept{.text = std::move(*text)};
    if (path.endsWith(QLatin1String(".json"))) {
        auto value = json::parse(std::string_view(bytes->constData(), std::size_t(bytes->size())));
        if (!value)
            return Failure{Error{value.error()}};
        kept.value = std::move(*value);
    }
    return std::optional<KeptLegacyFile>(std::move(kept));
}

// The member of an object; nothing for a missing key or a value that is not
// an object.
const json::Value* jsonMember(const json::Value* value, const char* key)
{
    if (!value || !value->is_object())
        return nullptr;
    const auto it = value->find(key);
    return it == value->end() ? nullptr : &*it;
}

const json::Value* jsonMember(const std::optional<json::Value>& value, const char* key)
{
    return jsonMember(value ? &*value : nullptr, key);
}

bool isListOfJsonObjects(const json::Value* value)
{
    return value && value->is_array()
        && std::all_of(value->begin(), value->end(), [](const json::Value& element) { return element.is_object(); });
}

// The run's "run_id" when its identity is the account's, else nothing.
std::optional<QString> runProvenance(const std::map<QString, KeptLegacyFile>& kept, const QString& account)
{
    const auto context = kept.find(QStringLiteral("context.json"));
    const auto run = kept.find(QStringLiteral("run.json"));
    if (context == kept.end() || run == kept.end() || !kept.contains(QStringLiteral("evidence.json")))
        return std::nullopt;
    const json::Value* email = jsonMember(jsonMember(context->second.value, "identity"), "work_email");
    if (!email || !email->is_string())
        return std::nullopt;
    const QString workEmail = Text::fromStd(email->get_ref<const std::string&>());
    if (Text::nfc(workEmail).compare(Text::nfc(account), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const json::Value* runID = jsonMember(run->second.value, "run_id");
    if (!runID || !runID->is_string())
        return std::nullopt;
    return Text::fromStd(runID->get_ref<const std::string&>());
}

// The folder's path as given, without trailing slashes: a trailing slash
// would make the system follow a final symbolic link.
QByteArray chosenPath(const QString& directory)
{
    QString path = directory;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return QFile::encodeName(path);
}

} // namespace

QString FileError::description() const
{
    return QStringLiteral("Could not %1 \u201C%2\u201D: %3").arg(enumTitle(operation), path, qt_error_string(code));
}

QString Error::description() const
{
    return std::visit([](const auto& error) { return error.description(); }, error);
}

Result<std::vector<MorningLegacyFile>, Error> read(const QString& directory, const QString& profile, const QString& account,
                                                   const AfterListing& afterListing)
{
    const QString here = QStringLiteral(".");
    // 1. Entry test of the chosen folder.
    auto chosen = openEntryAt(AT_FDCWD, chosenPath(directory), EntryKind::folder, directory);
    if (!chosen)
        return Failure{chosen.error()};
    if (!*chosen)
        return importFileFailure(FileOperation::open, directory, ENOENT);
    const int chosenFolder = (*chosen)->fd.get();

    // 2. The chosen folder itself, or its "run-" folders that are not zips.
    struct RunFolder {
        QString name;
        QByteArray bytes; // as the system names it; empty for the chosen folder itself
    };
    std::vector<RunFolder> runs;
    if (entryTypeAt(chosenFolder, QByteArrayLiteral("run.json"))) {
        runs.push_back(RunFolder{here, {}});
    } else {
        auto names = listEntries(chosenFolder, here, isRunFolderName, maximumImportRuns);
        if (!names)
            return Failure{names.error()};
        for (QByteArray& name : *names)
            runs.push_back(RunFolder{QFile::decodeName(name), std::move(name)});
    }
    if (runs.empty() || runs.size() > maximumImportRuns)
        return refusedImport("No recognized extracted POC runs found.");

    // 3. Run folders by name.
    std::stable_sort(runs.begin(), runs.end(), [](const RunFolder& a, const RunFolder& b) { return Text::codePointLess(a.name, b.name); });
    if (afterListing) {
        QStringList names;
        for (const RunFolder& run : runs)
            names.append(run.name);
        afterListing(names);
    }

    // 4. Each run folder in that order.
    std::vector<MorningLegacyFile> records;
    for (const RunFolder& run : runs) {
        // 4a. Entry test of the run folder.
        OpenedEntry runEntry;
        if (run.bytes.isEmpty()) {
            runEntry.fd.reset(::fcntl(chosenFolder, F_DUPFD_CLOEXEC, 0));
            if (!runEntry.fd)
                return importFileFailure(FileOperation::open, here, errno);
        } else {
            auto opened = openEntryAt(chosenFolder, run.bytes, EntryKind::folder, run.name);
            if (!opened)
                return Failure{opened.error()};
            if (!*opened) // gone since it was listed
                return importFileFailure(FileOperation::open, run.name, ENOENT);
            runEntry = std::move(**opened);
        }

        // 4b. The accepted paths that are there, read through descriptors.
        std::map<QString, KeptLegacyFile> kept;
        for (const QString& path : MorningLegacyFile::paths()) {
            auto file = readAcceptedPath(runEntry.fd.get(), run.name, path);
            if (!file)
                return Failure{file.error()};
            if (*file)
                kept.emplace(path, std::move(**file));
        }

        // 4c. Identity and provenance of the selected account.
        const auto runID = runProvenance(kept, account);
        if (!runID)
            return refusedImport("POC identity or required provenance does not match the selected work account.");

        // 4d. At least one historical brief, each of a known structure.
        bool hasBrief = false;
        for (const char* path : {"brief.json", "refreshed/brief.json", "archival/brief.json"}) {
            const auto found = kept.find(QString::fromLatin1(path));
            if (found == kept.end())
                continue;
            hasBrief = true;
            const auto& value = found->second.value;
            if (!isListOfJsonObjects(jsonMember(value, "sections")) && !isListOfJsonObjects(jsonMember(value, "items")))
                return refusedImport("Unrecognized historical brief structure.");
        }
        if (!hasBrief)
            return refusedImport("POC run has no historical brief.");

        // 4e. One record per kept file, by path.
        for (const auto& [path, file] : kept) {
            auto record = MorningLegacyFile::make(profile, *runID, path, file.text);
            if (!record)
                return Failure{Error{record.error()}};
            records.push_back(std::move(*record));
        }
    }

    // 5. The whole import within its count and size.
    if (records.size() > maximumImportRecords)
        return refusedImport("Too many historical files.");
    const auto encoded = PromptCompiler::canonical(records);
    if (!encoded || encoded->size() > importLimit)
        return refusedImport("Too many historical files.");

    // 6. Every record, or none.
    return records;
}

} // namespace tarnwick::MorningLegacyImport
