#pragma once

#include "Briefs/BriefStorageError.h"
#include "DomainModel/Clock.h"
#include "DomainModel/CoreResources.h"
#include "DomainModel/Event.h"
#include "MeetingBriefs/BriefDocument.h"
#include "MeetingBriefs/BriefMeetingType.h"
#include "MeetingBriefs/BriefRun.h"
#include "Support/Result.h"
#include "Support/ThreadAffinity.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QThreadPool>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarnwick {

// A prompt template as a writer receives it.
struct BriefPromptTemplate {
    QString body;        // the file after its front matter
    QString id;          // the file's "id: " line, or "custom" when it has none
    bool custom = false; // the user's own file in the briefs folder, not the built-in one

    bool operator==(const BriefPromptTemplate&) const = default;
};

// The key of one meeting's in-memory entries (documents, previous documents,
// generation counters): the upper-case UUID text of the binding's context
// namespace, ":" and `key`; "legacy:" and `key` without a binding. The same
// meeting under two bindings has two independent entries.
QString briefStorageKey(const QString& key, const std::optional<QString>& binding);

// Deletes the file or folder at `path`, ignoring every failure, a missing
// item included. A symbolic link is removed itself, never what it points to.
void removeItemIfPresent(const QString& path);

// The briefs folder: the dated Markdown briefs of every prepared meeting
// (one current and one previous version each), the agents' workspace with
// its standing instructions, the user's prompt overrides and the "state"
// folder of the run ledger. Without a root (demo mode) every operation works
// on tables in memory and nothing touches the disk.
//
// One operation at a time, each on a worker thread of the storage's own;
// callers await from the thread that made the storage (the main thread).
// Brief and template files are read through a descriptor opened without
// following links and judged on that descriptor, so a file swapped for a
// link is refused and never followed.
class BriefStorage {
public:
    using Binding = std::optional<QString>; // a calendar binding; absent: the unbound ("legacy") scope

    static constexpr qint64 briefByteLimit = 131072;
    static constexpr qint64 templateByteLimit = 32768; // a template must stay below this
    static constexpr std::size_t runMemoryLimit = 200;

    // The standing instructions of "workspace/CLAUDE.md", 202 bytes. Made
    // on each call: the worker may still write them while the process exits.
    static QByteArray workspaceInstructions();

    // `clock` dates the ledger's purge; `resources` holds the built-in prompts.
    explicit BriefStorage(std::optional<QString> root, std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>(),
        ResourceBundle resources = CoreResources::bundle());
    ~BriefStorage();
    BriefStorage(const BriefStorage&) = delete;
    BriefStorage& operator=(const BriefStorage&) = delete;

    const std::optional<QString>& root() const { return m_root; }

    // Blocks until every operation queued so far has ended, so its owner can
    // go knowing nothing more is written under the root on its behalf.
    void drain();

    // The root and its private folders "briefs", "workspace", "prompts/user"
    // and "state" (0700, no link on the way), the backup exclusion of the
    // root, and "workspace/CLAUDE.md" when it is missing. Nothing without a root.
    QCoro::Task<Result<void, BriefStorageError>> prepareWorkspace(bool includeInBackup);

    // "contexts/<domain>/<namespace UUID>" under the root; none without a
    // root or without a binding.
    QCoro::Task<std::optional<QString>> contextFolder(Binding binding);

    // The meeting's generation counter, 0 when none is kept. A run reads it
    // before it starts and hands it to `write`, which refuses the brief when
    // the context changed meanwhile. Counters live as long as the storage.
    QCoro::Task<qint64> generationRevision(Event event, Binding binding);
    QCoro::Task<> advanceGenerationRevision(Event event, Binding binding);

    // "briefs/<yyyy-MM-dd>/<file key>.md" (".prev.md" for the previous
    // version) under the context folder with a binding, else the root. The
    // day is the start's Gregorian date in `zone`, in ASCII digits whatever
    // the user's locale. None without a root.
    QCoro::Task<std::optional<QString>> briefPath(Event event, QTimeZone zone, bool previous, Binding binding);

    // The saved brief, or its previous version. A current brief missing from
    // its day is looked for from seven days before to seven after, with a
    // binding only, so a moved meeting keeps its brief. A link, a file over
    // `briefByteLimit` or a brief of another event is `badOutput`.
    QCoro::Task<Result<std::optional<BriefDocument>, BriefStorageError>> read(Event event, QTimeZone zone, bool previous,
        Binding binding);

    // The current brief's text exactly as stored, without the day search;
    // `briefByteLimit` bytes or more is `badOutput`. None without a root.
    QCoro::Task<Result<std::optional<QString>, BriefStorageError>> markdown(Event event, QTimeZone zone, Binding binding);

    // Stores `document` as the current brief, first copying the old one to
    // the previous version when `keepPrevious`. Refused when `stop` was
    // requested (`cancelled`), when the counter moved past `expectedRevision`
    // unless `force` (`contextChanged`), or for another event (`badOutput`);
    // the check and the write happen in one turn of the worker. A refused or
    // failed write leaves both files as they were.
    QCoro::Task<Result<void, BriefStorageError>> write(BriefDocument document, Event event, QTimeZone zone,
        bool keepPrevious, Binding binding, qint64 expectedRevision, bool force, std::stop_token stop = {});

    // Stores `next` only while the saved brief still equals `expected`;
    // the result says whether it stored.
    QCoro::Task<Result<bool, BriefStorageError>> replace(BriefDocument next, BriefDocument expected, Event event,
        QTimeZone zone, Binding binding);

    // The user's "prompts/user/<type>/<variant>.md" when it exists, else the
    // built-in template. Every failure is `badOutput`.
    QCoro::Task<Result<BriefPromptTemplate, BriefStorageError>> promptTemplate(BriefMeetingType type, QString variant);

    // A built-in instruction file ("house_rules", "native_instructions"),
    // read whole; a missing one is `badOutput`.
    QCoro::Task<Result<QString, BriefStorageError>> builtInPrompt(QString name);

    // Keeps the run in memory (the newest `runMemoryLimit`) and, with a root,
    // in the run ledger. A ledger failure leaves the run in memory.
    QCoro::Task<Result<void, BriefStorageError>> record(BriefRun run);

    // The newest twenty runs, newest first: from the ledger with a root,
    // else from memory.
    QCoro::Task<Result<std::vector<BriefRun>, BriefStorageError>> recentRuns();

    struct State; // the tables and the file work, touched on the worker only

private:
    ThreadAffinity m_thread;
    const std::optional<QString> m_root;
    std::shared_ptr<State> m_state;
    // One thread, so operations run one at a time in the order they came.
    QThreadPool m_worker;
};

} // namespace tarnwick
