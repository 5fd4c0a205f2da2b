#pragma once

#include "MeetingBriefs/BriefRunEstimate.h"
#include "Support/Instant.h"

#include <QString>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>

class QTimer;

namespace tarnwick {

// The clock and "~1m 30s left" beside a running preparation: the only piece
// of the running row that redraws every second.
//
//   auto* left = new BriefRemainingTime(row);
//   left->setClock([&model] { return model.clock().now(); });
//   left->setRun(feature.generationStartedAt(), feature.runEstimate());
//
// Without a start it is hidden and takes no space. The one-second timer runs
// only while it is shown and has a start.
class BriefRemainingTime final : public QWidget {
    Q_OBJECT

public:
    explicit BriefRemainingTime(QWidget* parent = nullptr);

    void setRun(std::optional<Instant> startedAt, BriefRunEstimate estimate);
    void setClock(std::function<Instant()> clock);
    const std::optional<Instant>& startedAt() const { return m_startedAt; }

    // Reads the clock and redraws; the timer calls it every second.
    void tick();
    const QString& text() const { return m_text; }
    bool ticking() const;

    // Seconds from the start to `now`; 0 for a start in the future.
    static double elapsed(Instant startedAt, Instant now) { return std::max(now - startedAt, 0.0); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followRun();

    std::optional<Instant> m_startedAt;
    BriefRunEstimate m_estimate;
    std::function<Instant()> m_clock;
    QString m_text;
    QTimer* m_timer = nullptr;
};

} // namespace tarnwick
