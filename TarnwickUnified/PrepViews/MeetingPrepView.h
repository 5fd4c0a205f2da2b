#pragma once

#include "BriefViews/CoalescedRefresh.h"
#include "DomainModel/Event.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "Platform/OutsideClickWatcher.h"
#include "PrepViews/PrepPanelInputs.h"
#include "PrepViews/PrepPanelSources.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class AdaptiveSheetBinding;
class AppModel;
class BriefReaderMaterial;
class BriefReadingView;
class BrowserWorkspace;
class CompactBriefToolbar;
class LiveCompactBriefDocument;
class LocalPrepLayout;
class MorningBriefView;
class OneToOnePrepView;
class PrepDocumentLayout;
class PrepDockedView;

// The prep panel's content in both its forms. Docked: the status rail at
// the window's bottom-right corner, or its slim bar while the pointer rests
// on it. Expanded: a dark rounded surface showing, by precedence, the
// morning brief, the open meeting's brief, the prep event's document with
// its toolbar and actions, or the local layout. It redraws only when what
// it shows changed, at most once per event-loop turn. Main thread only.
class MeetingPrepView final : public QWidget {
    Q_OBJECT

public:
    using Form = PrepPanelInputs::Form;

    // What the expanded surface shows.
    enum class Content { none, morning, reading, oneToOne, document, local };

    static constexpr double cornerRadius(bool morning) { return morning ? 17 : 16; }

    // `onRailHover` gets the docked form's hover changes; without it they go
    // to the model. The brief's allowed web links open in the model's
    // browser. `outsideClicks` makes the watcher that closes the attendance
    // details on a click elsewhere; none: they close when the window loses focus.
    explicit MeetingPrepView(AppModel& model, std::function<void(bool)> onRailHover = {},
        OutsideClickWatcherFactory outsideClicks = {}, QWidget* parent = nullptr);
    ~MeetingPrepView() override;

    static inline const QString adaptiveMismatchMessage =
        QStringLiteral("Preparation no longer matches this calendar context. Refresh to continue.");

    // What the panel's views read and call of `model`.
    static PrepPanelSources sources(AppModel& model);

    // The reader document of the prep event as the panel shows it; none
    // without a prep event.
    static std::optional<MeetingBriefReaderDocument> panelDocument(const PrepPanelSources& sources);

    // Reads the model now and redraws when anything shown changed.
    void refresh();
    // The desktop asks for reduced motion: no emphasis of the rail.
    void setReduceMotion(bool on);
    // How many times the panel redrew.
    int redraws() const { return m_redraws; }

    Form form() const { return m_inputs ? m_inputs->form : Form::expanded; }
    Content content() const { return m_content; }
    double surfaceRadius() const { return m_radius; }

    CompactBriefToolbar& toolbar() { return *m_toolbar; }
    PrepDockedView& dockedView() { return *m_docked; }
    // None without a prep event, or while the model has no brief feature of its own.
    LiveCompactBriefDocument* document() const;
    // The prep event's document and its controls, while shown.
    PrepDocumentLayout* documentLayout() const { return m_layout.get(); }
    // The reading panel of the open meeting's brief, while the brief panel is shown.
    MorningBriefView* morningView() const { return m_morning.get(); }
    BriefReadingView* readingView() const { return m_reading.get(); }
    // The one-to-one meeting's panel, while its meeting is the prep event.
    OneToOnePrepView* oneToOneView() const { return m_oneToOne.get(); }
    // The header, local content and controls, while no document is shown.
    LocalPrepLayout* localLayout() const { return m_local.get(); }
    // "Preparation actions": the adaptive notes and controls over the panel.
    bool adaptiveControls() const { return m_adaptiveControls; }
    AdaptiveSheetBinding& adaptiveControlsSheet() const { return *m_adaptiveControlsSheet; }

Q_SIGNALS:
    // The brief shown laid out again: the window may fit it.
    void contentLayout();
    // The user drags the window by the toolbar's title or the local header.
    void dragStarted(QPoint global);
    void dragMoved(QPoint global);
    void dragFinished(QPoint global);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRefresh();
    void redraw(const PrepPanelInputs& inputs);
    void showExpanded(const PrepPanelInputs& inputs);
    void setSurfaceContent(Content content);
    void setRadius(double radius);

    AppModel& m_model;
    PrepPanelSources m_sources;
    BrowserWorkspace* m_browser = nullptr;
    OutsideClickWatcherFactory m_outsideClicks;
    std::optional<PrepPanelInputs> m_inputs;
    Content m_content = Content::none;
    double m_radius = cornerRadius(false);
    int m_redraws = 0;
    bool m_adaptiveControls = false;
    AdaptiveSheetBinding* m_adaptiveControlsSheet = nullptr; // a child
    QWidget* m_surface = nullptr;       // a child: the expanded form
    PrepDockedView* m_docked = nullptr; // a child: the docked form
    BriefReaderMaterial* m_material = nullptr; // children of the surface, the backdrop first
    CompactBriefToolbar* m_toolbar = nullptr;
    std::unique_ptr<MorningBriefView> m_morning;   // children of the surface, deleted before the others
    std::unique_ptr<PrepDocumentLayout> m_layout;
    std::unique_ptr<BriefReadingView> m_reading;
    std::unique_ptr<OneToOnePrepView> m_oneToOne;
    std::unique_ptr<LocalPrepLayout> m_local;
    QWidget* m_border = nullptr;
    CoalescedRefresh m_refreshes{*this, [this] { refresh(); }};
};

} // namespace tarnwick
