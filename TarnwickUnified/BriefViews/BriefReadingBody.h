#pragma once

#include "BriefViews/BriefLinkOpener.h"
#include "BriefViews/CoalescedRefresh.h"
#include "DomainModel/Event.h"
#include "MeetingBriefs/BriefDocument.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace tarnwick {

class BriefFailureNotice;
class BriefFeature;
class BriefPreparationProgress;
class CalendarBindings;
class Clock;
class PresentationClock;

// The older reading of one meeting's saved brief, for a brief the reader
// document cannot show: the meeting line, the failure notice, the progress
// row, then a Claude brief's agenda rows with their status lines, the empty
// state, or the saved sections while a refresh runs, and the waiting
// activity while this meeting is prepared. Built again only when its inputs
// change. Also fills the "Saved brief actions" menu. Main thread only.
class BriefReadingBody final : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        Event event;
        std::optional<QString> failure;          // the meeting's last failure
        std::optional<QString> dismissedFailure; // the failure the user dismissed for it
        QStringList agendaLines;                 // a Claude brief's agenda items as written
        std::optional<BriefDocument> saved;
        double readerWidth = 620;
        bool operator==(const Inputs&) const = default;
    };

    enum class ContentCase { agenda, empty, refresh, none };

    // What the body and its menu read besides the brief feature; the
    // references outlive the body.
    struct Sources {
        // The present; the body is built again when the shown time moves.
        PresentationClock& presentation;
        // The preparation row's remaining time.
        const Clock& clock;
        const CalendarBindings& bindings;
        std::function<QString(Instant, bool dated)> timeText;
        // Whether saved local meeting context is on, read when asked.
        std::function<bool()> localContextEnabled;
        // "Open event details": the meeting becomes the selection.
        std::function<void(const QString& eventID)> openDetails;
    };

    BriefReadingBody(Sources sources, BriefFeature& feature, OpenBriefLink openLink, QWidget* parent = nullptr);
    ~BriefReadingBody() override;

    void setInputs(Inputs inputs);
    const std::optional<Event>& event() const { return m_event; }

    // The rules of the body, apart from its widgets.
    static ContentCase contentCase(bool hasAgenda, bool saved, bool running, bool queued, bool persisted);
    static std::optional<QString> stalenessLine(const BriefDocument& saved, const Event& event, Instant now);
    // " · sources queried: Slack and Granola", or empty.
    static QString sourcesQueriedSuffix(const std::optional<QStringList>& checked);
    // "Sources queried: …" with every checked source, or none.
    static std::optional<QString> sourcesQueriedLine(const std::optional<QStringList>& checked);
    // The reading width less the margins, between 280 and 440.
    static double contextWidth(double readerWidth);
    // The "Saved brief actions" of `event`, in order.
    static void fillActionsMenu(QMenu& menu, const Sources& sources, BriefFeature& feature, const Event& event, bool hasSavedBrief);

    ContentCase shownCase() const { return m_case; }

Q_SIGNALS:
    void detailsRequested(const QString& failure);
    void dismissRequested(const QString& eventID, const QString& failure);

private:
    void scheduleRebuild();
    void rebuild();
    void addMeetingLine(const Event& event);
    void addAgendaCase(const Inputs& inputs, bool running);
    void addEmptyCase(const Event& event);
    void addRefreshCase(const BriefDocument& saved);
    QLabel* addLabel(const QString& text, double size, bool medium, const QColor& color);

    Sources m_sources;
    QPointer<BriefFeature> m_feature;
    OpenBriefLink m_openLink;
    std::optional<Inputs> m_inputs;
    std::optional<Event> m_event;
    // What the last build showed, beyond the inputs.
    struct Shown {
        std::optional<QString> running;
        std::optional<int> queued;
        bool persisted = false;
        bool rawFile = false;
        std::optional<QString> staleness;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> m_shown;
    ContentCase m_case = ContentCase::none;
    QVBoxLayout* m_layout = nullptr;
    std::unique_ptr<QWidget> m_content; // a child, rebuilt whole
    // Several changes of one turn build once.
    CoalescedRefresh m_rebuilds{*this, [this] { rebuild(); }};
};

} // namespace tarnwick
