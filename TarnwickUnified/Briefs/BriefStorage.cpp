#include "Briefs/BriefStorage.h"


#include "Briefs/BriefRunLedger.h"
#include "DomainModel/MeetingContextDomain.h"
#include "MeetingBriefs/BriefResearch.h"
#include "MeetingBriefs/BriefRules.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "Platform/BackgroundWork.h"
#include "Platform/PrivateFiles.h"
#include "Support/Enum.h"
#include "Support/JsonUuid.h"
#include "Support/LocalTime.h"
#include "Support/StrictUtf8.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QRegularExpression>

#include <cerrno>
#include <map>
#include <type_traits>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {
namespace briefstorage {

// The standard tag that backup tools skip a folder by.
const QByteArray cacheDirectoryTag = QByteArrayLiteral(
    "Signature: 8a477f597d28d172789f06886806bc55\n"
    "# Written by Pellmoor Calendar: backups skip this briefs folder while this file is here.\n"
    "# For information about cache directory tags, see https://bford.info/cachedir/\n");

Failure<BriefStorageError> fail(BriefError error)
{
    return Failure<BriefStorageError>{error};
}

Failure<BriefStorageError> fail(const PrivateFiles::FileError& error)
{
    return Failure<BriefStorageError>{error};
}

// Whether anything, a symbolic link included, is at the path: a link is
// then refused by the read, never taken for a missing file.
bool present(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// A descriptor read that found a link, a non-file or a file over the limit
// is refused as `refusal`; any other file-system error passes on.
BriefStorageError refusedAs(const PrivateFiles::FileError& error, BriefError refusal)
{
    using Kind = PrivateFiles::FileError::Kind;
    // Opening a link without following it fails with ELOOP.
    const bool refused = error.kind == Kind::symbolicLink || error.kind == Kind::notRegularFile
        || error.kind == Kind::tooLarge || (error.kind == Kind::system && error.code == ELOOP);
    if (refused)
        return refusal;
    return error;
}

// "yyyy-MM-dd", Gregorian, ASCII digits: the folder names must not follow
// the user's locale or calendar, or a brief would be lost when they change.
QString dayFolder(QDate day)
{
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

// One file or folder name, never a way out of the folder it is looked up in.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/')
        && !name.contains(QChar(u'\0'));
}

// Runs `work` with the state on the pool's thread; the future a coroutine awaits.
template <class Work>
auto onWorker(QThreadPool& pool, std::shared_ptr<BriefStorage::State> state, Work work)
{
    return inBackground(pool, [state = std::move(state), work = std::move(work)]() mutable { return work(*state); });
}

} // namespace briefstorage
} // namespace

QString briefStorageKey(const QString& key, const std::optional<QString>& binding)
{
    if (!binding)
        return QStringLiteral("legacy:") + key;
    return uuidText(MeetingContextPolicy::namespaceID(*binding)) + u':' + key;
}

void removeItemIfPresent(const QString& path)
{
    const QFileInfo item(path);
    if (item.isDir() && !item.isSymLink())
        QDir(path).removeRecursively();
    else
        ::unlink(QFile::encodeName(path).constData());
}

QByteArray BriefStorage::workspaceInstructions()
{
    return "# Meeting preparation\n" + BriefResearch::standingInstructions().toUtf8() + '\n';
}

struct BriefStorage::State {
    using Binding = BriefStorage::Binding;
    using Error = BriefStorageError;

    std::optional<QString> root;
    std::shared_ptr<const Clock> clock;
    ResourceBundle resources;

    std::map<QString, BriefDocument> memory;   // current briefs without a root
    std::map<QString, BriefDocument> previous; // their previous versions
    std::map<QString, qint64> generationRevisions;
    std::vector<BriefRun> runs; // oldest first
    // The briefs this storage saved, each as its synced write left it.
    std::map<QString, PrivateFiles::FileStamp> syncedBriefs;

    static QString memoryKey(const Event& event, const Binding& binding) { return briefStorageKey(event.id, binding); }

    std::optional<QString> contextFolder(const Binding& binding) const
    {
        if (!root || !binding)
            return std::nullopt;
        return *root + QStringLiteral("/contexts/") + rawText(domainOfBinding(*binding)) + u'/'
            + uuidText(MeetingContextPolicy::namespaceID(*binding));
    }

    static QString briefIn(const QString& base, QDate day, const Event& event, bool previous)
    {
        return base + QStringLiteral("/briefs/") + briefstorage::dayFolder(day) + u'/' + BriefRules::fileKey(event.id)
            + (previous ? QStringLiteral(".prev.md") : QStringLiteral(".md"));
    }

    std::optional<QString> briefPath(const Event& event, const QTimeZone& zone, bool previous, const Binding& binding) const
    {
        if (!root)
            return std::nullopt;
        const QString base = binding ? *contextFolder(binding) : *root;
        return briefIn(base, LocalTime::dateOf(event.start, zone), event, previous);
    }

    qint64 generationRevision(const QString& key) const
    {
        const auto found = generationRevisions.find(key);
        return found == generationRevisions.end() ? 0 : found->second;
    }

    Result<void, Error> prepareWorkspace(bool includeInBackup) const
    {
        // 1. Nothing on disk without a root.
        if (!root)
            return Success{};

        // 2. The root, then its private folders, each 0700 and reached through no link.
        for (const QString& folder : {*root, *root + QStringLiteral("/briefs"), *root + QStringLiteral("/workspace"),
                 *root + QStringLiteral("/prompts/user"), *root + QStringLiteral("/state")}) {
            if (auto made = PrivateFiles::secureDirectory(folder, true); !made)
                return briefstorage::fail(made.error());
        }

        // 3. Backups skip the root while it carries the cache tag.
        const QString tag = *root + QStringLiteral("/CACHEDIR.TAG");
        if (includeInBackup) {
            if (::unlink(QFile::encodeName(tag).constData()) != 0 && errno != ENOENT)
                return briefstorage::fail(
                    PrivateFiles::FileError{.kind = PrivateFiles::FileError::Kind::system, .path = tag, .code = errno});
        } else if (!briefstorage::present(tag)) {
            if (auto written = PrivateFiles::writeAtomically(tag, briefstorage::cacheDirectoryTag); !written)
                return briefstorage::fail(written.error());
        }

        // 4. The agents' instructions, only when missing: the user may have edited them.
        const QString instructions = *root + QStringLiteral("/workspace/CLAUDE.md");
        if (!briefstorage::present(instructions)) {
            if (auto written = PrivateFiles::writeAtomically(instructions, workspaceInstructions()); !written)
                return briefstorage::fail(written.error());
        }
        return Success{};
    }

    // The first brief of the event in the context folder's days from seven
    // before its start to seven after.
    std::optional<QString> movedBrief(const Event& event, const QTimeZone& zone, const Binding& binding) const
    {
        const QString base = *contextFolder(binding);
        const QDate start = LocalTime::dateOf(event.start, zone);
        for (int offset = -7; offset <= 7; ++offset) {
            const QString candidate = briefIn(base, start.addDays(offset), event, false);
            if (briefstorage::present(candidate))
                return candidate;
        }
        return std::nullopt;
    }

    Result<std::optional<BriefDocument>, Error> read(const Event& event, const QTimeZone& zone, bool previousVersion,
        const Binding& binding) const
    {
        // 1. The tables, without a root.
        std::optional<QString> path = briefPath(event, zone, previousVersion, binding);
        if (!path) {
            const auto& table = previousVersion ? previous : memory;
            const auto found = table.find(memoryKey(event, binding));
            if (found == table.end())
                return std::optional<BriefDocument>();
            return std::optional<BriefDocument>(found->second);
        }

        // 2. A bound meeting that moved keeps its brief for a week either way.
        if (!previousVersion && binding && !briefstorage::present(*path)) {
            if (auto moved = movedBrief(event, zone, binding))
                path = std::move(moved);
        }

        // 3-4. The file through a descriptor: none, or refused before any byte is parsed.
        auto bytes = PrivateFiles::read(*path, briefByteLimit);
        if (!bytes)
            return Failure{briefstorage::refusedAs(bytes.error(), BriefError::badOutput)};
        if (!*bytes)
            return std::optional<BriefDocument>();

        // 5. The document.
        const auto text = Text::fromStrictUtf8(**bytes);
        if (!text)
            return briefstorage::fail(BriefError::badOutput);
        auto parsed = BriefDocument::parse(*text);
        if (!parsed)
            return Failure{storageError(parsed.error())};

        // 6. Only this event's brief.
        if (parsed->eventUID != event.id)
            return briefstorage::fail(BriefError::badOutput);
        return std::optional<BriefDocument>(std::move(parsed).value());
    }

    Result<std::optional<QString>, Error> markdown(const Event& event, const QTimeZone& zone, const Binding& binding) const
    {
        const auto path = briefPath(event, zone, false, binding);
        if (!path)
            return std::optional<QString>();
        auto bytes = PrivateFiles::read(*path, briefByteLimit - 1);
        if (!bytes)
            return Failure{briefstorage::refusedAs(bytes.error(), BriefError::badOutput)};
        if (!*bytes)
            return std::optional<QString>();
        auto text = Text::fromStrictUtf8(**bytes);
        if (!text)
            return briefstorage::fail(BriefError::badOutput);
        return std::optional<QString>(std::move(*text));
    }

    Result<void, Error> write(const BriefDocument& document, const Event& event, const QTimeZone& zone, bool keepPrevious,
        const Binding& binding, qint64 expectedRevision, bool force, const std::stop_token& stop)
    {
        // 1. A cancelled caller writes nothing.
        if (stop.stop_requested())
            return briefstorage::fail(BriefError::cancelled);

        // 2. The context the run started from, unless forced.
        const QString key = memoryKey(event, binding);
        if (!force && generationRevision(key) != expectedRevision)
            return briefstorage::fail(BriefError::contextChanged);

        // 3. Only this event's brief.
        if (document.eventUID != event.id)
            return briefstorage::fail(BriefError::badOutput);

        // 4. The tables, without a root.
        const auto current = briefPath(event, zone, false, binding);
        if (!current) {
            if (keepPrevious) {
                if (const auto old = memory.find(key); old != memory.end())
                    previous.insert_or_assign(key, old->second);
                else
                    previous.erase(key);
            }
            memory.insert_or_assign(key, document);
            return Success{};
        }

        // Rendered first, so a brief that cannot be written touches neither file.
        const auto text = document.markdown();
        if (!text)
            return Failure{storageError(text.error())};

        // The day and context folders are made here; a link on their way,
        // such as a linked "contexts" or day folder, is never written through.
        if (auto secured = PrivateFiles::secureDirectory(PrivateFiles::folderOf(*current), false); !secured)
            return briefstorage::fail(secured.error());

        // 5. The brief on disk becomes the previous version, by a second name
        //    when it is as this storage wrote it. The version it replaces is
        //    kept aside (none: there was no file) until the new brief is in
        //    place; one that cannot be read is not put back.
        std::optional<QString> previousPath;
        std::optional<std::optional<QByteArray>> replaced;
        if (keepPrevious) {
            const auto old = PrivateFiles::read(*current, briefByteLimit - 1);
            if (!old)
                return Failure{briefstorage::refusedAs(old.error(), BriefError::storage)};
            if (*old) {
                previousPath = *briefPath(event, zone, true, binding);
                if (auto before = PrivateFiles::read(*previousPath, briefByteLimit))
                    replaced = std::move(*before);
                const auto known = syncedBriefs.find(*current);
                const auto synced = known == syncedBriefs.end() ? std::nullopt : std::optional(known->second);
                if (auto kept = PrivateFiles::linkOrWriteAtomically(*previousPath, **old, *current, synced); !kept)
                    return briefstorage::fail(kept.error());
            }
        }

        // 6. The new brief, replacing the old one only by the final rename;
        //    when it fails, the previous version is as it was before.
        if (auto written = PrivateFiles::writeAtomically(*current, text->toUtf8()); !written) {
            if (replaced && *replaced)
                (void)PrivateFiles::writeAtomically(*previousPath, **replaced);
            else if (replaced)
                ::unlink(QFile::encodeName(*previousPath).constData());
            return briefstorage::fail(written.error());
        }
        // 7. Its version, so that keeping it as the previous one later need not sync it again.
        if (const auto version = PrivateFiles::stamp(*current))
            syncedBriefs.insert_or_assign(*current, *version);
        return Success{};
    }

    Result<bool, Error> replace(const BriefDocument& next, const BriefDocument& expected, const Event& event,
        const QTimeZone& zone, const Binding& binding)
    {
        const auto current = briefPath(event, zone, false, binding);
        if (!current) {
            const auto saved = read(event, zone, false, binding);
            if (!saved)
                return Failure{saved.error()};
            if (!*saved || **saved != expected)
                return false;
            if (auto written = write(next, event, zone, false, binding, 0, true, {}); !written)
                return Failure{written.error()};
            return true;
        }
        if (next.eventUID != event.id)
            return briefstorage::fail(BriefError::badOutput);
        const auto text = next.markdown();
        if (!text)
            return Failure{storageError(text.error())};

        // Another program writes this folder under its lock too: the compare
        // and the write happen under it, or a brief written in between is lost.
        const QString folder = PrivateFiles::folderOf(*current);
        if (auto secured = PrivateFiles::secureDirectory(folder, false); !secured)
            return briefstorage::fail(secured.error());
        const auto lock = PrivateFiles::FolderLock::acquire(folder);
        if (!lock)
            return briefstorage::fail(lock.error());

        // A file that no longer reads as a brief has changed too; only a
        // failing file system is an error.
        const auto saved = read(event, zone, false, binding);
        if (!saved)
            return std::holds_alternative<PrivateFiles::FileError>(saved.error()) ? Result<bool, Error>(Failure{saved.error()})
                                                                                  : Result<bool, Error>(false);
        if (!*saved || **saved != expected)
            return false;
        if (auto written = PrivateFiles::writeAtomically(*current, text->toUtf8(), *lock); !written)
            return briefstorage::fail(written.error());
        return true;
    }

    // The folder of the built-in templates, found by its house rules.
    std::optional<QString> builtInFolder() const
    {
        const auto rules = resources.url(QStringLiteral("house_rules"), QStringLiteral("md"),
            QString::fromLatin1(CoreResources::briefPromptsFolder));
        if (!rules)
            return std::nullopt;
        return QFileInfo(rules->toLocalFile()).absolutePath();
    }

    static Result<QString, Error> templateText(const QString& path)
    {
        const auto bytes = PrivateFiles::read(path, templateByteLimit - 1);
        if (!bytes || !*bytes)
            return briefstorage::fail(BriefError::badOutput);
        auto text = Text::fromStrictUtf8(**bytes);
        if (!text)
            return briefstorage::fail(BriefError::badOutput);
        return std::move(*text);
    }

    Result<BriefPromptTemplate, Error> promptTemplate(BriefMeetingType type, const QString& variant) const
    {
        // 1. The name inside a prompts folder.
        if (!briefstorage::isPlainName(variant))
            return briefstorage::fail(BriefError::badOutput);
        const QString relative = rawText(type) + u'/' + variant + QStringLiteral(".md");

        // 2-3. The user's own file when there is one, else the built-in one.
        std::optional<QString> chosen;
        bool custom = false;
        if (root) {
            const QString override = *root + QStringLiteral("/prompts/user/") + relative;
            if (briefstorage::present(override)) {
                chosen = override;
                custom = true;
            }
        }
        if (!chosen) {
            if (const auto folder = builtInFolder())
                chosen = *folder + u'/' + relative;
        }
        if (!chosen)
            return briefstorage::fail(BriefError::badOutput);

        // 4. The file, no link and below the size limit.
        auto text = templateText(*chosen);
        if (!text)
            return Failure{text.error()};

        // 5. The front matter.
        const QString opening = QStringLiteral("---\n");
        const QString closing = QStringLiteral("\n---\n");
        const qsizetype end = text->indexOf(closing);
        if (!text->startsWith(opening) || end < 0)
            return briefstorage::fail(BriefError::badOutput);

        // 6. Identifier and body.
        QString id = QStringLiteral("custom");
        static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
        for (const QString& line : text->split(lineBreak)) {
            if (line.startsWith(QLatin1String("id: "))) {
                id = line.mid(4);
                break;
            }
        }
        return BriefPromptTemplate{.body = text->mid(end + closing.size()), .id = id, .custom = custom};
    }

    Result<QString, Error> builtInPrompt(const QString& name) const
    {
        const auto file = resources.url(name, QStringLiteral("md"), QString::fromLatin1(CoreResources::briefPromptsFolder));
        if (!file)
            return briefstorage::fail(BriefError::badOutput);
        return templateText(file->toLocalFile());
    }

    Result<void, Error> record(const BriefRun& run)
    {
        // 1. In memory, the newest kept.
        runs.push_back(run);
        if (runs.size() > runMemoryLimit)
            runs.erase(runs.begin(), runs.end() - qsizetype(runMemoryLimit));
        // 2. On disk with a root.
        if (!root)
            return Success{};
        return BriefRunLedger::record(*root, run, clock->now());
    }

    Result<std::vector<BriefRun>, Error> recentRuns() const
    {
        if (root)
            return BriefRunLedger::recentRuns(*root);
        const std::size_t count = std::min<std::size_t>(runs.size(), BriefRunLedger::recentLimit);
        return std::vector<BriefRun>(runs.rbegin(), runs.rbegin() + qsizetype(count));
    }
};

BriefStorage::BriefStorage(std::optional<QString> root, std::shared_ptr<const Clock> clock, ResourceBundle resources)
    : m_root(root ? std::optional<QString>(QDir::cleanPath(QFileInfo(*root).absoluteFilePath())) : std::nullopt)
    , m_state(std::make_shared<State>(State{.root = m_root, .clock = std::move(clock), .resources = std::move(resources)}))
{
    m_worker.setMaxThreadCount(1);
}

// The pool runs what is queued before it ends; each operation holds the state it works on.
BriefStorage::~BriefStorage() = default;

void BriefStorage::drain()
{
    m_thread.check();
    m_worker.waitForDone();
}

QCoro::Task<Result<void, BriefStorageError>> BriefStorage::prepareWorkspace(bool includeInBackup)
{
    m_thread.check();
    auto done = briefstorage::onWorker(m_worker, m_state,
        [includeInBackup](State& state) { return state.prepareWorkspace(includeInBackup); });
    // Awaited from a named variable: GCC 12 destroys a co_await's temporaries twice.
    Result<void, BriefStorageError> result = co_await done;
    co_return result;
}

QCoro::Task<std::optional<QString>> BriefStorage::contextFolder(Binding binding)
{
    m_thread.check();
    auto done = briefstorage::onWorker(m_worker, m_state,
        [binding = std::move(binding)](State& state) { return state.contextFolder(binding); });
    std::optional<QString> result = co_await done;
    co_return result;
}

QCoro::Task<qint64> BriefStorage::generationRevision(Event event, Binding binding)
{
    m_thread.check();
    auto done = briefstorage::onWorker(m_worker, m_state, [key = State::memoryKey(event, binding)](State& state) {
        return state.generationRevision(key);
    });
    const qint64 result = co_await done;
    co_return result;
}

QCoro::Task<> BriefStorage::advanceGenerationRevision(Event event, Binding binding)
{
    m_thread.check();
    auto done = briefstorage::onWorker(m_worker, m_state,
        [key = State::memoryKey(event, binding)](State& state) { ++state.generationRevisions[key]; });
    co_await done;
}

QCoro::Task<std::optional<QString>> BriefStorage::briefPath(Event event, QTimeZone zone, bool previous, Binding binding)
{
    m_thread.check();
    auto done = briefstorage::onWorker(m_worker, m_state,
        [event = std::move(event), zone = std::move(zone), previous, binding = std::move(binding)](State& state) {
            return state.briefPath(event, zone, previous, binding);
        });
    std::optional<QString> result = co_await done;
    co_return result;
}

QCoro::Task<Result<std::optional<BriefDocument>, BriefStorageError>> BriefStorage::read(Event event, QTimeZone zone,
    bool previous, Binding binding)
{
    m_thread.check();
    auto done = briefstorage::onWorker(m_worker, m_state,
        [event = std::move(event), zone = std::move(zone), previous, binding = std::move(binding)](State& state) {
            return state.read(event, zone, previous, binding);
        });
    Result<std::optional<BriefDocument>, BriefStorageError> result = co_await done;
    co_return result;
}

QCoro::Task<Result<std::optional<QString>, BriefStorageError>> BriefStorage::markdown(Event event, QTimeZone zone,
    Binding binding)
{
    m_thread.check();
    auto done = briefstorage::onWorker(m_worker, m_state,
        [event = std::move(event), zone = std::move(zone), binding = std::move(binding)](State& state) {
            return state.markdown(event, zone, binding);
        });
    Result<std::optional<QString>, BriefStorageError> result = co_await done;
    co_return result;
}

QCoro::Task<Result<void, BriefStorageError>> BriefStorage::write(BriefDocument document, Event event, QTimeZone zone,
    bool keepPrevious, Binding binding, qint64 expectedRevision, bool force, std::stop_token stop)
{
    m_thread.check();
    if (stop.stop_requested())
        co_return briefstorage::fail(BriefError::cancelled);
    // The token goes along: a caller cancelled while an earlier operation ran writes nothing either.
    auto done = briefstorage::onWorker(m_worker, m_state,
        [document = std::move(document), event = std::move(event), zone = std::move(zone), keepPrevious,
            binding = std::move(binding), expectedRevision, force, stop = std::move(stop)](State& state) {
            return state.write(document, event, zone, keepPrevious, binding, expectedRevision, force, stop);
        });
    Result<void, BriefStorageError> result = co_await done;
    co_return result;
}

QCoro::Task<Result<bool, BriefStorageError>> BriefStorage::replace(BriefDocument next, BriefDocument expected,
    Event event, QTimeZone zone, Binding binding)
{
    m_thread.check();
    auto done = briefstorage::onWorker(m_worker, m_state,
        [next = std::move(next), expected = std::move(expected), event = std::move(event), zone = std::move(zone),
            binding = std::move(binding)](State& state) { return state.replace(next, expected, event, zone, binding); });
    Result<bool, BriefStorageError> result = co_await done;
    co_return result;
}

QCoro::Task<Result<BriefPromptTemplate, BriefStorageError>> BriefStorage::promptTemplate(BriefMeetingType type,
    QString variant)
{
    m_thread.check();
    auto done = briefstorage::onWorker(m_worker, m_state,
        [type, variant = std::move(variant)](State& state) { return state.promptTemplate(type, variant); });
    Result<BriefPromptTemplate, BriefStorageError> result = co_await done;
    co_return result;
}

QCoro::Task<Result<QString, BriefStorageError>> BriefStorage::builtInPrompt(QString name)
{
    m_thread.check();
    auto done = briefstorage::onWorker(m_worker, m_state,
        [name = std::move(name)](State& state) { return state.builtInPrompt(name); });
    Result<QString, BriefStorageError> result = co_await done;
    co_return result;
}

QCoro::Task<Result<void, BriefStorageError>> BriefStorage::record(BriefRun run)
{
    m_thread.check();
    auto done = briefstorage::onWorker(m_worker, m_state,
        [run = std::move(run)](State& state) { return state.record(run); });
    Result<void, BriefStorageError> result = co_await done;
    co_return result;
}

QCoro::Task<Result<std::vector<BriefRun>, BriefStorageError>> BriefStorage::recentRuns()
{
    m_thread.check();
    auto done = briefstorage::onWorker(m_worker, m_state, [](State& state) { return state.recentRuns(); });
    Result<std::vector<BriefRun>, BriefStorageError> result = co_await done;
    co_return result;
}

} // namespace tarnwick
