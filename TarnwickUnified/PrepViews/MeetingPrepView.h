#pragma once

#include "BriefViews/CoalescedRefresh.h"
#include "DomainModel/Event.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "Platform/OutsideClickWatcher.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;

namespace tarnwick {

class AppModel;
class BriefReaderMaterial;
class BriefReadingView;
class BrowserWorkspace;
class CompactBriefToolbar;
class LiveCompactBriefDocument;
class PrepDocumentLayout;

// The prep panel's expanded content: the compact toolbar (the meeting's
// title, minimise and close) over the prep event's document laid out with
// its refresh and "Preparation actions" controls, on the dark reader
// backdrop inside a rounded 16-point surface with a thin light border. It
// follows the model by itself, at most once per event-loop turn. The
// document is the adaptive preparation's, else the agent's brief, else the
// local preparation, else the meeting's default one (its title and time,
// ready or loading, no sections). Without a prep event it asks the user to
// choose a meeting. Main thread only.
class MeetingPrepView final : public QWidget {
    Q_OBJECT

public:
    static constexpr double cornerRadius = 16;

    // The brief's allowed web links open in the model's browser. `outsideClicks`
    // makes the watcher that closes the attendance details on a click
    // elsewhere; none: they close when the window loses focus.
    explicit MeetingPrepView(AppModel& model, OutsideClickWatcherFactory outsideClicks = {}, QWidget* parent = nullptr);
    ~MeetingPrepView() override;

    static inline const QString adaptiveMismatchMessage =
        QStringLiteral("Preparation no longer matches this calendar context. Refresh to continue.");

    // The reader document of the prep event as the panel shows it; none
    // without a prep event.
    static std::optional<MeetingBriefReaderDocument> panelDocument(AppModel& model);

    // Reads the model again now.
    void refresh();

    CompactBriefToolbar& toolbar() { return *m_toolbar; }
    // None without a prep event, or while the model has no brief feature of its own.
    LiveCompactBriefDocument* document() const;
    // The prep event's document and its controls, while shown.
    PrepDocumentLayout* documentLayout() const { return m_layout.get(); }
    // The reading panel of the open meeting's brief, while the brief panel is shown.
    BriefReadingView* readingView() const { return m_reading.get(); }

Q_SIGNALS:
    // The brief shown laid out again: the window may fit it.
    void contentLayout();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRefresh();

    AppModel& m_model;
    BrowserWorkspace* m_browser = nullptr;
    OutsideClickWatcherFactory m_outsideClicks;
    BriefReaderMaterial* m_material = nullptr; // children, the backdrop first
    CompactBriefToolbar* m_toolbar = nullptr;
    QLabel* m_empty = nullptr;
    std::unique_ptr<PrepDocumentLayout> m_layout;         // a child, deleted before the others
    std::unique_ptr<BriefReadingView> m_reading;          // a child, likewise
    QWidget* m_border = nullptr;
    CoalescedRefresh m_refreshes{*this, [this] { refresh(); }};
};

} // namespace tarnwick
