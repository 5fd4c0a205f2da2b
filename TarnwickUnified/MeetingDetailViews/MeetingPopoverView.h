#pragma once

#include "DomainModel/Event.h"
#include "MeetingDetailViews/MeetingActionRow.h"

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace tarnwick {

class AppModel;
class DescriptionView;
class MeetingFittingHeight;

// How an instance is used. A measuring instance lays everything out
// (no scroll area, an ordinary stack), changes no state and reports
// nothing.
struct MeetingPopoverPresentation {
    bool measuring = false;
    bool measurementGuests = false;      // while measuring: the guests list laid out open
    bool measurementDescription = false; // while measuring: the full description
    bool initiallyExpanded = false;      // demo mode only: guests and description open at once
    double availableHeight = 680;        // what the hosting panel can offer
};

// The meeting details: the summary, the action row, the guests, the
// description, location, conferencing links, attachments, status notes and
// the footer with its overflow menu, for one event, in a fixed dark palette.
//
// The view follows the model: every change it shows (settings, events,
// messages, camera notice) rebuilds the content after the current event,
// never inside a click or while one of its menus is open, so no button is
// deleted inside its own handler. Main thread only.
class MeetingPopoverView : public QWidget {
    Q_OBJECT

public:
    using Presentation = MeetingPopoverPresentation;

    static constexpr double minimumPanelWidth = 420;
    static constexpr double maximumPanelWidth = 720;
    static constexpr int minimumFittingHeight = 180;

    // `width` is the content width; the view takes it as its fixed width.
    MeetingPopoverView(AppModel& model, Event event, double width, Presentation presentation = {},
        QWidget* parent = nullptr);
    ~MeetingPopoverView() override;

    const Event& event() const { return m_event; }
    // False once the event no longer resolves among the model's timeline
    // events after a change: the view then says so.
    bool available() const { return m_available; }

    double contentWidth() const { return m_width; }
    void setContentWidth(double width);
    void setAvailableHeight(double height);

    // While the details grow out of a bubble of one meeting, their summary
    // is drawn at the width given (the bubble's), kept to the left; none:
    // the full width.
    void setSummaryWidth(std::optional<int> width);
    std::optional<int> summaryWidth() const { return m_summaryWidth; }
    // The summary block as built now; none in the compact header bar form.
    QWidget* summary() const { return m_summary; }

    bool guestsExpanded() const { return m_guestsExpanded; }
    void setGuestsExpanded(bool expanded);
    bool descriptionExpanded() const { return m_descriptionExpanded; }
    void setDescriptionExpanded(bool expanded);

    // The height the whole content needs at the content width with the
    // current expansions, rounded up to a whole pixel and at least 180; not
    // limited by the available height.
    int preferredHeight() const;

    // The panel height for the model's selection: the cached measurement of
    // `cache`, limited by the available height less 16 (at least 1). No
    // width: the settings' panel width clamped to 420...720.
    static int fittingHeight(AppModel& model, MeetingFittingHeight& cache, std::optional<double> width,
        bool guestsExpanded, bool descriptionExpanded, double availableHeight);

    // The settings' panel width clamped to 420...720, and a height of 720.
    static QSize preferredPanelSize(const AppModel& model);

    // The frames of the identified controls ("meetingDetailsJoin", ...) that
    // are shown, in this view's coordinates.
    QHash<QString, QRect> controlFrames() const;

    // Whether one of the view's menus is open now; rebuilds wait for it.
    bool menuOpen() const { return m_openMenus > 0; }
    // The summary and action area scroll with the sections because the
    // available height is short and the content does not fit.
    bool compact() const { return m_compact; }
    bool allDetailsShown() const { return !m_sheet.isNull(); }
    void showAllDetails();
    void closeAllDetails();

Q_SIGNALS:
    // Either expansion flag changed: (guests expanded, description expanded).
    void layoutChanged(bool guestsExpanded, bool descriptionExpanded);
    // The content was rebuilt; its preferred height may differ.
    void contentChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:

    struct ShownState;
    ShownState shownState() const;
    void scheduleRebuild(bool force = false);
    void rebuild();
    void buildContent();
    void applySummaryWidth();
    QWidget* buildSummary(QWidget* parent);
    QWidget* buildActionArea(QWidget* parent);
    QWidget* buildHeaderBar(QWidget* parent);
    QWidget* buildSections(QWidget* parent);
    QWidget* buildGuests(QWidget* parent);
    QWidget* buildDescription(QWidget* parent);
    QWidget* buildLocation(QWidget* parent);
    QWidget* buildConferencing(QWidget* parent);
    QWidget* buildAttachments(QWidget* parent);
    QWidget* buildNotes(QWidget* parent);
    QWidget* buildFooter(QWidget* parent);
    void openOverflowMenu(QWidget* anchor);
    void openGuestMenu(QWidget* row, const Attendee& guest, const QPoint& at);
    void trackMenu(QMenu* menu, QWidget* anchor, const QPoint& globalPosition);
    int partsHeight() const;
    void perform(std::function<void(AppModel&, const Event&)> action) const;
    static void performOverflow(QPointer<MeetingPopoverView> self, AppModel& model, const Event& event,
        const MeetingActionRow::OverflowItem& item);

    AppModel& m_model;
    Event m_event;
    double m_width;
    Presentation m_presentation;
    bool m_available = true;
    bool m_guestsExpanded = false;
    bool m_descriptionExpanded = false;
    bool m_compact = false;
    bool m_rebuildPending = false;
    bool m_rebuildForced = false;
    int m_openMenus = 0;
    std::unique_ptr<ShownState> m_shown; // what the content was last built from

    QVBoxLayout* m_outer = nullptr;
    QWidget* m_content = nullptr; // rebuilt as a whole
    QWidget* m_top = nullptr;
    QWidget* m_sections = nullptr;
    QWidget* m_footer = nullptr;
    QPointer<QWidget> m_sheet;
    QPointer<QWidget> m_summary;
    std::optional<int> m_summaryWidth;
};

} // namespace tarnwick
