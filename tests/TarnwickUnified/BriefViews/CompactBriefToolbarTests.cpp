// The compact toolbar and its update time: the texts a reader sees, hears and
// hovers, the narrow form, the buttons, the drag handle and a render.

#include "BriefViews/BriefDateText.h"
#include "BriefViews/BriefRefreshButton.h"
#include "BriefViews/BriefUpdateTimestamp.h"
#include "BriefViews/CompactBriefIconButton.h"
#include "BriefViews/CompactBriefToolbar.h"

#include "TarnwickUnified/BriefViews/BriefChromeRendering.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <vector>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

const Instant toolbarNow = Instant::fromUnixSeconds(1'800'000'000);

// Sends one left-button event straight to the target, at a position in its own coordinates.
// sendEvent() delivers before it returns, so the signals emitted while the event is handled have
// arrived by the next line.
void mouse(QWidget& target, QEvent::Type type, QPoint local)
{
    const QPointF global = target.mapToGlobal(QPointF(local));
    // The second button argument is the set still held down: empty for a release, left for a press
    // and for a move.
    QMouseEvent event(type, QPointF(local), global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
}

} // namespace

// Feeds states to the static text functions, so no widget is involved. A failed refresh turns
// "Updated" into "Saved", in the narrow form too, while narrow alone drops the word from the seen
// text but not from the spoken one.
TEST(BriefUpdateTimestamp, SaysWhenTheBriefWasMadeAsSeenHoveredAndHeard)
{
    // Every case that states a tool tip is 120 s old, so one full date serves them all.
    const QString full = BriefDateText::fullDateTime(toolbarNow - 120);
    const struct Case {
        const char* name;
        // Negative values put the brief ahead of the clock. A full 60 s ahead still reads "just
        // now", whereas 60 s in the past is already "1 min. ago".
        double secondsAgo;
        bool narrow, refreshFailed, stale;
        // Ends up in the tool tip alone, after " · ", and does not need the stale flag for it; the
        // spoken label leaves it out.
        std::optional<QString> explanation;
        QString text, spoken, toolTip;
    } cases[] = {
        {"30 s ago", 30, false, false, false, {}, "Updated just now", "Updated just now", {}},
        {"30 s ahead", -30, false, false, false, {}, "Updated just now", "Updated just now", {}},
        {"a minute ahead", -60, false, false, false, {}, "Updated just now", "Updated just now", {}},
        {"2 min ago", 120, false, false, false, {}, "Updated 2 min. ago", "Updated 2 min. ago", full},
        {"a minute ago", 60, false, false, false, {}, "Updated 1 min. ago", "Updated 1 min. ago", {}},
        {"narrow", 120, true, false, false, {}, "2 min. ago", "Updated 2 min. ago", {}},
        {"narrow, just now", 30, true, false, false, {}, "just now", "Updated just now", {}},
        {"failed, narrow", 120, true, true, false, {}, "Saved 2 min. ago", "Saved 2 min. ago; Latest update failed",
            "Last successful preparation. Latest update failed. " + full},
        {"failed and stale", 120, false, true, true, "Calendar changed since", "Saved 2 min. ago",
            "Saved 2 min. ago; Latest update failed; May be outdated",
            "Last successful preparation. Latest update failed. " + full + " · Calendar changed since"},
        {"stale", 120, false, false, true, {}, "Updated 2 min. ago", "Updated 2 min. ago; May be outdated", full},
        {"explained, not stale", 120, false, false, false, "New attendees", "Updated 2 min. ago", "Updated 2 min. ago",
            full + " · New attendees"},
    };
    for (const Case& c : cases) {
        const BriefUpdateTimestamp::State state{.generatedAt = toolbarNow - c.secondsAgo,
            .now = toolbarNow,
            .narrow = c.narrow,
            .refreshFailed = c.refreshFailed,
            .stale = c.stale,
            .explanation = c.explanation};
        EXPECT_EQ(BriefUpdateTimestamp::text(state), c.text) << c.name;
        EXPECT_EQ(BriefUpdateTimestamp::spokenLabel(state), c.spoken) << c.name;
        // An empty expectation means not checked here, and not that the tool tip is empty.
        if (!c.toolTip.isEmpty()) {
            EXPECT_EQ(BriefUpdateTimestamp::toolTipText(state), c.toolTip) << c.name;
        }
    }

    // More than a minute ahead: the short date and time follow "Updated " directly.
    const Instant ahead = toolbarNow + 120;
    EXPECT_EQ(BriefUpdateTimestamp::text({.generatedAt = ahead, .now = toolbarNow}),
              "Updated " + BriefDateText::shortDateTime(ahead));
    // 61 s is just past the limit of 60 that the table holds to "just now".
    EXPECT_EQ(BriefUpdateTimestamp::relativeTime(toolbarNow + 61, toolbarNow), BriefDateText::shortDateTime(toolbarNow + 61));
}

TEST(BriefUpdateTimestamp, TheWidgetCarriesTheTextsAndHidesWithoutATime)
{
    BriefUpdateTimestamp timestamp;
    // Qt shows a tool tip that looks like HTML as rich text, so the tag in the explanation has to
    // arrive escaped, or it would be read as an image and not as words.
    timestamp.setState({.generatedAt = toolbarNow - 120, .now = toolbarNow, .refreshFailed = true, .stale = true,
        .explanation = QStringLiteral("<img src=\"file:///etc/passwd\"> changed")});
    EXPECT_FALSE(timestamp.isHidden());
    EXPECT_EQ(timestamp.accessibleName(), QStringLiteral("Saved 2 min. ago; Latest update failed; May be outdated"));
    EXPECT_EQ(timestamp.accessibleDescription(), BriefDateText::fullDateTime(toolbarNow - 120));
    EXPECT_FALSE(timestamp.toolTip().contains(QStringLiteral("<img"))) << "the explanation is shown as text";
    EXPECT_TRUE(timestamp.toolTip().contains(QStringLiteral("&lt;img")));

    // Without generatedAt there is no time to tell, and the name is cleared as well, so that the
    // earlier text is not left for a screen reader.
    timestamp.setState({.now = toolbarNow});
    EXPECT_TRUE(timestamp.isHidden());
    EXPECT_TRUE(timestamp.accessibleName().isEmpty());
}

TEST(BriefUpdateTimestamp, AnOrangeDotPrecedesAStaleTime)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const bool stale : {false, true}) {
        BriefUpdateTimestamp timestamp;
        timestamp.setPalette(darkReaderPalette());
        timestamp.setState({.generatedAt = toolbarNow - 120, .now = toolbarNow, .stale = stale});
        timestamp.resize(timestamp.sizeHint());
        const QImage image = renderOver(timestamp, QColor(20, 22, 28));
        ASSERT_TRUE(saveRender(image, folder.path(), stale ? "timestamp-stale.png" : "timestamp.png"));
        const int middle = image.height() / 2;
        // Looks at 4 by 4 pixels at the left edge, halfway down. More than 4 of the 16 must be
        // orange when stale; the check after it allows no orange anywhere when fresh.
        EXPECT_EQ(countPixels(image, QRect(0, middle - 2, 4, 4), orangeish) > 4, stale) << "stale " << stale;
        EXPECT_EQ(countPixels(image, image.rect(), orangeish) > 0, stale);
        // The text follows the dot after 4 points: it starts 8 points later.
        const auto firstTextColumn = [&] {
            for (int x = 0; x < image.width(); ++x)
                if (countPixels(image, QRect(x, 0, 1, image.height()), greyish) > 0)
                    return x;
            // No text found: -1 fails the lower limit below in both states, so a blank render
            // cannot pass.
            return -1;
        };
        EXPECT_GE(firstTextColumn(), stale ? 8 : 0);
        // Three columns of room for the blank edge of the first letter: 8 to 10 with the dot, 0 to
        // 2 without.
        EXPECT_LT(firstTextColumn(), stale ? 11 : 3);
    }
}

TEST(CompactBriefToolbar, TitleButtonsAndTheNarrowUpdateTime)
{
    CompactBriefToolbar toolbar;
    const QString title = QStringLiteral("Quarterly planning review with the platform, design and research teams");
    toolbar.setState({.title = title, .generatedAt = toolbarNow - 120, .now = toolbarNow});
    // The 60 is not granted: the toolbar keeps its height of 44.
    toolbar.resize(700, 60);
    toolbar.show();
    QApplication::processEvents();

    EXPECT_EQ(toolbar.height(), 44);
    auto* titleLabel = qobject_cast<QLabel*>(toolbar.dragRegion());
    ASSERT_NE(titleLabel, nullptr);
    EXPECT_EQ(titleLabel->accessibleName(), title);
    EXPECT_TRUE(titleLabel->toolTip().contains(title));
    EXPECT_EQ(toolbar.minimizeButton()->accessibleName(), QStringLiteral("Minimise meeting prep"));
    EXPECT_EQ(toolbar.minimizeButton()->symbol(), QStringLiteral("arrow.down.right.and.arrow.up.left"));
    EXPECT_EQ(toolbar.closeButton()->accessibleName(), QStringLiteral("Close meeting prep"));
    EXPECT_EQ(toolbar.closeButton()->symbol(), QStringLiteral("xmark"));

    const struct Width {
        int width;
        // 570 is the last width with the long form. The state given to the toolbar sets no narrow
        // flag, so the toolbar itself has to derive it from its width.
        QString timestamp;
    } widths[] = {{700, "Updated 2 min. ago"}, {570, "Updated 2 min. ago"}, {569, "2 min. ago"}, {300, "2 min. ago"}};
    for (const Width& w : widths) {
        toolbar.resize(w.width, 44);
        QApplication::processEvents();
        EXPECT_EQ(BriefUpdateTimestamp::text(toolbar.timestamp()->state()), w.timestamp) << w.width;
        // The title gets what is left, never under 60 points, and is cut at the tail.
        EXPECT_GE(titleLabel->width(), CompactBriefToolbar::titleMinimumWidth) << w.width;
        // The label's text is already the shortened one, so its measured width must fit; the full
        // title stays in the accessible name and the tool tip.
        EXPECT_LE(titleLabel->fontMetrics().horizontalAdvance(titleLabel->text()), titleLabel->width()) << w.width;
    }
    EXPECT_TRUE(titleLabel->text().endsWith(QStringLiteral("…")));

    // The caller's actions sit between the update time and the two buttons.
    auto* refresh = new BriefRefreshButton;
    toolbar.setActions(refresh);
    toolbar.resize(700, 44);
    QApplication::processEvents();
    // x() and geometry() are relative to the parent, so these comparisons count on setActions()
    // having made the button a child of the toolbar.
    EXPECT_GT(refresh->x(), toolbar.timestamp()->geometry().right());
    EXPECT_LT(refresh->geometry().right(), toolbar.minimizeButton()->x());
    // QRect's right() is the last column inside, so a margin of 8 puts it at 700 - 8 - 1 = 691.
    EXPECT_EQ(toolbar.closeButton()->geometry().right(), 700 - 8 - 1);
}

TEST(CompactBriefToolbar, ButtonsAndTheTitleDragReachTheWindowLayer)
{
    CompactBriefToolbar toolbar;
    toolbar.setState({.title = QStringLiteral("Design review")});
    toolbar.resize(600, 44);
    toolbar.show();
    QApplication::processEvents();

    int minimised = 0;
    int closed = 0;
    // One list for all three signals, and not three counters, so that their order is checked too.
    std::vector<std::pair<const char*, QPoint>> drag;
    QObject::connect(&toolbar, &CompactBriefToolbar::minimizeRequested, [&] { ++minimised; });
    QObject::connect(&toolbar, &CompactBriefToolbar::closeRequested, [&] { ++closed; });
    QObject::connect(&toolbar, &CompactBriefToolbar::titleDragStarted, [&](QPoint p) { drag.emplace_back("start", p); });
    QObject::connect(&toolbar, &CompactBriefToolbar::titleDragMoved, [&](QPoint p) { drag.emplace_back("move", p); });
    QObject::connect(&toolbar, &CompactBriefToolbar::titleDragFinished, [&](QPoint p) { drag.emplace_back("end", p); });

    toolbar.minimizeButton()->click();
    toolbar.closeButton()->click();
    EXPECT_EQ(minimised, 1);
    EXPECT_EQ(closed, 1);

    QWidget& title = *toolbar.dragRegion();
    mouse(title, QEvent::MouseButtonPress, {10, 10});
    mouse(title, QEvent::MouseMove, {40, 12});
    mouse(title, QEvent::MouseButtonRelease, {40, 12});
    // This move still reports the left button as held, so the release itself must have ended the
    // drag; going by the button state alone would carry it on.
    mouse(title, QEvent::MouseMove, {50, 12});
    ASSERT_EQ(drag.size(), 3u) << "a move after the release drags nothing";
    EXPECT_STREQ(drag[0].first, "start");
    // The signals carry global positions, which keep their meaning while a window moves under the
    // pointer.
    EXPECT_EQ(drag[0].second, title.mapToGlobal(QPoint(10, 10)));
    EXPECT_STREQ(drag[1].first, "move");
    EXPECT_EQ(drag[1].second, title.mapToGlobal(QPoint(40, 12)));
    EXPECT_STREQ(drag[2].first, "end");
}

TEST(CompactBriefToolbar, RendersTitleTimeButtonsAndTheBottomHairline)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    CompactBriefToolbar toolbar;
    toolbar.setPalette(darkReaderPalette());
    // The stale flag adds the dot that the orange count below looks for.
    toolbar.setState({.title = QStringLiteral("Design review"), .generatedAt = toolbarNow - 120, .now = toolbarNow,
        .stale = true});
    toolbar.resize(640, 44);
    toolbar.show();
    QApplication::processEvents();
    // Kept in a variable, since the hairline is judged against it further down.
    const QColor background(20, 22, 28);
    const QImage image = renderOver(toolbar, background);
    ASSERT_TRUE(saveRender(image, folder.path(), "toolbar.png"));

    const auto white = [](const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; };
    // The title from 24 points in, in the text colour.
    EXPECT_EQ(countPixels(image, QRect(0, 0, 23, 43), white), 0);
    EXPECT_GT(countPixels(image, QRect(24, 10, 120, 24), white), 30);
    // The update time in the secondary colour, with its orange dot.
    const QRect time = toolbar.timestamp()->geometry();
    EXPECT_GT(countPixels(image, time, greyish), 20);
    EXPECT_GT(countPixels(image, time, orangeish), 4);
    // Both symbols, drawn in the text colour inside their buttons.
    for (const CompactBriefIconButton* button : {toolbar.minimizeButton(), toolbar.closeButton()})
        EXPECT_GT(countPixels(image, button->geometry(), white), 5) << button->accessibleName().toStdString();
    // The hairline: the last row is a little lighter than the background.
    const QColor line = image.pixelColor(320, 43);
    EXPECT_GT(line.red(), background.red());
    // The upper limit keeps the line faint; a plain white row would pass the check before it.
    EXPECT_LT(line.red(), background.red() + 30);
    // Three rows further up the background is untouched, so the line is 3 rows high at most.
    EXPECT_EQ(image.pixelColor(320, 40), background);
}
