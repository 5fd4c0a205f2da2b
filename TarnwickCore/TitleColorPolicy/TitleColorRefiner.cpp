#include "TitleColorPolicy/TitleColorRefiner.h"

#include "Support/Text.h"
#include "TitleColorPolicy/TitleColorPolicy.h"

#include <algorithm>
#include <functional>

namespace tarnwick {

void RefinementRun::markEnded()
{
    m_ended = true;
    // A resumed waiter may drop the last reference to this run.
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (const auto handle : waiting)
        handle.resume();
}

TitleColorRefiner::~TitleColorRefiner()
{
    if (m_draining)
        m_draining->cancel();
}

QString TitleColorRefiner::color(const QString& title) const
{
    const TitleReading& read = reading(title);
    if (read.kind)
        return hex(*read.kind);
    if (const auto refined = m_values.find(read.key); refined != m_values.end())
        return hex(refined->second);
    return hex(TitleColorKind::work);
}

const TitleColorRefiner::TitleReading& TitleColorRefiner::reading(const QString& title) const
{
    if (const auto found = m_readings.constFind(title); found != m_readings.constEnd())
        return *found;
    if (m_readings.size() >= maximumReadTitles)
        m_readings.clear();
    TitleReading read{.kind = TitleColorPolicy::classify(title)};
    if (!read.kind)
        read.key = TitleColorPolicy::key(title);
    return *m_readings.insert(title, std::move(read));
}

void TitleColorRefiner::schedule(const QStringList& titles, bool enabled, const std::map<QString, TitleColorKind>& known,
    Classify classify, Changed changed)
{
    m_thread.check();
    const auto takeKnown = [&] {
        for (const auto& [titleKey, kind] : known) {
            m_values[titleKey] = kind;
            m_attempted.insert(titleKey);
        }
    };
    // Off and already off: only the known kinds are taken in, so the keys of
    // the titles are not worth folding and sorting.
    if (!enabled && isOff()) {
        takeKnown();
        return;
    }
    QStringList titleSet;
    titleSet.reserve(titles.size());
    for (const auto& title : titles) {
        auto titleKey = TitleColorPolicy::key(title);
        if (!titleKey.isEmpty())
            titleSet.append(std::move(titleKey));
    }
    std::sort(titleSet.begin(), titleSet.end(), Text::codePointLess);
    titleSet.erase(std::unique(titleSet.begin(), titleSet.end()), titleSet.end());
    if (std::size_t(titleSet.size()) > maximumScheduledKeys)
        titleSet.resize(qsizetype(maximumScheduledKeys));
    takeKnown();

    QStringList signature = enabled ? titleSet : QStringList();
    if (signature == m_signature)
        return;

    m_signature = std::move(signature);
    ++m_revision;
    if (m_draining)
        m_draining->cancel();
    const std::set<QString> members(titleSet.cbegin(), titleSet.cend());
    std::erase_if(m_values, [&](const auto& entry) { return !members.contains(entry.first); });
    std::erase_if(m_attempted, [&](const auto& titleKey) { return !members.contains(titleKey); });

    if (!enabled) {
        m_task.reset();
        return;
    }

    QStringList pending;
    for (const auto& titleKey : titleSet) {
        if (std::size_t(pending.size()) == maximumKeysPerRun)
            break;
        if (m_attempted.contains(titleKey) || TitleColorPolicy::classify(titleKey))
            continue;
        pending.append(titleKey);
    }

    auto previous = std::exchange(m_draining, std::make_shared<RefinementRun>());
    m_task = m_draining;
    // The run is recorded before it starts: it may run up to its first
    // suspension, or to its end, before this call returns.
    refine(m_draining, std::move(previous), QPointer(this), m_revision, std::move(pending), std::move(classify),
        std::move(changed));
}

QCoro::Task<> TitleColorRefiner::refine(std::shared_ptr<RefinementRun> run, std::shared_ptr<RefinementRun> previous,
    QPointer<TitleColorRefiner> refiner, qint64 revision, QStringList pending, Classify classify, Changed changed)
{
    const std::function<bool()> current = [&] { return refiner && !run->isCancelled() && refiner->m_revision == revision; };

    if (previous) {
        co_await previous->ended();
        previous.reset();
    }
    if (!current()) {
        run->markEnded();
        co_return;
    }

    for (const auto& titleKey : pending) {
        if (!current())
            break;
        refiner->m_attempted.insert(titleKey);
        const auto answer = co_await classify(titleKey);
        if (answer) {
            if (!current())
                break;
            refiner->m_values[titleKey] = *answer;
            if (changed)
                changed();
            continue;
        }
        if (!current()) {
            // Interrupted, not refused: a later run may ask again.
            if (refiner)
                refiner->m_attempted.erase(titleKey);
            break;
        }
        // A refusal skips the key until a pause or stop resets the tried keys.
    }

    if (refiner && refiner->m_revision == revision)
        refiner->m_task.reset();
    run->markEnded();
}

QCoro::Task<> TitleColorRefiner::pauseAndDrain()
{
    m_thread.check();
    ++m_revision;
    m_signature.clear();
    std::set<QString> answered;
    for (const auto& entry : m_values)
        answered.insert(entry.first);
    m_attempted = std::move(answered);

    m_task.reset();
    if (!m_draining)
        co_return;
    const auto draining = m_draining;
    draining->cancel();
    co_await draining->ended();
}

void TitleColorRefiner::stop()
{
    m_thread.check();
    ++m_revision;
    if (m_draining)
        m_draining->cancel();
    m_task.reset();
    m_signature.clear();
    m_values.clear();
    m_attempted.clear();
}

} // namespace tarnwick
