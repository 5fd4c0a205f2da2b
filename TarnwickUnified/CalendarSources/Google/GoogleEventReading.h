#pragma once

#include "CalendarSources/CalendarProvider.h"
#include "CalendarSources/Google/GoogleAuthorizedRequest.h"
#include "CalendarSources/Google/GoogleCalendarList.h"
#include "CalendarSources/Google/GoogleFailure.h"
#include "DomainModel/Clock.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace tarnwick {

// The event read of the Google source: the palette, the calendar list and
// the labels (each reused for a few minutes), then every event page of each
// selected calendar, mapped off the main thread; a first delivery marked
// partial, the group-details stage, and the result reduced to one event per
// id in timeline order. Main thread only.
class GoogleEventReading {
public:
    // `requests` and `clock` belong to the owner and outlive this; `revision`
    // gives the session generation; `context` is the object whose thread
    // resumes the read (it ends with it).
    GoogleEventReading(GoogleAuthorizedRequest& requests, const Clock& clock, std::function<qint64()> revision, QObject* context);

    // The calendars and the events of [from, to] of the selected calendars
    // ("google:" ids), read with `accessToken` for the session `revision`;
    // `unverifiedSession` names the account when no verified primary calendar
    // does. Fails with cancelled once the session moved on, invalidResponse
    // for a paging loop, TaskCancellation, or the error of a request.
    QCoro::Task<GoogleResult<CalendarReadResult>> read(Instant from, Instant to, QSet<QString> calendarIDs,
        QString accessToken, qint64 revision, QString unverifiedSession, FetchObserver observer, std::stop_token stop);

    // Forgets the calendar metadata of earlier reads.
    void forgetCaches();

private:
    // Pages of one list until a page names no next one.
    template <class Item>
    QCoro::Task<GoogleResult<std::vector<Item>>> readAllPages(
        QString path, GoogleQuery query, QString accessToken, FetchObserver observer, std::stop_token stop);

    GoogleAuthorizedRequest& m_requests;
    const Clock& m_clock;
    std::function<qint64()> m_revision;
    QObject* m_context;

    // The calendar metadata of recent reads, each with the read time of the
    // read that fetched it.
    std::optional<std::pair<GooglePalette, Instant>> m_paletteCache;
    std::optional<std::pair<std::vector<GoogleCalendarRecord>, Instant>> m_calendarCache;
    std::map<QString, std::pair<GoogleLabelColors, Instant>> m_labelCache; // by Google calendar id
    // Reserved for the expansion of group addresses, which the group-details
    // stage does not perform: set up and emptied, never filled.
    struct GroupMembers {
        QSet<QString> emails;
        std::optional<QString> note;
        bool operator==(const GroupMembers&) const = default;
    };
    std::map<QString, std::pair<std::optional<QString>, Instant>> m_groupLookupCache;
    std::map<QString, std::pair<GroupMembers, Instant>> m_groupCache;
};

} // namespace tarnwick
