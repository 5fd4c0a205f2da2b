#pragma once

#include "TimelineViews/DisplayOptions.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QStringList>

namespace tarnwick {

// Follows the desktop's reduce-motion setting while the program runs: a
// `gsettings monitor` of GNOME's animations key runs beside it and each
// change it prints is applied at once. Without GNOME's schema, or with the
// PELLMOOR_DISPLAY_OPTIONS override, the options read at the start stay.
// Main thread only.
class DisplayOptionsMonitor final : public QObject {
    Q_OBJECT

public:
    explicit DisplayOptionsMonitor(DisplayOptions initial, QObject* parent = nullptr);
    ~DisplayOptionsMonitor() override;

    const DisplayOptions& current() const { return m_current; }

    // Starts the monitor (a program printing "enable-animations: <bool>"
    // lines; default gsettings); false when the override is set or it could
    // not start.
    bool start(const QString& program = QStringLiteral("gsettings"),
        const QStringList& arguments = {QStringLiteral("monitor"), QStringLiteral("org.gnome.desktop.interface"),
            QStringLiteral("enable-animations")});

    // Applies the monitor's output so far; complete lines only.
    void feed(const QByteArray& output);

Q_SIGNALS:
    void changed(const DisplayOptions& options);

private:
    DisplayOptions m_current;
    QByteArray m_pending; // an incomplete last line
    QProcess m_process;
};

} // namespace tarnwick
