#pragma once

#include "BriefViews/BriefUpdateTimestamp.h"
#include "Support/Instant.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;

namespace tarnwick {

class CompactBriefIconButton;

// The 44-point bar above a compact brief: the title (16 semibold, cut at the
// tail, the whole title in its tool tip), the update time, the caller's
// actions, then "Minimise meeting prep" and "Close meeting prep". The title
// is the panel's drag handle: the bar reports presses, moves and releases on
// it and the window layer moves the window. Below 570 points the update time
// drops its "Updated " prefix. A hairline runs along the bottom edge.
class CompactBriefToolbar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 44;
    static constexpr int narrowBelow = 570;
    static constexpr int titleMinimumWidth = 60;

    struct State {
        QString title;
        std::optional<Instant> generatedAt; // absent: no update time
        bool refreshFailed = false;
        Instant now;
        bool stale = false;
        std::optional<QString> stalenessExplanation; // absent: the tool tip gives the date alone

        bool operator==(const State&) const = default;
    };

    explicit CompactBriefToolbar(QWidget* parent = nullptr);

    const State& state() const { return m_state; }
    void setState(const State& state);

    // Places `actions` between the update time and the two buttons, at its
    // own size; the bar owns it and deletes any earlier one. Null removes them.
    void setActions(QWidget* actions);
    QWidget* actions() const { return m_actions; }

    // The title: the area the window may be dragged by.
    QWidget* dragRegion() const;
    BriefUpdateTimestamp* timestamp() const { return m_timestamp; }
    CompactBriefIconButton* minimizeButton() const { return m_minimize; }
    CompactBriefIconButton* closeButton() const { return m_close; }

Q_SIGNALS:
    void minimizeRequested();
    void closeRequested();
    // A left-button press on the title, each move while it is held and its
    // release, in global coordinates.
    void titleDragStarted(QPoint globalPosition);
    void titleDragMoved(QPoint globalPosition);
    void titleDragFinished(QPoint globalPosition);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshTimestamp();
    void elideTitle();

    State m_state;
    QHBoxLayout* m_row = nullptr;
    QLabel* m_title = nullptr;
    BriefUpdateTimestamp* m_timestamp = nullptr;
    QPointer<QWidget> m_actions;
    CompactBriefIconButton* m_minimize = nullptr;
    CompactBriefIconButton* m_close = nullptr;
    bool m_dragging = false;
};

} // namespace tarnwick
