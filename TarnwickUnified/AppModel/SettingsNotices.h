#pragma once

#include "Platform/DesktopNotifier.h"
#include "Support/ThreadAffinity.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

class AppModel;

// Makes the settings problems reach the user: the recovery from unreadable
// settings (naming the kept copy once a save made one) and a failed save
// each appear as a desktop notification and as a tray-menu line, until
// resolved. A changed text notifies again; a resolved one withdraws its
// notification. Main thread.
class SettingsNotices final : public QObject {
    Q_OBJECT

public:
    explicit SettingsNotices(DesktopNotifier& notifier, QObject* parent = nullptr);

    // Follows the model's recovery message and save failure from now on.
    void watch(AppModel& model);
    void update(const std::optional<QString>& recoveryMessage, const std::optional<QString>& saveFailure);

    // The lines for the tray menu, recovery first.
    QStringList menuLines() const;

    static inline const QString recoveryKey = QStringLiteral("settings.recovery");
    static inline const QString saveFailureKey = QStringLiteral("settings.saveFailure");

Q_SIGNALS:
    void linesChanged();

private:
    void apply(const QString& key, const QString& summary, std::optional<QString>& shown, const std::optional<QString>& text);

    ThreadAffinity m_thread;
    DesktopNotifier& m_notifier;
    std::optional<QString> m_recovery;
    std::optional<QString> m_saveFailure;
};

} // namespace tarnwick
