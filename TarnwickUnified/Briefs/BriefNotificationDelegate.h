#pragma once

#include "Briefs/BriefFeatureHost.h"
#include "Platform/BriefReminderCenter.h"
#include "Support/ThreadAffinity.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace tarnwick {

// Carries out the user's answers to meeting reminders: skip withdraws the
// meeting's reminder for as long as the program runs, snooze posts its brief
// again five minutes later, and open (or a plain click) shows the brief in
// the prep panel. The shell makes one when it first attaches a model outside
// demo mode and keeps it for the process. Main thread.
class BriefNotificationDelegate final : public QObject {
public:
    explicit BriefNotificationDelegate(QObject* parent = nullptr) : QObject(parent) {}

    // The model the answers act on, held weakly; none, an ended one or one
    // in demo mode drops them.
    void setModel(std::weak_ptr<BriefFeatureHost> model) { m_model = std::move(model); }
    // Makes this delegate the centre's responder; the centre may outlive it.
    void install(BriefReminderCenter& center);
    // One answer, for an eligible meeting only; ends once a snooze was
    // handed to the centre.
    QCoro::Task<> handle(BriefReminderResponse response);

private:
    // A snooze still to hand to the centre.
    struct Snooze {
        std::shared_ptr<BriefReminderCenter> center;
        Event event;
        BriefDocument document;
    };
    // Everything but the snooze's wait, which it leaves to the caller.
    std::optional<Snooze> carryOut(const BriefReminderResponse& response);

    ThreadAffinity m_thread;
    std::weak_ptr<BriefFeatureHost> m_model;
};

} // namespace tarnwick
