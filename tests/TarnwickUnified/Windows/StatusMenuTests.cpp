/*
 * Follows the tray menu's content from calendar inputs to the finished QMenu: the inputs are read
 * into a state, the state is described as a list of items, and the items fill a menu. Most tests
 * flatten that menu into comparable lines, while some look at the described items for ids,
 * shortcuts and tooltips that the lines leave out. All times are relative to one fixed instant in
 * UTC, so the expected texts do not depend on the clock or the machine's time zone. Title fitting
 * is tested apart from the menu, with measured font widths.
 */
#include "AppModel/StatusTexts.h"
#include "CalendarSources/CalendarProvider.h"
#include "TimelineViews/PlainText.h"
#include "Windows/NativeStatusMenu.h"

#include <QFont>
#include <QFontMetricsF>
#include <QMenu>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// 2025-03-10 10:00 UTC.
constexpr Instant now = Instant::fromUnixSeconds(1741600800);

// Times are minutes from now, and the id doubles as the title: meeting("Design review", 3, 48)
// starts at 10:03 and lasts 45 minutes. Without the link there is nothing to join.
Event meeting(QString id, double from, double to, bool joinable = true)
{
    Event event{.id = id, .calendarID = "work", .title = id, .start = now + from * 60, .end = now + to * 60};
    if (joinable)
        event.links = {WebLink::parse("https://meet.google.com/abc-defg-hij").value()};
    return event;
}

// A calendar in good order: full access, a successful read a minute ago and loaded events. Tests
// change single fields from there. The C locale and a fixed pattern keep times such as "10:03" the
// same on every machine.
StatusInputs inputs(std::vector<Event> events)
{
    return StatusInputs{
        .now = now,
        .eligible = std::make_shared<const std::vector<Event>>(std::move(events)),
        .readState = QStringLiteral("Calendar ready"),
        .lastRead = now - 60,
        .hasLoadedEvents = true,
        .permission = CalendarPermission::fullAccess,
        .hasMeetingCalendar = true,
        .viewport = {now - 900, now + 14 * 3600},
        .zone = QTimeZone::utc(),
        .timeText = [](Instant instant, bool) { return QLocale::c().toString(instant.toDateTime(), QStringLiteral("HH:mm")); },
    };
}

// One action of the menu as a test reads it.
struct Line {
    // With the defaults, a text alone describes an enabled, visible entry, so the expected lists
    // spell out just the exceptions.
    QString text; // "-" for a separator
    bool enabled = true;
    bool visible = true;

    // Compares all three fields, so a hidden entry still has to be listed, with its flags.
    bool operator==(const Line&) const = default;
};

// Lets googletest print a mismatch in words instead of raw bytes; it is found because it shares
// Line's namespace.
std::ostream& operator<<(std::ostream& out, const Line& line)
{
    return out << '"' << line.text.toStdString() << '"' << (line.enabled ? "" : " disabled") << (line.visible ? "" : " hidden");
}

// Turns the menu's doubled ampersands back into single ones, so expectations hold the title as the
// user sees it. Separators become "-" and keep the default flags.
std::vector<Line> read(const QMenu& menu)
{
    std::vector<Line> lines;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator())
            lines.push_back({"-"});
        else
            lines.push_back({action->text().replace("&&", "&"), action->isEnabled(), action->isVisible()});
    }
    return lines;
}

// Runs the whole path with no title fitter, so long titles arrive uncut. The lines are copies and
// stay valid after the local menu is gone.
std::vector<Line> menuFor(const StatusMenuState& state, const StatusMenuSetup& setup = {})
{
    QMenu menu;
    NativeStatusMenu::fill(menu, NativeStatusMenu::describe(state, setup, {}), {});
    return read(menu);
}

} // namespace

TEST(StatusMenu, ADayWithoutEvents)
{
    const StatusMenuState state = StatusMenuState::read(inputs({}), true);
    // The status line is present but hidden while the calendar is ready, which keeps later entries
    // at the same positions whether it shows or not.
    const std::vector<Line> expected{
        {"Now: No upcoming meetings in the next 7 days", false},
        {"Next: No upcoming meeting", false},
        {"Calendar ready", false, false},
        {"No meeting to join", false},
        {"Morning brief"},
        {"-"},
        {"Refresh Calendars"},
        {"-"},
        {"Settings…"},
        {"About Pellmoor Calendar"},
        {"vDevelopment", false},
        {"-"},
        {"Quit Pellmoor Calendar"},
    };
    EXPECT_EQ(menuFor(state), expected);
}

TEST(StatusMenu, ANextMeetingCanBeOpenedAndJoined)
{
    // Passing false here is what disables "Morning brief" in the list below; the day without
    // events passes true and has it enabled.
    StatusMenuState state = StatusMenuState::read(inputs({meeting("Design review", 3, 48)}), false);
    const std::vector<Line> expected{
        {"Now: Free for 3m", false},
        {"Next: Design review · 10:03 · 45m"},
        {"Calendar ready", false, false},
        {"Join next meeting"},
        {"Morning brief", false},
        {"-"},
        {"Refresh Calendars"},
        {"-"},
        {"Settings…"},
        {"About Pellmoor Calendar"},
        {"What’s New…"},
        {"Check for Updates…", false},
        {"v1.4.2", false},
        {"-"},
        {"Quit Pellmoor Calendar"},
    };
    // Each field adds or changes a line: whatsNew and updatesAvailable bring in their entries, and
    // the version replaces "vDevelopment". The update entry is still listed as disabled, so the
    // flag alone does not enable it.
    const StatusMenuSetup setup{.whatsNew = true, .updatesAvailable = true, .version = "1.4.2"};
    EXPECT_EQ(menuFor(state, setup), expected);

    const auto items = NativeStatusMenu::describe(state, setup, {});
    // Positions follow the list above: 1 is the next meeting, 3 the join entry. A settings notice
    // would push the join entry down by one.
    EXPECT_EQ(items[1].eventID, "Design review");
    EXPECT_EQ(items[1].toolTip, "Next: Design review · 10:03 · 45m · Next: Design review · in 3m");
    EXPECT_EQ(items[3].shortcut, "Ctrl+Return");

    // A stopped model offers nothing to open; a meeting without a link cannot be joined.
    state.modelStopped = true;
    EXPECT_FALSE(NativeStatusMenu::describe(state, setup, {})[1].enabled);
    const auto unjoinable = StatusMenuState::read(inputs({meeting("Walk", 3, 48, false)}), false);
    EXPECT_FALSE(NativeStatusMenu::describe(unjoinable, setup, {})[3].enabled);
}

TEST(StatusMenu, RefreshingAndStaleSchedulesShowInTheMenu)
{
    // Began ten minutes ago and ends in twenty, hence "20m left" and a join entry that says
    // "current" instead of "next".
    StatusInputs in = inputs({meeting("Standup", -10, 20)});
    // A text other than "Calendar ready" makes the status line visible.
    in.readState = QStringLiteral("Calendar read failed · showing last-known events");
    StatusMenuState state = StatusMenuState::read(in, true);
    // Both flags are set on the state after reading. The first renames and disables the refresh
    // entry; the second puts an enabled retry entry where the update check would be.
    state.refreshing = true;
    state.updateInstallationPaused = true;
    const std::vector<Line> expected{
        {"Now: Standup · 20m left", false},
        {"Next: No upcoming meeting", false},
        {"Calendar read failed · showing last-known events", false, true},
        {"Join current meeting"},
        {"Morning brief"},
        {"-"},
        {"Refreshing Calendars…", false},
        {"-"},
        {"Settings…"},
        {"About Pellmoor Calendar"},
        {"Retry Update Installation…", true},
        {"vDevelopment", false},
        {"-"},
        {"Quit Pellmoor Calendar"},
    };
    EXPECT_EQ(menuFor(state, {.updatesAvailable = true}), expected);

    // Without calendar access there is nothing to refresh.
    in.permission = CalendarPermission::denied;
    // Entry 6 is the refresh: four lines, "Morning brief" and a separator come before it.
    EXPECT_FALSE(menuFor(StatusMenuState::read(in, true))[6].enabled);
}

TEST(StatusMenu, SettingsProblemsStayAsLinesUnderTheStatus)
{
    const QString failure = "Settings could not be saved: Disk full. Your changes stay in effect until you quit.";
    const StatusMenuState state = StatusMenuState::read(inputs({}), true, {failure});
    const std::vector<Line> lines = menuFor(state);
    // Stops the test before the indexing below could run past the end of a short list.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[3], (Line{failure, false}));
    EXPECT_EQ(lines[4].text, "No meeting to join");

    // This fitter keeps ten characters, so the title becomes "Settings c…". The tooltip must come
    // from the unfitted text, or the rest of the message could not be read anywhere.
    const auto items = NativeStatusMenu::describe(state, {}, [](const QString& title) { return title.left(10) + "…"; });
    EXPECT_EQ(items[3].identifier, "settingsNotice");
    EXPECT_EQ(items[3].title, "Settings c…");
    EXPECT_EQ(items[3].toolTip, failure);
}

TEST(StatusMenu, TitlesAreFittedIntoTheMenuWidth)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the widths independent of the screen's resolution setting.
    font.setPixelSize(13);
    const QFontMetricsF metrics(font);
    const auto width = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    const QString longTitle = QString("Quarterly planning with the extended leadership team and partners").repeated(1);

    // A long title before " · " gives way; the time phrase after it stays whole.
    const QString status = "Next: " + longTitle + " · 10:30 · 45m";
    const QString fitted = NativeStatusMenu::fittedTitle(status, metrics);
    EXPECT_TRUE(fitted.endsWith("… · 10:30 · 45m")) << fitted.toStdString();
    EXPECT_LE(width(fitted), NativeStatusMenu::fittedWidth);

    // A tail wider than half the width is cut to half, and the head gets the rest.
    const QString longTail = "Now: Standup · " + longTitle;
    const QString bothCut = NativeStatusMenu::fittedTitle(longTail, metrics);
    // The first separator marks where the tail begins. The tail is measured with its separator,
    // and the short head "Now: Standup" stays whole.
    const qsizetype split = bothCut.indexOf(" · ");
    ASSERT_GT(split, 0) << bothCut.toStdString();
    EXPECT_TRUE(bothCut.startsWith("Now: Standup · Quarterly"));
    EXPECT_LE(width(bothCut.mid(split)), NativeStatusMenu::fittedWidth / 2);
    EXPECT_TRUE(bothCut.endsWith("…"));
    EXPECT_LE(width(bothCut), NativeStatusMenu::fittedWidth);

    // Without a separator the end is cut, with no space before the ellipsis.
    const QString plain = NativeStatusMenu::fittedTitle(longTitle, metrics);
    EXPECT_TRUE(plain.endsWith("…"));
    EXPECT_FALSE(plain.endsWith(" …"));
    EXPECT_LE(width(plain), NativeStatusMenu::fittedWidth);

    // Short and empty titles stay as they are; nothing fits in no room.
    EXPECT_EQ(NativeStatusMenu::fittedTitle("Join next meeting", metrics), "Join next meeting");
    EXPECT_EQ(NativeStatusMenu::fittedTitle("", metrics), "");
    // An ellipsis is itself wider than one pixel, so with too little room the result may exceed
    // the width asked for; it does not become empty.
    EXPECT_EQ(NativeStatusMenu::truncated("Standup", metrics, 1), "…");

    // Characters are never split: a family emoji stays whole or goes whole.
    const QString family = QString::fromUtf8("👨‍👩‍👧‍👦");
    // The family is one visible character made of 11 UTF-16 units. Leaving out the ellipsis, the
    // length must be a multiple of that: two families and "…" make 23, and 22 % 11 is 0.
    const QString emoji = NativeStatusMenu::truncated(family.repeated(40), metrics, 60);
    EXPECT_EQ((emoji.size() - 1) % family.size(), 0);
}

TEST(StatusMenu, MenuTextsKeepAmpersands)
{
    const StatusMenuState state = StatusMenuState::read(inputs({meeting("Q&A", 30, 60)}), true);
    QMenu menu;
    NativeStatusMenu::fill(menu, NativeStatusMenu::describe(state, {}, {}), {});
    // Reads the action directly, because the read() helper would undo the doubling. Qt takes a
    // single "&" in a menu text as a shortcut mark and would swallow it.
    EXPECT_EQ(menu.actions()[1]->text(), "Next: Q&&A · 10:30 · 30m"); // shown as a single "&"
    // Tooltips have no shortcut marks, so the ampersand goes in undoubled and passes through the
    // plain-text helper instead.
    EXPECT_EQ(menu.actions()[1]->toolTip(), PlainText::toolTip(QStringLiteral("Next: Q&A · 10:30 · 30m · Next: Q&A · in 30m")));
}
