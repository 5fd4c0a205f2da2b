#include "TimelinePresentation/CalendarLink.h"

namespace tarnwick::CalendarLink {

bool isGoogleCalendarPage(const WebLink& link)
{
    const QString& text = link.text();
    if (!text.startsWith(QLatin1String("https://")))
        return false;
    if (link.writtenHost() != googleCalendarHost)
        return false;
    // Any user information, even an empty one before "@", is refused.
    QStringView authority = QStringView(text).sliced(8);
    for (qsizetype i = 0; i < authority.size(); ++i) {
        if (authority[i] == u'/' || authority[i] == u'?' || authority[i] == u'#') {
            authority = authority.first(i);
            break;
        }
    }
    return !authority.contains(u'@') && link.url().userName().isEmpty() && link.url().password().isEmpty();
}

} // namespace tarnwick::CalendarLink
