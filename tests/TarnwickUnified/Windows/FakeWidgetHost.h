/*
 * Stands in for the window side of a widget, so that a test can drive time, pointer and geometry
 * by hand. The overrides read and write plain public fields: a test sets inputs such as the
 * cursor, lets the code under test call the host, then reads back what was recorded. Time moves
 * only when a test calls advance() or sets the clock, and due timers are reported through the fire
 * callback.
 */
#pragma once

#include "TimelineViews/TimelineScene.h"
#include "Windows/WidgetHost.h"

#include <functional>
#include <map>
#include <vector>

namespace tarnwick::testing {

// A window-less host: a frame, a pointer and a clock the test moves, timers
// that fire when the test advances the clock, and menus recorded as data.
class FakeWidgetHost final : public WidgetHost {
public:
    QRect frameRect{1000, 900, 400, 60};
    QRect bounds{0, 0, 1920, 1000};
    QPoint cursor;
    bool left = false;
    double clock = 0;
    TimelineScene painted;
    int generation = 0;
    bool passThrough = false;
    std::optional<WidgetResizeEdge> cursorEdge;
    // Running timers: when each fires next, and its interval.
    std::map<WidgetTimer, std::pair<double, double>> timers;
    std::vector<std::vector<EventMenuItem>> meetingMenus;
    std::function<void(EventMenuAction)> chosen;
    bool tray = true;
    int statusMenus = 0;
    std::function<void(WidgetTimer)> fire;

    QRect frame() const override { return frameRect; }
    void setFrame(const QRect& frame) override { frameRect = frame; }
    // The point is ignored, so every position gets the same bounds.
    std::optional<QRect> usableBounds(QPoint) const override { return bounds; }
    std::optional<Placement> placementOf(const QRect& frame) const override
    {
        // QRect's right() and bottom() are inclusive: the default frame gives 1000 + 400 - 1 =
        // 1399 and 900 + 60 - 1 = 959.
        return Placement{.screenID = QStringLiteral("fake"), .right = double(frame.right()), .bottom = double(frame.bottom())};
    }
    QPoint cursorPosition() const override { return cursor; }
    bool leftButtonDown() const override { return left; }
    double uptime() const override { return clock; }
    const TimelineScene& scene() const override { return painted; }
    int sceneGeneration() const override { return generation; }
    void setInputPassThrough(bool value) override { passThrough = value; }
    void setResizeCursor(std::optional<WidgetResizeEdge> edge) override { cursorEdge = edge; }
    // Starting a running timer replaces its entry. At clock 2, an interval of 0.5 stores {2.5,
    // 0.5}.
    void startTimer(WidgetTimer timer, double seconds) override { timers[timer] = {clock + seconds, seconds}; }
    void stopTimer(WidgetTimer timer) override { timers.erase(timer); }
    void showMeetingMenu(const std::vector<EventMenuItem>& items, QPoint, std::function<void(EventMenuAction)> c) override
    {
        meetingMenus.push_back(items);
        // Only the latest callback is kept, while the item lists pile up; a test calls it to act
        // as the user's choice.
        chosen = std::move(c);
    }
    bool trayAvailable() const override { return tray; }
    bool showStatusMenu(QPoint) override
    {
        ++statusMenus;
        return true;
    }

    std::optional<double> interval(WidgetTimer timer) const
    {
        const auto it = timers.find(timer);
        return it == timers.end() ? std::nullopt : std::optional(it->second.second);
    }

    // Moves the clock, firing every timer that falls due on the way.
    void advance(double seconds)
    {
        // The small margin lets a timer fire when rounding puts it just past the target, such as
        // 0.30000000000000004 against 0.3.
        const double target = clock + seconds + 1e-9;
        for (;;) {
            auto next = timers.end();
            for (auto it = timers.begin(); it != timers.end(); ++it) {
                if (it->second.first <= target && (next == timers.end() || it->second.first < next->second.first))
                    next = it;
            }
            if (next == timers.end())
                break;
            const WidgetTimer timer = next->first;
            // A timer can already be overdue if a test moved the clock itself; time must not run
            // backwards then.
            clock = std::max(clock, next->second.first);
            // The pointer timer repeats, counted from its due time: an interval of 0.25 fires four
            // times in advance(1). It needs an interval above zero for the loop to end. Other
            // timers fire once.
            if (timer == WidgetTimer::pointer)
                next->second.first += next->second.second;
            else
                timers.erase(next);
            // The map is updated before the callback, so the callback may start or stop timers,
            // even this one, and the next pass searches afresh.
            if (fire)
                fire(timer);
        }
        clock = std::max(clock, target - 1e-9);
    }
};

} // namespace tarnwick::testing
