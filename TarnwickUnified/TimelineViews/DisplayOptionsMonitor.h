#pragma once

#include "TimelineViews/DisplayOptions.h"

#include <QObject>
#include <QString>

#include <memory>

namespace tarnwick {

class DesktopSetting;

// Follows the desktop's reduce-motion setting while the program runs: GNOME's
// animations key is watched in this process and each change is applied at
// once. Without GNOME's schema, or with the PELLMOOR_DISPLAY_OPTIONS
// override, the options read at the start stay. Main thread only.
class DisplayOptionsMonitor final : public QObject {
    Q_OBJECT

public:
    explicit DisplayOptionsMonitor(DisplayOptions initial, QObject* parent = nullptr);
    ~DisplayOptionsMonitor() override;

    const DisplayOptions& current() const { return m_current; }

    // Starts following the key (a boolean that is true while animations are
    // on); false when the override is set or the key is not installed.
    bool start(const QString& schema = QStringLiteral("org.gnome.desktop.interface"),
        const QString& key = QStringLiteral("enable-animations"));

    // Applies the desktop's animations setting; a change only once.
    void applyAnimations(bool enabled);

Q_SIGNALS:
    void changed(const DisplayOptions& options);

private:
    DisplayOptions m_current;
    std::unique_ptr<DesktopSetting> m_setting;
};

} // namespace tarnwick
