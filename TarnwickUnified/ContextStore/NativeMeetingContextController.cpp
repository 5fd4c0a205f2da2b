/*
 * Shows one account's saved meeting context to the views and sends their edits to the repository.
 * A load publishes the knowledge and snapshots and makes the account writable; an edit changes a
 * copy of the knowledge and goes through commit, which replaces the shown knowledge only after the
 * write succeeds. Loading, clearing, resetting the store and changing context raise
 * m_loadRevision, and a coroutine that resumes under another revision leaves the published state
 * alone. m_busy keeps edits, clears and store resets from overlapping, while snapshot and archive
 * run regardless of it.
 */
#include "ContextStore/NativeMeetingContextController.h"

#include "DomainModel/MeetingContextDomain.h"
#include "MeetingBriefs/MeetingPreparationPreference.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace tarnwick {

namespace {

using Controller = NativeMeetingContextController;

// Caps the list that snapshot() builds in memory. Lists read from the repository are published at
// the length they arrive.
constexpr std::size_t shownSnapshots = 20;

// The binding is appended to these prefixes, so a save and a clear of the same account reach the
// barrier under two different keys.
const QString saveKeyPrefix = QStringLiteral("native.context.");
const QString clearKeyPrefix = QStringLiteral("native.clear.");

const QString contextChangedText = QStringLiteral("Calendar account or context changed. Saved data was preserved.");
const QString loadFailedText = QStringLiteral("Local context is locked or unavailable. Existing data was preserved.");
const QString filesRefusedText = QStringLiteral(
    "Saved context files could not be opened and were kept unchanged. Reset saved context to move them aside and start again.");
const QString saveFailedText = QStringLiteral("Could not save context. Previous data was preserved; check field lengths or retry.");
const QString savedText = QStringLiteral("Saved. Updated context applies to the next preparation.");
const QString alreadySavedText = QStringLiteral("This fact is already saved.");
const QString clearFailedText = QStringLiteral("Could not clear context. Retry; existing data was preserved.");
const QString clearedText = QStringLiteral(
    "Selected context, morning history and native snapshots cleared. Other contexts and meeting brief files remain.");
const QString snapshotFailedText = QStringLiteral("Local context unavailable · preparation uses calendar and approved sources only");
const QString noUserContextText = QStringLiteral("No saved user context for this account yet");
const QString archiveFailedText =
    QStringLiteral("Brief file saved; its native context archive is unavailable. Retry without resetting data.");
const QString resetFailedText = QStringLiteral("Could not reset saved context. Its files were kept unchanged; retry.");

QString loadedText(const QString& binding)
{
    return QStringLiteral("Saved on this computer · encrypted · ") + enumTitle(domainOfBinding(binding))
        + QStringLiteral(" · this account only");
}

QString snapshotText(const MeetingContextSnapshot& snapshot)
{
    // The count comes from the snapshot's own facts, not from the account's whole knowledge: with
    // three facts in the snapshot the line ends in "3 relevant facts".
    if (!snapshot.hasUserContext())
        return noUserContextText;
    return QStringLiteral("Using saved local context · ") + QString::number(snapshot.facts.size()) + QStringLiteral(" relevant facts");
}

// A failed load whose store files were refused as they are: only a reset of
// the store gets past it, so the message names the reset.
QString loadFailureText(const ContextRepositoryError& error)
{
    // get_if gives null when the error holds another alternative, so the files are asked about
    // only after a failed open; other errors get the general text.
    const auto* open = std::get_if<ContextStoreOpenFailure>(&error);
    return open && open->filesRefused() ? filesRefusedText : loadFailedText;
}

// Published fields signal only a real change.
template <class T, class U>
void publish(Controller* owner, T& field, U&& value, void (Controller::*changed)())
{
    // The comparison comes before the forward, so an equal value is neither moved from nor
    // announced. The field is assigned before the signal goes out, so a directly connected slot
    // already reads the new value.
    if (field == value)
        return;
    field = std::forward<U>(value);
    Q_EMIT(owner->*changed)();
}

// Facts stand for the same statement when subject, key and predicate agree.
bool sameKey(const MeetingContextFact& left, const MeetingContextFact& right)
{
    // The value is left out on purpose: two facts with equal keys and different values are rival
    // answers to one question, and addFact lets the newer one win.
    return left.subject == right.subject && left.subjectKey == right.subjectKey && left.predicate == right.predicate;
}

// Superseded facts never match, so a value that was replaced earlier can be added again as a new
// active fact.
bool activeOnKey(const MeetingContextFact& fact, const MeetingContextFact& added)
{
    return fact.status == MeetingContextFactStatus::active && sameKey(fact, added);
}

// Keeps the fact as history instead of erasing it. The fresh revision makes it differ from the one
// factRevisions recorded for the same id before the edit.
void supersede(MeetingContextFact& fact)
{
    fact.status = MeetingContextFactStatus::superseded;
    fact.revision = QUuid::createUuid();
}

// Must be taken from the unedited knowledge. Callers pass m_knowledge, which still holds the old
// revisions because the edit is made on a copy.
FactRevisions factRevisions(const MeetingContextKnowledge& knowledge)
{
    FactRevisions revisions;
    for (const auto& fact : knowledge.facts)
        revisions.emplace(fact.id, fact.revision);
    return revisions;
}

// Only the description survives the conversion, so the barrier's outcome carries text and not the
// kind of repository error.
PersistenceFailure persistenceFailure(const ContextRepositoryError& error) { return {describe(error)}; }

// The barrier's operations hold the repository themselves, so a write it
// admitted finishes even when the controller is gone.
QCoro::Task<PersistenceOutcome> saveThrough(std::shared_ptr<MeetingContextRepository> store, MeetingContextKnowledge knowledge,
    QString binding, FactRevisions basedOn)
{
    // The parameters were taken by value and live in this coroutine's frame, so they can be moved
    // on without touching what the submitting lambda captured.
    auto saving = store->save(std::move(knowledge), std::move(binding), std::move(basedOn), {});
    const auto saved = co_await std::move(saving);
    if (!saved)
        co_return Failure{persistenceFailure(saved.error())};
    co_return Success{};
}

// Owns its repository pointer and binding just as saveThrough does, so it needs nothing from the
// controller once it has started.
QCoro::Task<PersistenceOutcome> clearThrough(std::shared_ptr<MeetingContextRepository> store, QString binding)
{
    auto clearing = store->clear(std::move(binding));
    const auto cleared = co_await std::move(clearing);
    if (!cleared)
        co_return Failure{persistenceFailure(cleared.error())};
    co_return Success{};
}

} // namespace

NativeMeetingContextController::NativeMeetingContextController(std::shared_ptr<MeetingContextRepository> store,
    ManualPersistenceBarrier& persistence, std::optional<QString> location, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_persistence(persistence), m_location(std::move(location))
{
}

NativeMeetingContextController::~NativeMeetingContextController() = default;

// Needs no repository call. Because busy is dropped here, a load or save still in flight must not
// touch the flag when it resumes; the raised revision sees to that.
void NativeMeetingContextController::resetForContextChange()
{
    m_thread.check();
    // 1. New generation: every result in flight is dropped.
    ++m_loadRevision;
    // 2. No account.
    m_binding.clear();
    publish(this, m_knowledge, MeetingContextKnowledge{}, &Controller::knowledgeChanged);
    publish(this, m_snapshots, std::vector<MeetingContextSnapshot>{}, &Controller::snapshotsChanged);
    publish(this, m_busy, false, &Controller::busyChanged);
    publish(this, m_writable, false, &Controller::writableChanged);
    // 3. Say so.
    publish(this, m_message, contextChangedText, &Controller::messageChanged);
}

// Discards the success flag of load, since views learn the result from the published fields.
// resetStore calls load directly because it needs that flag.
QCoro::Task<> NativeMeetingContextController::reload(QString binding, Instant now)
{
    m_thread.check();
    co_await load(std::move(binding), now);
}

// Returns true only when this load's own data was published. A load overtaken by a newer one
// returns false and leaves busy as it is, because the flag then belongs to the newer generation.
QCoro::Task<bool> NativeMeetingContextController::load(QString binding, Instant now)
{
    // 1. An empty binding forgets the account.
    if (binding.isEmpty()) {
        resetForContextChange();
        co_return false;
    }

    // 2. New generation, loading.
    const std::int64_t revision = ++m_loadRevision;
    // The old account's data is emptied and writable withdrawn before the first suspension, so a
    // view never shows one account's facts under another's binding while the store is being read.
    m_binding = binding;
    publish(this, m_knowledge, MeetingContextKnowledge{}, &Controller::knowledgeChanged);
    publish(this, m_snapshots, std::vector<MeetingContextSnapshot>{}, &Controller::snapshotsChanged);
    publish(this, m_writable, false, &Controller::writableChanged);
    publish(this, m_busy, true, &Controller::busyChanged);

    // The controller may be destroyed during an await. QPointer then turns null, and the local
    // copy of the store pointer lets the repository calls below do without the member.
    const QPointer<Controller> self(this);
    const auto store = m_store;
    std::optional<ContextRepositoryError> failure;

    // 3. Prune, read the knowledge, list the snapshots; the first failure ends it.
    auto pruning = store->pruneExpiredPreferences(binding, now, {});
    // After each await self is tested first, because reading m_loadRevision through a destroyed
    // controller would be undefined. Pruning precedes the read so that expired preferences are
    // gone from the knowledge that gets shown.
    const auto pruned = co_await std::move(pruning);
    if (!self || m_loadRevision != revision)
        co_return false;
    if (!pruned)
        failure = pruned.error();

    std::optional<MeetingContextKnowledge> knowledge;
    if (!failure) {
        auto reading = store->knowledge(binding, {});
        auto read = co_await std::move(reading);
        if (!self || m_loadRevision != revision)
            co_return false;
        if (read)
            knowledge = std::move(*read);
        else
            failure = read.error();
    }

    // Stays empty when an earlier step failed, in which case the list is not requested at all.
    std::optional<std::vector<MeetingContextSnapshot>> snapshots;
    if (!failure) {
        // The list's expiry is judged by the clock, not the caller's date.
        auto listing = store->snapshots(binding, Instant::now(), {});
        auto listed = co_await std::move(listing);
        if (!self || m_loadRevision != revision)
            co_return false;
        if (listed)
            snapshots = std::move(*listed);
        else
            failure = listed.error();
    }

    // 5. Failure: the account stays unavailable.
    if (failure) {
        const auto* open = std::get_if<ContextStoreOpenFailure>(&*failure);
        // Set only for an open failure that refused the files. Another kind of failure turns it
        // off, so storeRefused() describes the latest load that ran to its end.
        m_storeRefused = open && open->filesRefused();
        // The knowledge was already emptied and writable withdrawn at the start, so only the
        // message and the busy flag are left to settle.
        publish(this, m_message, loadFailureText(*failure), &Controller::messageChanged);
        publish(this, m_busy, false, &Controller::busyChanged);
        co_return false;
    }

    // 4. Success, still current.
    m_storeRefused = false;
    // With no failure recorded, both optionals hold a value, so they can be dereferenced. Busy is
    // published last: a slot that reacts to it finds the data, the writable flag and the message
    // already in place.
    publish(this, m_knowledge, std::move(*knowledge), &Controller::knowledgeChanged);
    publish(this, m_snapshots, std::move(*snapshots), &Controller::snapshotsChanged);
    publish(this, m_writable, true, &Controller::writableChanged);
    publish(this, m_message, loadedText(binding), &Controller::messageChanged);
    publish(this, m_busy, false, &Controller::busyChanged);
    co_return true;
}

// Ignored without a message when the binding is not the loaded one, when another operation is
// running or when the account has not become writable. Facts are carried along unchanged.
QCoro::Task<> NativeMeetingContextController::saveProfile(MeetingContextProfile profile, QString binding)
{
    m_thread.check();
    // 1. Guard.
    if (binding != m_binding || m_busy || !m_writable)
        co_return;
    // 2. The profile as a new version.
    MeetingContextKnowledge edited = m_knowledge;
    // Replaces the whole profile, not single fields. The revision is assigned afterwards, because
    // the incoming profile would otherwise bring its own and overwrite it.
    edited.profile = std::move(profile);
    edited.profile.revision = QUuid::createUuid();
    // 3. Through the barrier.
    co_await commit(std::move(edited), std::move(binding), false, factRevisions(m_knowledge));
}

// True means that the fact is stored, including when an identical one already was. False covers a
// refused guard, a failed write and a save whose account selection changed meanwhile.
QCoro::Task<bool> NativeMeetingContextController::addFact(MeetingContextFact fact, QString binding, bool direct)
{
    m_thread.check();
    // 1. Guard.
    if (binding != m_binding || m_busy || !m_writable)
        co_return false;

    // 2. An identical active fact is not saved twice.
    MeetingContextKnowledge edited = m_knowledge;
    auto& facts = edited.facts;
    // Only an active fact with the same value counts. If "A" was superseded by "B", adding "A"
    // again is not a duplicate and supersedes "B" in turn.
    const bool identical = std::ranges::any_of(facts, [&](const MeetingContextFact& stored) {
        return activeOnKey(stored, fact) && stored.value == fact.value;
    });
    if (identical) {
        // Nothing is written here, so busy is never raised and the stored fact keeps its revision.
        publish(this, m_message, alreadySavedText, &Controller::messageChanged);
        co_return true;
    }

    // Finds the earliest active fact on the key, whose value must differ from the new one because
    // an identical fact has already returned.
    const auto first = std::ranges::find_if(facts, [&](const MeetingContextFact& stored) { return activeOnKey(stored, fact); });
    if (MeetingPreparationPreference::isPreparationPreference(fact) && first != facts.end()) {
        // 3. A preparation choice takes the place and id of the first one.
        fact.id = first->id;
        // Runs before the move into *first, since activeOnKey still needs the new fact's key.
        // Example: with active facts 1 and 2 on the key, the new choice takes the place and id of
        // 1 and 2 is superseded, so the list keeps its length.
        for (auto other = std::next(first); other != facts.end(); ++other) {
            if (activeOnKey(*other, fact))
                supersede(*other);
        }
        *first = std::move(fact);
    } else {
        // 4. Anything else supersedes every active fact on its key.
        for (auto& stored : facts) {
            if (activeOnKey(stored, fact))
                supersede(stored);
        }
        // Appended after the loop, otherwise the new fact would match its own key and be
        // superseded at once. With active facts 1 and 2 on the key, both stay as superseded and
        // the list grows by one.
        facts.push_back(std::move(fact));
    }

    // 5. Save as the caller asked.
    co_return co_await commit(std::move(edited), std::move(binding), direct, factRevisions(m_knowledge));
}

// Erases the fact outright, unlike addFact, which keeps replaced facts as superseded. Superseded
// facts with this id go too, because the status is not looked at.
QCoro::Task<> NativeMeetingContextController::removeFact(QUuid id, QString binding)
{
    m_thread.check();
    // 1. Guard.
    if (binding != m_binding || m_busy || !m_writable)
        co_return;
    // 2. Remove every fact with the id; saved even when none had it.
    MeetingContextKnowledge edited = m_knowledge;
    std::erase_if(edited.facts, [&](const MeetingContextFact& fact) { return fact.id == id; });
    co_await commit(std::move(edited), std::move(binding), false, factRevisions(m_knowledge));
}

// Callers must have passed the guard first: nothing here checks busy or writable again. Knowledge
// and binding are copied into the write and not moved, because both are needed again once it has
// finished.
QCoro::Task<bool> NativeMeetingContextController::commit(MeetingContextKnowledge knowledge, QString binding, bool direct,
    FactRevisions basedOn)
{
    // 1. Busy within the current generation.
    publish(this, m_busy, true, &Controller::busyChanged);
    // Read without being raised: a save belongs to the current generation, and a reload or context
    // change during the write makes it stale.
    const std::int64_t revision = m_loadRevision;
    const QPointer<Controller> self(this);
    const auto store = m_store;

    // 2. Write, at once or behind the barrier; a refused submission wrote nothing.
    bool written = false;
    if (direct) {
        // The direct path bypasses the barrier and awaits the repository itself; what follows
        // treats both paths alike.
        auto saving = store->save(knowledge, binding, basedOn, {});
        written = bool(co_await std::move(saving));
    } else {
        // The lambda captures copies and no pointer to the controller. saveThrough takes its
        // arguments by value, so the coroutine does not depend on the lambda's captures after the
        // call.
        auto admitted = m_persistence.submit(saveKeyPrefix + binding,
            [store, knowledge, binding, basedOn] { return saveThrough(store, knowledge, binding, basedOn); });
        if (admitted) {
            // A local copy of the task stays in this frame for the whole await.
            const PersistenceTask task = *admitted;
            written = bool(co_await task);
        }
    }
    // Comes before any member is read. The write may have succeeded even so, but nobody is left to
    // show it to.
    if (!self)
        co_return false;
    const bool current = m_loadRevision == revision;
    // Both places that assign m_binding also raise m_loadRevision, so for an edit that passed the
    // guard a changed binding comes together with a changed revision.
    const bool sameBinding = m_binding == binding;

    // 3. A failed write leaves the knowledge as it was.
    if (!written) {
        // A stale failure stays silent, as its message would appear under an account that it does
        // not concern.
        if (current && sameBinding)
            publish(this, m_message, saveFailedText, &Controller::messageChanged);
        if (current)
            publish(this, m_busy, false, &Controller::busyChanged);
        co_return false;
    }

    // 4. Saved, but the controller moved on.
    if (!current || !sameBinding) {
        // Under a newer generation busy may already stand for another load, so only the generation
        // that raised it lowers it.
        if (current)
            publish(this, m_busy, false, &Controller::busyChanged);
        co_return false;
    }

    // 5. The list again, judged by the clock.
    auto listing = store->snapshots(binding, Instant::now(), {});
    // A second suspension, so the controller and its revision have to be checked again before the
    // result is used.
    auto listed = co_await std::move(listing);
    if (!self || m_loadRevision != revision)
        co_return false;
    if (m_binding != binding || !listed) {
        if (!listed && m_binding == binding)
            publish(this, m_message, saveFailedText, &Controller::messageChanged);
        publish(this, m_busy, false, &Controller::busyChanged);
        co_return false;
    }
    // Until here m_knowledge held the state before the edit, which is why a failed write needs no
    // rollback. Busy falls last, so the next edit starts from the new knowledge.
    publish(this, m_knowledge, std::move(knowledge), &Controller::knowledgeChanged);
    publish(this, m_snapshots, std::move(*listed), &Controller::snapshotsChanged);
    publish(this, m_message, savedText, &Controller::messageChanged);
    publish(this, m_busy, false, &Controller::busyChanged);
    co_return true;
}

// Does not ask for writable, so an account whose load failed can still be cleared; success then
// makes it writable.
QCoro::Task<> NativeMeetingContextController::clear(QString binding)
{
    m_thread.check();
    // 1. The loaded account, idle; it need not have loaded. No account is
    // never cleared.
    if (binding.isEmpty() || binding != m_binding || m_busy)
        co_return;

    // 2. New generation, busy.
    const std::int64_t revision = ++m_loadRevision;
    // The raised revision also drops snapshots still being taken. Without it, one finishing after
    // the clear would be put back into the emptied list.
    publish(this, m_busy, true, &Controller::busyChanged);
    const QPointer<Controller> self(this);

    // 3. Behind the barrier.
    bool cleared = false;
    // The lambda holds its own repository pointer, so an admitted clear does not rely on the
    // controller staying alive.
    auto admitted = m_persistence.submit(clearKeyPrefix + binding,
        [store = m_store, binding] { return clearThrough(store, binding); });
    if (admitted) {
        const PersistenceTask task = *admitted;
        const auto outcome = co_await task;
        // Stays false when the barrier did not admit the work, so a refusal and a failed clear end
        // in the same message.
        cleared = bool(outcome);
    }
    if (!self || m_loadRevision != revision)
        co_return;

    if (m_binding == binding) {
        if (cleared) {
            // 5. Success: an empty account, ready for edits.
            publish(this, m_knowledge, MeetingContextKnowledge{}, &Controller::knowledgeChanged);
            publish(this, m_snapshots, std::vector<MeetingContextSnapshot>{}, &Controller::snapshotsChanged);
            publish(this, m_writable, true, &Controller::writableChanged);
            publish(this, m_message, clearedText, &Controller::messageChanged);
        } else {
            // 4. Failure, refused or failed.
            publish(this, m_message, clearFailedText, &Controller::messageChanged);
        }
    }
    // Lowered after success and failure alike; the revision check above has already ruled out that
    // a newer operation owns the flag.
    publish(this, m_busy, false, &Controller::busyChanged);
}

// Runs while busy and without writable, and raises no revision. An empty result means either that
// the snapshot failed or that its account selection is no longer current.
QCoro::Task<std::optional<MeetingContextSnapshot>> NativeMeetingContextController::snapshot(Event event, QString binding, Instant now)
{
    m_thread.check();
    // 1. The generation it belongs to.
    const std::int64_t revision = m_loadRevision;
    // Taken before the await so that the controller's end can be noticed on return, before the
    // revision is compared.
    const QPointer<Controller> self(this);

    // 2. Taken and stored by the repository.
    auto taking = m_store->snapshot(std::move(event), binding, now, {});
    auto taken = co_await std::move(taking);
    if (!self)
        co_return std::nullopt;
    const bool current = m_loadRevision == revision;

    // 3. Failure.
    if (!taken) {
        // The caller gets an empty result in any case; the message appears only while the
        // generation is the same.
        if (current)
            publish(this, m_message, snapshotFailedText, &Controller::messageChanged);
        co_return std::nullopt;
    }
    // 5. An older generation's snapshot stays in the store only.
    if (!current)
        co_return std::nullopt;
    // 6. Another account's snapshot goes to the caller only.
    if (m_binding != binding)
        co_return std::move(*taken);

    // 7. Newest first, at most twenty.
    std::vector<MeetingContextSnapshot> shown;
    // Built as a new vector so that publish can compare it with the shown list and signal the
    // change.
    shown.reserve(shownSnapshots);
    // Copied, because the same snapshot is still needed for the message and the return value.
    shown.push_back(*taken);
    for (const auto& earlier : m_snapshots) {
        // With twenty snapshots shown, the new one goes first, nineteen earlier ones follow and
        // the last drops out of the view.
        if (shown.size() == shownSnapshots)
            break;
        shown.push_back(earlier);
    }
    publish(this, m_snapshots, std::move(shown), &Controller::snapshotsChanged);
    // Must come before the return moves the snapshot out of taken.
    publish(this, m_message, snapshotText(*taken), &Controller::messageChanged);
    co_return std::move(*taken);
}

// Leaves busy and the published data alone; success is silent.
QCoro::Task<> NativeMeetingContextController::archive(BriefDocument document, QString binding)
{
    m_thread.check();
    // 1. Only a brief prepared from a snapshot is archived.
    if (!document.localContextSnapshotID)
        co_return;

    // 2. Archived whatever the account state.
    const std::int64_t revision = m_loadRevision;
    const QPointer<Controller> self(this);
    // Copied out in its own statement: the call below moves the document, and the order in which
    // arguments are evaluated is not fixed.
    const QUuid snapshotID = *document.localContextSnapshotID;
    auto archiving = m_store->archive(std::move(document), snapshotID, std::move(binding), {});
    const auto archived = co_await std::move(archiving);

    // 3. A failure is only shown.
    if (!archived && self && m_loadRevision == revision)
        publish(this, m_message, archiveFailedText, &Controller::messageChanged);
}

// Writable is not required, since a refused store leaves the account unwritable and this is the
// way to recover it.
QCoro::Task<> NativeMeetingContextController::resetStore(QString binding, Instant now)
{
    m_thread.check();
    // The loaded account, idle: it is loaded again from the new store.
    if (binding.isEmpty() || binding != m_binding || m_busy)
        co_return;

    // Results read from the old files, such as a snapshot in flight, are stale from here on.
    const std::int64_t revision = ++m_loadRevision;
    publish(this, m_busy, true, &Controller::busyChanged);
    const QPointer<Controller> self(this);

    auto resetting = m_store->resetStore();
    const auto reset = co_await std::move(resetting);
    if (!self || m_loadRevision != revision)
        co_return;
    if (!reset) {
        // The shown data was not touched, so only the message changes and the account can be reset
        // again.
        publish(this, m_message, resetFailedText, &Controller::messageChanged);
        publish(this, m_busy, false, &Controller::busyChanged);
        co_return;
    }

    const std::optional<QString> movedTo = *reset;
    // load starts a generation of its own and also lowers the busy flag raised above. It comes
    // after the reset so that the account is read from the new store.
    const bool loaded = co_await load(binding, now);
    if (!self || !loaded || !movedTo)
        co_return;
    // Replaces the text that load has just published. When the load failed its own message stays,
    // and when no files were moved there is no place to name.
    publish(this, m_message, QStringLiteral("Saved context was reset. Earlier files were kept in ") + *movedTo + QStringLiteral("."),
        &Controller::messageChanged);
}

} // namespace tarnwick
