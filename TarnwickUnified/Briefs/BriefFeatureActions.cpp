#include "Briefs/BriefFeature.h"

#include "Platform/PrivateFiles.h"
#include "Support/FileDescriptor.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

const QString actionsNoSavedBrief = QStringLiteral("No saved brief");
const QString actionsCalendarOnly = QStringLiteral("Calendar-only preparation");
const QString actionsNoCurrentBrief = QStringLiteral("No current brief");
const QString actionsNoPreviousBrief = QStringLiteral("No previous brief is saved yet.");
const QString actionsDemoCopy = QStringLiteral("Demo: simulated copy");
const QString actionsFolderOverlaps = QStringLiteral("Choose a folder outside the current briefs folder.");
const QString actionsFolderOccupied = QStringLiteral("That folder already contains MeetingPrep. Choose another destination.");
const QString actionsFolderCopied = QStringLiteral("Briefs copied. The previous folder is retained as a recovery copy.");
const QString actionsFolderNotMoved = QStringLiteral("Could not move the briefs. The original folder is preserved.");
const QString actionsDestinationName = QStringLiteral("MeetingPrep");

constexpr int actionsFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

QByteArray actionsNative(const QString& path) { return QFile::encodeName(path); }

// The path with ".", ".." and a trailing "/" resolved, so two spellings of
// one folder compare equal.
QString actionsStandardFolder(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Whether `inner` lies below `outer`; both standardised. The file-system
// root holds every other folder.
bool actionsFolderBelow(const QString& inner, const QString& outer)
{
    if (outer == QLatin1String("/"))
        return inner != outer;
    return inner.startsWith(outer + QLatin1Char('/'));
}

// The desktop's folder dialog, modal and without a parent; none when the
// user cancels or no widget application runs.
std::optional<QString> actionsAskForBriefsFolder()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    const QString folder = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Choose a folder for meeting briefs"),
        QDir::homePath(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

// The names in the open folder `folder`, "." and ".." left out; none when
// the listing fails.
std::optional<std::vector<QByteArray>> actionsFolderEntries(int folder)
{
    // A listing of its own, so the caller's descriptor keeps its offset.
    const int listed = ::openat(folder, ".", actionsFolderFlags);
    if (listed < 0)
        return std::nullopt;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listed), &::closedir);
    if (!listing) {
        ::close(listed);
        return std::nullopt;
    }
    std::vector<QByteArray> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    if (errno != 0)
        return std::nullopt;
    return names;
}

// Removes the entry `name` of the open folder `parent`, and for a folder
// everything in it, never following a link. Failures are left as they are:
// this only tidies up after a copy that already failed.
void actionsRemoveEntry(int parent, const QByteArray& name)
{
    struct stat info {};
    if (::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlinkat(parent, name.constData(), 0);
        return;
    }
    if (const FileDescriptor folder(::openat(parent, name.constData(), actionsFolderFlags)); folder) {
        // A copied read-only folder would keep its entries otherwise.
        ::fchmod(folder.get(), 0700);
        for (const QByteArray& entry : actionsFolderEntries(folder.get()).value_or(std::vector<QByteArray>{}))
            actionsRemoveEntry(folder.get(), entry);
    }
    ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
}

// The source's permission bits and modification time on the open copy.
bool actionsKeepMode(int copy, const struct stat& source)
{
    const std::array<timespec, 2> times{source.st_atim, source.st_mtim};
    ::futimens(copy, times.data()); // a lost time is no lost brief
    return ::fchmod(copy, source.st_mode & 07777) == 0;
}

bool actionsCopyFile(int from, int to, const QByteArray& name)
{
    // Non-blocking, so a pipe swapped in after the check cannot hold the open.
    const FileDescriptor source(::openat(from, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!source || ::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const FileDescriptor copy(::openat(to, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy)
        return false;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t count = ::read(source.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            break;
        for (ssize_t done = 0; done < count;) {
            const ssize_t written = ::write(copy.get(), buffer.data() + done, std::size_t(count - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return false;
            done += written;
        }
    }
    return actionsKeepMode(copy.get(), info);
}

// The link itself, with the same target; what it points to is not read.
bool actionsCopyLink(int from, int to, const QByteArray& name, const struct stat& info)
{
    QByteArray target(qsizetype(std::max<off_t>(info.st_size, PATH_MAX)) + 1, '\0');
    const ssize_t length = ::readlinkat(from, name.constData(), target.data(), std::size_t(target.size()));
    if (length < 0 || length >= target.size())
        return false;
    target.truncate(length);
    return ::symlinkat(target.constData(), to, name.constData()) == 0;
}

// Copies every entry of the open folder `from` into the open folder `to`
// without following a link: a link is copied as a link, a file or folder
// keeps its mode. Sockets, pipes and devices are no briefs and stay behind.
// `copyRoot` is the folder the whole copy goes to: met inside the source
// (a briefs folder reached through a link can hold the chosen folder), the
// copy fails rather than copy itself.
bool actionsCopyEntries(int from, int to, const struct stat& copyRoot)
{
    const auto names = actionsFolderEntries(from);
    if (!names)
        return false;
    for (const QByteArray& name : *names) {
        struct stat info {};
        if (::fstatat(from, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISLNK(info.st_mode)) {
            if (!actionsCopyLink(from, to, name, info))
                return false;
        } else if (S_ISREG(info.st_mode)) {
            if (!actionsCopyFile(from, to, name))
                return false;
        } else if (S_ISDIR(info.st_mode)) {
            const FileDescriptor source(::openat(from, name.constData(), actionsFolderFlags));
            struct stat opened {};
            if (!source || ::fstat(source.get(), &opened) != 0)
                return false;
            if (opened.st_dev == copyRoot.st_dev && opened.st_ino == copyRoot.st_ino)
                return false;
            if (::mkdirat(to, name.constData(), 0700) != 0)
                return false;
            const FileDescriptor copy(::openat(to, name.constData(), actionsFolderFlags));
            // The mode comes last, so a read-only folder is filled first.
            if (!copy || !actionsCopyEntries(source.get(), copy.get(), copyRoot) || !actionsKeepMode(copy.get(), opened))
                return false;
        }
    }
    return true;
}

// Renames `from` to `to` in the open folder `parent` unless `to` exists.
// Where the file system cannot refuse the replacement itself, an entry is
// looked for first; a folder still only replaces an empty folder then.
int actionsRenameWithoutReplacing(int parent, const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(parent, from.constData(), parent, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    struct stat existing {};
    if (::fstatat(parent, to.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(parent, from.constData(), parent, to.constData()) == 0 ? 0 : errno;
}

enum class ActionsFolderCopy { copied, occupied, failed };

// Copies the briefs folder `source` (or nothing, when there is none) into
// "MeetingPrep" of `chosen`. The copy is filled in a hidden private sibling
// and renamed into place only when whole, so a failure leaves no partial
// "MeetingPrep" behind to refuse every later attempt.
ActionsFolderCopy actionsCopyBriefsFolder(const QString& source, const QString& chosen)
{
    // The chosen folder, private and reached without a link.
    if (!PrivateFiles::secureDirectory(chosen, false))
        return ActionsFolderCopy::failed;
    const FileDescriptor parent(::open(actionsNative(chosen).constData(), actionsFolderFlags));
    if (!parent)
        return ActionsFolderCopy::failed;

    const QByteArray temporaryName = actionsNative(
        QLatin1Char('.') + actionsDestinationName + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".tmp"));
    const auto fail = [&] {
        actionsRemoveEntry(parent.get(), temporaryName);
        return ActionsFolderCopy::failed;
    };
    if (!PrivateFiles::secureDirectory(QDir(chosen).filePath(QFile::decodeName(temporaryName)), true))
        return fail();
    const FileDescriptor copy(::openat(parent.get(), temporaryName.constData(), actionsFolderFlags));
    struct stat copyRoot {};
    if (!copy || ::fstat(copy.get(), &copyRoot) != 0)
        return fail();

    // A briefs folder that was never made moves as an empty one.
    struct stat present {};
    if (::lstat(actionsNative(source).constData(), &present) == 0) {
        const FileDescriptor from(::open(actionsNative(source).constData(), actionsFolderFlags));
        if (!from || !actionsCopyEntries(from.get(), copy.get(), copyRoot))
            return fail();
    } else if (errno != ENOENT) {
        return fail();
    }

    // On the disk before the name makes it the briefs folder.
    if (::syncfs(copy.get()) != 0)
        return fail();
    const int renamed = actionsRenameWithoutReplacing(parent.get(), temporaryName, actionsNative(actionsDestinationName));
    if (renamed == 0) {
        ::fsync(parent.get());
        return ActionsFolderCopy::copied;
    }
    fail();
    return renamed == EEXIST || renamed == ENOTEMPTY ? ActionsFolderCopy::occupied : ActionsFolderCopy::failed;
}

} // namespace

QString BriefFeature::originLabel(const std::optional<BriefDocument>& document)
{
    if (!document)
        return actionsNoSavedBrief;
    if (document->provider == BriefWriter::none)
        return actionsCalendarOnly;
    return enumTitle(document->provider) + QStringLiteral(" draft");
}

void BriefFeature::compareWithPrevious(const Event& event)
{
    m_thread.check();
    // 1. The meeting's saved brief.
    const std::optional<BriefDocument> current = document(event.id);

    // 2. Its text and origin, shown at once.
    QString text = current ? current->body : actionsNoCurrentBrief;
    QString origin = originLabel(current);
    if (text != m_comparisonCurrent || origin != m_comparisonCurrentOrigin) {
        m_comparisonCurrent = std::move(text);
        m_comparisonCurrentOrigin = std::move(origin);
        Q_EMIT comparisonChanged();
    }

    // 3. The revision the answer must still find, and the meeting's binding.
    const std::int64_t revision = m_revision;
    const std::optional<QString> binding = assignedCalendarBinding(event);

    // 4. The previous version from the storage; the feature's end drops it.
    QCoro::connect(loadPreviousComparison(event, binding, revision), m_context.get(), [] {});
}

QCoro::Task<> BriefFeature::loadPreviousComparison(Event event, std::optional<QString> binding, std::int64_t revision)
{
    m_thread.check();
    const QPointer<BriefFeature> self(this);
    // 1. The model's time zone, or the system's once the model has ended.
    QTimeZone zone = QTimeZone::systemTimeZone();
    if (const auto host = model())
        zone = host->timeZone();

    // 2. The previous version; an unreadable one counts as none. The storage
    // is held through the read: a move may replace it meanwhile.
    const std::shared_ptr<BriefStorage> storage = m_storage;
    auto reading = storage->read(std::move(event), zone, true, std::move(binding));
    const auto read = co_await std::move(reading);
    if (!self)
        co_return;

    // 3. Published only while nothing moved the revision meanwhile.
    if (m_revision != revision)
        co_return;
    const std::optional<BriefDocument> previous = read ? read.value() : std::nullopt;
    if (QString origin = originLabel(previous); origin != m_comparisonPreviousOrigin) {
        m_comparisonPreviousOrigin = std::move(origin);
        Q_EMIT comparisonChanged();
    }
    setComparison(previous ? previous->body : actionsNoPreviousBrief);
}

void BriefFeature::copyMarkdown(const Event& event)
{
    m_thread.check();
    // 1. Only a saved brief is copied.
    const std::optional<BriefDocument> saved = document(event.id);
    if (!saved)
        return;

    // 2. A demo leaves the clipboard alone.
    if (const auto host = model(); host && host->demo()) {
        setMessage(actionsDemoCopy);
        return;
    }

    // 3. The whole Markdown file, or the body when it cannot be rendered.
    const auto markdown = saved->markdown();
    const QString text = markdown ? markdown.value() : saved->body;
    if (m_injections.copyToClipboard)
        m_injections.copyToClipboard(text);
    else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(text);
}

void BriefFeature::retryStorage()
{
    m_thread.check();
    // 1. Unreadable saved settings keep the pause until new ones are applied.
    if (m_configurationRestorePaused) {
        setDiskPaused(true);
        setMessage(recoveryMessage);
        return;
    }

    // 2. The pause ends; the saved briefs are read again and the next queued
    // meeting starts.
    setDiskPaused(false);
    setMessage(QString());
    reconcile();
    beginPreparation();
}

void BriefFeature::moveBriefsFolder()
{
    m_thread.check();
    // 1. A live model outside demo mode, and no preparation running.
    const auto admitted = [this] {
        const auto host = model();
        return host && !host->demo() && !m_task;
    };
    if (!admitted())
        return;

    // 2. The folder the user chooses. The dialog runs its own event loop:
    // what admitted the move is asked again afterwards, so a run that began
    // meanwhile never writes into the folder being left.
    const QPointer<BriefFeature> self(this);
    const std::optional<QString> picked = m_injections.folderChooser ? m_injections.folderChooser() : actionsAskForBriefsFolder();
    if (!self || !picked || picked->isEmpty() || !admitted())
        return;

    // 3. The current folder itself: nothing to move.
    const QString current = actionsStandardFolder(m_configuration.rootPath());
    const QString chosen = actionsStandardFolder(*picked);
    if (chosen == current)
        return;

    // 4. Neither folder inside the other.
    if (actionsFolderBelow(chosen, current) || actionsFolderBelow(current, chosen)) {
        setMessage(actionsFolderOverlaps);
        return;
    }

    // 5. Anything already named "MeetingPrep", a dangling link included.
    const QString destination = QDir(chosen).filePath(actionsDestinationName);
    if (struct stat existing {}; ::lstat(actionsNative(destination).constData(), &existing) == 0) {
        setMessage(actionsFolderOccupied);
        return;
    }

    // 6.-7. The private chosen folder and the copy, whole or not at all.
    switch (actionsCopyBriefsFolder(current, chosen)) {
    case ActionsFolderCopy::occupied:
        setMessage(actionsFolderOccupied);
        return;
    case ActionsFolderCopy::failed:
        // 9. Storage and configuration stay as they were.
        setMessage(actionsFolderNotMoved);
        return;
    case ActionsFolderCopy::copied:
        break;
    }

    // 8. Every later read and write goes to the copy; the change handling
    // sees the old root. The old folder stays as the recovery copy.
    BriefConfiguration moved = m_configuration;
    moved.root = destination;
    m_storage = std::make_shared<BriefStorage>(moved.rootPath());
    setConfiguration(std::move(moved));
    setMessage(actionsFolderCopied);
}

} // namespace tarnwick
