#include "Briefs/BriefFeature.h"

#include "MeetingBriefs/BriefReminder.h"
#include "MeetingBriefs/BriefRules.h"

#include <QPointer>

namespace tarnwick {

namespace {

const QString reminderNotScheduled =
    QStringLiteral("A meeting reminder could not be scheduled. Check notification settings and try again.");
const QString reminderPermissionUnavailable = QStringLiteral("Notification permission is unavailable.");

} // namespace

void BriefFeature::updateReminders()
{
    m_thread.check();
    // 1. A live model outside demo mode and the start-up check; pending
    // reminders stay as they are otherwise.
    const auto host = model();
    if (!host || host->demo() || host->checkRun())
        return;

    // 2. The next meetings that have yet to start, as the briefs order them.
    const std::vector<Event> upcoming = reminderCandidates();

    // 3. One reminder for each that was not skipped and has a saved brief.
    std::vector<BriefReminder> reminders;
    for (const Event& event : upcoming) {
        if (m_skippedNotifications.contains(event.id))
            continue;
        const std::optional<BriefDocument> saved = document(event.id);
        if (!saved)
            continue;
        if (auto reminder = BriefReminder::plan(event, *saved, m_configuration.notificationLeadMinutes))
            reminders.push_back(std::move(*reminder));
    }

    // 4. The scheduler, made once over the process's centre; without a
    // centre there are no reminders. Its clock outlives neither the feature
    // nor the model: the system's time stands in then.
    if (!m_reminderScheduler) {
        auto center = host->reminderCenter();
        if (!center)
            return;
        m_reminderScheduler = std::make_unique<BriefReminderScheduler>(std::move(center),
            [self = QPointer<BriefFeature>(this)] { return self ? self->currentTime() : Instant::now(); });
    }

    // 5. Reminders are wanted, and so is meeting preparation.
    const bool enabled = m_configuration.notifications && host->settings().preparationEnabled();

    // 6. Hand over; a refused reminder shows in the status line.
    m_reminderScheduler->update(std::move(reminders), enabled, [self = QPointer<BriefFeature>(this)] {
        if (self)
            self->setMessage(reminderNotScheduled);
    });
}

std::vector<Event> BriefFeature::reminderCandidates() const
{
    // A meeting under way is past its reminder: counted among the next three,
    // it would take the place of one still ahead (a meeting added a few
    // minutes ahead while two others run would get none).
    const auto host = model();
    if (!host)
        return {};
    // Taken in place: only the few kept are copied.
    return BriefRules::nextAhead(host->eligibleEvents(), host->currentDate(), host->timeZone(), m_configuration,
        candidateLimit);
}

void BriefFeature::skipNotifications(const QString& eventID)
{
    m_thread.check();
    m_skippedNotifications.insert(eventID);
    updateReminders();
}

void BriefFeature::setNotificationsEnabled(bool enabled)
{
    m_thread.check();
    // 1. On, with a model outside demo mode: the permission's answer stores it.
    if (const auto host = model(); enabled && host && !host->demo()) {
        QCoro::connect(requestNotificationPermission(), m_context.get(), [] {});
        return;
    }
    // 2. Otherwise at once, as a change of the configuration.
    BriefConfiguration configuration = m_configuration;
    configuration.notifications = enabled;
    setConfiguration(std::move(configuration));
}

QCoro::Task<> BriefFeature::requestNotificationPermission()
{
    m_thread.check();
    const QPointer<BriefFeature> self(this);
    // 1. Ask the process's centre; with none, nothing can grant it.
    std::shared_ptr<BriefReminderCenter> center;
    if (const auto host = model())
        center = host->reminderCenter();
    if (!center) {
        setMessage(reminderPermissionUnavailable);
        co_return;
    }
    auto asking = center->requestAuthorization();
    const Result<bool, QString> answer = co_await std::move(asking);
    if (!self)
        co_return;

    // 2. An answer is the switch; the reminders follow when it is on.
    if (answer) {
        BriefConfiguration configuration = m_configuration;
        configuration.notifications = *answer;
        setConfiguration(std::move(configuration));
        if (m_configuration.notifications)
            updateReminders();
        co_return;
    }

    // 3. No answer: the switch stays as it was.
    setMessage(reminderPermissionUnavailable);
}

} // namespace tarnwick
