#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

struct _GSettings;

namespace tarnwick {

// One key of the desktop's settings, read and followed through GIO's
// GSettings in this process: no `gsettings` program runs beside it. A schema
// or key that is not installed is absent, never an abort (GIO ends a program
// that asks for a missing schema). Changes arrive through the GLib main
// context that Qt's event loop runs. Main thread only.
class DesktopSetting final : public QObject {
    Q_OBJECT

public:
    // None when the schema or the key is not installed.
    static std::unique_ptr<DesktopSetting> open(const QString& schema, const QString& key);
    // The key's value once, printed as GSettings prints it ("true",
    // "'HighContrast'"); none when not installed.
    static std::optional<QString> read(const QString& schema, const QString& key);

    ~DesktopSetting() override;
    DesktopSetting(const DesktopSetting&) = delete;
    DesktopSetting& operator=(const DesktopSetting&) = delete;

    QString printed() const;
    // None for a key of another type.
    std::optional<bool> boolean() const;

Q_SIGNALS:
    // The key's value may have changed (GSettings may also tell of a write
    // that kept it).
    void changed();

private:
    struct Unref {
        void operator()(_GSettings* settings) const;
    };

    DesktopSetting(std::unique_ptr<_GSettings, Unref> settings, QByteArray key);

    std::unique_ptr<_GSettings, Unref> m_settings;
    QByteArray m_key;
    unsigned long m_handler = 0;
};

} // namespace tarnwick
