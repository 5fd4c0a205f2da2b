#pragma once

#include <QString>

#include <map>
#include <utility>
#include <vector>

namespace tarnwick {

// One desktop notification: a short summary and the sentence that says what
// happened and what was kept.
struct DesktopNotice {
    QString summary;
    QString body;

    bool operator==(const DesktopNotice&) const = default;
};

// Notifications on the desktop, each under a key of the caller's so that a
// newer notice replaces the older one and a resolved problem takes its notice
// back. Failing to notify is never an error for the caller.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;

    // Shows `notice` under `key`, replacing what was shown under it.
    virtual void show(const QString& key, const DesktopNotice& notice) = 0;
    // Takes back what is shown under `key`; nothing shown changes nothing.
    virtual void withdraw(const QString& key) = 0;
};

// Keeps the notices in memory; for tests and the start-up check.
class MemoryDesktopNotifier final : public DesktopNotifier {
public:
    void show(const QString& key, const DesktopNotice& notice) override
    {
        shown[key] = notice;
        history.emplace_back(key, notice);
    }
    void withdraw(const QString& key) override
    {
        if (shown.erase(key) > 0)
            withdrawn.push_back(key);
    }

    std::map<QString, DesktopNotice> shown;                    // on screen now
    std::vector<std::pair<QString, DesktopNotice>> history;    // every show, in order
    std::vector<QString> withdrawn;                            // every effective withdrawal, in order
};

} // namespace tarnwick
