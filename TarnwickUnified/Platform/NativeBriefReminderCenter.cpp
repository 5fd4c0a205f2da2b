/*
 * Turns pending reminders and snoozes into desktop notifications. A reminder waits in the pending
 * table until the alarm, always aimed at the earliest one, moves it to the post queue; an ended
 * snooze joins the same queue. From there a post asks for the server's capabilities, is sent, and
 * is settled by the reply, which lets the next one go. What the server showed is kept by
 * identifier, so that a later post can replace it and a click or a close, which name only the
 * server's id, can be traced back to its event and page.
 */
#include "Platform/NativeBriefReminderCenter.h"

#include "MeetingBriefs/BriefRules.h"
#include "Platform/ApplicationLinks.h"
#include "Platform/BriefReminderPage.h"
#include "Platform/NotificationBody.h"
#include "Platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace tarnwick {

namespace {

Q_LOGGING_CATEGORY(reminderCenterLog, "local.tarnwick.calendar.reminders")

const QString reminderSnoozePrefix = QStringLiteral("meeting-brief-snooze:");

// A click on the notification itself is "default" and opens the brief too.
std::optional<BriefReminderAction> reminderActionFromKey(const QString& key)
{
    if (key == QLatin1String("default"))
        return BriefReminderAction::open;
    // A key that names no action gives no value, and actionInvoked() then ignores the click.
    return enumFromRaw<BriefReminderAction>(key);
}

QStringList reminderActions()
{
    // The list is flat, key then label, as the notification service expects: the "default" pair
    // first, then one pair for each action. "default" borrows the first entry's title but is read
    // back as open, so the two agree only while open is the first entry.
    QStringList actions{QStringLiteral("default"), QString::fromUtf8(EnumTraits<BriefReminderAction>::entries[0].title)};
    for (const auto& entry : EnumTraits<BriefReminderAction>::entries)
        actions << QString::fromUtf8(entry.raw) << QString::fromUtf8(entry.title);
    return actions;
}

} // namespace

NativeBriefReminderCenter::NativeBriefReminderCenter(QDBusConnection bus, std::unique_ptr<WallClockAlarm> clock,
    QString folder, std::chrono::milliseconds snoozeDelay, QObject* parent)
    : QObject(parent)
    , m_service(std::move(bus))
    , m_clock(std::move(clock))
    , m_pdfFolder(QDir::cleanPath(folder))
    , m_snoozeDelay(snoozeDelay)
{
    connect(&m_service, &NativeNotificationService::actionInvoked, this, &NativeBriefReminderCenter::actionInvoked);
    connect(&m_service, &NativeNotificationService::notificationClosed, this,
        [this](quint32 id, quint32) { notificationClosed(id); });
    // The token comes in a signal of its own, so it is parked under the server's id until the
    // action picks it up or the notification closes.
    connect(&m_service, &NativeNotificationService::activationToken, this,
        [this](quint32 id, const QString& token) { m_activationTokens[id] = token; });
    // Pages of an earlier run whose notifications can no longer be answered.
    clearPages();
}

NativeBriefReminderCenter::~NativeBriefReminderCenter() { clearPages(); }

QString NativeBriefReminderCenter::pdfFolder(const BuildIdentity& build)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset variable fails the absolute path test, so it ends in the cache folder like a
    // runtime folder that others can enter.
    const bool runtimeIsPrivate = QDir::isAbsolutePath(runtime) && PrivateFiles::isPrivateFolder(runtime);
    const QString base = runtimeIsPrivate ? runtime : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return QDir::cleanPath(base + QLatin1Char('/') + AppStorageNamespace::folderName(build) + QStringLiteral("/brief-notifications"));
}

QCoro::Task<bool> NativeBriefReminderCenter::authorized()
{
    m_thread.check();
    const auto capabilities = co_await m_service.capabilities();
    // Any answer counts, whatever the server can do; only a failed query means no.
    co_return capabilities.hasValue();
}

QCoro::Task<Result<bool, QString>> NativeBriefReminderCenter::requestAuthorization()
{
    m_thread.check();
    // The desktop has no permission to grant: a server that answers may notify.
    const auto capabilities = co_await m_service.capabilities();
    if (!capabilities)
        co_return Failure{capabilities.error()};
    co_return true;
}

QCoro::Task<std::map<QString, std::optional<QString>>> NativeBriefReminderCenter::pending()
{
    m_thread.check();
    std::map<QString, std::optional<QString>> revisions;
    for (const auto& [identifier, kept] : m_pending)
        revisions.emplace(identifier, kept.revision);
    co_return revisions;
}

QCoro::Task<std::set<QString>> NativeBriefReminderCenter::delivered()
{
    m_thread.check();
    // A copy: QCoro moves from an lvalue handed to co_return, which would
    // empty the set for every later planning pass.
    std::set<QString> delivered = m_delivered;
    co_return delivered;
}

void NativeBriefReminderCenter::remove(const std::vector<QString>& identifiers)
{
    m_thread.check();
    // Only waiting reminders are withdrawn: one already queued or shown, and any snooze, goes on.
    // Unknown identifiers are passed over, and the alarm is set once after the whole batch.
    for (const QString& identifier : identifiers)
        m_pending.erase(identifier);
    if (auto armed = setAlarm(); !armed)
        qCWarning(reminderCenterLog) << armed.error();
}

QCoro::Task<Result<void, QString>> NativeBriefReminderCenter::add(BriefReminder reminder)
{
    m_thread.check();
    co_return keep(std::move(reminder));
}

// Adds or replaces a reminder as one step: either it is in the table with the alarm set, or the
// table is as before and the caller gets the error.
Result<void, QString> NativeBriefReminderCenter::keep(BriefReminder reminder)
{
    const QString identifier = reminder.identifier();
    std::optional<PendingReminder> replaced;
    if (const auto found = m_pending.find(identifier); found != m_pending.end())
        replaced = std::move(found->second);
    // Taken before the reminder is moved into the table, since the moved-from object could no
    // longer tell it.
    const QString revision = reminder.signature();
    m_pending.insert_or_assign(identifier, PendingReminder{.reminder = std::move(reminder), .revision = revision});
    auto armed = setAlarm();
    if (armed)
        return Success{};
    // Kept without an alarm it would never be posted: keep what was there.
    if (replaced)
        m_pending.insert_or_assign(identifier, std::move(*replaced));
    else
        m_pending.erase(identifier);
    // The failed attempt may have left the alarm in any state, so it is aimed again at the
    // restored table. A second failure is only logged; the caller gets the first.
    if (auto rearmed = setAlarm(); !rearmed)
        qCWarning(reminderCenterLog) << rearmed.error();
    return armed;
}

QCoro::Task<Result<void, QString>> NativeBriefReminderCenter::snooze(Event event, BriefDocument document)
{
    m_thread.check();
    const QString identifier = reminderSnoozePrefix + BriefRules::fileKey(event.id);
    // One entry for each event: snoozing it again overwrites the event and document and starts the
    // same timer anew, so one timer never has two briefs to post.
    Snooze& snooze = m_snoozes[identifier];
    if (!snooze.timer)
        snooze.timer = std::make_unique<BootTimeTimer>([this, identifier] { snoozeEnded(identifier); });
    snooze.event = std::move(event);
    snooze.document = std::move(document);
    snooze.timer->start(m_snoozeDelay);
    co_return Success{};
}

void NativeBriefReminderCenter::setResponder(Responder responder)
{
    m_thread.check();
    m_responder = std::move(responder);
}

// Aims the single alarm at the earliest fire date in the table. It must run after every change to
// m_pending, or the alarm would ring for a reminder that is gone or miss an earlier one.
Result<void, QString> NativeBriefReminderCenter::setAlarm()
{
    const auto earliest = std::min_element(m_pending.begin(), m_pending.end(),
        [](const auto& a, const auto& b) { return a.second.reminder.fireDate < b.second.reminder.fireDate; });
    if (earliest == m_pending.end()) {
        m_clock->clear();
        return Success{};
    }
    return m_clock->set(earliest->second.reminder.fireDate, [this] { alarmRang(); });
}

void NativeBriefReminderCenter::alarmRang()
{
    // The clock may have been set either way: what is due now goes, the rest
    // waits for the alarm set anew below.
    const Instant now = m_clock->now();
    std::vector<BriefReminder> due;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // With the clock at 10:00 and fire dates 9:58, 10:00 and 10:05, the first two are taken
        // and the alarm is then set for 10:05.
        if (it->second.reminder.fireDate <= now) {
            due.push_back(std::move(it->second.reminder));
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    // The table is ordered by identifier, so the due ones are put in order of time; the stable
    // sort keeps identifier order among equal dates.
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.fireDate < b.fireDate; });
    for (BriefReminder& reminder : due) {
        // Delivered from here on: a planning pass before the server answers
        // reads a clock up to a second behind this one, and would add the
        // reminder again, to be posted twice.
        const QString identifier = reminder.identifier();
        // insert() reports false when the identifier was there already. That is remembered so a
        // failed post takes back only a delivery it claimed itself.
        const bool shownBefore = !m_delivered.insert(identifier).second;
        m_queue.push_back(Post{.identifier = identifier, .event = std::move(reminder.event),
            .document = std::move(reminder.document), .shownBefore = shownBefore});
    }
    if (auto armed = setAlarm(); !armed)
        qCWarning(reminderCenterLog) << armed.error();
    postNext();
}

void NativeBriefReminderCenter::snoozeEnded(const QString& identifier)
{
    const auto found = m_snoozes.find(identifier);
    if (found == m_snoozes.end())
        return;
    // Copied, and the entry is left in place: its timer is what calls this function, and erasing
    // the entry would destroy the timer in the middle of its own call.
    m_queue.push_back(Post{.identifier = identifier, .event = found->second.event, .document = found->second.document,
        .snooze = true});
    postNext();
}

void NativeBriefReminderCenter::postNext()
{
    // One post at a time: the flag stays set from here through the capabilities query and the
    // reply until settle() clears it. Every way a post can end must therefore reach settle(), or
    // the queue stands still.
    if (m_posting || m_queue.empty())
        return;
    m_posting = true;
    Post post = std::move(m_queue.front());
    m_queue.pop_front();
    // Asked for every post: the server may have been replaced since.
    m_service.capabilities([this, post = std::move(post)](const Result<QStringList, QString>& capabilities) {
        if (!capabilities) {
            qCWarning(reminderCenterLog, "A meeting reminder could not be shown: %s", qUtf8Printable(capabilities.error()));
            postFailed(post);
            return;
        }
        send(post, *capabilities);
    });
}

void NativeBriefReminderCenter::send(const Post& post, const QStringList& capabilities)
{
    // Zero asks the server for a new notification.
    quint32 replaces = 0;
    if (const auto earlier = m_shown.find(post.identifier); earlier != m_shown.end()) {
        replaces = earlier->second.serverID;
        // The page goes with the notification it belonged to.
        if (earlier->second.page)
            QFile::remove(*earlier->second.page);
        // Forgotten before the new page is written. The path depends only on the event, so the new
        // page may take the same name, and a late close of the old notification would otherwise
        // delete it.
        earlier->second.page.reset();
    }
    // A snooze gets no page; it would have the same path as the page of the event's reminder, and
    // closing either notification would remove it for both.
    const std::optional<QString> page = post.snooze ? std::nullopt : writePage(post);

    // Normal, not critical: servers keep a critical notice until it is
    // dismissed and show it over full-screen windows, which is for what must
    // not be missed (a battery running out), not a meeting's brief.
    QVariantMap hints{
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))},
        {QStringLiteral("suppress-sound"), true},
        {QStringLiteral("desktop-entry"), QString::fromLatin1(desktopFileID)},
    };
    // The hint carries only the file's address, so the page has to be on disk before the
    // notification is sent.
    if (page)
        hints.insert(QStringLiteral("x-kde-urls"), QStringList{QUrl::fromLocalFile(*page).toString()});
    const NotificationRequest request{
        .appName = QStringLiteral("Pellmoor Calendar"),
        .replacesID = replaces,
        .summary = post.event.title,
        // The preview is a line of the brief's Markdown.
        .body = NotificationBody::fromMarkdown(post.document.preview(),
            capabilities.contains(QStringLiteral("body-markup")) ? NotificationBody::Format::markup
                                                                  : NotificationBody::Format::plain),
        // Without buttons, a click on the notification still opens the brief.
        .actions = capabilities.contains(QStringLiteral("actions")) ? reminderActions() : QStringList(),
        .hints = hints,
        .expireTimeout = -1, // the server's default
    };
    // The post and page are captured by value, because the reply can come after this call has
    // returned.
    m_service.notify(request, [this, post, page](const Result<quint32, QString>& reply) {
        if (!reply) {
            qCWarning(reminderCenterLog, "A meeting reminder could not be shown: %s", qUtf8Printable(reply.error()));
            if (page)
                QFile::remove(*page);
            postFailed(post);
            return;
        }
        m_shown.insert_or_assign(post.identifier, Shown{.serverID = *reply, .eventID = post.event.id, .page = page});
        // A reminder was entered when its alarm rang; for a snooze this is the first entry, made
        // only once it was shown.
        m_delivered.insert(post.identifier);
        settle(post.identifier);
    });
}

void NativeBriefReminderCenter::postFailed(const Post& post)
{
    // Never shown: it was not delivered after all.
    if (!post.snooze && !post.shownBefore)
        m_delivered.erase(post.identifier);
    settle(post.identifier);
}

void NativeBriefReminderCenter::settle(const QString& identifier)
{
    // Cleared before the signal, so a slot that leads to another post can start it at once; the
    // call below then finds the flag set and returns.
    m_posting = false;
    Q_EMIT postSettled(identifier);
    postNext();
}

std::optional<QString> NativeBriefReminderCenter::writePage(const Post& post)
{
    // Checked for every page, since the folder may have been removed or changed after the last
    // one. A failure here costs the page, not the reminder.
    if (auto secured = PrivateFiles::secureDirectory(m_pdfFolder, true); !secured) {
        qCWarning(reminderCenterLog, "The reminder goes without its brief page: %s", qUtf8Printable(secured.error().description()));
        return std::nullopt;
    }
    const QString path = m_pdfFolder + QLatin1Char('/') + BriefRules::fileKey(post.event.id) + QStringLiteral(".pdf");
    BriefReminderPage page(post.event.title, post.document.body);
    if (auto written = PrivateFiles::writeAtomically(path, std::move(page).write()); !written) {
        qCWarning(reminderCenterLog, "The reminder goes without its brief page: %s", qUtf8Printable(written.error().description()));
        return std::nullopt;
    }
    return path;
}

void NativeBriefReminderCenter::clearPages()
{
    // Never through a link in the folder's place, and never made just to be emptied.
    const QFileInfo folder(m_pdfFolder);
    // The link test is needed beside isDir(), which follows links and would accept one that leads
    // to a folder.
    if (folder.isSymLink() || !folder.isDir() || !PrivateFiles::secureDirectory(m_pdfFolder, false))
        return;
    const QDir pages(m_pdfFolder);
    // The System filter also lists broken links and special files. Removing a link takes away the
    // link itself, not what it points to.
    for (const QString& name : pages.entryList({QStringLiteral("*.pdf")}, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(pages.filePath(name));
}

void NativeBriefReminderCenter::actionInvoked(quint32 serverID, const QString& action)
{
    std::optional<QString> token;
    if (const auto found = m_activationTokens.find(serverID); found != m_activationTokens.end()) {
        // Taken out before the checks below, so a token is used at most once, even when the action
        // is then ignored.
        token = found->second;
        m_activationTokens.erase(found);
    }
    const auto shown = std::find_if(m_shown.begin(), m_shown.end(),
        [serverID](const auto& entry) { return entry.second.serverID == serverID; });
    const auto choice = reminderActionFromKey(action);
    if (shown == m_shown.end() || !choice || !m_responder)
        return;
    // The shown entry stays after the click; only notificationClosed() drops it and its page.
    m_responder(BriefReminderResponse{.eventID = shown->second.eventID, .action = *choice, .activationToken = token});
}

void NativeBriefReminderCenter::notificationClosed(quint32 serverID)
{
    m_activationTokens.erase(serverID);
    const auto shown = std::find_if(m_shown.begin(), m_shown.end(),
        [serverID](const auto& entry) { return entry.second.serverID == serverID; });
    if (shown == m_shown.end())
        return;
    if (shown->second.page)
        QFile::remove(*shown->second.page);
    // With the entry gone, a later post under this identifier starts a new notification instead of
    // replacing one. The identifier stays in m_delivered: closing a reminder does not make it
    // undelivered.
    m_shown.erase(shown);
}

} // namespace tarnwick
