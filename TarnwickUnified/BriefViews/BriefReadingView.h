#pragma once

#include "BriefViews/BriefActivitySheet.h"
#include "BriefViews/BriefReadingBody.h"
#include "BriefViews/CoalescedRefresh.h"
#include "DomainModel/Event.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "Platform/OutsideClickWatcher.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QMenu;
class QScrollArea;
class QStackedLayout;
class QUrl;
class QVBoxLayout;

namespace tarnwick {

class AppModel;
class BriefFailureNotice;
class BriefFeature;
class BriefFeedbackText;
class BriefRefreshButton;
class CompactBriefToolbar;
class LiveCompactBriefDocument;

// The reading panel of one meeting's brief: the caller's compact toolbar
// with Generate, Refresh or Retry and the saved-brief actions; a storage or
// status notice; then the open meeting's reader document with its failure
// notice and preparing or queued row, or, when there is no document to show,
// the empty states and the older reading body. It keeps presentation state
// only (the open failure details, the measured width, the failures the user
// dismissed) and hands every action to the brief feature or the model. It
// follows both by their change signals, at most once per event-loop turn.
// Main thread only.
class BriefReadingView final : public QWidget {
    Q_OBJECT

public:
    using Source = MeetingBriefReaderDocument::Source;

    static constexpr double initialReaderWidth = 620;
    static const QString noPreparationText;
    static const QString stalenessExplanation;
    static const QString storageUnavailableText;
    static const QString demoSourceLinkMessage;
    static const QString calendarOnlyPromptID;

    // What the area below the notice shows.
    enum class Content { calendarAccessUnavailable, noOpenMeeting, readingBody, document };

    // `toolbar` is the panel's, kept by the caller; the view sets its state
    // and actions while it lives.
    BriefReadingView(AppModel& model, BriefFeature& feature, CompactBriefToolbar& toolbar,
        OutsideClickWatcherFactory outsideClicks = {}, QWidget* parent = nullptr);
    ~BriefReadingView() override;

    // The reader document of `event`: its saved brief converted, else a
    // placeholder; none when the saved brief cannot be converted.
    static std::optional<MeetingBriefReaderDocument> readingDocument(const AppModel& model, const BriefFeature& feature,
        const Event& event);
    // What the reading body and its actions menu read of the model; the
    // details entry does nothing once the model is gone.
    static BriefReadingBody::Sources bodySources(AppModel& model);
    // What the activity sheet reads of the model, guarded by the model itself.
    static BriefActivitySheet::Sources activitySources(AppModel& model);
    // The refresh button's label for the meeting's state.
    static QString refreshLabel(bool failed, bool saved);
    // Whether a failure shows, given what the user dismissed for the meeting.
    static bool failureShown(const std::optional<QString>& failure, const std::optional<QString>& dismissed);

    // The element of the open meeting's visible sources equal to `source`.
    std::optional<Source> visibleSource(const Source& source) const;
    // Opens a cited source once the feature has verified it, if it is still
    // shown for the same meeting; nothing is reported at any stop.
    void openSource(const Source& source);
    // A link of the panel: only a safe https page opens; in demo mode only a message.
    void openLink(const QUrl& url);

    Content content() const { return m_content; }
    double readerWidth() const { return m_readerWidth; }
    const std::optional<QString>& diagnostic() const { return m_diagnostic; }
    const std::map<QString, QString>& dismissedFailures() const { return m_dismissedFailures; }
    void dismissFailure(const QString& eventID, const QString& failure);
    void showDiagnostic(const QString& failure);

    // Reads the feature and the model again now.
    void refresh();

    LiveCompactBriefDocument* document() const { return m_document.get(); }
    BriefRefreshButton* refreshButton() const { return m_refresh; }
    QAbstractButton* actionsButton() const { return m_actionsButton; }
    QWidget* statusRow() const;
    BriefFailureNotice* failureNotice() const { return m_failure; }
    // The open sheets; none while closed.
    QDialog* activitySheet() const { return m_activitySheet; }
    QDialog* diagnosticSheet() const { return m_diagnosticSheet; }
    QDialog* compareSheet() const { return m_compareSheet; }

    // The menu the actions button opens now, filled for the current state;
    // the caller owns it.
    std::unique_ptr<QMenu> makeActionsMenu();

Q_SIGNALS:
    // The reader surface of the document laid out again.
    void contentLayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct OpenMeeting;
    void scheduleRefresh();
    void refreshToolbar(const std::optional<Event>& event, const std::optional<MeetingBriefReaderDocument>& document);
    void refreshNotice();
    void refreshDocumentArea(const Event& event, const MeetingBriefReaderDocument& document);
    void refreshEmptyArea(const std::optional<Event>& event);
    void refreshSheets();
    void followRunning();
    QCoro::Task<> openVerifiedSource(Source source);

    AppModel& m_model;
    QPointer<BriefFeature> m_feature;
    CompactBriefToolbar& m_toolbar;
    OutsideClickWatcherFactory m_outsideClicks;

    // Presentation state.
    std::optional<QString> m_diagnostic;
    double m_readerWidth = initialReaderWidth;
    std::map<QString, QString> m_dismissedFailures;
    Content m_content = Content::noOpenMeeting;
    std::optional<QString> m_lastRunning;
    std::optional<QString> m_lastSelected;
    bool m_started = false;

    // Children.
    QWidget* m_actions = nullptr; // handed to the toolbar
    BriefRefreshButton* m_refresh = nullptr;
    QAbstractButton* m_actionsButton = nullptr;
    QWidget* m_notice = nullptr;
    BriefFeedbackText* m_noticeText = nullptr;
    QAbstractButton* m_retryStorage = nullptr;
    QStackedLayout* m_areas = nullptr;
    QWidget* m_documentArea = nullptr;
    QVBoxLayout* m_documentLayout = nullptr;
    BriefFailureNotice* m_failure = nullptr;
    QAbstractButton* m_preparingRow = nullptr;
    QAbstractButton* m_queuedRow = nullptr;
    std::unique_ptr<LiveCompactBriefDocument> m_document;
    QScrollArea* m_emptyArea = nullptr;
    QWidget* m_unavailable = nullptr;
    QLabel* m_unavailableTitle = nullptr;
    QLabel* m_unavailableText = nullptr;
    QAbstractButton* m_calendarSettings = nullptr;
    std::unique_ptr<BriefReadingBody> m_body;

    QPointer<QDialog> m_activitySheet;
    QPointer<QDialog> m_diagnosticSheet;
    QPointer<QDialog> m_compareSheet;
    CoalescedRefresh m_refreshes{*this, [this] { refresh(); }};
};

} // namespace tarnwick
