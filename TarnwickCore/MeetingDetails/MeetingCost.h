#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/Settings.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace tarnwick {

// What a meeting costs in people's time: distinct participants × scheduled
// minutes × an hourly rate per participant.
struct MeetingCost {
    int participants = 0;
    double durationMinutes = 0;
    double hourlyRateUSD = 0;
    bool usesCurrentGroupMembership = false; // a group was expanded into its members

    bool operator==(const MeetingCost&) const = default;

    double amount() const;
    // 13 participants or more.
    bool isHigh() const;
    QString formattedAmount() const;
    // "$150", "$87.5": up to two fraction digits.
    QString formattedRate() const;
    // Participants, minutes and rate in one sentence; the minutes are written
    // in `locale`, the user's own unless given.
    QString explanation(const QLocale& locale = QLocale()) const;

    // The estimate of the cost settings, or none when the meeting does not
    // qualify.
    static std::optional<MeetingCost> estimate(const Event& event, const Settings& settings);

    // None unless costs are enabled, the event is a timed, live meeting of
    // positive length, the rate is positive and finite, every group lists its
    // members, every guest can be told apart, and at least
    // `minimumParticipants` (at least one) people attend.
    static std::optional<MeetingCost> estimate(const Event& event, std::optional<double> hourlyRateUSD, bool enabled,
        qint64 minimumParticipants);

    // Whole US dollars, half rounded up, grouped as in "en_US": "$1,234".
    static QString dollars(double value);
};

} // namespace tarnwick
