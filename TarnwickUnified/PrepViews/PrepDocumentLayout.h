#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/BriefWriter.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "MeetingBriefs/PrepTemplate.h"
#include "Platform/OutsideClickWatcher.h"
#include "PrepViews/PrepActionsMenu.h"
#include "TimelineViews/DisplayOptions.h"
#include "PrepViews/PrepPanelSources.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tarnwick {

class BriefFeedbackText;
class BriefLoadingIndicator;
class BriefLoadingText;
class CompactBriefToolbar;
class LiveCompactBriefDocument;

// The prep panel's view of a prepared meeting's document, under the caller's
// compact toolbar (which it fills: title, update time, staleness and the
// refresh and "Preparation actions" buttons): the "Updating…" row while work
// runs over a document that was already produced, the agent's failure in
// orange, the live document and the panel's feedback line. Main thread only.
class PrepDocumentLayout final : public QWidget {
    Q_OBJECT

public:
    using Source = MeetingBriefReaderDocument::Source;

    static inline const QString stalenessExplanation = QStringLiteral("Calendar details or preparation context changed.");

    // Makes the live document of a meeting, a child of `parent`; none once
    // the brief feature it reads has ended.
    using MakeDocument = std::function<std::unique_ptr<LiveCompactBriefDocument>(
        const Event& event, const MeetingBriefReaderDocument& document, QWidget* parent)>;

    // `onReference` opens a topic reference.
    PrepDocumentLayout(const PrepPanelSources& sources, MakeDocument makeDocument, CompactBriefToolbar& toolbar,
        std::function<void(const PrepSource&)> onReference, OutsideClickWatcherFactory outsideClicks,
        QWidget* parent = nullptr);
    ~PrepDocumentLayout() override;

    // Shows `document` of `event` with the model's state as it is now.
    void setContent(const Event& event, const MeetingBriefReaderDocument& document);

    // What "Notes and preparation actions" calls.
    void setOpenAdaptiveControls(PrepActionsMenu::OpenAdaptiveControls open) { m_openAdaptiveControls = std::move(open); }

    LiveCompactBriefDocument* document() const { return m_document.get(); }
    // Null while the toolbar holds another view's actions.
    PrepActionsMenu* actions() const { return m_actions; }
    QWidget* updatingRow() const { return m_updating; }
    BriefLoadingIndicator* updatingIndicator() const { return m_indicator.get(); }
    QLabel* failureLine() const { return m_failure; }
    BriefFeedbackText* feedback() const { return m_feedback; }

Q_SIGNALS:
    // The document laid out again: the window may fit it.
    void contentLayout();

private:
    void showUpdatingRow(bool shown, std::optional<BriefWriter> writer, const DisplayOptions& display);

    PrepPanelSources m_sources;
    MakeDocument m_makeDocument;
    CompactBriefToolbar& m_toolbar;
    std::function<void(const PrepSource&)> m_onReference;
    PrepActionsMenu::OpenAdaptiveControls m_openAdaptiveControls;
    OutsideClickWatcherFactory m_outsideClicks;
    QVBoxLayout* m_column = nullptr;
    QPointer<PrepActionsMenu> m_actions; // owned by the toolbar
    QWidget* m_updating = nullptr;
    std::unique_ptr<BriefLoadingIndicator> m_indicator; // a child of the row
    std::optional<BriefWriter> m_writer;
    BriefLoadingText* m_updatingText = nullptr;
    QLabel* m_failure = nullptr;
    std::unique_ptr<LiveCompactBriefDocument> m_document; // a child
    QWidget* m_feedbackRow = nullptr;
    BriefFeedbackText* m_feedback = nullptr;
    DisplayOptions m_display;
};

} // namespace tarnwick
