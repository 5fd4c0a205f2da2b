#pragma once

#include "DomainModel/CalendarInfo.h"
#include "DomainModel/Event.h"
#include "DomainModel/MeetingContextDomain.h"
#include "DomainModel/Settings.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tarnwick {

// Which account and context (work or personal) a calendar and its events
// belong to, as the keys the preparation and the saved context are filed
// under.
class CalendarBindings final {
public:
    // How the calendars of one source are classified as work or personal.
    using Classifier = std::function<MeetingContextClassification(
        const CalendarInfo& calendar, const QString& provider, const QString& account, const Settings& settings)>;

    struct Sources {
        std::function<const Settings&()> settings;
        std::function<const std::vector<CalendarInfo>&()> calendars;
        // Raised whenever the selected source changes.
        std::function<qint64()> sourceRevision;
    };

    // `classify` none: saved choices, then detection.
    CalendarBindings(Sources sources, Classifier classify);

    // Fresh per model; part of the bindings of events whose calendar is not verified.
    const QString& unverifiedSession() const { return m_unverifiedSession; }

    std::optional<QString> contextBinding(const CalendarInfo& calendar) const;
    MeetingContextClassification contextClassification(const CalendarInfo& calendar) const;
    std::optional<QString> calendarBinding(const CalendarInfo& calendar) const;
    std::optional<QString> calendarBinding(const Event& event) const;
    // Only a binding scoped to work or personal.
    std::optional<QString> assignedCalendarBinding(const Event& event) const;
    // The calendar binding, else one that lasts only for this launch and source.
    QString preparationBinding(const Event& event) const;

private:
    Sources m_sources;
    Classifier m_classify;
    QString m_unverifiedSession;
};

} // namespace tarnwick
