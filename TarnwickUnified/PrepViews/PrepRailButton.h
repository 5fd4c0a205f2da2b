#pragma once

#include "MeetingBriefs/PrepRailStatus.h"
#include "PrepViews/PrepDockedButton.h"

#include <QPalette>

#include <optional>

namespace tarnwick {

// The docked prep panel's rail: a 4 × 26 capsule centred in an 8 × 32 frame
// and coloured by the meeting's preparation status, named for the meeting it
// opens. It widens while the panel emphasises a preparation that has just
// become ready.
class PrepRailButton final : public PrepDockedButton {
    Q_OBJECT

public:
    static constexpr double lineWidth = 4;
    static constexpr double emphasisedLineWidth = 6;
    static constexpr double lineHeight = 26;

    explicit PrepRailButton(QWidget* parent = nullptr);

    // Ready green; stale, refresh failed and failed orange; not generated the
    // text colour at 0.48; generating the accent.
    static QColor lineColor(const PrepRailStatus& status, const QPalette& palette);

    // `title` absent: there is no meeting to open.
    void setContent(const std::optional<QString>& title, const QString& time, const PrepRailStatus& status);
    const PrepRailStatus& status() const { return m_status; }

    double shownLineWidth() const { return m_lineWidth; }
    void setLineWidth(double width);
    // The capsule within the button.
    QRectF lineRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PrepRailStatus m_status;
    double m_lineWidth = lineWidth;
};

} // namespace tarnwick
