#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/BriefWriter.h"

#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class AppModel;

// The model's ways into the meeting briefs: whether they are offered, the
// status menu's entry, opening one meeting's brief and the common entry
// through which the timeline, the meeting details and the prep panel start
// a preparation. The model owns it; it keeps no state of its own.
class BriefEntries {
public:
    explicit BriefEntries(AppModel& model) : m_model(model) {}
    BriefEntries(const BriefEntries&) = delete;
    BriefEntries& operator=(const BriefEntries&) = delete;

    // Meeting preparation is on, the brief configuration offers briefs, this
    // is no check run, and a locked demo was started with "--brief-demo".
    bool meetingBriefsEnabled();
    // The eligible event the prep panel's pin names.
    std::optional<Event> pinnedPrepEvent();
    // The status menu's meeting briefs.
    void openMeetingBriefs();
    // Shows a meeting's brief, asking for one when none is loaded or
    // `refresh` is set. An edited copy of the meeting opens nothing.
    void openBrief(const Event& event, bool refresh, std::optional<BriefWriter> writer = std::nullopt);
    // A background preparation is queued; otherwise the brief opens, or,
    // with briefs off, the assistant's preparation when adaptive preparation
    // is off and else the prep panel's local preparation.
    void prepare(const Event& event, bool refresh, bool background, bool localOnly);
    // The adaptive branch of a request: only a meeting as the calendar has
    // it now; an assistant run of its meeting only shows the panel, one of
    // another meeting gives way when the user says so (never in the
    // background); then an adaptive run (`localOnly`: on this computer only).
    void prepareAdaptively(const Event& event, bool refresh, bool background, bool localOnly);

    // Shows the meeting-prep page of the settings; installed by the window
    // layer, none: nothing is shown.
    std::function<void()> openMeetingPrepSettings;

private:
    // Asks before the assistant run of another meeting gives way to an adaptive run.
    void askToReplace(const Event& event, bool refresh, bool localOnly);

    AppModel& m_model;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // for the answer to a question still open
};

} // namespace tarnwick
