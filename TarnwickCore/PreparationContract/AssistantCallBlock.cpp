/*
 * Checks call limits for range and turns a refusal into the text shown to the user, built from the
 * reason, the pool's title and, for a cool-down or a full window, the time it ends in the given
 * zone and locale.
 */
#include "PreparationContract/AssistantCallBlock.h"

namespace tarnwick {

bool AssistantCallLimits::valid() const
{
    // Limits of 10, 5 and 20 pass, since each number is checked alone; the zeros of a
    // default-constructed value fail.
    return tenMinutes >= 1 && tenMinutes <= 1000 && hour >= 1 && hour <= 5000 && day >= 1 && day <= 10000;
}

QString AssistantCallBlock::errorDescription(const QLocale& locale, const QTimeZone& zone) const
{
    const QString title = enumTitle(pool);
    // Dereferences until, so call it only after checking that until is set.
    const auto when = [&] {
        const QDateTime local = until->toDateTime().toTimeZone(zone);
        return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(local.time(), QLocale::ShortFormat);
    };
    QString text;
    switch (reason) {
    case Reason::manual:
        text = QStringLiteral("All AI calls are paused.");
        break;
    case Reason::failures:
        text = title + QStringLiteral(" is cooling down after repeated failures.");
        if (until)
            text += QStringLiteral(" One recovery attempt is allowed after ") + when() + QLatin1Char('.');
        break;
    case Reason::rate:
        text = title + QStringLiteral(" reached Pellmoor\u2019s local rolling run limit.");
        if (until)
            text += QStringLiteral(" Try again after ") + when() + QLatin1Char('.');
        break;
    case Reason::busy:
        text = title + QStringLiteral(" is already at its simultaneous-run limit.");
        break;
    case Reason::storage:
        text = QStringLiteral("AI calls are paused because their safety ledger could not be saved or read.");
        break;
    }
    return text + QStringLiteral(" See AI Assistant \u2192 Activity in Settings. Saved briefs remain available.");
}

} // namespace tarnwick
