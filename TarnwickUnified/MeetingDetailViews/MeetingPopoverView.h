#pragma once

#include "DomainModel/Event.h"

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace tarnwick {

class AppModel;
class DescriptionView;
class MeetingFittingHeight;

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
    // How an instance is used. A measuring instance lays everything out
    // (no scroll area, an ordinary stack), changes no state and reports
    // nothing.
    struct Presentation {
        bool measuring = false;
        bool measurementGuests = false;      // while measuring: the guests list laid out open
        bool measurementDescription = false; // while measuring: the full description
        bool initiallyExpanded = false;      // demo mode only: guests and description open at once
        double availableHeight = 680;        // what the hosting panel can offer
    };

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
    bool menuOpen() const;

Q_SIGNALS:
    // Either expansion flag changed: (guests expanded, description expanded).
    void layoutChanged(bool guestsExpanded, bool descriptionExpanded);
    // The content was rebuilt; its preferred height may differ.
    void contentChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class MeetingPopoverViewProbe;

    void scheduleRebuild();
    void rebuild();
    void buildContent();
    void trackMenu(QMenu* menu);
    void showAllDetails();

    AppModel& m_model;
    Event m_event;
    double m_width;
    Presentation m_presentation;
    bool m_available = true;
    bool m_guestsExpanded = false;
    bool m_descriptionExpanded = false;
    bool m_rebuildPending = false;
    int m_openMenus = 0;

    QVBoxLayout* m_outer = nullptr;
    QWidget* m_content = nullptr; // rebuilt as a whole
    QPointer<QWidget> m_sheet;
};

} // namespace tarnwick
