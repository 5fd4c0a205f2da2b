#pragma once

#include "Platform/SMAppService.h"
#include "Support/ThreadAffinity.h"

#include <QObject>
#include <QString>

namespace tarnwick {

// Whether the program starts with the session: the desktop's startup entry
// and what the last change of it said. Every write sends `changes`.
class LaunchAtLogin final : public QObject {
    Q_OBJECT

public:
    explicit LaunchAtLogin(SMAppService loginItem, QObject* parent = nullptr)
        : QObject(parent), m_loginItem(std::move(loginItem))
    {
    }

    // The message follows what the desktop holds afterwards, not the request.
    void setEnabled(bool enabled);
    // What the desktop's startup entry says now, read afresh.
    SMAppService::Status status() const { return m_loginItem.status(); }
    const QString& message() const { return m_message; }

Q_SIGNALS:
    void changes();
    void messageChanged();

private:
    ThreadAffinity m_thread;
    SMAppService m_loginItem;
    QString m_message;
};

} // namespace tarnwick
