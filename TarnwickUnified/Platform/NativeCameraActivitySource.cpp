/*
 * Tells whether a camera is in use by comparing the fd links under /proc with the device paths of
 * the capture nodes found through sysfs. The main thread queues a scan on the worker's thread and
 * returns the answer an earlier scan left, so a caller must ask again later to see a change. An
 * atomic flag keeps at most one scan queued or running. A scan works on its own copy of the roots
 * and shares only the worker's two atomics with the main thread.
 */
#include "Platform/NativeCameraActivitySource.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tarnwick {

namespace {

// A unique_ptr calls its deleter only for a non-null pointer, so a failed opendir never reaches
// closedir.
struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

Directory openDirectory(const QByteArray& path)
{
    return Directory(::opendir(path.constData()));
}

// A small sysfs or udev file, without its trailing newline; none when it
// cannot be read.
std::optional<QByteArray> readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Trimming matters to the callers: "0\n" must compare equal to "0", and "81:0\n" must become
    // part of a file name.
    return file.read(64 * 1024).trimmed();
}

bool isCaptureNode(const CameraProbeRoots& roots, const QString& node)
{
    const QString sysfs = roots.sys + QStringLiteral("/class/video4linux/") + node;
    if (const auto numbers = readSmallFile(sysfs + QStringLiteral("/dev")); numbers && !numbers->isEmpty()) {
        // A node whose sysfs `dev` reads "81:0" has its udev record in "c81:0" under the udev data
        // folder.
        if (const auto record = readSmallFile(roots.udevData + QStringLiteral("/c") + QString::fromLatin1(*numbers))) {
            for (const QByteArray& line : record->split('\n')) {
                // The colons on both sides make this match a whole capability, not part of a
                // longer word.
                if (line.startsWith("E:ID_V4L_CAPABILITIES="))
                    return line.contains(":capture:");
            }
            // A record without the capability line rules the node out; the index below decides
            // only when no record could be read.
            return false;
        }
    }
    // An unreadable index is an empty optional, which never equals "0", so such a node does not
    // count.
    return readSmallFile(sysfs + QStringLiteral("/index")) == QByteArray("0");
}

// The device paths of the capture nodes, as /proc shows them in fd links.
std::vector<QByteArray> captureNodePaths(const CameraProbeRoots& roots)
{
    std::vector<QByteArray> paths;
    const Directory nodes = openDirectory(QFile::encodeName(roots.sys + QStringLiteral("/class/video4linux")));
    if (!nodes)
        return paths;
    while (const dirent* entry = ::readdir(nodes.get())) {
        const QString node = QFile::decodeName(entry->d_name);
        if (!node.startsWith(QLatin1String("video")))
            continue;
        // The path is later compared byte for byte with link targets, so it must have the form
        // /proc shows, such as "/dev/video0".
        if (isCaptureNode(roots, node))
            paths.push_back(QFile::encodeName(roots.dev + QLatin1Char('/') + node));
    }
    return paths;
}

bool isProcessID(const char* name)
{
    if (*name == '\0')
        return false;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9')
            return false;
    }
    return true;
}

// Whether one of the process's open files is one of `paths`. A process we may
// not look into, or that is gone, holds nothing we can know of.
bool holdsAny(int procFolder, const char* pid, const std::vector<QByteArray>& paths)
{
    const QByteArray fdFolder = QByteArray(pid) + "/fd";
    // Opened relative to the /proc folder the scan already holds, so a substituted root works
    // without building the full path again.
    const int descriptor = ::openat(procFolder, fdFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    // On success the directory stream owns the descriptor and closes it; only when fdopendir fails
    // is it still ours to close.
    const Directory files(::fdopendir(descriptor));
    if (!files) {
        ::close(descriptor);
        return false;
    }
    char target[4096];
    while (const dirent* entry = ::readdir(files.get())) {
        if (entry->d_name[0] == '.')
            continue;
        const ssize_t length = ::readlinkat(::dirfd(files.get()), entry->d_name, target, sizeof target);
        // readlinkat neither ends the text with a null nor reports a cut, so a completely filled
        // buffer may hold a shortened path and is skipped.
        if (length <= 0 || length == ssize_t(sizeof target))
            continue;
        const QByteArray link(target, length);
        for (const QByteArray& path : paths) {
            if (link == path)
                return true;
        }
    }
    return false;
}

} // namespace

// Owns the scanning thread. The last answer is published through an atomic,
// so the main thread reads it without waiting for a scan.
struct NativeCameraActivitySource::Worker {
    QThread thread;
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    std::atomic<CameraActivity> answer = CameraActivity::unavailable;
    std::atomic<bool> scanning = false;

    Worker()
    {
        thread.setObjectName(QStringLiteral("Pellmoor.camera-activity"));
        context->moveToThread(&thread);
        thread.start();
    }
    ~Worker()
    {
        // A scan already running is finished before wait() returns. Only then are the context and
        // the atomics destroyed, which is what lets the queued lambda use a plain Worker pointer.
        thread.quit();
        thread.wait();
    }
};

NativeCameraActivitySource::NativeCameraActivitySource(CameraProbeRoots roots)
    : m_roots(std::move(roots))
    , m_worker(std::make_unique<Worker>())
{
    // Scanning now gives the first currentActivity() call a chance of finding a real answer.
    startScan();
}

NativeCameraActivitySource::~NativeCameraActivitySource() = default;

CameraActivity NativeCameraActivitySource::currentActivity()
{
    m_thread.check();
    startScan();
    return m_worker->answer.load();
}

void NativeCameraActivitySource::startScan()
{
    // The exchange tests and claims the flag in one step; the scan that claimed it clears it at
    // its end.
    if (m_worker->scanning.exchange(true))
        return;
    Worker* worker = m_worker.get();
    // The context object lives on the worker's thread, so the queued lambda runs there. Capturing
    // the roots by value keeps the scan off m_roots.
    QMetaObject::invokeMethod(
        worker->context.get(),
        [worker, roots = m_roots] {
            // The answer is stored before the flag is cleared, so whoever can start the next scan
            // can already read this result.
            worker->answer.store(scan(roots));
            worker->scanning.store(false);
        },
        Qt::QueuedConnection);
}

CameraActivity NativeCameraActivitySource::scan(const CameraProbeRoots& roots)
{
    const std::vector<QByteArray> nodes = captureNodePaths(roots);
    if (nodes.empty())
        return CameraActivity::unavailable;

    const Directory processes = openDirectory(QFile::encodeName(roots.proc));
    if (!processes)
        return CameraActivity::unavailable;
    const int procFolder = ::dirfd(processes.get());
    while (const dirent* entry = ::readdir(processes.get())) {
        // The first match ends the scan; `inactive` is reached only after the whole process list
        // has been read.
        if (isProcessID(entry->d_name) && holdsAny(procFolder, entry->d_name, nodes))
            return CameraActivity::active;
    }
    return CameraActivity::inactive;
}

} // namespace tarnwick
