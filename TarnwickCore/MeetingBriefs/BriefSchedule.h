#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "MeetingBriefs/BriefDocument.h"
#include "Support/Instant.h"

#include <QString>
#include <QTimeZone>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tarnwick {

// Which meetings should be prepared automatically now, and why. The brief
// controller keeps one schedule while it lives and asks it at every tick;
// each trigger is remembered once it has fired, so it yields at most one
// request however often the timer ticks. Memory only: a new schedule fires
// everything that is due again.
struct BriefSchedule {
    // How many fired keys a schedule keeps at most, and how many a pruning
    // leaves.
    static constexpr std::size_t maximumFiredKeys = 4000;
    static constexpr std::size_t prunedFiredKeys = 2000;

    // The reasons a request carries into the run and its record. The run
    // compares the tomorrow preview's literally.
    inline static const QString calendarChanged = QStringLiteral("Calendar changed");
    inline static const QString preMeetingCheck = QStringLiteral("Pre-meeting check");
    inline static const QString currentMeetingCatchUp = QStringLiteral("Current meeting catch-up");
    inline static const QString rollingHorizon = QStringLiteral("Rolling horizon");
    inline static const QString morningBatch = QStringLiteral("Morning batch");
    inline static const QString tomorrowPreview = QStringLiteral("Tomorrow preview");

    // One automatic request: the meeting and the reason it is due.
    struct Due {
        Event event;
        QString reason;
        bool operator==(const Due&) const = default;
    };

    // Trigger keys. Those that carry the meeting's content key fire again
    // when the meeting changes, the stale key when the brief is written again,
    // the morning and tomorrow keys on the next day.
    std::set<QString> fired;

    bool operator==(const BriefSchedule&) const = default;

    // The requests due now, in order, no meeting twice: the next three
    // meetings (a changed calendar, a meeting within 20 minutes or running,
    // one within 3 hours that needs an assistant or whose brief has aged),
    // then on weekdays from the morning time on the rest of today's meetings
    // that need an assistant, then after the evening time tomorrow's first
    // three. A low battery defers the last two. `briefs` holds the saved
    // briefs by occurrence id; days are those of `zone`.
    std::vector<Due> due(const std::vector<Event>& events, const std::map<QString, BriefDocument>& briefs, Instant now,
        const QTimeZone& zone, const BriefConfiguration& config, bool lowBattery);

    // Whether a meeting's brief should still be written by an assistant:
    // always without a brief or over a calendar-only one; otherwise only when
    // Claude is the first usable writer and did not write it. With Codex or
    // the on-device writer first, any assistant's brief stays.
    static bool needsAssistant(const std::optional<BriefDocument>& saved, const BriefConfiguration& config);
};

} // namespace tarnwick
