// The attendance footer under a brief and the content of its details: what
// each summary shows, how long names and long lines are shortened, the widths
// and renders of the footer's three tones.

#include "BriefViews/AttendanceFooterButton.h"
#include "BriefViews/AttendancePopoverContent.h"
#include "BriefViews/BriefDateText.h"

#include "TarnwickUnified/BriefViews/BriefChromeRendering.h"
#include "TarnwickUnified/MeetingDetailViews/PanelReading.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Tone = CalendarResponseSummary::Tone;

CalendarResponseSummary attendanceSummary(const QString& title, Tone tone)
{
    return {.heading = QStringLiteral("Invitation responses"),
        .title = title,
        .supporting = {QStringLiteral("Ana Lima accepted"), QStringLiteral("Bo Chen hasn't responded")},
        .tone = tone};
}

Attendee personNamed(const QString& name) { return {.id = name, .name = name}; }

// The names of the content's children, top to bottom.
QStringList shownParts(const AttendancePopoverContent& content)
{
    QStringList parts;
    for (int i = 0; i < content.layout()->count(); ++i)
        if (const QWidget* widget = content.layout()->itemAt(i)->widget())
            parts << widget->objectName();
    return parts;
}

} // namespace

TEST(AttendanceFooterButton, TitleWidthSymbolsAndNames)
{
    const struct Width {
        double width, actionWidth, title;
    } widths[] = {{500, 84, 322}, {500, 0, 406}, {90, 0, 1}, {90, 84, 1}, {178, 84, 1}};
    for (const Width& w : widths)
        EXPECT_EQ(AttendanceFooterButton::titleWidth(w.width, w.actionWidth), w.title) << w.width << " " << w.actionWidth;

    using Tint = AttendanceFooterButton::StatusTint;
    const struct Symbol {
        QString title;
        Tone tone;
        AttendanceFooterButton::StatusSymbol expected;
    } symbols[] = {
        {"Decision owner declined", Tone::declined, {"exclamationmark.triangle.fill", Tint::orange}},
        {"Decision owner declined", Tone::neutral, {"exclamationmark.triangle.fill", Tint::orange}},
        {"decision owner declined", Tone::declined, {"xmark.circle", Tint::red}},
        {"2 declined", Tone::declined, {"xmark.circle", Tint::red}},
        {"3 haven't responded", Tone::pending, {"circle", Tint::orange}},
        {"All 4 accepted", Tone::neutral, {"person.2", Tint::ink}},
    };
    for (const Symbol& s : symbols)
        EXPECT_EQ(AttendanceFooterButton::statusSymbol(attendanceSummary(s.title, s.tone)), s.expected)
            << s.title.toStdString();

    AttendanceFooterButton footer;
    footer.setSummary(attendanceSummary(QStringLiteral("R&D <b>sync</b> declined"), Tone::declined));
    EXPECT_EQ(footer.accessibleName(), QStringLiteral("R&D <b>sync</b> declined. Show invitation details"));
    EXPECT_FALSE(footer.toolTip().contains(QStringLiteral("<b>"))) << "the title is shown as text";
    EXPECT_TRUE(footer.toolTip().contains(QStringLiteral("&lt;b&gt;sync")));
    EXPECT_EQ(footer.height(), 40);
    EXPECT_NE(footer.focusPolicy() & Qt::TabFocus, 0);
    footer.setSummary(std::nullopt);
    EXPECT_TRUE(footer.title().isEmpty());
}

TEST(AttendanceFooterButton, RendersEachToneWithItsSymbolTitleAndChevron)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QColor background(20, 22, 28);
    const QRect symbolBox(24, 12, 16, 16);
    const struct Case {
        const char* file;
        CalendarResponseSummary summary;
        bool orange, red;
    } cases[] = {
        {"footer-neutral.png", attendanceSummary(QStringLiteral("All 4 accepted"), Tone::neutral), false, false},
        {"footer-pending.png", attendanceSummary(QStringLiteral("3 haven't responded"), Tone::pending), true, false},
        {"footer-declined.png", attendanceSummary(QStringLiteral("2 declined"), Tone::declined), false, true},
        {"footer-owner.png", attendanceSummary(QStringLiteral("Decision owner declined"), Tone::declined), true, false},
    };
    for (const Case& c : cases) {
        AttendanceFooterButton footer;
        footer.setPalette(darkReaderPalette());
        footer.resize(400, 40);
        footer.setSummary(c.summary);
        const QImage image = renderOver(footer, background);
        ASSERT_TRUE(saveRender(image, folder.path(), QString::fromLatin1(c.file)));
        EXPECT_EQ(countPixels(image, symbolBox, orangeish) > 8, c.orange) << c.file;
        EXPECT_EQ(countPixels(image, symbolBox, reddish) > 8, c.red) << c.file;
        EXPECT_EQ(countPixels(image, symbolBox, greyish) > 8, !c.orange && !c.red) << c.file;
        // The title from x 50 and the chevron at the right, in the ink.
        EXPECT_GT(countPixels(image, QRect(50, 11, 60, 18), greyish), 20) << c.file;
        EXPECT_GT(countPixels(image, QRect(400 - 32, 13, 9, 14), greyish), 4) << c.file;
        // The hairline along the top, nothing below the middle of the rows.
        EXPECT_NE(image.pixelColor(200, 0), background) << c.file;
        EXPECT_EQ(image.pixelColor(200, 36), background) << c.file;
    }

    // A long title stops where the respond button's room begins.
    const QString longTitle = QStringLiteral("Waiting on answers from the whole platform, design and research groups");
    for (const double actionWidth : {0.0, 84.0}) {
        AttendanceFooterButton footer;
        footer.setPalette(darkReaderPalette());
        footer.resize(500, 40);
        footer.setActionWidth(actionWidth);
        footer.setSummary(attendanceSummary(longTitle, Tone::pending));
        const QImage image = renderOver(footer, background);
        const QRect respondRoom(50 + 322 + 2, 11, 84 - 4, 18);
        EXPECT_EQ(countPixels(image, respondRoom, greyish) > 0, actionWidth == 0) << actionWidth;
    }

    // Without a summary nothing is drawn at all.
    AttendanceFooterButton empty;
    empty.resize(400, 40);
    const QImage nothing = renderOver(empty, background);
    EXPECT_EQ(countPixels(nothing, nothing.rect(), [&](const QColor& c) { return c != background; }), 0);
}

TEST(AttendanceFooterButton, TakesTheKeyboardShowsItsRingAndPressesWithSpace)
{
    QWidget window;
    window.setPalette(darkReaderPalette());
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Before"), &window);
    auto* footer = new AttendanceFooterButton(&window);
    footer->setSummary(attendanceSummary(QStringLiteral("All 4 accepted"), Tone::neutral));
    column->addWidget(before);
    column->addWidget(footer);
    window.resize(400, 120);
    ASSERT_TRUE(activate(window));
    int pressed = 0;
    QObject::connect(footer, &QAbstractButton::clicked, [&] { ++pressed; });

    before->setFocus(Qt::MouseFocusReason);
    pressTab(window);
    ASSERT_TRUE(footer->hasFocus());
    const QImage image = window.grab(footer->geometry()).toImage().convertToFormat(QImage::Format_ARGB32);
    const auto ring = [](const QColor& c) { return std::abs(c.red() - 0x9F) < 8 && std::abs(c.blue() - 0xFF) < 8; };
    const double ratio = image.devicePixelRatio();
    const auto at = [&](int x, int y) { return image.pixelColor(int(x * ratio), int(y * ratio)); };
    EXPECT_TRUE(ring(at(7, 20))) << "the ring lies 6 points in";
    EXPECT_FALSE(ring(at(3, 20)));
    EXPECT_TRUE(ring(at(200, 5)));

    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(footer, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(footer, &up);
    EXPECT_EQ(pressed, 1);
}

TEST(AttendancePopoverContent, ShowsWhatEachSummaryCallsFor)
{
    const Instant checked = Instant::fromUnixSeconds(1'800'000'000);
    const auto summary = [](bool needsResponse, Tone tone, QStringList supporting, std::optional<Instant> fetchedAt,
                            bool stale, QString title) {
        return CalendarResponseSummary{.heading = QStringLiteral("Responses"),
            .needsResponse = needsResponse,
            .title = std::move(title),
            .supporting = std::move(supporting),
            .tone = tone,
            .fetchedAt = fetchedAt,
            .stale = stale};
    };
    const QStringList twoLines{QStringLiteral("Ana Lima declined"), QStringLiteral("Bo Chen accepted")};
    const struct Case {
        const char* name;
        CalendarResponseSummary summary;
        bool actionAvailable;
        QStringList parts;
        QString action;
    } cases[] = {
        {"declined, action available, checked",
            summary(false, Tone::declined, twoLines, checked, false, QStringLiteral("1 declined")), true,
            {"attendanceHeading", "attendanceRow", "attendanceRow", "attendanceDivider", "attendanceCalendarAction"},
            "Open in Calendar"},
        {"to answer, action available", summary(true, Tone::pending, {}, std::nullopt, false, QStringLiteral("Reply")),
            true, {"attendanceHeading", "attendanceDivider", "attendanceCalendarAction"}, "Respond in Calendar"},
        {"to answer, no action, nothing else",
            summary(true, Tone::pending, twoLines, std::nullopt, false, QStringLiteral("Reply")), false,
            {"attendanceHeading", "attendanceRow", "attendanceRow"}, {}},
        {"to answer, no action, checked", summary(true, Tone::pending, {}, checked, false, QStringLiteral("Reply")), false,
            {"attendanceHeading", "attendanceDivider", "attendanceCheckedTime"}, {}},
        {"neutral with the action available: none",
            summary(false, Tone::neutral, {}, checked, false, QStringLiteral("All accepted")), true,
            {"attendanceHeading", "attendanceDivider", "attendanceCheckedTime"}, {}},
        {"heading alone", summary(false, Tone::neutral, {}, std::nullopt, false, QStringLiteral("All accepted")), true,
            {"attendanceHeading"}, {}},
        {"groups hidden and stale",
            summary(false, Tone::neutral, {}, std::nullopt, true, QStringLiteral("Group responses unavailable")), false,
            {"attendanceHeading", "attendanceDivider", "attendanceStaleNote", "attendanceNoTotalNote"}, {}},
        {"groups hidden alone",
            summary(false, Tone::neutral, {}, std::nullopt, false, QStringLiteral("Group responses unavailable")), false,
            {"attendanceHeading", "attendanceDivider", "attendanceNoTotalNote"}, {}},
    };
    for (const Case& c : cases) {
        AttendancePopoverContent content(c.summary, c.actionAvailable, 300);
        EXPECT_EQ(shownParts(content), c.parts) << c.name << ": " << shownParts(content).join(", ").toStdString();
        if (c.action.isEmpty()) {
            EXPECT_EQ(content.calendarButton(), nullptr) << c.name;
            continue;
        }
        ASSERT_NE(content.calendarButton(), nullptr) << c.name;
        EXPECT_EQ(content.calendarButton()->accessibleName(), c.action) << c.name;
        int opened = 0;
        QObject::connect(&content, &AttendancePopoverContent::openCalendar, [&] { ++opened; });
        content.calendarButton()->click();
        EXPECT_EQ(opened, 1) << c.name;
    }

    AttendancePopoverContent checkedContent(cases[3].summary, false, 300);
    const auto* checkedTime = checkedContent.findChild<QLabel*>(QStringLiteral("attendanceCheckedTime"));
    ASSERT_NE(checkedTime, nullptr);
    EXPECT_EQ(checkedTime->text(), "Calendar checked at " + BriefDateText::shortTime(checked));
    AttendancePopoverContent groups(cases[6].summary, false, 300);
    EXPECT_EQ(groups.findChild<QLabel*>(QStringLiteral("attendanceStaleNote"))->text(),
              QStringLiteral("Last-known responses; calendar is unavailable."));
    EXPECT_EQ(groups.findChild<QLabel*>(QStringLiteral("attendanceNoTotalNote"))->text(),
              QStringLiteral("No attendance total shown"));
    // The host sizes its window from the hint before showing it: the hint is
    // what the shown content lays out to.
    EXPECT_EQ(groups.sizeHint().width(), 300);
    groups.resize(groups.sizeHint());
    groups.show();
    QApplication::processEvents();
    const QWidget* last = groups.findChild<QLabel*>(QStringLiteral("attendanceNoTotalNote"));
    EXPECT_NEAR(last->geometry().bottom() + 1 + AttendancePopoverContent::padding, groups.height(), 1);
    // Short texts take one line each, 9 points apart.
    const QWidget* previous = nullptr;
    for (const char* part : {"attendanceHeading", "attendanceDivider", "attendanceStaleNote", "attendanceNoTotalNote"}) {
        const QWidget* widget = groups.findChild<QWidget*>(QString::fromLatin1(part));
        EXPECT_LE(widget->height(), widget->fontMetrics().lineSpacing() + 1) << part;
        if (previous) {
            EXPECT_EQ(widget->y() - previous->geometry().bottom() - 1, AttendancePopoverContent::spacing) << part;
        }
        previous = widget;
    }
}

TEST(AttendancePopoverContent, RowsShortenLongNamesAndLinesButKeepThemWholeForTheReader)
{
    const QString name48 = QString(48, u'a');
    const QString name49 = QStringLiteral("Bartholomew ") + QString(37, u'b');
    const QString outer = name49 + QStringLiteral(" of the Northern Research Division");
    ASSERT_EQ(name49.size(), 49);
    const auto shortened = [](const QString& name) { return name.left(22) + QStringLiteral("…"); };
    const struct Case {
        const char* name;
        QString line;
        QList<Attendee> people;
        QString shown;
    } cases[] = {
        {"48 characters stay", name48 + " accepted", {personNamed(name48)}, name48 + " accepted"},
        {"49 characters shorten", name49 + " declined; " + name49 + " again", {personNamed(name49)},
            shortened(name49) + " declined; " + shortened(name49) + " again"},
        {"the longer name first", outer + " and " + name49 + " declined", {personNamed(name49), personNamed(outer)},
            shortened(outer) + " and " + shortened(name49) + " declined"},
        {"a duplicate once", name49 + " declined", {personNamed(name49), personNamed(name49)},
            shortened(name49) + " declined"},
        {"a name left out of the line", "Everyone accepted", {personNamed(name49)}, "Everyone accepted"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AttendancePopoverContent::shortenLongNames(c.line, c.people), c.shown) << c.name;

    // In the content the row shows the short form; its tool tip and accessible
    // name keep the line as written.
    const QString line = name49 + QStringLiteral(" declined");
    CalendarResponseSummary summary{.heading = QStringLiteral("Responses"), .title = QStringLiteral("1 declined"),
        .supporting = {line, QStringLiteral("word ").repeated(60)},
        .people = {personNamed(name49)}, .tone = Tone::declined};
    AttendancePopoverContent content(summary, false, 240);
    const auto rows = content.findChildren<QLabel*>(QStringLiteral("attendanceRow"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->text(), shortened(name49) + QStringLiteral(" declined"));
    EXPECT_EQ(rows[0]->accessibleName(), line);
    EXPECT_TRUE(rows[0]->toolTip().contains(line));
    // Sixty words do not fit three lines at 208 points: the third ends in "…".
    EXPECT_TRUE(rows[1]->text().endsWith(QStringLiteral("…")));
    EXPECT_LE(rows[1]->heightForWidth(208), 3 * rows[1]->fontMetrics().lineSpacing() + 4);
    EXPECT_EQ(rows[1]->accessibleName(), summary.supporting[1]);
}

TEST(AttendancePopoverContent, WidthFollowsTheScreen)
{
    const struct Case {
        std::optional<double> screen;
        int width;
    } cases[] = {{250, 240}, {330, 290}, {400, 320}, {1440, 320}, {std::nullopt, 300}};
    for (const Case& c : cases)
        EXPECT_EQ(AttendancePopoverContent::popoverWidth(c.screen), c.width) << c.screen.value_or(-1);
}
