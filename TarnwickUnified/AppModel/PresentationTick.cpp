/*
 * Decides whether the displayed time may lag behind the clock a little longer. The tests run from
 * cheap to dear: plain arithmetic first, then the events, and the watched ids last and at most
 * once per call. No state is kept between calls, so the caller passes in the displayed time with
 * each one.
 */
#include "AppModel/PresentationTick.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace tarnwick::PresentationTick {

namespace {

// (shown, now]: passed on this tick.
bool passed(Instant mark, Instant shown, Instant now) { return mark > shown && mark <= now; }

qint64 minuteOf(Instant instant) { return qint64(std::floor(instant.unixSeconds() / 60)); }

} // namespace

int countdownMinutes(double seconds)
{
    // Rounds up from one minute on: 60 s gives 1, 61 s gives 2, but 59.9 s gives 0.
    return seconds >= 60 ? int(std::ceil(seconds / 60)) : 0;
}

bool displayMustFollow(const Inputs& in)
{
    const double elapsed = in.now - in.shown;
    // When the clock was set back, the range (shown, now] is empty and no event mark could pass.
    if (elapsed < 0)
        return true;
    // At scale 2, with 800 points for 8 hours, the marker moves 1600 / 28800 = 0.056 pixels a
    // second and reaches 0.75 after 13.5 s.
    const double rate = in.spanSeconds >= 1 ? in.scale * in.plotWidth / in.spanSeconds : in.scale * in.plotWidth;
    if (elapsed * rate >= 0.75)
        return true;
    if (minuteOf(in.now) != minuteOf(in.shown))
        return true;

    std::optional<QSet<QString>> watched;
    const auto isWatched = [&](const QString& id) {
        if (!watched)
            watched = in.watched ? in.watched() : QSet<QString>{};
        return watched->contains(id);
    };
    const auto countdownChanged = [&](Instant mark) {
        return countdownMinutes(mark - in.shown) != countdownMinutes(mark - in.now);
    };
    if (!in.events)
        return false;
    const auto events = in.events();
    for (const Event& event : *events) {
        if (passed(event.start, in.shown, in.now) || passed(event.end, in.shown, in.now)
            || passed(event.start - 300, in.shown, in.now))
            return true;
        if ((countdownChanged(event.start) || countdownChanged(event.end)) && isWatched(event.id))
            return true;
    }
    return false;
}

double screenScale()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 2.0;
    double scale = 0;
    for (const QScreen* screen : QGuiApplication::screens())
        scale = std::max(scale, screen->devicePixelRatio());
    return scale > 0 ? scale : 2.0;
}

} // namespace tarnwick::PresentationTick
