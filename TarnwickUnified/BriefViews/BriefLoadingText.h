#pragma once

#include "Support/Instant.h"
#include "TimelineViews/DisplayOptions.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QTimer;

namespace tarnwick {

// A caption whose letters carry a soft band of light that crosses them once
// every 2.4 s, so that a waiting line reads as busy without a spinner.
//
//   auto* caption = new BriefLoadingText(BriefLoadingText::updating, row);
//   caption->setFont(TimelineTypeface::systemFont(TextStyle::caption, FontWeight::medium));
//   caption->setDisplayOptions(display);
//
// Under reduce motion or increased contrast it is plain secondary text. The
// phase comes from the clock, so every caption on screen shows the same one;
// it repaints at most 30 times a second and only while shown.
class BriefLoadingText final : public QWidget {
    Q_OBJECT

public:
    inline static const QString updating = QStringLiteral("Updating…");

    enum class Look { plain, shimmer };

    // Where the band's gradient runs, in fractions of the text's width: from
    // the secondary colour at `start`, through the primary at 95 % halfway,
    // to the secondary at `end`.
    struct Band {
        double start = 0;
        double end = 0;
        bool operator==(const Band&) const = default;
    };

    // `phaseOverride` holds the band still; `reduceMotionOverride` replaces
    // the desktop's reduce motion setting.
    explicit BriefLoadingText(QString title, QWidget* parent = nullptr, std::optional<double> phaseOverride = std::nullopt,
        std::optional<bool> reduceMotionOverride = std::nullopt);

    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    void setDisplayOptions(const DisplayOptions& options);
    // The clock the phase is read from; the system clock by default.
    void setClock(std::function<Instant()> clock);

    Look look() const { return look(m_display, m_reduceMotionOverride); }
    // The phase drawn now.
    double phase() const;
    // Whether the repaint timer runs.
    bool animating() const;

    static Look look(const DisplayOptions& display, std::optional<bool> reduceMotionOverride);
    // 0 up to 1: the seconds since the reference date, modulo 2.4, over 2.4.
    static double phase(Instant now);
    static Band band(double phase) { return {2 * phase - 0.7, 2 * phase}; }

    static constexpr double cycleSeconds = 2.4;
    static constexpr int frameIntervalMs = 34; // under 30 frames a second

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void followLook();

    QString m_title;
    std::optional<double> m_phaseOverride;
    std::optional<bool> m_reduceMotionOverride;
    DisplayOptions m_display;
    std::function<Instant()> m_clock;
    QTimer* m_timer = nullptr;
};

} // namespace tarnwick
