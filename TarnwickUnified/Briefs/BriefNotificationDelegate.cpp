#include "Briefs/BriefNotificationDelegate.h"

#include "Briefs/BriefFeatureControl.h"

#include <QPointer>

#include <algorithm>
#include <tuple>

namespace tarnwick {

void BriefNotificationDelegate::install(BriefReminderCenter& center)
{
    m_thread.check();
    // The centre answers at once; the answer is carried out in a task of its own.
    center.setResponder([self = QPointer<BriefNotificationDelegate>(this)](const BriefReminderResponse& response) {
        if (self)
            QCoro::connect(self->handle(response), self.data(), [] {});
    });
}

QCoro::Task<> BriefNotificationDelegate::handle(BriefReminderResponse response)
{
    m_thread.check();
    // The model is let go before the wait: it may end meanwhile. A snooze the
    // centre refused is not reported.
    const std::optional<Snooze> snooze = carryOut(response);
    if (!snooze)
        co_return;
    auto posting = snooze->center->snooze(snooze->event, snooze->document);
    std::ignore = co_await std::move(posting);
}

std::optional<BriefNotificationDelegate::Snooze> BriefNotificationDelegate::carryOut(const BriefReminderResponse& response)
{
    // 1. A live model outside demo mode, and a meeting named.
    const auto model = m_model.lock();
    if (!model || model->demo() || response.eventID.isEmpty())
        return std::nullopt;

    // 2. The meeting, while it is still eligible.
    const std::vector<Event>& eligible = model->eligibleEvents();
    const auto found = std::ranges::find(eligible, response.eventID, &Event::id);
    if (found == eligible.end())
        return std::nullopt;
    const Event event = *found;
    BriefFeatureControl& briefs = model->briefFeature();

    switch (response.action) {
    // 3. Skip: no more reminders of the meeting; the pending one goes.
    case BriefReminderAction::skip:
        briefs.skipNotifications(event.id);
        return std::nullopt;
    // 4. Snooze: the saved brief again, five minutes from now.
    case BriefReminderAction::snooze: {
        const std::optional<BriefDocument> saved = briefs.document(event.id);
        const auto center = model->reminderCenter();
        if (!saved || !center)
            return std::nullopt;
        return Snooze{.center = center, .event = event, .document = *saved};
    }
    // 5. Open, or a plain click: the brief as loaded, in the raised prep panel.
    case BriefReminderAction::open:
        model->openBrief(event);
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tarnwick
