#pragma once

// Usage, in the reading view:
//   auto* notice = new BriefFailureNotice(feature, this);
//   notice->setVisible(BriefFailureNotice::shown(m_dismissedFailures, event.id, failure));
//   notice->setFailure(event, failure, readerWidth);
//   connect(notice, &BriefFailureNotice::detailsRequested, ...);  // opens openFailureDetails
//   connect(notice, &BriefFailureNotice::dismissRequested, ...);  // m_dismissedFailures[id] = failure
// and, when a run of a meeting starts, `m_dismissedFailures.erase(id)`.
// The settings menu gets its pause entry from `addAutomationPauseItem(menu, feature, now)`.

#include "DomainModel/Event.h"
#include "OnDevice/OnDeviceRecovery.h"
#include "Support/Instant.h"

#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QGridLayout;
class QWidget;

namespace tarnwick {

class BriefFeature;
class BriefSymbolChromeButton;
class OnDeviceRecoveryNotice;

// The orange card shown in place when the last preparation of the open
// meeting failed: the failure's readable summary with Retry, Details and a
// dismiss button, or, for a failure of the on-device model, what to do about
// it. It only draws; every action goes to the feature or out as a signal.
class BriefFailureNotice final : public QWidget {
    Q_OBJECT

public:
    enum class Layout {
        compact,  // a reader narrower than `adaptiveFrom`: title and buttons on one line
        adaptive, // one row when it fits, else the buttons below the text, at the trailing edge
        onDevice, // the failure names an on-device model case
    };

    static constexpr double adaptiveFrom = 520;
    static constexpr int padding = 14;
    static constexpr int textColumnMinimum = 220;

    explicit BriefFailureNotice(BriefFeature& feature, QWidget* parent = nullptr);
    ~BriefFailureNotice() override;

    void setFailure(const Event& event, const QString& failure, double readerWidth);

    static Layout layoutFor(const QString& failure, double readerWidth);
    // Whether the notice shows for this failure given the reading view's
    // dismissals: hidden only while the dismissed text is this very text.
    static bool shown(const std::map<QString, QString>& dismissedFailures, const QString& eventID, const QString& failure);

    // The pause entry of the settings menu, while automatic preparation is on.
    struct PauseItem {
        QString label;
        QString symbol;
        QString help;
        bool resumes = false; // "Resume": ends the pause and runs one pass now
        bool operator==(const PauseItem&) const = default;
    };
    // A pause that has run out counts as none, so the entry offers a new one.
    static std::optional<PauseItem> pauseItem(bool automatic, const std::optional<Instant>& pausedUntil, Instant now);
    // Adds the entry to `menu`, judged at `now`; none while automatic preparation is off.
    static QAction* addAutomationPauseItem(QMenu& menu, BriefFeature& feature, Instant now);

    Layout noticeLayout() const { return m_layout; }
    const QString& failure() const { return m_failure; }
    // The briefs folder is unavailable or this meeting is being prepared.
    bool retryBlocked() const;
    // Adaptive: as narrow as the text over the buttons can be.
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void detailsRequested(QString failure);
    void dismissRequested(QString eventID, QString failure);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void buildPlain();
    void buildOnDevice(OnDeviceRecovery recovery);
    QWidget* makeButtons(QWidget* parent);
    void updateState();
    // Adaptive: the buttons beside the text when the row fits, else below it.
    void arrangeAdaptive();

    BriefFeature& m_feature;
    std::optional<Event> m_event;
    QString m_failure;
    Layout m_layout = Layout::compact;

    // Rebuilt when the failure or the layout changes; owned through this
    // widget's children otherwise.
    std::unique_ptr<QWidget> m_content;
    QLabel* m_retained = nullptr;
    BriefSymbolChromeButton* m_retry = nullptr;
    OnDeviceRecoveryNotice* m_onDevice = nullptr;
    QGridLayout* m_adaptiveGrid = nullptr;
    QWidget* m_buttons = nullptr;
    bool m_buttonsBeside = true;
};

} // namespace tarnwick
