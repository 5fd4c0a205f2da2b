#pragma once

#include "MeetingBriefs/PrepRailStatus.h"

#include <QWidget>

#include <functional>
#include <optional>

class QTimer;
class QVariantAnimation;

namespace tarnwick {

class PreparationFeatureState;
class PreparationLifecycle;
class PrepRailButton;
class PrepSlimBar;

// The prep panel minimised: the status rail in the bottom-right corner, or
// the slim bar while the pointer rests on it. Either restores the panel from
// the keyboard; the hosting window clicks and drags them from the pointer.
//
// When the rail status turns to a newly ready preparation the docked form is
// emphasised for half a second: the rail widens from 4 to 6 and everything
// brightens by 0.14, each change eased out over 0.16 s. A status change while
// emphasised abandons the running emphasis at once. Nothing is emphasised
// under reduce motion. The statuses are followed only while the view is
// shown, and the first one seen after it is shown is compared with the last
// one seen before. Main thread only.
class PrepDockedView final : public QWidget {
    Q_OBJECT

public:
    static constexpr double emphasisBrightness = 0.14;
    static constexpr int emphasisEaseMilliseconds = 160;
    static constexpr int emphasisHoldMilliseconds = 500;

    // `onRailHover` receives the pointer entering (true) and leaving (false)
    // the docked form; without one the view sets the slice's hovered flag.
    PrepDockedView(PreparationLifecycle& preparation, PreparationFeatureState& state, std::function<void(bool)> onRailHover = {},
        QWidget* parent = nullptr);
    ~PrepDockedView() override;

    // Reads the model again: the rail or the slim bar, their texts, and the
    // emphasis when the rail status changed.
    void refresh();

    // Turning it on ends an emphasis at once.
    void setReduceMotion(bool on);
    bool reduceMotion() const { return m_reduceMotion; }

    bool readyEmphasis() const { return m_readyEmphasis; }
    double railLineWidth() const;
    double brightness() const;

    PrepRailButton& rail() const { return *m_rail; }
    PrepSlimBar& slimBar() const { return *m_bar; }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void followStatus(const PrepRailStatus& status);
    void updateReadyEmphasis(const PrepRailStatus& current);
    void animateEmphasis(double target);
    // Ends any emphasis without easing back.
    void clearEmphasis();
    void setEmphasisProgress(double progress);
    void placeContent();
    void hover(bool entered);
    void restore();

    PreparationLifecycle& m_preparation;
    PreparationFeatureState& m_state;
    std::function<void(bool)> m_onRailHover;
    PrepRailButton* m_rail = nullptr; // children
    PrepSlimBar* m_bar = nullptr;
    bool m_reduceMotion = false;
    bool m_following = false; // shown: the statuses are followed
    std::optional<PrepRailStatus> m_followedStatus;  // the status the running step was started for
    std::optional<PrepRailStatus> m_previousStatus; // the status seen by the last step
    bool m_readyEmphasis = false;
    double m_emphasisProgress = 0; // 0 at rest, 1 emphasised, eased between
    QVariantAnimation* m_emphasisAnimation = nullptr;
    QTimer* m_emphasisHold = nullptr;
};

} // namespace tarnwick
