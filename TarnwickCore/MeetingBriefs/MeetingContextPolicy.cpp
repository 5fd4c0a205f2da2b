#include "MeetingBriefs/MeetingContextPolicy.h"

#include "Support/Digest.h"
#include "Support/Text.h"

namespace tarnwick::MeetingContextPolicy {

QUuid identifier(const QString& text)
{
    return contentIdentifier(text);
}

QString identifierText(const QString& text)
{
    return identifier(text).toString(QUuid::WithoutBraces).toUpper();
}

QUuid namespaceID(const QString& binding)
{
    return identifier(QStringLiteral("meeting-context-v1:") + binding);
}

QString occurrenceKey(const Event& event, const QString& binding)
{
    const QString parts[] = {
        binding,
        event.calendarID,
        event.id,
        Text::shortestDecimal(event.start.unixSeconds()),
        Text::shortestDecimal(event.end.unixSeconds()),
    };
    QString text;
    for (const QString& part : parts)
        text += QString::number(part.toUtf8().size()) + QLatin1Char(':') + part;
    return identifierText(text);
}

} // namespace tarnwick::MeetingContextPolicy
