#include "AppShell/FeatureSeams.h"

namespace tarnwick::FeatureSeams {

QCoro::Task<CalendarResult<void>> UnavailableCalendarSource::connect()
{
    co_return Failure{CalendarSourceError{.code = CalendarSourceErrorCode::accessRefused,
        .message = QStringLiteral("Google sign-in isn’t available in this build. Use the desktop calendar instead.")}};
}

CalendarResult<CalendarReadResult> UnavailableCalendarSource::read(Instant, Instant)
{
    return Failure{CalendarSourceError{.code = CalendarSourceErrorCode::noPermission}};
}

} // namespace tarnwick::FeatureSeams
