/*
 * Checks a timeline block as a value: which face it has, its glow, the room for its title, its
 * screen reader label, and when two labels would read alike. Most tests start from one fixed block
 * and change a few fields, while one lets a model fill them in. The drawing tests compare two ways
 * of painting the same scene pixel by pixel, to show that a pile of covered blocks, or the hidden
 * parts of one block, can be painted by a shortcut without a visible difference. Each painting
 * gets its own shadow cache.
 */
#include "DomainModel/TitleColorKind.h"
#include "TimelineViews/TileShadowCache.h"
#include "TimelineViews/TimelineEventContent.h"
#include "TimelineViews/TimelineScene.h"

#include "ImageStatistics.h"
#include "TimelineModelFixture.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <functional>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A 100 × 30 block of a meeting 10:00-11:00 at scale 1, with the texts a
// model would give it.
TimelineEventContent block(MeetingBlockStyle style = MeetingBlockStyle::smooth)
{
    TimelineEventContent content;
    content.event = TimelineModel::meeting("m", "Design review", 60, 120);
    content.color = QStringLiteral("3A7BD5");
    content.size = QSizeF(100, 30);
    content.metrics.width = 400;
    content.look.style = style;
    content.look.cornerRadius = 7;
    content.displayedTitle = content.event->title;
    content.calendarTitle = QStringLiteral("Work");
    // Answers with the start's name for that exact instant and with the end's name for any other.
    // A reminder, which ends as it starts, therefore reads 10:00 twice. The start is captured by
    // value, so later edits to the event do not move it.
    content.datedNamer = {[start = content.event->start](Instant instant) {
        return instant == start ? QStringLiteral("Mon 10:00") : QStringLiteral("Mon 11:00");
    }};
    content.startTime = QStringLiteral("10:00");
    content.endTime = QStringLiteral("11:00");
    content.actionHint = QStringLiteral("Opens event details");
    return content;
}

// The first event carries the same id as the block of the other helper, which makes that block the
// front of the stack and leaves two events behind it.
TimelineEventContent::StackFront stackOfThree()
{
    return TimelineEventContent::StackFront::of(OverlapStack{.anchorID = "m",
        .foregroundID = "m",
        .events = {TimelineModel::meeting("m", "Design review", 60, 120), TimelineModel::meeting("n", "Sync", 70, 110),
            TimelineModel::meeting("o", "Lunch", 80, 100)}});
}

// The margin on all sides catches what is drawn outside the block, such as its glow. With the
// default of 20, the block's top left corner is at (20, 20) in the image, which the regions
// measured below rely on.
QImage paintOnto(const TimelineEventContent& content, const DisplayOptions& options, int margin = 20)
{
    QImage image = clearImage(int(content.size.width()) + 2 * margin, int(content.size.height()) + 2 * margin);
    QPainter painter(&image);
    painter.translate(margin, margin);
    TileShadowCache shadows(4);
    content.paint(painter, shadows, options);
    return image;
}

// The block's event ends as it starts. Changed through one reference: the
// edit replaces the event the right-hand side would read.
void makeReminder(TimelineEventContent& content)
{
    Event& event = content.event.edit();
    event.end = event.start;
}

} // namespace

TEST(TimelineEventContent, TheFaceFollowsTheDurationAndTheBlockStyle)
{
    struct Case {
        const char* name;
        MeetingBlockStyle style;
        bool reminder;
        BlockFace expected;
    };
    const std::vector<Case> cases{
        {"a reminder is a pin in any style", MeetingBlockStyle::luminous, true, BlockFace::pin},
        {"a reminder is a pin even when layered", MeetingBlockStyle::grain, true, BlockFace::pin},
        {"luminous draws the native tile", MeetingBlockStyle::luminous, false, BlockFace::nativeTile},
        {"monochrome blue draws the native tile", MeetingBlockStyle::monochromeBlue, false, BlockFace::nativeTile},
        {"smooth is layered", MeetingBlockStyle::smooth, false, BlockFace::layered},
        {"grain is layered", MeetingBlockStyle::grain, false, BlockFace::layered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineEventContent content = block(c.style);
        // The style is already set when the event is cut to no duration, so these cases show that
        // the duration decides before the style does.
        if (c.reminder)
            makeReminder(content);
        EXPECT_EQ(blockFaceName(content.face()), blockFaceName(c.expected));
        // Only a layered block draws its own hover outline.
        content.hovered = true;
        EXPECT_EQ(content.showsHoverOutline(), c.expected == BlockFace::layered);
    }
}

TEST(TimelineEventContent, TheHoverGlowGoesUnderContrastAndTransparencyOptions)
{
    struct Case {
        const char* name;
        MeetingBlockStyle style;
        bool hovered;
        Appearance appearance;
        DisplayOptions options;
        bool glows;
    };
    const std::vector<Case> cases{
        {"hovered layered block", MeetingBlockStyle::smooth, true, Appearance::lightText, {}, true},
        {"hovered native tile", MeetingBlockStyle::luminous, true, Appearance::lightText, {}, true},
        {"not hovered", MeetingBlockStyle::smooth, false, Appearance::lightText, {}, false},
        {"high contrast appearance", MeetingBlockStyle::smooth, true, Appearance::highContrast, {}, false},
        {"reduced transparency", MeetingBlockStyle::smooth, true, Appearance::lightText, {.reduceTransparency = true}, false},
        {"increased contrast", MeetingBlockStyle::luminous, true, Appearance::darkText, {.increaseContrast = true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineEventContent content = block(c.style);
        content.hovered = c.hovered;
        content.look.appearance = c.appearance;
        const QColor glow = content.glowColor(c.options);
        // No glow is expressed as a colour with zero alpha, so a caller needs no separate flag.
        // Where there is one, its opacity is 0.6 for both kinds of face.
        EXPECT_EQ(glow.alpha() > 0, c.glows);
        if (c.glows) {
            EXPECT_NEAR(glow.alphaF(), 0.6, 0.01);
        }
    }

    // A layered block glows in its own colour; an ended native tile in the
    // title colour, or the fixed blue of the monochrome style.
    TimelineEventContent layered = block();
    layered.hovered = true;
    // Taking rgb() on both sides leaves the glow's translucency out of the comparison, so only the
    // hue is checked.
    EXPECT_EQ(layered.glowColor({}).rgb(), QColor(0x3A7BD5).rgb());
    TimelineEventContent mono = block(MeetingBlockStyle::monochromeBlue);
    mono.hovered = true;
    mono.past = true;
    EXPECT_EQ(mono.glowColor({}).rgb(), QColor(0x4A94EB).rgb());
    TimelineEventContent pin = block(MeetingBlockStyle::smooth);
    makeReminder(pin);
    pin.hovered = true;
    EXPECT_EQ(pin.glowColor({}).rgb(), QColor(0x3A7BD5).rgb()) << "a pin glows like its style's blocks";

    // Drawn: the glow reaches past the block; without it nothing does, and
    // the outline stays on the block either way.
    const QRect beside(20 + 100 + 1, 20 + 10, 3, 10);
    // The region starts one pixel clear of the block's right edge, so it holds nothing of the
    // block itself. Reduced transparency must leave it at exactly 0.
    const double withGlow = boxStatistic(paintOnto(layered, {}), beside, alpha).mean;
    const double without = boxStatistic(paintOnto(layered, {.reduceTransparency = true}), beside, alpha).mean;
    EXPECT_GT(withGlow, 5);
    EXPECT_EQ(without, 0);
    TimelineEventContent still = layered;
    still.hovered = false;
    // One row along the top edge, 40 to 60 points in from the left and so clear of the rounded
    // corners. Both paintings compared here are without a glow, which leaves the hover outline as
    // the difference.
    const QRect edge(20 + 40, 20, 20, 1);
    EXPECT_NE(boxStatistic(paintOnto(layered, {.reduceTransparency = true}), edge, red).mean,
        boxStatistic(paintOnto(still, {}), edge, red).mean);
}

TEST(TimelineEventContent, ALabelSaysWhatTheBlockIsAndOffersTheStacksChooser)
{
    // The part that nearly all labels share: plain title, dated times and calendar. The attendance
    // follows it, then a place if there is one, and last the remarks set off by semicolons or a
    // line break.
    const QString core = QStringLiteral("Design review · Mon 10:00\u2013Mon 11:00 · Work · ");
    struct Case {
        const char* name;
        std::function<void(TimelineEventContent&)> change;
        QString expected;
    };
    const std::vector<Case> cases{
        {"an accepted meeting", [](auto&) {}, core + "accepted"},
        {"context on but no caption: no dangling line break", [](auto& c) { c.look.showContext = true; },
            core + "accepted"},
        {"a caption goes on its own line",
            [](auto& c) {
                c.look.showContext = true;
                c.contextHelp = "Notes from last week";
            },
            core + "accepted\nNotes from last week"},
        {"a caption is left out with context off",
            [](auto& c) {
                c.look.showContext = false;
                c.contextHelp = "Notes from last week";
            },
            core + "accepted"},
        {"a pending invitation is read with its plain title",
            [](auto& c) {
                c.event.edit().attendance = Attendance::pending;
                c.displayedTitle = "? Design review";
            },
            core + "pending"},
        {"a place", [](auto& c) { c.event.edit().location = "Room 4"; }, core + "accepted · Room 4"},
        {"a context event", [](auto& c) { c.context = true; }, "Context: " + core + "accepted"},
        {"an ended meeting", [](auto& c) { c.past = true; }, core + "accepted; Scheduled meeting ended"},
        {"a passed reminder",
            [](auto& c) {
                makeReminder(c);
                c.past = true;
            },
            "Design review · Reminder · Mon 10:00\u2013Mon 10:00 · Work · accepted; Reminder time passed"},
        {"the front of a stack of three",
            [](auto& c) { c.stack = stackOfThree(); },
            core + "accepted; 2 additional events in overlap group. Use the overlap chooser."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineEventContent content = block();
        // Context is switched off before the case makes its change, so a case that needs it turns
        // it on itself.
        content.look.showContext = false;
        c.change(content);
        EXPECT_EQ(content.accessibilityLabel(), c.expected);
        // A caption is joined with a line break, so an empty one must not leave the break behind.
        EXPECT_FALSE(content.accessibilityLabel().endsWith('\n'));
        // The second action is offered only at the front of a stack, and the order of the list is
        // part of what is checked.
        const QStringList actions = content.stack
            ? QStringList{"Show meeting details", "Show next overlapping meeting"}
            : QStringList{"Show meeting details"};
        EXPECT_EQ(content.accessibilityActions(), actions);
    }
}

TEST(TimelineEventContent, LabelsReadAlikeExactlyWhenWhatTheySayIsTheSame)
{
    // The screen reader's copies of the blocks are renewed only when a label
    // changed; the labels themselves are not made to find out.
    struct Case {
        const char* name;
        std::function<void(TimelineEventContent&)> change;
        bool alike;
    };
    // Hovering and size are not spoken, so they must not cause a renewal. Whatever feeds the
    // spoken text does, including the zone, although the fixed namer used here would return the
    // same words for it.
    const std::vector<Case> cases{
        {"hovered", [](auto& c) { c.hovered = true; }, true},
        {"resized", [](auto& c) { c.size = QSizeF(200, 30); }, true},
        {"renamed", [](auto& c) { c.event.edit().title = "Budget review"; }, false},
        {"moved", [](auto& c) { c.event.edit().start = c.event->start + 60; }, false},
        {"lengthened", [](auto& c) { c.event.edit().end = c.event->end + 60; }, false},
        {"another zone", [](auto& c) { c.zone = "Asia/Tokyo"; }, false},
        {"declined", [](auto& c) { c.event.edit().attendance = Attendance::declined; }, false},
        {"a place", [](auto& c) { c.event.edit().location = "Room 4"; }, false},
        {"another calendar", [](auto& c) { c.calendarTitle = "Home"; }, false},
        {"ended", [](auto& c) { c.past = true; }, false},
        {"in the context layer", [](auto& c) { c.context = true; }, false},
        {"a caption shown", [](auto& c) {
             c.look.showContext = true;
             c.contextHelp = "Notes";
         }, false},
        {"the front of a stack", [](auto& c) { c.stack = stackOfThree(); }, false},
    };
    const TimelineEventContent before = block();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineEventContent after = block();
        c.change(after);
        EXPECT_EQ(before.labelledAlike(after), c.alike);
        // Only the promise that matters is checked against the real labels: blocks reported as
        // alike must read the same. A false report of a difference would merely renew a copy
        // needlessly.
        if (c.alike) {
            EXPECT_EQ(before.accessibilityLabel(), after.accessibilityLabel());
        }
    }
}

TEST(TimelineEventContent, TitleRoomLosesChevronsAndTheBadgeButNeverGoesNegative)
{
    TimelineEventContent content = block();
    // The width without chevrons or badge is the baseline; each later check measures what is lost
    // against a baseline taken from a block of the same size.
    const double full = content.titleWidth();
    content.clippedLeft = content.clippedRight = true;
    // Each clipped side costs one chevron and a gap of 1, so both sides cost twice that.
    EXPECT_NEAR(full - content.titleWidth(), (content.chevronSize() + 1) * 2, 1e-9);

    // A wide block of a stack keeps room for its badge beside the title.
    content = block();
    // At this width the badge sits beside the title and takes its room. The two assertions make
    // sure of that first, because the sum below, badge width plus a gap of 6, holds only for that
    // placement.
    content.size = QSizeF(160, 30);
    const double wide = content.titleWidth();
    content.stack = stackOfThree();
    ASSERT_TRUE(content.badgeGeometry().rect);
    ASSERT_FALSE(content.badgeGeometry().stacked);
    EXPECT_NEAR(wide - content.titleWidth(), content.badgeGeometry().width + 6, 1e-9);

    // Six points are less than the two chevrons need, so the plain subtraction would fall below
    // zero; the width is held at 0 and the title row goes with it.
    content.size = QSizeF(6, 30);
    content.clippedLeft = content.clippedRight = true;
    EXPECT_EQ(content.titleWidth(), 0);
    EXPECT_FALSE(content.showsTitleRow());

    // A title of spaces has no row; one character shows when it fits.
    content = block();
    // The displayed title is what counts for the row, and blanks alone do not make a title.
    content.displayedTitle = "   ";
    EXPECT_FALSE(content.showsTitleRow());
    content.displayedTitle = "A";
    EXPECT_TRUE(content.showsTitleRow());
    content.size = QSizeF(100, 9);
    EXPECT_FALSE(content.showsTitleRow()) << "lower than 10 × scale";
}

TEST(TimelineEventContent, ARunningMeetingAtTheStripsLeftEdgeGivesItsChevronsRoomToItsTitle)
{
    // What shows of a meeting under way: from the strip's left edge, some
    // minutes before now, to its end; a chevron there took what room the
    // title had.
    // The native tile needs 8 points of text room: 22 points wide it has 14,
    // and 5 beside a chevron.
    for (const MeetingBlockStyle style : {MeetingBlockStyle::luminous, MeetingBlockStyle::smooth}) {
        SCOPED_TRACE(int(style));
        const bool native = style == MeetingBlockStyle::luminous;
        TimelineEventContent content = block(style);
        // The native tile is made just narrow enough that a chevron decides whether its title
        // shows: 22 less 8 of margins leaves 14, and a chevron with its gap takes 9, leaving 5 of
        // the 8 needed. The layered block is wider, and only its title's width is compared.
        content.size = QSizeF(native ? 22 : 40, 30);
        const double unclipped = content.titleWidth();
        content.clippedLeft = true;
        EXPECT_LT(content.titleWidth(), unclipped) << "an upcoming block keeps its chevron";
        if (native) {
            EXPECT_FALSE(content.showsTitle());
        }

        // Being under way drops the left chevron from the sum though the block is still clipped
        // there, so the native tile is back at 14 and shows its title.
        content.current = true;
        EXPECT_EQ(content.titleWidth(), unclipped);
        EXPECT_TRUE(content.showsTitle());
        // Its right edge still tells that it runs on past the strip.
        content.clippedRight = true;
        // Both sides are clipped now, yet the room shrinks by one chevron and its gap only, which
        // shows that the exception is for the left side alone.
        EXPECT_NEAR(unclipped - content.titleWidth(), content.chevronSize() + 1, 1e-9);
    }
}

TEST(TimelineEventContent, APileOfAlikeCoveredBlocksCastsTheShadowOfEachInTurn)
{
    TimelineEventContent under = block(MeetingBlockStyle::luminous);
    under.color = QStringLiteral("E01B24");
    // From the smallest pile up to one so deep that errors of a single level per layer would add
    // up and be seen.
    for (const int copies : {2, 7, 125}) {
        SCOPED_TRACE(copies);
        // One by one, the reference is drawn with 16 bits a channel: in 8
        // bits a faint shadow stops adding up after a few layers.
        const auto paint = [&](bool asOne, int count) {
            // On a half-covered backdrop, so the pile blends over both.
            QImage image = clearImage(int(under.size.width()) + 60, int(under.size.height()) + 60);
            if (!asOne)
                image = image.convertToFormat(QImage::Format_RGBA64_Premultiplied);
            QPainter painter(&image);
            // The image is 160 wide and the block runs from 30.5 to 130.5, so the edge of the
            // backdrop at 80 passes through the middle of it. The right half stays transparent,
            // where the shadow's alpha itself is compared.
            painter.fillRect(QRectF(0, 0, image.width() / 2.0, image.height()), QColor(40, 90, 160));
            TileShadowCache shadows(8);
            // The half point puts the shadow between two pixels, so the shortcut is also checked
            // at a position that is not whole.
            painter.translate(30.5, 30);
            if (asOne) {
                under.paintCovered(painter, shadows, count);
            } else {
                for (int i = 0; i < count; ++i)
                    under.paintCovered(painter, shadows);
            }
            painter.end();
            // Both ways end in the same 8-bit format, so the pixels can be compared directly
            // whatever depth they were painted in.
            return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        const QImage oneByOne = paint(false, copies);
        const QImage asOne = paint(true, copies);
        // Makes sure that the number of copies has an effect at all; a pile that looked like a
        // single block would make the comparison below say little.
        ASSERT_NE(asOne, paint(true, 1)) << "a pile darkens its shadow";
        int worst = 0;
        for (int y = 0; y < oneByOne.height(); ++y) {
            for (int x = 0; x < oneByOne.width(); ++x) {
                const QRgb a = oneByOne.pixel(x, y);
                const QRgb b = asOne.pixel(x, y);
                // Keeps the largest difference in any channel of any pixel, so a small wrong spot
                // is not averaged away by the rest of the image.
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        }
        EXPECT_LE(worst, 2);
    }
}

TEST(TimelineEventContent, TheModelFillsTheFields)
{
    // Times are minutes from now: −10 to 20 is under way, and −60 to −30 is over. The declined and
    // the pending meeting share their times, so only the attendance can make them differ.
    Event declined = TimelineModel::meeting("d", "Declined sync", -10, 20);
    declined.attendance = Attendance::declined;
    Event pending = TimelineModel::meeting("p", "Offsite", -10, 20);
    pending.attendance = Attendance::pending;
    TimelineModel fixture({declined, pending, TimelineModel::meeting("e", "Earlier", -60, -30)});
    AppModel& model = *fixture.model;
    model.modifySettings([](Settings& s) {
        s.showDeclined = true;
        s.eventShowContext = false;
    });
    const TimelineMetrics metrics{.width = 400};
    // Taken once and used for all blocks below, also after the settings change.
    const TimelineEventContent::Sources sources = TimelineScene::contentSources(model);
    // Fixes the size, the metrics and the remaining arguments, so the blocks differ only by their
    // event and by the state of the model.
    const auto make = [&](const Event& event) {
        return TimelineEventContent::make(sources, RenderedEvent{.event = event}, QSizeF(80, 30), metrics, false, {});
    };
    const TimelineEventContent d = make(declined);
    // Where the block sits is not part of it: a block that only moved is equal.
    EXPECT_EQ(d, TimelineEventContent::make(sources, RenderedEvent{.event = declined, .x = 50, .width = 30, .lane = 1},
                     QSizeF(80, 30), metrics, false, {}));
    EXPECT_FALSE(d.current) << "a declined meeting running now is not current";
    EXPECT_FALSE(d.past);
    // For a declined meeting the second line gives the refusal in place of the times, which the
    // pending one below still shows.
    EXPECT_EQ(d.subtitle(), "Declined invitation");
    const TimelineEventContent p = make(pending);
    EXPECT_TRUE(p.current);
    EXPECT_EQ(p.displayedTitle, "? Offsite");
    // The question mark belongs to the title as displayed; the label starts with the plain title
    // and gives the attendance in words.
    EXPECT_TRUE(p.accessibilityLabel().startsWith("Offsite · "));
    EXPECT_EQ(p.subtitle(), model.timeText(pending.start, false) + "\u2013" + model.timeText(pending.end, false));
    EXPECT_EQ(p.actionHint, "Opens event details");
    const TimelineEventContent e = make(TimelineModel::meeting("e", "Earlier", -60, -30));
    EXPECT_TRUE(e.past);
    EXPECT_TRUE(e.accessibilityLabel().endsWith("; Scheduled meeting ended"));
    // An ended meeting has an elapsed part to draw, so the width must not be left at zero.
    EXPECT_GT(e.elapsedWidth, 0);
    // The block carries the revision of the calendar state that it was made from.
    EXPECT_EQ(e.revision, model.calendarState().renderRevision());
    // The block takes the model's title colour, not the calendar's.
    const Event lunch = TimelineModel::meeting("l", "Team lunch", 30, 60);
    // The colour follows from the title. The check after it makes sure that the event's own colour
    // is a different one, since otherwise either source would pass.
    EXPECT_EQ(make(lunch).color, hex(TitleColorKind::lunch));
    EXPECT_NE(lunch.color, hex(TitleColorKind::lunch));
    // The context line and its caption only while the line is on.
    EXPECT_TRUE(make(lunch).contextLine.isEmpty());
    EXPECT_TRUE(make(lunch).contextHelp.isEmpty());
    // The sources were taken before this change, yet the next block has its context line, so they
    // must give the settings as they are when a block is made. With the line on, it also takes the
    // place of the times as subtitle.
    model.modifySettings([](Settings& s) { s.eventShowContext = true; });
    const TimelineEventContent l = make(lunch);
    EXPECT_EQ(l.contextLine, "Time set aside for a meal");
    EXPECT_EQ(l.contextHelp, "Calendar context: Time set aside for a meal");
    EXPECT_EQ(l.subtitle(), "Time set aside for a meal");
}

TEST(TimelineEventContent, WhatOpaqueBlocksPaintedOverABlockHideNeedNotBeDrawn)
{
    // The two functions change the covered block and its cover separately, and the options apply
    // to both of them in every painting of the case.
    struct Case {
        const char* name;
        std::function<void(TimelineEventContent&)> under; // the covered block
        std::function<void(TimelineEventContent&)> over;  // the cover
        DisplayOptions options;
    };
    const auto none = [](TimelineEventContent&) {};
    // Each case must leave the lower block hideable and the upper one opaque, or the assertions
    // stop the test. In the last one a width of 24 less 8 of margins leaves 16, under the 18 that
    // two chevrons with their gaps take, so no room for a title remains.
    const std::vector<Case> cases{
        {"two running meetings", none, none, {}},
        {"an ended one under an ended cover", [](auto& c) { c.past = true; }, [](auto& c) { c.past = true; }, {}},
        {"one under way under one under way",
            [](auto& c) { c.elapsedWidth = 40; }, [](auto& c) { c.elapsedWidth = 54; }, {}},
        {"a declined one underneath", [](auto& c) { c.event.edit().attendance = Attendance::declined; }, none, {}},
        {"a hovered one without its glow", [](auto& c) { c.hovered = true; }, none, {.reduceTransparency = true}},
        {"a calendar's own colours", [](auto& c) { c.look.google = true; }, [](auto& c) { c.look.google = true; }, {}},
        {"high contrast", none, none, {.increaseContrast = true}},
        {"one running past both ends, with its chevrons",
            [](auto& c) { c.clippedLeft = c.clippedRight = true; }, none, {}},
        {"one too narrow for its title, with chevrons alone",
            [](auto& c) { c.size.setWidth(24); c.clippedLeft = c.clippedRight = true; }, none, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineEventContent under = block(MeetingBlockStyle::luminous);
        under.color = QStringLiteral("E01B24");
        c.under(under);
        // The cover keeps its own colour, different from the block underneath, so a wrongly
        // omitted or leftover part would show as a difference.
        TimelineEventContent over = block(MeetingBlockStyle::luminous);
        c.over(over);
        const double radius = over.cornerRadius();
        // The shortcuts hold only for blocks that say they can be hidden, so this is a
        // precondition of everything below in the loop.
        ASSERT_TRUE(under.hideable(c.options));

        // Drawn whole, then left out where the cover hides it: the cover's
        // straight part spans `inset` short of each side of the block.
        // Pixels within `corner` of the block's corners are not compared.
        const auto compare = [&](double inset, const std::function<void(QPainter&, TileShadowCache&)>& covered,
                                 double corner = 0) {
            // The cover's rounded ends lie outside the straight part, so they add a radius on each
            // side. With an inset of 0 a block 100 wide gets a cover of 100 plus two radii; with
            // an inset of one radius the cover is exactly as wide as the block.
            over.size = QSizeF(under.size.width() - 2 * inset + 2 * radius, under.size.height());
            // Asked after the resize, since the cover that is painted is the one that has to be
            // opaque.
            ASSERT_TRUE(over.opaque(c.options));
            const auto paintBoth = [&](bool whole) {
                QImage image = clearImage(int(under.size.width()) + 2 * int(radius) + 40, int(under.size.height()) + 40);
                QPainter painter(&image);
                TileShadowCache shadows(8);
                // Leaves 20 points of image beyond the widest cover, which starts a radius to the
                // left of the block.
                painter.translate(20 + radius, 20);
                if (whole)
                    under.paint(painter, shadows, c.options);
                else
                    covered(painter, shadows);
                // Moves from the block's left edge to the cover's, which lies at the inset less
                // the radius. Both paintings take this same step, so they differ only in how the
                // lower block was drawn.
                painter.translate(inset - radius, 0);
                over.paint(painter, shadows, c.options);
                return image;
            };
            const QImage whole = paintBoth(true);
            const QImage partial = paintBoth(false);
            const QRectF block(QPointF(20 + radius, 20), under.size);
            // Measures from the pixel's centre to the nearest upright and the nearest level edge,
            // and a pixel is skipped only if both are within the limit. With the limit at 0 no
            // distance is smaller, so every pixel is compared.
            const auto nearCorner = [&](int x, int y) {
                const double dx = std::min(std::abs(x + 0.5 - block.left()), std::abs(x + 0.5 - block.right()));
                const double dy = std::min(std::abs(y + 0.5 - block.top()), std::abs(y + 0.5 - block.bottom()));
                return dx < corner && dy < corner;
            };
            int worst = 0;
            for (int y = 0; y < whole.height(); ++y) {
                for (int x = 0; x < whole.width(); ++x) {
                    if (nearCorner(x, y))
                        continue;
                    const QRgb a = whole.pixel(x, y);
                    const QRgb b = partial.pixel(x, y);
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                }
            }
            // One level is left for rounding; anything more would mean that something of the lower
            // block shows past the cover.
            EXPECT_LE(worst, 1);
        };
        {
            SCOPED_TRACE("covered whole: only the shadow");
            // The cover's straight part spans the whole block, so nothing of its face can be seen
            // and the shadow alone must give the same picture.
            compare(0, [&](QPainter& p, TileShadowCache& shadows) { under.paintCovered(p, shadows); });
        }
        {
            SCOPED_TRACE("covered by one of the same outline: all but its corners' smoothed edge");
            // With equal outlines, the smoothed pixels at the corners let a little of the lower
            // block through. They are left out of the comparison, while the straight edges still
            // have to match.
            compare(radius, [&](QPainter& p, TileShadowCache& shadows) { under.paintCovered(p, shadows); }, radius);
        }
        {
            SCOPED_TRACE("covered but for its sides: no text");
            // The cover's straight part begins where the text area does, so the block's sides stay
            // visible and have to be painted. The last argument leaves out only the text.
            compare(under.textMargin(),
                [&](QPainter& p, TileShadowCache& shadows) { under.paint(p, shadows, c.options, true); });
        }
    }

    // What may show through or reach past the block is never left out.
    TimelineEventContent declined = block(MeetingBlockStyle::luminous);
    declined.event.edit().attendance = Attendance::declined;
    // The case list above uses a declined block only underneath: it may be hidden by a cover but
    // must not act as one.
    EXPECT_FALSE(declined.opaque({})) << "a declined block does not cover";
    TimelineEventContent glowing = block(MeetingBlockStyle::luminous);
    glowing.hovered = true;
    // This is the same hovered block that the case list accepts under reduced transparency; with
    // default options the glow is on, and leaving the block out would lose it.
    EXPECT_FALSE(glowing.hideable({})) << "its glow reaches past the block";
    EXPECT_FALSE(block(MeetingBlockStyle::smooth).hideable({})) << "a layered face";
    TimelineEventContent pin = block(MeetingBlockStyle::luminous);
    makeReminder(pin);
    // A pin keeps the native style's setting but not its face, so the answer has to depend on the
    // face and not on the style alone.
    EXPECT_FALSE(pin.hideable({})) << "a reminder's pin";
}
