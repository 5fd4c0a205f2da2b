#pragma once

#include "Support/Instant.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace tarnwick {

// When the brief on screen was prepared: "Updated 5 min. ago", "Saved just
// now" after a failed refresh, the bare time when the toolbar is narrow, and
// an orange dot before it while the brief may be outdated. Shows nothing
// without a preparation time. Its tool tip gives the full date; a screen
// reader hears one label with the date as its description.
class BriefUpdateTimestamp final : public QWidget {
    Q_OBJECT

public:
    struct State {
        std::optional<Instant> generatedAt; // absent: nothing is shown
        Instant now;
        bool narrow = false;
        bool refreshFailed = false;
        bool stale = false;
        std::optional<QString> explanation; // absent: the tool tip says only when

        bool operator==(const State&) const = default;
    };

    static constexpr double dotDiameter = 4;
    static constexpr double spacing = 4;

    explicit BriefUpdateTimestamp(QWidget* parent = nullptr);

    // More than a minute ahead: the short date and time; within a minute
    // either way: "just now"; otherwise the short relative time.
    static QString relativeTime(Instant generatedAt, Instant now);
    // "Saved " after a failed refresh, else "Updated " unless narrow, then the
    // relative time. Empty without a preparation time.
    static QString text(const State& state);
    static QString toolTipText(const State& state);
    // "Saved "/"Updated " whatever the width, the relative time, then
    // "; Latest update failed" and "; May be outdated" as they apply.
    static QString spokenLabel(const State& state);

    const State& state() const { return m_state; }
    void setState(const State& state);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    State m_state;
    QString m_text;
};

} // namespace tarnwick
