#pragma once

#include "DomainModel/TitleColorKind.h"
#include "Support/ThreadAffinity.h"
#include "TitleColorPolicy/TitleKindClassifier.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tarnwick {

// One refinement run as its owner sees it: it can be cancelled and awaited.
// Cancelling only marks it; the run notices at its next resumption.
class RefinementRun {
public:
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }
    bool hasEnded() const { return m_ended; }

    // Resumes the awaiting coroutine once the run has ended (at once when it
    // already has).
    auto ended()
    {
        struct Awaiter {
            RefinementRun& run;
            bool await_ready() const noexcept { return run.m_ended; }
            void await_suspend(std::coroutine_handle<> waiting) { run.m_waiting.push_back(waiting); }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }

private:
    friend class TitleColorRefiner;
    void markEnded();

    bool m_cancelled = false;
    bool m_ended = false;
    std::vector<std::coroutine_handle<>> m_waiting;
};

// Asks a classifier about the titles the built-in table leaves open and
// remembers the answers by title key. Main thread only. Each change of the
// title set supersedes the current run by raising the revision; a run checks
// that revision, its own cancellation and the refiner's existence after every
// suspension and, once superseded, changes nothing. A new run first waits for
// the one it replaces, so at most one classification is in flight.
class TitleColorRefiner final : public QObject {
    Q_OBJECT

public:
    using Classify = std::function<QCoro::Task<TitleClassification>(QString titleKey)>;
    using Changed = std::function<void()>;

    static constexpr std::size_t maximumScheduledKeys = 256;
    static constexpr std::size_t maximumKeysPerRun = 24;
    // Titles whose reading is kept; the table is emptied once it holds this many.
    static constexpr qsizetype maximumReadTitles = 4096;

    TitleColorRefiner() = default;
    ~TitleColorRefiner() override;

    const std::map<QString, TitleColorKind>& values() const { return m_values; }
    // The run in progress; null when idle.
    const std::shared_ptr<RefinementRun>& task() const { return m_task; }

    // Off, as the last schedule left it: scheduling off again with nothing
    // known changes nothing, whatever the titles.
    bool isOff() const { return m_signature.isEmpty(); }

    // The built-in kind's colour, else the refined kind's, else the work colour.
    QString color(const QString& title) const;

    void schedule(const QStringList& titles, bool enabled, const std::map<QString, TitleColorKind>& known,
        Classify classify, Changed changed);

    // Supersedes the current run and waits for it to end. Keys tried without
    // success become eligible again.
    QCoro::Task<> pauseAndDrain();

    // Supersedes the current run without waiting and forgets every answer.
    void stop();

private:
    static QCoro::Task<> refine(std::shared_ptr<RefinementRun> run, std::shared_ptr<RefinementRun> previous,
        QPointer<TitleColorRefiner> refiner, qint64 revision, QStringList pending, Classify classify, Changed changed);

    // What a title alone decides: its built-in kind, else its key for the
    // refined kinds. A strip of many distinct titles asks for every colour at
    // each repaint, and folding and matching each title again allocates a lot.
    struct TitleReading {
        std::optional<TitleColorKind> kind;
        QString key;
    };
    const TitleReading& reading(const QString& title) const;

    ThreadAffinity m_thread;
    mutable QHash<QString, TitleReading> m_readings;
    std::map<QString, TitleColorKind> m_values;
    std::shared_ptr<RefinementRun> m_task;
    // The most recently started run, kept after it ends.
    std::shared_ptr<RefinementRun> m_draining;
    std::set<QString> m_attempted;
    qint64 m_revision = 0;
    QStringList m_signature;
};

} // namespace tarnwick
