#pragma once

#include "Platform/BootTimeTimer.h"
#include "Platform/BriefReminderCenter.h"
#include "Platform/NativeNotificationService.h"
#include "Platform/WallClockAlarm.h"
#include "Support/AppStorageNamespace.h"
#include "Support/ThreadAffinity.h"

#include <QDBusConnection>
#include <QObject>

#include <chrono>
#include <deque>
#include <memory>

namespace tarnwick {

// The reminder centre over the desktop's notification service. The service
// shows notifications only when asked, so the centre keeps the pending
// reminders and posts each when the wall clock reaches its fire date (an
// alarm that a clock set or a suspend cannot skip or repeat: a reminder
// leaves the pending table as it is posted, and counts as delivered from
// then on). A snooze is posted after its delay on the boot-time clock, which
// counts on through a suspend.
//
// Each posted reminder carries its brief as a PDF page in a folder of this
// user's alone (`pdfFolder`). A page lives as long as its notification: it
// goes when the server reports the notification closed or a newer one
// replaces it, and whatever pages remain are removed when the centre starts
// and when it ends. Without that folder (a link planted in its place, a full
// disk) the reminder is posted without its page. Posts go out one at a time,
// so a replacement always names the notification it replaces. Main thread.
class NativeBriefReminderCenter final : public QObject, public BriefReminderCenter {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds snoozeInterval{300};

    // `folder` holds the pages, `pdfFolder()` in the program.
    NativeBriefReminderCenter(QDBusConnection bus, std::unique_ptr<WallClockAlarm> clock, QString folder,
        std::chrono::milliseconds snoozeDelay = snoozeInterval, QObject* parent = nullptr);
    ~NativeBriefReminderCenter() override;

    NativeBriefReminderCenter(const NativeBriefReminderCenter&) = delete;
    NativeBriefReminderCenter& operator=(const NativeBriefReminderCenter&) = delete;

    // The folder of the pages: "brief-notifications" in the program's folder
    // of $XDG_RUNTIME_DIR when that is this user's and closed to others,
    // else of $XDG_CACHE_HOME; never a shared temporary folder, where another
    // user could make the folder first.
    static QString pdfFolder(const BuildIdentity& build = BuildIdentity::compiled());

    QCoro::Task<bool> authorized() override;
    QCoro::Task<Result<bool, QString>> requestAuthorization() override;
    QCoro::Task<std::map<QString, std::optional<QString>>> pending() override;
    QCoro::Task<std::set<QString>> delivered() override;
    void remove(const std::vector<QString>& identifiers) override;
    QCoro::Task<Result<void, QString>> add(BriefReminder reminder) override;
    QCoro::Task<Result<void, QString>> snooze(Event event, BriefDocument document) override;
    void setResponder(Responder responder) override;

Q_SIGNALS:
    // A post was answered, shown or not; for tests that wait for the server.
    void postSettled(const QString& identifier);

private:
    struct PendingReminder {
        BriefReminder reminder;
        QString revision;
    };
    // A notification on its way to the server.
    struct Post {
        QString identifier;
        Event event;
        BriefDocument document;
        bool snooze = false;
        bool shownBefore = false; // delivered already before this post
    };
    // A notification the server showed under one of our identifiers.
    struct Shown {
        quint32 serverID = 0;
        QString eventID;
        std::optional<QString> page; // absent: posted without one
    };
    struct Snooze {
        std::unique_ptr<BootTimeTimer> timer;
        Event event;
        BriefDocument document;
    };

    Result<void, QString> keep(BriefReminder reminder);
    Result<void, QString> setAlarm();
    void alarmRang();
    void snoozeEnded(const QString& identifier);
    void postNext();
    void send(const Post& post, const QStringList& capabilities);
    void settle(const QString& identifier);
    void postFailed(const Post& post);
    std::optional<QString> writePage(const Post& post);
    void clearPages();
    void actionInvoked(quint32 serverID, const QString& action);
    void notificationClosed(quint32 serverID);

    ThreadAffinity m_thread;
    NativeNotificationService m_service;
    std::unique_ptr<WallClockAlarm> m_clock;
    QString m_pdfFolder;
    std::chrono::milliseconds m_snoozeDelay;
    std::map<QString, PendingReminder> m_pending;
    std::set<QString> m_delivered;
    std::map<QString, Shown> m_shown;
    std::map<quint32, QString> m_activationTokens;
    std::map<QString, Snooze> m_snoozes;
    std::deque<Post> m_queue;
    bool m_posting = false;
    Responder m_responder;
};

} // namespace tarnwick
