/*
 * Judges whether an assistant call may start, from a ledger of starts, recent failures, stops and
 * permits. begin() asks block(), spends a permit if one applies and adds a running record;
 * finish() closes that record and hands a failure to reportFailure(), which may stop the pool for
 * a cool-down. The reserve methods issue the tokens that begin() accepts as permits. Methods that
 * take a time work at the observed time. The codecs at the end turn the state into JSON and back
 * without judging the values, so a decoded policy needs valid() before use.
 */
#include "PreparationContract/AssistantCallPolicy.h"

#include "Support/JsonSet.h"
#include "Support/JsonUuid.h"
#include "Support/LocalTime.h"

#include <algorithm>
#include <cmath>
#include <QSet>

namespace tarnwick {

namespace {

// Seconds of cool-down for backoff steps 0, 1 and 2: 15, 45 and 120 minutes.
constexpr double coolDowns[] = {900, 2700, 7200};

using Block = AssistantCallBlock;
using Reason = AssistantCallBlock::Reason;

Block storageBlock(AssistantCallPool pool) { return Block{Reason::storage, pool, std::nullopt}; }

// Used by valid(), because an infinite time would never arrive and a NaN makes a test such as t <
// until false.
bool finite(Instant instant) { return std::isfinite(instant.secondsSinceReferenceDate); }

} // namespace

const AssistantCallLimits& AssistantCallPolicy::limits(AssistantCallPool pool) const
{
    return pool == AssistantCallPool::external ? externalLimits : localLimits;
}

std::int64_t AssistantCallPolicy::count(AssistantCallPool pool, double seconds, Instant now) const
{
    // The old end is open: at 1000, a 600-second window counts a start at 401 but not one at 400.
    // rateBlock() uses the same bound.
    const Instant from = observed(now) - seconds;
    return std::count_if(records.begin(), records.end(), [&](const Record& r) { return r.pool == pool && r.started > from; });
}

std::optional<AssistantCallBlock> AssistantCallPolicy::rateBlock(AssistantCallPool pool, Instant now, bool includeTenMinutes) const
{
    // 1. The pool's limits at the observed time.
    const auto& l = limits(pool);
    const Instant t = observed(now);
    // 2. The windows, the ten-minute one only when asked for.
    struct Window {
        double seconds;
        std::int64_t limit;
    };
    std::vector<Window> windows;
    if (includeTenMinutes)
        windows.push_back({600, l.tenMinutes});
    windows.push_back({3600, l.hour});
    windows.push_back({86400, l.day});
    // 3. A full window lifts once enough of its starts have left it.
    std::optional<Instant> until;
    std::vector<Instant> starts;
    for (const auto& window : windows) {
        starts.clear();
        const Instant from = t - window.seconds;
        // Records count whatever their outcome, so a cancelled or failed call still uses its place
        // in the window.
        for (const auto& record : records) {
            if (record.pool == pool && record.started > from)
                starts.push_back(record.started);
        }
        const auto k = std::int64_t(starts.size());
        if (k < window.limit)
            continue;
        // A limit below one never reaches here for a valid policy; clamp so an
        // invalid one still refuses rather than reading out of range.
        const auto position = std::size_t(std::clamp<std::int64_t>(k - window.limit, 0, k - 1));
        // Finds the start that must leave before one place is free, without sorting the rest. With
        // a limit of 3, starts at 100, 200, 300 and 400 and t at 500, k is 4 and position is 1, so
        // the 600-second window frees up at 200 + 600 = 800, when only 300 and 400 are left in it.
        std::nth_element(starts.begin(), starts.begin() + std::ptrdiff_t(position), starts.end());
        const Instant candidate = starts[position] + window.seconds;
        // The latest time wins, because a call needs room in all the windows at once.
        until = until ? max(*until, candidate) : candidate;
    }
    // 4. The latest candidate, if any.
    if (!until)
        return std::nullopt;
    return Block{Reason::rate, pool, until};
}

// Gives the stored cool-down or, for a pool without an entry, derives one from its latest failure,
// or from lastObserved if it has none. A latest failure at 1000 gives an end of 1900 at step 0.
AssistantCallPolicy::Recovery AssistantCallPolicy::recovery(AssistantCallPool pool) const
{
    if (recoveries) {
        if (const auto it = recoveries->find(pool); it != recoveries->end())
            return it->second;
    }
    std::optional<Instant> latest;
    for (const auto& failure : failures) {
        if (failure.pool == pool)
            latest = latest ? max(*latest, failure.date) : failure.date;
    }
    return Recovery{latest.value_or(lastObserved) + coolDowns[0], 0};
}

// Returns the first reason that applies, in the order pause, cool-down, busy, rate, and changes
// nothing. begin() relies on this order: a rate reason means that none of the stronger ones
// applies.
std::optional<AssistantCallBlock> AssistantCallPolicy::block(AssistantCallPool pool, Instant now) const
{
    // 1. The user's pause.
    if (paused)
        return Block{Reason::manual, pool, std::nullopt};
    // 2. The observed time, not stored.
    const Instant t = observed(now);
    // 3. A stopped pool cools down, then allows one attempt at a time.
    if (stopped(pool)) {
        const auto r = recovery(pool);
        if (t < r.until)
            return Block{Reason::failures, pool, r.until};
        // Any running record of the pool counts, including a call that began before the stop. The
        // end of that call is unknown, so the block carries no time.
        const bool running = std::any_of(records.begin(), records.end(), [&](const Record& record) {
            return record.pool == pool && record.outcome == Outcome::running;
        });
        if (running)
            return Block{Reason::busy, pool, std::nullopt};
    }
    // 4. The rolling windows.
    return rateBlock(pool, t, true);
}

// Admits a call and returns its id, which finish() needs later. A refused call spends no permit
// and adds no record, but it may still have moved lastObserved and pruned records.
Result<QUuid, AssistantCallBlock> AssistantCallPolicy::begin(AssistantCallPool pool, Instant now, const QUuid& id,
                                                             std::optional<QUuid> morningPermit,
                                                             std::optional<QUuid> meetingPermit)
{
    // 1. Observe the time.
    const Instant t = observed(now);
    // The pruning that follows alters no window: a record 86400 seconds old is already outside the
    // longest one. Running records stay at whatever age, so that finish() can find them.
    lastObserved = t;
    // 2. Prune finished records a day old or more.
    std::erase_if(records, [&](const Record& r) { return r.outcome != Outcome::running && r.started <= t - 86400; });
    // 3. Two permits are an inconsistent request.
    if (morningPermit && meetingPermit)
        return Failure{storageBlock(pool)};
    // 4. A meeting permit waives the ten-minute window only.
    bool meetingValid = false;
    if (meetingPermit) {
        // Needs the external pool, the matching token, a call left and a time before the expiry.
        // If one is missing the call is refused outright, whereas an invalid morning permit falls
        // back to the ordinary rules.
        meetingValid = pool == AssistantCallPool::external && meetingAllowance && meetingAllowance->token == *meetingPermit
            && meetingAllowance->remaining >= 1 && t < meetingAllowance->expires;
        if (!meetingValid) {
            std::optional<Instant> until;
            if (meetingAllowance)
                until = meetingAllowance->expires;
            return Failure{Block{Reason::rate, pool, until}};
        }
        // Checks the hour and the day here because step 6 waives a rate refusal as a whole.
        // Without this, a meeting permit would lift those windows as well.
        if (auto b = rateBlock(pool, t, false))
            return Failure{*b};
    }
    // 5. A morning permit names the run allowance or the day's; an invalid one
    // is simply not a permit.
    std::optional<MorningAllowance>* morning = nullptr;
    if (morningPermit) {
        // Points at the policy's own allowance, so step 8 lowers the real count and not a copy. If
        // the token is not the run allowance's, the day's is taken and its token checked next.
        auto* named = morningRunAllowance && morningRunAllowance->token == *morningPermit ? &morningRunAllowance : &morningAllowance;
        const bool valid = pool == AssistantCallPool::external && named->has_value() && (*named)->token == *morningPermit
            && (*named)->remaining >= 1 && t < (*named)->expires;
        if (valid)
            morning = named;
    }
    // 6. Pause, stop and busy always refuse; a valid permit lifts only the rate.
    if (auto b = block(pool, t)) {
        // A valid morning permit lifts all three windows; a meeting permit gets here only with
        // room in the hour and the day.
        if (!(b->reason == Reason::rate && (meetingValid || morning)))
            return Failure{*b};
    }
    // 7. The ledger must have room and the id must be new; checked before the
    // permit is spent, so a refused call costs no allowance.
    if (records.size() >= maximumRecords)
        return Failure{storageBlock(pool)};
    // finish() finds calls by id, and valid() refuses a ledger with a repeated one.
    if (std::any_of(records.begin(), records.end(), [&](const Record& r) { return r.id == id; }))
        return Failure{storageBlock(pool)};
    // 8. Spend the permit.
    if (meetingValid)
        meetingAllowance->remaining -= 1;
    if (morning)
        (*morning)->remaining -= 1;
    // 9. Record the call as running.
    records.push_back(Record{id, pool, t, std::nullopt, Outcome::running});
    return id;
}

// Closes a running call and applies its outcome to the pool. An unknown or already closed id
// changes nothing, not even lastObserved.
void AssistantCallPolicy::finish(const QUuid& id, Outcome outcome, Instant now)
{
    // 1. Running is not an ending.
    if (outcome == Outcome::running)
        return;
    // 2. Only a running record ends, and only once.
    const auto it = std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.id == id && r.outcome == Outcome::running; });
    if (it == records.end())
        return;
    // 3. Close it at the observed time.
    const Instant t = observed(now);
    lastObserved = t;
    it->outcome = outcome;
    it->finished = t;
    const auto pool = it->pool;
    const Instant started = it->started;
    // 4. Its effect on the pool's stop.
    switch (outcome) {
    case Outcome::succeeded:
        // Only a call started once the cool-down is over proves recovery. With a stop until 1900,
        // a success that started at 950 leaves the stop, and one that started at 1900 clears it
        // with the pool's failures, so three new failures are needed for another stop.
        if (stopped(pool) && started >= recovery(pool).until) {
            failureStops.erase(pool);
            if (recoveries)
                recoveries->erase(pool);
            std::erase_if(failures, [&](const FailureEntry& f) { return f.pool == pool; });
        }
        break;
    case Outcome::failed:
        reportFailure(pool, now);
        break;
    case Outcome::cancelled:
    case Outcome::interrupted:
        if (stopped(pool)) {
            auto r = recovery(pool);
            // A cancelled or interrupted call says nothing about recovery, so the step stays, but
            // the next attempt waits at least a minute. With an end of 1900, a cancel at 1950
            // gives 2010 and one at 1200 keeps 1900.
            r.until = max(r.until, t + 60);
            if (!recoveries)
                recoveries.emplace();
            (*recoveries)[pool] = r;
        }
        break;
    case Outcome::running:
        break;
    }
}

void AssistantCallPolicy::reportFailure(AssistantCallPool pool, Instant now)
{
    // 1. Observe the time.
    const Instant t = observed(now);
    lastObserved = t;
    // 2. Forget failures outside ten minutes or before the acknowledgement.
    const Instant cutoff = max(t - 600, failuresAcknowledgedAt);
    // Applies to both pools. A failure exactly 600 seconds old is dropped, and so is one dated at
    // or before the last resume().
    std::erase_if(failures, [&](const FailureEntry& f) { return f.date <= cutoff; });
    // 3. Record this one.
    failures.push_back(FailureEntry{pool, t});
    // 4. Three within ten minutes stop an open pool; any failure lengthens a stop.
    const bool wasStopped = stopped(pool);
    // Failures at 100, 300 and 650 make three, so the pool stops at step 0 until 650 + 900 = 1550.
    // A further failure at 1600 finds it stopped: step 1, until 1600 + 2700 = 4300. Failures after
    // that use step 2, with 7200 seconds.
    const auto poolFailures = std::count_if(failures.begin(), failures.end(), [&](const FailureEntry& f) { return f.pool == pool; });
    if (wasStopped || poolFailures >= 3) {
        // 5. The step of the cool-down.
        const std::int64_t backoff = wasStopped ? std::min<std::int64_t>(recovery(pool).backoff + 1, 2) : 0;
        // 6. Stop the pool until the cool-down ends.
        if (!recoveries)
            recoveries.emplace();
        (*recoveries)[pool] = Recovery{t + coolDowns[std::clamp<std::int64_t>(backoff, 0, 2)], backoff};
        failureStops.insert(pool);
    }
    // 7. Keep the 32 latest.
    if (failures.size() > maximumFailures)
        failures.erase(failures.begin(), failures.end() - std::ptrdiff_t(maximumFailures));
}

void AssistantCallPolicy::pause()
{
    paused = true;
}

// Lifts the user's pause and the cool-downs of both pools together. The records stay, so full
// windows keep refusing.
void AssistantCallPolicy::resume()
{
    paused = false;
    failureStops.clear();
    recoveries.reset();
    // The failures stay listed but no longer count: reportFailure() drops those dated up to this
    // time before it counts.
    failuresAcknowledgedAt = lastObserved;
}

// Opens a short allowance whose token begin() takes as a meeting permit. A rate reason from
// block() does not tell which window is full, so the hour and the day are checked again. An empty
// value is success without a token, because an allowance is already open, even if its calls are
// spent.
Result<std::optional<QUuid>, AssistantCallBlock> AssistantCallPolicy::reserveManualMeeting(Instant now)
{
    // 1. The observed time.
    const Instant t = observed(now);
    // 2. Everything but a rate refusal refuses the reservation.
    if (auto b = block(AssistantCallPool::external, t); b && b->reason != Reason::rate)
        return Failure{*b};
    // 3. The hourly and daily windows still apply.
    if (auto b = rateBlock(AssistantCallPool::external, t, false))
        return Failure{*b};
    // 4. An open allowance stays; no second one.
    if (meetingAllowance && t < meetingAllowance->expires)
        return std::optional<QUuid>{};
    // 5. Grant.
    meetingAllowance = MeetingAllowance{QUuid::createUuid(), t + 600, meetingAllowanceCalls};
    // Reached only on a grant, so a refused reservation leaves the policy unchanged.
    lastObserved = t;
    return std::optional<QUuid>{meetingAllowance->token};
}

// Grants an hour of calls that begin() admits past the windows. An earlier run token stops
// matching. dayEnd equals the expiry here, which meets the rule in valid() that expires is not
// after dayEnd.
Result<QUuid, AssistantCallBlock> AssistantCallPolicy::reserveMorningRun(Instant now)
{
    // 1. The observed time.
    const Instant t = observed(now);
    // 2. Any refusal, a full window included, refuses the run.
    if (auto b = block(AssistantCallPool::external, t))
        return Failure{*b};
    // 3. Grant, replacing an earlier run allowance.
    morningRunAllowance = MorningAllowance{QUuid::createUuid(), t + 3600, t + 3600, morningAllowanceCalls};
    lastObserved = t;
    return morningRunAllowance->token;
}

// Grants the allowance of a calendar day. An empty value means the day already has one and the
// caller gets no token, which without manualRecovery holds even when that allowance is spent or
// expired.
Result<std::optional<QUuid>, AssistantCallBlock> AssistantCallPolicy::reserveEmptyMorning(Instant now, const QTimeZone& zone, bool manualRecovery)
{
    // 1. The observed time.
    const Instant t = observed(now);
    // 2. A full window does not prevent the day's allowance.
    if (auto b = block(AssistantCallPool::external, t); b && b->reason != Reason::rate)
        return Failure{*b};
    // 3. Today's allowance: kept, handed back, or renewed once by hand.
    if (morningAllowance && t < morningAllowance->dayEnd) {
        if (!manualRecovery)
            return std::optional<QUuid>{};
        // Unused and still open: the same token is handed back, and the one renewal is kept.
        if (morningAllowance->remaining == morningAllowanceCalls && t < morningAllowance->expires)
            return std::optional<QUuid>{morningAllowance->token};
        // A renewal stores the end of its day here, so a second request on that day matches and
        // gets nothing.
        if (morningRecoveryDayEnd == morningAllowance->dayEnd)
            return std::optional<QUuid>{};
        morningRecoveryDayEnd = morningAllowance->dayEnd;
    }
    // 4. The calendar day that holds t in the zone.
    if (!zone.isValid())
        return Failure{storageBlock(AssistantCallPool::external)};
    const QDate day = LocalTime::dateOf(t, zone);
    // Taken from the calendar and not as a fixed 24 hours, since a day with a clock change is
    // shorter or longer. The expiry is capped by it: a grant at 23:30 ends at midnight, not at
    // 00:30.
    const Instant dayEnd = LocalTime::startOfDay(day.addDays(1), zone);
    if (!day.isValid() || !(dayEnd > t))
        return Failure{storageBlock(AssistantCallPool::external)};
    // 5. Grant.
    morningAllowance = MorningAllowance{QUuid::createUuid(), dayEnd, min(t + 3600, dayEnd), morningAllowanceCalls};
    lastObserved = t;
    return std::optional<QUuid>{morningAllowance->token};
}

// Checks what decoding leaves open, such as the version, ranges, finite allowance times and unique
// ids. A false result makes the guard refuse the whole document.
bool AssistantCallPolicy::valid() const
{
    if (schemaVersion != 1)
        return false;
    if (!externalLimits.valid() || !localLimits.valid())
        return false;
    if (meetingAllowance && (meetingAllowance->remaining < 0 || meetingAllowance->remaining > meetingAllowanceCalls || !finite(meetingAllowance->expires)))
        return false;
    for (const auto* morning : {&morningAllowance, &morningRunAllowance}) {
        if (!*morning)
            continue;
        const auto& m = **morning;
        if (m.remaining < 0 || m.remaining > morningAllowanceCalls || !finite(m.expires) || !finite(m.dayEnd) || m.expires > m.dayEnd)
            return false;
    }
    if (recoveries) {
        for (const auto& [pool, r] : *recoveries) {
            if (r.backoff < 0 || r.backoff > 2 || !finite(r.until))
                return false;
        }
    }
    if (records.size() > maximumRecords)
        return false;
    QSet<QUuid> ids;
    ids.reserve(records.size());
    for (const auto& record : records) {
        if (ids.contains(record.id))
            return false;
        ids.insert(record.id);
    }
    return true;
}

// Ends the calls still marked running as interrupted, which is not a failure but delays the next
// attempt on a stopped pool. With no running record nothing changes.
void AssistantCallPolicy::recoverAfterRestart(Instant now)
{
    // 1. The calls left running, in ledger order.
    std::vector<QUuid> running;
    for (const auto& record : records) {
        if (record.outcome == Outcome::running)
            running.push_back(record.id);
    }
    // 2. Each is interrupted at the observed time.
    for (const auto& id : running)
        finish(id, Outcome::interrupted, now);
}

namespace json {

namespace {

using Policy = AssistantCallPolicy;

Value encodeMorning(const Policy::MorningAllowance& m)
{
    return ObjectWriter().field("token", m.token).field("dayEnd", m.dayEnd).field("expires", m.expires).field("remaining", m.remaining).take();
}

} // namespace

template <>
struct Codec<Policy::MeetingAllowance> {
    static Value encode(const Policy::MeetingAllowance& m)
    {
        return ObjectWriter().field("token", m.token).field("expires", m.expires).field("remaining", m.remaining).take();
    }
    static Policy::MeetingAllowance decode(const Node& node)
    {
        return {node.required<QUuid>("token"), node.required<Instant>("expires"), node.required<std::int64_t>("remaining")};
    }
};

template <>
struct Codec<Policy::MorningAllowance> {
    static Value encode(const Policy::MorningAllowance& m) { return encodeMorning(m); }
    static Policy::MorningAllowance decode(const Node& node)
    {
        return {node.required<QUuid>("token"), node.required<Instant>("dayEnd"), node.required<Instant>("expires"),
                node.required<std::int64_t>("remaining")};
    }
};

template <>
struct Codec<Policy::Record> {
    static Value encode(const Policy::Record& r)
    {
        return ObjectWriter().field("id", r.id).field("pool", r.pool).field("started", r.started).optional("finished", r.finished).field("outcome", r.outcome).take();
    }
    static Policy::Record decode(const Node& node)
    {
        // The values fill Record by position, so their order must follow its members.
        return {node.required<QUuid>("id"), node.required<AssistantCallPool>("pool"), node.required<Instant>("started"),
                node.optional<Instant>("finished"), node.required<Policy::Outcome>("outcome")};
    }
};

template <>
struct Codec<Policy::FailureEntry> {
    static Value encode(const Policy::FailureEntry& f) { return ObjectWriter().field("pool", f.pool).field("date", f.date).take(); }
    static Policy::FailureEntry decode(const Node& node)
    {
        return {node.required<AssistantCallPool>("pool"), node.required<Instant>("date")};
    }
};

template <>
struct Codec<Policy::Recovery> {
    static Value encode(const Policy::Recovery& r) { return ObjectWriter().field("until", r.until).field("backoff", r.backoff).take(); }
    static Policy::Recovery decode(const Node& node)
    {
        return {node.required<Instant>("until"), node.required<std::int64_t>("backoff")};
    }
};

// Pool, recovery, pool, recovery, ...; a repeated pool keeps its last entry.
template <>
struct Codec<std::map<AssistantCallPool, Policy::Recovery>> {
    // Written as a flat array because a pool is not used as an object key. One entry gives two
    // elements: the pool, then its until and backoff.
    static Value encode(const std::map<AssistantCallPool, Policy::Recovery>& map)
    {
        Value array = Value::array();
        for (const auto& [pool, recovery] : map) {
            array.push_back(Codec<AssistantCallPool>::encode(pool));
            array.push_back(Codec<Policy::Recovery>::encode(recovery));
        }
        return array;
    }
    static std::map<AssistantCallPool, Policy::Recovery> decode(const Node& node)
    {
        if (!node.value().is_array())
            node.fail(DecodeError::Kind::WrongType, "expected an array");
        // An even length also guarantees that the element at i + 1 below exists.
        if (node.value().size() % 2 != 0)
            node.fail(DecodeError::Kind::InvalidValue, "expected pairs of pool and recovery");
        std::map<AssistantCallPool, Policy::Recovery> map;
        for (std::size_t i = 0; i < node.value().size(); i += 2) {
            const auto pool = Codec<AssistantCallPool>::decode(Node(node.value()[i], node, i));
            map.insert_or_assign(pool, Codec<Policy::Recovery>::decode(Node(node.value()[i + 1], node, i + 1)));
        }
        return map;
    }
};

Value Codec<AssistantCallPolicy>::encode(const AssistantCallPolicy& p)
{
    return ObjectWriter()
        .field("schemaVersion", p.schemaVersion)
        .optional("meetingAllowance", p.meetingAllowance)
        .optional("morningAllowance", p.morningAllowance)
        .optional("morningRecoveryDayEnd", p.morningRecoveryDayEnd)
        .optional("morningRunAllowance", p.morningRunAllowance)
        .field("externalLimits", p.externalLimits)
        .field("localLimits", p.localLimits)
        .field("paused", p.paused)
        .field("failureStops", p.failureStops)
        .field("records", p.records)
        .field("lastObserved", p.lastObserved)
        .field("failuresAcknowledgedAt", p.failuresAcknowledgedAt)
        .field("failures", p.failures)
        .optional("recoveries", p.recoveries)
        .take();
}

// Leaves schemaVersion and the ranges to valid(), which lets the guard keep the limits of a
// document it then refuses. The recoveries are optional, and recovery() derives a cool-down where
// they are absent.
AssistantCallPolicy Codec<AssistantCallPolicy>::decode(const Node& node)
{
    AssistantCallPolicy p;
    p.schemaVersion = node.required<std::int64_t>("schemaVersion");
    p.meetingAllowance = node.optional<Policy::MeetingAllowance>("meetingAllowance");
    p.morningAllowance = node.optional<Policy::MorningAllowance>("morningAllowance");
    p.morningRecoveryDayEnd = node.optional<Instant>("morningRecoveryDayEnd");
    p.morningRunAllowance = node.optional<Policy::MorningAllowance>("morningRunAllowance");
    p.externalLimits = node.required<AssistantCallLimits>("externalLimits");
    p.localLimits = node.required<AssistantCallLimits>("localLimits");
    p.paused = node.required<bool>("paused");
    p.failureStops = node.required<std::set<AssistantCallPool>>("failureStops");
    p.records = node.required<std::vector<Policy::Record>>("records");
    p.lastObserved = node.required<Instant>("lastObserved");
    p.failuresAcknowledgedAt = node.required<Instant>("failuresAcknowledgedAt");
    p.failures = node.required<std::vector<Policy::FailureEntry>>("failures");
    p.recoveries = node.optional<std::map<AssistantCallPool, Policy::Recovery>>("recoveries");
    return p;
}

} // namespace json

} // namespace tarnwick
