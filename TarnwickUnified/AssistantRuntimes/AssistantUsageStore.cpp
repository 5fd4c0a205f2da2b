#include "AssistantRuntimes/AssistantUsageStore.h"

#include "Support/LocalTime.h"

#include <algorithm>
#include <utility>

namespace tarnwick {

AssistantUsageStore::AssistantUsageStore(std::unique_ptr<AssistantUsagePreferences> preferences, std::function<Instant()> now,
                                         std::function<QTimeZone()> zone, std::function<bool()> othersRunning)
    : m_preferences(std::move(preferences)), m_now(std::move(now)), m_zone(std::move(zone)), m_othersRunning(std::move(othersRunning))
{
}

AssistantUsageSnapshot AssistantUsageStore::snapshot()
{
    m_thread.check();
    const auto held = hold();
    return current(Purpose::show);
}

std::unique_ptr<AssistantUsagePreferences::Hold> AssistantUsageStore::hold()
{
    return m_preferences ? m_preferences->hold() : nullptr;
}

AssistantUsageSnapshot AssistantUsageStore::current(Purpose purpose)
{
    // 1. Once read, the kept snapshot is used, brought up to date with what
    // another process (a headless brief command, say) has written since.
    if (m_cached) {
        refresh(purpose);
        return *m_cached;
    }
    auto loaded = load();
    // 5. Written back at once, also when nothing changed.
    save(loaded);
    return loaded;
}

AssistantUsageSnapshot AssistantUsageStore::load()
{
    if (!m_preferences)
        return AssistantUsageSnapshot::empty(m_now());

    // 2. The stored snapshot.
    std::optional<AssistantUsageSnapshot> loaded;
    if (const auto stored = m_preferences->value()) {
        if (auto decoded = json::fromValue<AssistantUsageSnapshot>(*stored)) {
            loaded = std::move(*decoded);
        } else {
            // The history is replaced below: a copy goes aside first.
            const auto text = json::serialize(*stored);
            m_unkept = text ? QByteArray::fromStdString(*text) : QByteArray();
            keepUnreadableAside();
        }
    }

    // 3. None that decodes: a new one, with the totals of the former form.
    if (!loaded) {
        loaded = AssistantUsageSnapshot::empty(m_now());
        if (const auto former = m_preferences->formerValue()) {
            if (auto totals = json::fromValue<std::map<QString, AssistantUsageTotals>>(*former))
                loaded->totals = std::move(*totals);
        }
    }

    // 4. Calls still running were left so by an earlier process, unless
    //    another live process may still be running them.
    if (m_othersRunning && m_othersRunning())
        return std::move(*loaded);
    for (auto& call : loaded->recent) {
        if (call.status == QLatin1String(AssistantUsageCall::running))
            call.status = QString::fromLatin1(AssistantUsageCall::interrupted);
    }
    return std::move(*loaded);
}

std::optional<QUuid> AssistantUsageStore::begin(BriefWriter writer, Instant at)
{
    m_thread.check();
    // 1. The current snapshot, held until it is written back.
    const auto held = hold();
    auto current = this->current(Purpose::change);
    if (!m_preferences)
        return std::nullopt;

    // 2. One more call of this writer.
    const QString key = rawText(writer);
    current.totals[key].countCall();
    // 3. Last used now.
    current.lastUsed[key] = at;

    // 4. A running record at the front of the recent calls.
    const QUuid id = QUuid::createUuid();
    current.recent.insert(current.recent.begin(), AssistantUsageCall{
                                                      .id = id,
                                                      .writer = writer,
                                                      .started = at,
                                                      .status = QString::fromLatin1(AssistantUsageCall::running),
                                                  });
    if (current.recent.size() > AssistantUsageSnapshot::keptCalls)
        current.recent.resize(AssistantUsageSnapshot::keptCalls);

    // 5. The local day's bucket in the user's zone now.
    const QTimeZone zone = m_zone();
    const Instant day = LocalTime::startOfDay(LocalTime::dateOf(at, zone), zone);
    const auto bucket = std::find_if(current.days.begin(), current.days.end(), [&](const auto& entry) { return entry.date == day; });
    if (bucket != current.days.end())
        bucket->countCall();
    else
        current.days.push_back({.date = day, .calls = 1});

    // 6. Oldest day first; only the newest days are kept.
    std::stable_sort(current.days.begin(), current.days.end(), [](const auto& a, const auto& b) { return a.date < b.date; });
    if (current.days.size() > AssistantUsageSnapshot::keptDays)
        current.days.erase(current.days.begin(), current.days.end() - std::ptrdiff_t(AssistantUsageSnapshot::keptDays));

    // 7. Saved.
    save(std::move(current));
    return id;
}

void AssistantUsageStore::finish(const QUuid& id, AssistantUsageOutcome outcome, std::optional<AssistantTokenUsage> usage, Instant at)
{
    m_thread.check();
    // 1. The current snapshot, held until it is written back.
    const auto held = hold();
    auto current = this->current(Purpose::change);
    // 2. Only a call still running, and still among the recent ones.
    const auto call = std::find_if(current.recent.begin(), current.recent.end(), [&](const auto& entry) { return entry.id == id; });
    if (call == current.recent.end() || call->status != QLatin1String(AssistantUsageCall::running))
        return;

    // 3. Its end, never before its start.
    call->ended = std::max(at, call->started);
    call->status = rawText(outcome);
    call->usage = usage;

    // 4. Reported counts join the writer's totals; its calls were counted at the start.
    if (usage)
        current.totals[rawText(call->writer)].addReport(*usage);

    // 5. Saved.
    save(std::move(current));
}

void AssistantUsageStore::finishUsage(const QUuid& id, const AssistantUsageAttempt& attempt, AssistantUsageOutcome outcome)
{
    finish(id, outcome, attempt.usage(), m_now());
}

void AssistantUsageStore::save(AssistantUsageSnapshot snapshot)
{
    m_thread.check();
    json::Value value = json::toValue(snapshot);
    m_cached = std::move(snapshot);
    m_agreesWithStored = false;
    if (!m_preferences || json::firstNonFinite(value))
        return;
    if (m_unkept && !keepUnreadableAside())
        return;
    m_agreesWithStored = bool(m_preferences->set(std::move(value)));
}

void AssistantUsageStore::refresh(Purpose purpose)
{
    // A snapshot not yet written is newer than anything stored.
    if (!m_preferences || !m_agreesWithStored)
        return;
    // Taken before the read: a write that lands during it is read next time.
    // A change never trusts it: a reused inode within one clock tick would
    // hide another process's count, which the write would then lose.
    auto stamp = m_preferences->stamp();
    if (purpose == Purpose::show && stamp && stamp == m_readStamp)
        return;
    m_readStamp = std::move(stamp);
    const auto stored = m_preferences->value();
    if (!stored)
        return;
    if (auto decoded = json::fromValue<AssistantUsageSnapshot>(*stored)) {
        m_cached = std::move(*decoded);
        return;
    }
    const auto text = json::serialize(*stored);
    m_unkept = text ? QByteArray::fromStdString(*text) : QByteArray();
}

bool AssistantUsageStore::keepUnreadableAside()
{
    if (!m_unkept)
        return true;
    if (!m_preferences->keepAside(*m_unkept))
        return false;
    m_unkept.reset();
    return true;
}

} // namespace tarnwick
