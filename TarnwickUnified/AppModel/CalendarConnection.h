#pragma once

#include "CalendarSources/CalendarProvider.h"
#include "Support/Enum.h"
#include "Support/ThreadAffinity.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace tarnwick {

class AppModel;
class CalendarRefresh;

// The two calendar sources the user can connect.
enum class CalendarConnectionProvider { google, apple };

template <>
struct EnumTraits<CalendarConnectionProvider> {
    static constexpr std::array entries{
        EnumEntry<CalendarConnectionProvider>{CalendarConnectionProvider::google, "google", "Google Calendar"},
        EnumEntry<CalendarConnectionProvider>{CalendarConnectionProvider::apple, "apple", "Desktop Calendar"},
    };
};

// The one calendar setup step still owed, in the order they are checked.
enum class CalendarSetupState { connect, permissionUnavailable, unread, loading, readFailed, noCalendars, chooseCalendars };

template <>
struct EnumTraits<CalendarSetupState> {
    static constexpr std::array entries{
        EnumEntry<CalendarSetupState>{CalendarSetupState::connect, "connect", "See meetings beside your panel"},
        EnumEntry<CalendarSetupState>{CalendarSetupState::permissionUnavailable, "permissionUnavailable",
            "Calendar access is unavailable"},
        EnumEntry<CalendarSetupState>{CalendarSetupState::unread, "unread", "Your calendar has not been read yet"},
        EnumEntry<CalendarSetupState>{CalendarSetupState::loading, "loading", "Loading your calendars…"},
        EnumEntry<CalendarSetupState>{CalendarSetupState::readFailed, "readFailed", "Calendar read failed · retry"},
        EnumEntry<CalendarSetupState>{CalendarSetupState::noCalendars, "noCalendars", "No calendars found in this source"},
        EnumEntry<CalendarSetupState>{CalendarSetupState::chooseCalendars, "chooseCalendars", "Select a calendar for meetings"},
    };
};

// Switching, connecting and disconnecting calendar sources, and the setup
// state derived from them. Every outcome that arrives after a suspension is
// checked against the source revision it started under.
class CalendarConnection final {
public:
    CalendarConnection(AppModel& model, CalendarRefresh& refresh);
    ~CalendarConnection();
    CalendarConnection(const CalendarConnection&) = delete;
    CalendarConnection& operator=(const CalendarConnection&) = delete;

    // The read state shown when the selected source's permission is not full
    // access.
    static QString accessMessage(const QString& permission);

    // The setup step still owed; none once a meeting calendar was read.
    std::optional<CalendarSetupState> setupState();
    // The words of a setup state: its title, but for a read that failed
    // because the store did not answer, which says so.
    static QString setupTitle(CalendarSetupState state, std::optional<CalendarSourceErrorCode> lastFailure);
    // The words of the setup step still owed; none when there is none.
    std::optional<QString> setupStateTitle();
    bool loadPending();
    // Some loaded calendar has a role (meeting or context).
    bool hasMeetingCalendar() const;
    void resolveSetup();
    void refreshNow();

    void connectSource(CalendarConnectionProvider provider);
    // "apple" or "google"; anything else, or the current source, changes nothing.
    void setSource(const QString& name);
    // `initialize`: a newly chosen source, whose first read picks the roles.
    void connect(bool initialize);
    void cancel();
    // Ends a connection waiting for its source without a message: the model
    // stops.
    void stop();
    // Forgets the account and everything read from it; the source stays Google.
    void disconnectGoogle();
    bool handleCalendarSettingsLink(const QUrl& url);

private:
    void connectionEnded(qint64 revision, const QString& source, bool initialize, bool cancelled, std::optional<QString> error);
    // Empties everything loaded from the previous source or account.
    void forgetLoadedCalendar();

    ThreadAffinity m_thread;
    AppModel& m_model;
    CalendarRefresh& m_refresh;
    std::unique_ptr<QObject> m_context; // connection outcomes arrive through it
    std::shared_ptr<bool> m_connectionCancelled;
};

} // namespace tarnwick
