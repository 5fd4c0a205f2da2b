/*
 * Builds the morning brief's widgets over a model whose clock the tests set, then checks their
 * geometry, text, colours and the calls their controls make. Most tests put the shared feature
 * into a state, let `make()` build and refresh a surface from a snapshot, and read the widgets
 * back. Clock, busy flag, message and failure details belong to the model, not the surface, so
 * they carry over from one surface to the next within a test. Changes that reach the widgets
 * through events need `prepPanelTurns()` before they are checked. The last test measures a
 * wrapping label alone, without the model.
 */
#include "PrepViews/MorningContentSurface.h"
#include "PrepViews/MeetingPrepView.h"

#include "AppModel/BriefEntries.h"
#include "Briefs/BriefFeature.h"
#include "Morning/MorningBriefFeature.h"
#include "PrepViews/MorningContentView.h"
#include "PrepViews/MorningDetailsSheet.h"
#include "PrepViews/MorningPreparationRows.h"
#include "PrepViews/MorningPrioritiesSection.h"
#include "PrepViews/MorningSourcesSheet.h"
#include "PrepViews/MorningStateBlock.h"
#include "PrepViews/MorningSurfaceHeader.h"
#include "PrepViews/MorningSurfaceStyle.h"
#include "TarnwickUnified/BriefViews/CodedFailure.h"
#include "TarnwickUnified/PrepViews/PrepPanelModel.h"
#include "BriefViews/BriefRefreshButton.h"
#include "BriefViews/CompactBriefIconButton.h"
#include "AppModel/MorningFeatures.h"

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>


namespace tarnwick {
namespace {

using namespace tarnwick::testing;
using Surface = tarnwick::MorningContentSurface;

using Control = MorningSurfaceControl;

// 2025-03-10 09:00 UTC: "review" runs 09:30-10:30 and "standup" 11:00-11:15.
constexpr Instant morning = TimelineModel::start;

// The text is derived from the title, so "Fourth" reads "Fourth in full." and a test can tell the
// two apart. Without a third argument the item cites no sources, which is the case that disables
// its sources button.
MorningContentSnapshot::Item item(const QString& id, const QString& title, QStringList sources = {})
{
    return {.id = id, .title = title, .text = title + QStringLiteral(" in full."), .sourceIDs = std::move(sources)};
}

// A brief of the fixture's day: five priorities (three shown), both meetings
// worth preparing for, an open loop and three sources, of which only the
// first has an address safe to open.
MorningContentSnapshot fixtureBrief()
{
    MorningContentSnapshot brief;
    // Offsets are in seconds: 3300 is 55 minutes before 09:00 and 3600 a full hour. The two times
    // differ on purpose in effect: the header reports the first and the footer the second, so
    // mixing them up fails a test.
    brief.generatedAt = morning - 3300; // 08:05
    brief.cutoff = morning - 3600;      // 08:00
    brief.thesis = {.id = QStringLiteral("big"), .title = QStringLiteral("Release week hinges on the review"),
        .text = QStringLiteral("Settle the open risks before the standup.")};
    // Citations cover three cases: one source for the first priority, none for the second, and two
    // that are not neighbours in the brief for the third.
    brief.priorities = {item("p1", "Close the risk list", {"s2"}), item("p2", "Answer the vendor"), item("p3", "Book the demo", {"s1", "s3"}),
        item("p4", "Fourth"), item("p5", "Fifth")};
    // These ids must equal the ids of the fixture's calendar events. The brief carries only the
    // cue; the row's title, such as "Design review", comes from the event with the same id.
    brief.preparations = {{.id = QStringLiteral("review"), .cue = QStringLiteral("Bring the risk list.")},
        {.id = QStringLiteral("standup"), .cue = QStringLiteral("Share blockers.")}};
    brief.openLoop = item("loop", "Vendor contract", {"s1"});
    // `relatedItems` holds titles as they are displayed, not item ids. The three entries differ in
    // what the sheet can offer: an https address, a file address, and neither an address nor
    // related items.
    brief.sources = {
        {.id = QStringLiteral("s1"), .title = QStringLiteral("Contract thread"), .text = QStringLiteral("Signed copy pending."),
            .url = QUrl(QStringLiteral("https://mail.example.com/thread/1")), .relatedItems = {"Book the demo", "Vendor contract"}},
        {.id = QStringLiteral("s2"), .title = QStringLiteral("Risk register"), .text = QStringLiteral("Three open risks."),
            .url = QUrl(QStringLiteral("file:///home/ada/risks.txt")), .relatedItems = {"Close the risk list"}},
        {.id = QStringLiteral("s3"), .title = QStringLiteral("Demo notes"), .text = QStringLiteral("Room booked."), .url = std::nullopt,
            .relatedItems = {}},
    };
    brief.notice = QStringLiteral("Monday 10 March");
    brief.sourceNotice = QStringLiteral("Supporting excerpts from this generation.");
    // Date and zone together decide whether the brief counts as today's, so a test that changes
    // the model's zone has to keep this pair in mind.
    brief.targetDate = QStringLiteral("2025-03-10");
    brief.targetZone = QStringLiteral("UTC");
    return brief;
}

// Compares channel by channel and stops at the first match, so a single pixel is enough for true,
// while false means that no pixel in the image comes close. With the default tolerance a red of
// 100 accepts 76 to 124. The slack allows for text whose antialiased strokes hardly reach the full
// colour.
bool hasColorNear(const QImage& image, const QColor& color, int tolerance = 24)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) <= tolerance && std::abs(pixel.green() - color.green()) <= tolerance
                && std::abs(pixel.blue() - color.blue()) <= tolerance)
                return true;
        }
    return false;
}

// The region of `widget` in a grab of the whole surface, so that a colour
// check sees what was painted there as part of the surface.
QImage regionOf(const QImage& surface, const QWidget& widget, const QWidget& root)
{
    // A grab is measured in device pixels and widget geometry in logical ones. At a ratio of 2 a
    // widget at (10, 20) starts at pixel (20, 40); without the scale the copy would show the wrong
    // part of the surface.
    const qreal scale = surface.devicePixelRatio();
    const QRect area(widget.mapTo(&root, QPoint(0, 0)) * scale, widget.size() * scale);
    return surface.copy(area);
}

// Whether a part made only when needed is there and shown.
bool shows(const QWidget* part, const QWidget& surface)
{
    // `isVisibleTo` asks whether the part would show if the surface did, so the answer does not
    // hang on the window itself. A part that was not made yet is null and counts as not shown.
    return part && part->isVisibleTo(&surface);
}

// Shares its name with the widget under test because `TEST_F` takes the suite's name from the
// fixture class. Inside this unnamed namespace the plain name therefore means the fixture, and the
// widget is reached through the `Surface` alias declared above.
class MorningContentSurface : public ::testing::Test {
protected:
    MorningContentSurface()
    {
        // The result is dropped, so the call stands for its effect alone, and the controller is
        // read after it.
        fixture.model->morning().feature();
        feature = fixture.model->morning().controller();
        // No meeting brief is started behind the morning runs the tests make.
        auto& briefs = dynamic_cast<BriefFeature&>(fixture.model->briefFeature());
        // The configuration is copied, changed in one field and set again, which leaves its other
        // settings as they were. The cast to a reference throws if the model holds another kind of
        // feature, so a wrong setup stops the test here.
        BriefConfiguration configuration = briefs.configuration();
        configuration.automatic = false;
        briefs.setConfiguration(configuration);
        prepPanelTurns();
    }

    ~MorningContentSurface() override
    {
        // Every surface goes before the model it reads.
        surfaces.clear();
        // Work that closing the surfaces left in the event queue runs here, while the model is
        // still alive; the members are destroyed only after this body ends.
        prepPanelTurns();
    }

    // The fixture owns the surface, and the reference holds until `surfaces` is cleared. Making
    // further surfaces does not invalidate it, since the vector moves the pointers and not the
    // widgets. The snapshot is fixed at construction, so showing another brief takes another call.
    Surface& make(MorningContentSnapshot snapshot, int width = 1000)
    {
        surfaces.push_back(std::make_unique<Surface>(MeetingPrepView::sources(*fixture.model), std::move(snapshot)));
        Surface& surface = *surfaces.back();
        surface.resize(width, 720);
        surface.show();
        // Events from showing and resizing are handled first, and the refresh then reads the
        // feature as the test has set it. Feature state should therefore be in place before
        // `make()` is called.
        prepPanelTurns();
        surface.refresh();
        return surface;
    }

    // Moves the model's clock and lets what follows from that run. A test that already has a
    // surface calls its `refresh()` afterwards, as the one about ended meetings does.
    void setNow(Instant date)
    {
        fixture.model->presentationClock().set(date);
        prepPanelTurns();
    }

    // Does not turn the event loop itself; the caller does so before it looks at a surface.
    void allowCommandLine(bool allowed)
    {
        auto& briefs = dynamic_cast<BriefFeature&>(fixture.model->briefFeature());
        BriefConfiguration configuration = briefs.configuration();
        configuration.allowCLI = allowed;
        briefs.setConfiguration(configuration);
    }

    // `at()` throws for a missing row, so a wrong index fails the test instead of reading past the
    // end.
    static MorningPreparationRow& row(Surface& surface, std::size_t index)
    {
        return *surface.preparations().rows().at(index);
    }

    // Declaration order matters: members are destroyed in reverse, so the surfaces would go before
    // the model even without the explicit clear. `feature` points into the model and owns nothing.
    PrepPanelModel fixture;
    MorningBriefFeature* feature = nullptr;
    std::vector<std::unique_ptr<Surface>> surfaces;
};

// Checks the metrics themselves and then the widgets that must follow them, so a correct number
// that is not applied to the layout also fails.
TEST_F(MorningContentSurface, TheLayoutFollowsTheWidthsMetrics)
{
    struct Case {
        int width;
        double padding, header, footer, side, gap;
    };
    // The expected measures grow with the width but not by a common factor: from 700 to 900 the
    // padding gains 6 and the side column 36.
    const Case cases[] = {
        {700, 16, 44, 28, 218, 24},
        {800, 18, 45, 29, 228, 28},
        {900, 22, 47, 31, 254, 34},
        {1200, 24, 48, 32, 270, 36},
    };
    Surface& surface = make(fixtureBrief());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        surface.resize(c.width, 720);
        prepPanelTurns();
        const MorningBriefLayoutMetrics& metrics = surface.state().metrics();
        EXPECT_EQ(metrics.width(), c.width);
        EXPECT_DOUBLE_EQ(metrics.horizontalPadding(), c.padding);
        EXPECT_DOUBLE_EQ(metrics.sideColumnWidth(), c.side);
        EXPECT_DOUBLE_EQ(metrics.columnGap(), c.gap);
        EXPECT_EQ(surface.header().height(), qRound(c.header));
        EXPECT_EQ(surface.footer().height(), qRound(c.footer));
        EXPECT_EQ(surface.layout()->contentsMargins().left(), qRound(c.padding));
        // The main column widget also takes half of the gap beside it. At 700 the column is 700 -
        // 32 - 218 - 24 = 426, and the widget is 426 + 12 = 438 wide.
        const double main = c.width - 2 * c.padding - c.side - c.gap;
        EXPECT_EQ(surface.mainColumn().width(), qRound(main + c.gap / 2));
    }
    // Too narrow for a main column: only the half gap is left of it.
    surface.resize(200, 720);
    // With the measures of the 700 case the sum would be 200 - 32 - 218 - 24 = -74. The metrics
    // stop at 0 instead of going negative, and the widget keeps 12, half of the 24 gap.
    prepPanelTurns();
    EXPECT_EQ(surface.state().metrics().mainColumnWidth(), 0);
    EXPECT_EQ(surface.mainColumn().width(), 12);
}

TEST_F(MorningContentSurface, HairlinesAreHalfAPoint)
{
    // At scale 1 half a point covers half the pixel: the rule at half its opacity.
    const int full = qAlpha(MorningSurfaceStyle::rule().rgba());
    // Both directions are drawn, since width and height trade places between them and a mistake in
    // one would not show in the other.
    for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        MorningHairline line(orientation, nullptr, 20);
        line.resize(orientation == Qt::Horizontal ? QSize(20, 1) : QSize(1, 20));
        QImage image(line.size(), QImage::Format_ARGB32_Premultiplied);
        // Starting from transparent makes the alpha read back the line's own. `DrawChildren` alone
        // leaves out the window background, which would otherwise fill the image and hide the half
        // coverage.
        image.fill(Qt::transparent);
        line.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_NEAR(qAlpha(image.pixel(0, 0)), full / 2.0, 1) << int(orientation);
    }
    // At scale 2 it is one whole device pixel of the layout's two.
    const QImage twice = MorningHairline::rule(QSize(10, 1), 2, Qt::Horizontal);
    // The logical 10 by 1 rule becomes 20 by 2 pixels. Only the first of the two rows is painted,
    // at full opacity, so the line stays sharp instead of being spread thinly over both.
    ASSERT_EQ(twice.size(), QSize(20, 2));
    EXPECT_EQ(qAlpha(twice.pixel(3, 0)), full);
    EXPECT_EQ(qAlpha(twice.pixel(3, 1)), 0);
    const QImage upright = MorningHairline::rule(QSize(1, 10), 2, Qt::Vertical);
    EXPECT_EQ(qAlpha(upright.pixel(0, 5)), full);
    EXPECT_EQ(qAlpha(upright.pixel(1, 5)), 0);
}

// Finds the extra spacing by comparison: the font's own metrics give the height of the plain
// wrapped text, and whatever the label asks for beyond that must come from the spacing between
// lines.
TEST_F(MorningContentSurface, TheThesisPrioritiesAndOpenLoopWrapWithTheBodyLineSpacing)
{
    Surface& surface = make(fixtureBrief());
    ASSERT_NE(surface.priorities(), nullptr);
    ASSERT_NE(surface.openLoop(), nullptr);
    const std::vector<std::pair<const char*, QLabel*>> texts{{"thesis", &surface.thesisText()},
        {"priority", surface.priorities()->rows()[0].text}, {"open loop", &surface.openLoop()->text()}};
    for (const auto& [what, label] : texts) {
        SCOPED_TRACE(what);
        // Narrow enough to force wrapping in all three texts. The label's margins are taken off
        // before measuring, since the text wraps only in what is left.
        constexpr int width = 70;
        const QMargins margins = label->contentsMargins();
        const QFontMetrics metrics(label->font());
        const int inner = metrics.boundingRect(QRect(0, 0, width - margins.left() - margins.right(), 100000),
                                    Qt::TextWordWrap, label->text())
                              .height();
        // The plain height divided by the line spacing gives the number of lines. Spacing falls
        // between lines and not after the last, so four lines should add 3 * 3 = 9 pixels; the
        // tolerance of 2 absorbs rounding.
        const int lines = int(std::lround(double(inner) / metrics.lineSpacing()));
        // A single line has no gaps, so the expected extra would be 0 and the comparison below
        // would prove nothing.
        ASSERT_GE(lines, 2) << "wraps at this width";
        const int plain = inner + margins.top() + margins.bottom();
        EXPECT_NEAR(label->heightForWidth(width) - plain, 3 * (lines - 1), 2) << lines << " lines";
    }
}

TEST_F(MorningContentSurface, ABriefThatFitsItsColumnDoesNotScroll)
{
    Surface& surface = make(fixtureBrief(), 840);
    const QScrollBar& bar = *surface.mainColumn().verticalScrollBar();
    // A maximum of 0 means the content is no taller than the viewport, so there is nothing to
    // scroll.
    EXPECT_EQ(bar.maximum(), 0);
    // Laid out narrow first, the column is measured again at the width it has now.
    surface.resize(300, 720);
    // The narrow layout has to take effect before the surface is widened again. Text wrapped at
    // 300 is taller, and a height kept from then would leave the bar with a range at 1000.
    prepPanelTurns();
    surface.resize(1000, 720);
    prepPanelTurns();
    EXPECT_EQ(bar.maximum(), 0);
}

TEST_F(MorningContentSurface, EachStateShowsItsHeaderMainColumnAndFooter)
{
    const QString progress = QStringLiteral("Checking assistant connection…");
    const QString failure = QStringLiteral("The assistant did not answer.");
    // `controls` is compared with the buttons of whichever part the case shows, the state block or
    // the notice row.
    struct Case {
        const char* name;
        bool placeholder;
        bool busy;
        bool failed;
        bool nextDay;
        QString header;
        QString stateTitle; // empty: no state block
        QString notice;     // empty: no notice row
        QStringList controls;
        QString footer;
    };
    // A placeholder reports its state in the block that stands in place of the brief, while a real
    // brief stays on screen and reports in the notice row. No case expects both parts at once. The
    // header and footer add the day to their times only once the brief is out of date.
    const Case cases[] = {
        {"not prepared", true, false, false, false, "Not prepared", "Your morning brief is not ready yet.", {}, {"Prepare brief"},
            "Your calendar is available"},
        {"preparing the first brief", true, true, false, false, "Preparing…", "Preparing your brief…", {}, {"Cancel"},
            "Your calendar is available"},
        {"first brief failed", true, false, true, false, "Not prepared", "Couldn’t prepare your brief.", {}, {"Retry", "Details"},
            "Your calendar is available"},
        {"today's brief", false, false, false, false, "Updated 08:05", {}, {}, {}, "Evidence as of 08:00"},
        {"refreshing", false, true, false, false, "Updated 08:05", {}, progress, {"Cancel"}, "Evidence as of 08:00"},
        {"refresh failed", false, false, true, false, "Updated 08:05", {}, failure, {"Retry", "Details"}, "Evidence as of 08:00"},
        {"out of date", false, false, false, true, "Updated 10 Mar · 08:05", {},
            "This saved brief is out of date. Refresh to prepare today’s brief.", {"Retry"}, "Evidence as of 10 Mar · 08:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The feature and clock outlive the surfaces, so each pass sets all of them anew,
        // including the values that are off. Otherwise a failure from one case would still be
        // there in the next.
        setNow(c.nextDay ? morning + 86400 : morning);
        feature->setBusy(c.busy);
        feature->setMessage(c.busy ? progress : c.failed ? failure : QString());
        feature->setFailureDetails(c.failed ? std::optional<QString>(QStringLiteral("stage: synthesis")) : std::nullopt);
        // Built after the feature is set, since `make()` ends with the refresh that reads it.
        Surface& surface = make(c.placeholder ? MorningContentSnapshot::placeholder(morning) : fixtureBrief());

        EXPECT_EQ(surface.header().status().text(), c.header);
        EXPECT_EQ(surface.header().refreshButton().busy(), c.busy);
        EXPECT_EQ(surface.footer().text().text(), c.footer);
        EXPECT_EQ(shows(surface.stateBlock(), surface), !c.stateTitle.isEmpty());
        EXPECT_EQ(surface.thesisTitle().isVisibleTo(&surface), !c.placeholder);
        EXPECT_EQ(shows(surface.noticeRow(), surface), !c.notice.isEmpty());
        if (!c.stateTitle.isEmpty()) {
            ASSERT_NE(surface.stateBlock(), nullptr);
            EXPECT_EQ(surface.stateBlock()->title().text(), c.stateTitle);
            EXPECT_EQ(surface.stateBlock()->controls().shownTitles(), c.controls);
            // The progress bar goes with busy alone: it stays hidden beside "Prepare brief" and
            // beside "Retry".
            EXPECT_EQ(surface.stateBlock()->controls().progress().isVisibleTo(&surface), c.busy);
        }
        if (!c.notice.isEmpty()) {
            ASSERT_NE(surface.noticeRow(), nullptr);
            EXPECT_EQ(surface.noticeRow()->text().text(), c.notice);
            EXPECT_EQ(surface.noticeRow()->controls().shownTitles(), c.controls);
            // Only a failure is drawn in the failure colour. Progress and the out of date message
            // use ordinary ink, although the latter offers a Retry button too.
            const QColor color = surface.noticeRow()->text().palette().color(QPalette::WindowText);
            EXPECT_EQ(color, c.failed ? MorningSurfaceStyle::failure() : MorningSurfaceStyle::ink());
        }
        // The meetings are today's only.
        EXPECT_EQ(surface.preparations().isVisibleTo(&surface), !c.placeholder && !c.nextDay);
        // Removes the surface before the next pass changes the feature, so that no earlier surface
        // reacts to a state meant for another case.
        surfaces.clear();
    }
    feature->setBusy(false);
}

TEST_F(MorningContentSurface, ABriefOfAnotherDayOrZoneIsOutOfDate)
{
    // Only the zone differs from the fixture's brief; the target date stays 2025-03-10.
    MorningContentSnapshot berlin = fixtureBrief();
    berlin.targetZone = QStringLiteral("Europe/Berlin");
    struct Case {
        const char* name;
        QByteArray zone;
        Instant now;
        bool today;
    };
    // 09:00 UTC is 10:00 in Berlin and 05:00 in New York, so the date is 10 March in both places
    // and only the zone can make the third case out of date.
    const Case cases[] = {
        {"Berlin, its day", "Europe/Berlin", morning, true},
        {"Berlin, the next day", "Europe/Berlin", morning + 86400, false},
        // The same calendar date in another zone is not the brief's delivery.
        {"New York, same date", "America/New_York", morning, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.model->systemTimeZoneChanged(QTimeZone(c.zone));
        setNow(c.now);
        Surface& surface = make(berlin);
        // Neither a failure nor a running refresh is set here, so the notice row can only come
        // from the brief being out of date.
        EXPECT_EQ(shows(surface.noticeRow(), surface), !c.today);
        if (c.today)
            EXPECT_EQ(surface.dateLine().text(), QStringLiteral("Monday, 10 March"));
        else
            EXPECT_EQ(surface.dateLine().text(), QStringLiteral("Saved brief · 2025-03-10"));
        surfaces.clear();
    }
}

TEST_F(MorningContentSurface, AStateBlockFailureIsCutAt420CharactersAndTheNoticeShowsItWhole)
{
    // The pair sits on both sides of the limit: 420 characters stay as they are, and the 421st
    // brings the cut. The odd letter at the end makes it plain which character was dropped.
    const QString exact(420, QLatin1Char('x'));
    feature->setFailureDetails(QStringLiteral("details"));
    for (const QString& message : {exact, exact + QLatin1Char('y')}) {
        SCOPED_TRACE(message.size());
        feature->setMessage(message);
        Surface& placeholder = make(MorningContentSnapshot::placeholder(morning));
        ASSERT_NE(placeholder.stateBlock(), nullptr);
        // The cut keeps the first 420 characters and adds the pointer to Details after them, so
        // the shown text is longer than 420.
        EXPECT_EQ(placeholder.stateBlock()->body().text(),
            message.size() == 420 ? exact : exact + QStringLiteral("… See Details."));
        Surface& brief = make(fixtureBrief());
        ASSERT_NE(brief.noticeRow(), nullptr);
        EXPECT_EQ(brief.noticeRow()->text().text(), message);
        surfaces.clear();
    }
}

// A failure's codes are for Details: the state block and the notice show the
// sentence, and a screen reader hears only that.
TEST_F(MorningContentSurface, AFailuresCodesAreLeftToDetails)
{
    feature->setFailureDetails(QStringLiteral("details"));
    // The feature is given the whole coded message, so leaving the codes out is the work of the
    // widgets under test.
    feature->setMessage(codedFailure);
    Surface& placeholder = make(MorningContentSnapshot::placeholder(morning));
    ASSERT_NE(placeholder.stateBlock(), nullptr);
    QLabel& body = placeholder.stateBlock()->body();
    EXPECT_EQ(body.text(), codedFailureSentence);
    // The spoken text is checked apart from the visible one, because a label can carry an
    // accessible name or description that differs from what it shows.
    EXPECT_FALSE(carriesCodes(spokenText(body))) << spokenText(body).toStdString();
    Surface& brief = make(fixtureBrief());
    ASSERT_NE(brief.noticeRow(), nullptr);
    QLabel& notice = brief.noticeRow()->text();
    EXPECT_EQ(notice.text(), codedFailureSentence);
    EXPECT_FALSE(carriesCodes(spokenText(notice))) << spokenText(notice).toStdString();
}

TEST_F(MorningContentSurface, MeetingRowsAreLetteredInOrderAndCloseUpWhenOneHasEnded)
{
    Surface& surface = make(fixtureBrief());
    // The count is asserted before rows are read by index, here and after the refresh.
    ASSERT_EQ(surface.preparations().rows().size(), 2u);
    EXPECT_EQ(row(surface, 0).badge().letter(), QStringLiteral("A"));
    EXPECT_EQ(row(surface, 0).title().text(), QStringLiteral("Design review"));
    // Formatted by the model rather than written out, so the check follows the clock format in
    // use. 1800 seconds after 09:00 is 09:30.
    EXPECT_EQ(row(surface, 0).time().text(), fixture.model->timeText(morning + 1800, false));
    EXPECT_EQ(row(surface, 0).toolTip(), QStringLiteral("Open preparation for Design review"));
    EXPECT_EQ(row(surface, 1).badge().letter(), QStringLiteral("B"));
    // The state answers for the letter as well as the badge. The two are checked together before
    // and after the change, since they must name a meeting alike.
    EXPECT_EQ(surface.state().prepared().letter(QStringLiteral("standup")), QChar('B'));

    // 10:45: the review has ended, so the standup moves up to "A".
    setNow(morning + 6300);
    surface.refresh();
    ASSERT_EQ(surface.preparations().rows().size(), 1u);
    EXPECT_EQ(row(surface, 0).eventID(), QStringLiteral("standup"));
    EXPECT_EQ(row(surface, 0).badge().letter(), QStringLiteral("A"));
    EXPECT_EQ(surface.state().prepared().letter(QStringLiteral("standup")), QChar('A'));
}

TEST_F(MorningContentSurface, TheCueMovesToItsOwnLineBelowAMainColumnOf560)
{
    Surface& surface = make(fixtureBrief());
    // Widths whose main column comes to just over 559 and just over 560.
    const MorningBriefLayoutMetrics narrow(885.79);
    const MorningBriefLayoutMetrics wide(887.37);
    // These guard the test's own numbers. If the layout formula changes, they fail here and show
    // that the two widths no longer sit on either side of 560, rather than leaving the row checks
    // to pass or fail for the wrong reason.
    ASSERT_LT(narrow.mainColumnWidth(), 560);
    ASSERT_GE(narrow.mainColumnWidth(), 559);
    ASSERT_GE(wide.mainColumnWidth(), 560);
    ASSERT_LT(wide.mainColumnWidth(), 561);

    // The metrics go straight into the state because a widget's width is a whole number and could
    // not be set to 885.79. The surface keeps its size; only the measures its parts read are
    // changed.
    surface.state().setMetrics(narrow);
    prepPanelTurns();
    EXPECT_TRUE(row(surface, 0).cueOnOwnLine());
    EXPECT_EQ(row(surface, 0).cue().text(), QStringLiteral("Bring the risk list."));
    EXPECT_EQ(row(surface, 0).cue().contentsMargins().left(), qRound(narrow.cueIndent()));
    // The cue starts below the title.
    EXPECT_GT(row(surface, 0).cue().geometry().top(), row(surface, 0).title().geometry().bottom());

    surface.state().setMetrics(wide);
    prepPanelTurns();
    EXPECT_FALSE(row(surface, 0).cueOnOwnLine());
    EXPECT_EQ(row(surface, 0).cue().text(), QStringLiteral("Bring the risk list."));
    // On a shared line the cue begins to the right of the title's left edge, where the narrow
    // layout put it underneath.
    EXPECT_GT(row(surface, 0).cue().geometry().left(), row(surface, 0).title().geometry().left());
}

TEST_F(MorningContentSurface, HoverAndFocusHighlightTheRowAndAPressPreparesTheMeeting)
{
    Surface& surface = make(fixtureBrief());
    MorningPreparationRow& review = row(surface, 0);
    MorningPreparationRow& standup = row(surface, 1);
    // The row as drawn before hover or focus, kept as the baseline for both highlight checks.
    const QImage rest = review.grab().toImage();

    // Events are sent straight to the rows, so the result depends neither on where the pointer is
    // nor on which window is active.
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(&review, &enter);
    EXPECT_EQ(surface.state().highlighted(), QStringLiteral("review"));
    EXPECT_NE(review.grab().toImage(), rest) << "the highlighted row is washed in the accent";
    // The leave of one row after the enter of the next clears whatever is held.
    QApplication::sendEvent(&standup, &enter);
    // At this point the standup row is the highlighted one, and it is the review row that is left.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&review, &leave);
    EXPECT_EQ(surface.state().highlighted(), std::nullopt);

    // Focus on the day column's block of the same event lights the row too.
    surface.state().setFocused(MorningFocusTarget{MorningFocusTarget::Kind::event, QStringLiteral("review")});
    // Hover was just cleared, so the highlight can only come from the focus. It is matched by
    // event id: the target's kind is `event`, not `preparation`, and the row lights up all the
    // same.
    EXPECT_TRUE(surface.state().isHighlighted(QStringLiteral("review")));
    EXPECT_NE(review.grab().toImage(), rest);
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&standup, &focusIn);
    EXPECT_EQ(surface.state().focused(), (MorningFocusTarget{MorningFocusTarget::Kind::preparation, QStringLiteral("standup")}));

    // Opened first so that the check after the click means something; a panel that was closed from
    // the start would pass without the row doing anything.
    fixture.model->morning().setPanelOpen(true);
    review.click();
    EXPECT_FALSE(fixture.model->morning().panelOpen()) << "pressing the row opens the meeting's preparation";
}

TEST_F(MorningContentSurface, RendersTheThesisNumberedPrioritiesAndLetteredRowsAtBothWidths)
{
    // The widths fall on either side of the point where the cue moves to its own line: the main
    // column is under 560 at 760 and over it at 1000.
    for (const int width : {760, 1000}) {
        SCOPED_TRACE(width);
        Surface& surface = make(fixtureBrief(), width);
        // One grab of the whole surface serves all colour checks, which cut their regions from it.
        const QImage image = surface.grab().toImage();
        EXPECT_EQ(surface.thesisTitle().text(), QStringLiteral("Release week hinges on the review"));
        EXPECT_TRUE(surface.thesisTitle().isVisible());
        ASSERT_NE(surface.priorities(), nullptr);
        const auto& rows = surface.priorities()->rows();
        ASSERT_EQ(rows.size(), 3u) << "priorities after the third are not shown";
        // Numbers are two digits and start at 01, so the label is the row's index plus one with a
        // leading zero.
        QStringList numbers;
        for (const auto& shown : rows)
            numbers << shown.number->text();
        EXPECT_EQ(numbers, (QStringList{"01", "02", "03"}));
        EXPECT_TRUE(hasColorNear(regionOf(image, *rows[0].number, surface), MorningSurfaceStyle::accent()));
        // The absence check uses a tolerance of 12 where the presence checks use 24. A wide one
        // could take a shade between the later colour and its background for the accent.
        EXPECT_FALSE(hasColorNear(regionOf(image, *rows[1].number, surface), MorningSurfaceStyle::accent(), 12));
        EXPECT_TRUE(hasColorNear(regionOf(image, *rows[1].number, surface), MorningSurfaceStyle::laterPriority()));
        EXPECT_EQ(rows[0].sources->toolTip(), QStringLiteral("Sources for Close the risk list"));
        EXPECT_EQ(rows[0].sources->accessibleName(), QStringLiteral("Sources for Close the risk list"));
        EXPECT_FALSE(rows[1].sources->isEnabled()) << "a priority without sources has nothing to list";
        EXPECT_EQ(rows[1].sources->toolTip(), QStringLiteral("Sources for Answer the vendor"));

        ASSERT_EQ(surface.preparations().rows().size(), 2u);
        for (std::size_t index = 0; index < 2; ++index) {
            MorningPreparationRow& meeting = row(surface, index);
            EXPECT_EQ(meeting.badge().letter(), QString(QChar('A' + int(index))));
            EXPECT_TRUE(meeting.isVisible());
            EXPECT_TRUE(hasColorNear(regionOf(image, meeting.badge(), surface), MorningSurfaceStyle::accent()));
        }
        EXPECT_EQ(row(surface, 0).cueOnOwnLine(), width == 760);
        surfaces.clear();
    }
}

// Runs as one sequence on a single feature, where a step may rely on what the one before it left:
// the cancellation, for instance, produces the failure that offers Retry. Moving a step means
// setting up its state again.
TEST_F(MorningContentSurface, EachControlMakesItsCall)
{
    int settingsOpened = 0;
    int dismissed = 0;
    fixture.model->briefEntries().openMeetingPrepSettings = [&] { ++settingsOpened; };
    fixture.model->windowHooks().dismissPrep = [&] { ++dismissed; };
    const QString cancelled = QStringLiteral("Preparation was cancelled. Use Refresh to start again.");
    // A start shows as exactly one more epoch, say from 4 to 5. The message is tested as well so
    // that a cancellation is not taken for a start.
    const auto started = [this](std::int64_t before) {
        return feature->epoch() == before + 1 && feature->message() != QStringLiteral("Refresh cancelled.");
    };

    Surface& placeholder = make(MorningContentSnapshot::placeholder(morning));
    // Read before the click, since `started` compares against the value from before it.
    std::int64_t epoch = feature->epoch();
    ASSERT_NE(placeholder.stateBlock(), nullptr);
    placeholder.stateBlock()->controls().button(Control::prepareBrief)->click();
    EXPECT_TRUE(started(epoch)) << "Prepare brief starts a manual refresh";
    prepPanelTurns();
    // Whatever the started run has done in the turns above, the feature is put back to idle so the
    // next step begins from a known state.
    feature->setBusy(false);

    Surface& surface = make(fixtureBrief());
    epoch = feature->epoch();
    surface.header().refreshButton().click();
    EXPECT_TRUE(started(epoch)) << "the header's refresh starts a manual refresh";
    prepPanelTurns();

    // Cancel while busy, whatever the run has reached.
    feature->setBusy(true);
    surface.refresh();
    ASSERT_NE(surface.noticeRow(), nullptr);
    ASSERT_TRUE(surface.noticeRow()->controls().button(Control::cancel)->isVisibleTo(&surface));
    surface.noticeRow()->controls().button(Control::cancel)->click();
    // Cancelling is recorded as a failure with its own message and details, which is why the
    // notice offers Retry afterwards.
    EXPECT_EQ(feature->failureDetails(), cancelled);
    EXPECT_TRUE(feature->message().startsWith(QStringLiteral("Refresh cancelled.")));
    prepPanelTurns();
    feature->setBusy(false);

    // The failure now offers Retry and Details.
    surface.refresh();
    epoch = feature->epoch();
    ASSERT_NE(surface.noticeRow(), nullptr);
    ASSERT_TRUE(surface.noticeRow()->controls().button(Control::retry)->isVisibleTo(&surface));
    surface.noticeRow()->controls().button(Control::retry)->click();
    EXPECT_TRUE(started(epoch)) << "Retry starts a manual refresh";
    prepPanelTurns();
    feature->setBusy(false);

    // A pending retry is called off like a running refresh.
    feature->setFailureDetails(QStringLiteral("details"));
    // A retry due 600 seconds, or ten minutes, after the test's time: nothing is running, yet
    // there is something to call off. The button is a separate control from the one that cancels a
    // running refresh.
    feature->setManualRecovery(MorningBriefFeature::ManualRecovery{.scope = QStringLiteral("work"), .after = morning + 600});
    surface.refresh();
    ASSERT_NE(surface.noticeRow(), nullptr);
    ASSERT_TRUE(surface.noticeRow()->controls().button(Control::cancelRetry)->isVisibleTo(&surface));
    surface.noticeRow()->controls().button(Control::cancelRetry)->click();
    EXPECT_FALSE(feature->manualRecovery());
    EXPECT_EQ(feature->failureDetails(), cancelled);
    prepPanelTurns();
    feature->setBusy(false);

    // Without the command-line assistants the way forward is the settings.
    allowCommandLine(false);
    // The changed configuration is let through first, and the refresh then offers the settings
    // button in the notice.
    prepPanelTurns();
    surface.refresh();
    ASSERT_NE(surface.noticeRow(), nullptr);
    ASSERT_TRUE(surface.noticeRow()->controls().button(Control::meetingPrepSettings)->isVisibleTo(&surface));
    surface.noticeRow()->controls().button(Control::meetingPrepSettings)->click();
    EXPECT_EQ(settingsOpened, 1);

    surface.header().closeButton().click();
    // The hook counts its calls, so a single click that dismissed twice would fail as well.
    EXPECT_EQ(dismissed, 1);
}

TEST_F(MorningContentSurface, TheDetailsSheetShowsAndCopiesTheFailure)
{
    Surface& surface = make(fixtureBrief());
    struct Case {
        std::optional<QString> details;
        QString copied;
    };
    // The copied text is the message, a line break and the details. Without details the break
    // remains at the end, as the second case expects.
    const Case cases[] = {
        {QStringLiteral("stage: review"), QStringLiteral("Refresh failed.\nstage: review")},
        {std::nullopt, QStringLiteral("Refresh failed.\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copied.toStdString());
        feature->setMessage(QStringLiteral("Refresh failed."));
        // Details are present at first so that the button which opens the sheet is offered. The
        // case's own value is set further down, once the sheet is open.
        feature->setFailureDetails(QStringLiteral("shown"));
        surface.refresh();
        ASSERT_NE(surface.noticeRow(), nullptr);
        surface.noticeRow()->controls().button(Control::details)->click();
        ASSERT_TRUE(surface.state().showFailure());
        MorningDetailsSheet* sheet = surface.detailsSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->width(), MorningDetailsSheet::sheetWidth);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(sheet->message().textInteractionFlags() & Qt::TextSelectableByMouse);
        // Neither the event loop nor a refresh runs between this change and the check below, so
        // the open sheet has to take up new details at once.
        feature->setFailureDetails(c.details);
        EXPECT_EQ(sheet->details().text(), c.details.value_or(QString()));
        // A known text is placed on the clipboard first, so a copy that did nothing cannot pass on
        // what the previous case left there.
        QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
        sheet->copyButton().click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
        sheet->doneButton().click();
        // Done has to clear the flag in the state and remove the sheet as well. The local `sheet`
        // pointer is not used past this point.
        EXPECT_FALSE(surface.state().showFailure());
        EXPECT_EQ(surface.detailsSheet(), nullptr);
    }
}

TEST_F(MorningContentSurface, TheSourcesSheetListsTheSelectionInBriefOrderAndEscapeResetsIt)
{
    Surface& surface = make(fixtureBrief());
    // Asks the surface for its sheet on each call, because closing and reopening replaces it. It
    // may be called only while a sheet is open.
    const auto listed = [&] {
        QStringList ids;
        for (const auto& entry : surface.sourcesSheet()->entries())
            ids << entry.id;
        return ids;
    };
    surface.footer().sourcesButton().click();
    ASSERT_NE(surface.sourcesSheet(), nullptr);
    EXPECT_EQ(surface.sourcesSheet()->width(), MorningSourcesSheet::sheetWidth);
    // The footer's button selects all sources, including s2 and s3, which have no address that can
    // be opened.
    EXPECT_EQ(listed(), (QStringList{"s1", "s2", "s3"}));
    const auto& first = surface.sourcesSheet()->entries().front();
    EXPECT_EQ(first.title->text(), QStringLiteral("Contract thread"));
    EXPECT_EQ(first.supports->text(), QStringLiteral("Supports: Book the demo; Vendor contract"));
    EXPECT_EQ(first.identifier->text(), QStringLiteral("s1"));
    // Optional parts of an entry are null when there is nothing to put in them, so code that reads
    // entries has to check before using them.
    EXPECT_EQ(surface.sourcesSheet()->entries().back().supports, nullptr) << "no related items, no Supports line";
    EXPECT_EQ(surface.sourcesSheet()->entries().back().open, nullptr) << "no address, nothing to open";
    EXPECT_EQ(surface.sourcesSheet()->notice().text(), QStringLiteral("Supporting excerpts from this generation."));

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(surface.sourcesSheet(), &escape);
    // The selection in the state is what keeps the sheet open. Escape must reset it too, or the
    // state would still name a selection with no sheet on screen.
    EXPECT_EQ(surface.state().sourceSelection(), std::nullopt);
    EXPECT_EQ(surface.sourcesSheet(), nullptr);
    prepPanelTurns();

    // A priority's button then lists only that priority's sources, in the
    // brief's order whatever the order it cites them in.
    surface.priorities()->rows()[2].sources->click();
    ASSERT_NE(surface.sourcesSheet(), nullptr);
    // s2 is left out because the third priority does not cite it.
    EXPECT_EQ(listed(), (QStringList{"s1", "s3"}));
    surface.sourcesSheet()->doneButton().click();
    EXPECT_EQ(surface.state().sourceSelection(), std::nullopt);

    // The open loop's evidence, and a selection of a repeated or unknown id.
    auto& evidence = surface.openLoop()->evidenceButton();
    EXPECT_EQ(evidence.toolTip(), QStringLiteral("Evidence for Vendor contract"));
    evidence.click();
    EXPECT_EQ(listed(), QStringList{"s1"});
    surface.sourcesSheet()->reject();
    // Setting the state is enough to open the sheet, without a button. The ids pick from the
    // brief's sources, so the repeated s2 is listed once and an id the brief lacks adds no entry.
    surface.state().setSourceSelection(QStringList{"s2", "s2", "missing"});
    EXPECT_EQ(listed(), QStringList{"s2"});
    surface.sourcesSheet()->reject();
}

TEST_F(MorningContentSurface, OnlyASafeHttpsSourceOpensAndAnyOtherAddressIsPlainText)
{
    Surface& surface = make(fixtureBrief());
    surface.footer().sourcesButton().click();
    ASSERT_NE(surface.sourcesSheet(), nullptr);
    const auto& entries = surface.sourcesSheet()->entries();

    const auto& safe = entries[0];
    ASSERT_NE(safe.open, nullptr);
    // The button and the plain address are alternatives: an entry that can be opened has no
    // address label, and the file entry has the reverse.
    EXPECT_EQ(safe.address, nullptr);
    safe.open->click();
    // The fixture's browser records addresses, so the whole list can be compared: one click, one
    // address, unchanged.
    EXPECT_EQ(fixture.browser->opened, QList<QUrl>{QUrl(QStringLiteral("https://mail.example.com/thread/1"))});

    const auto& local = entries[1];
    EXPECT_EQ(local.open, nullptr) << "a file address is never offered to open";
    ASSERT_NE(local.address, nullptr);
    EXPECT_EQ(local.address->text(), QStringLiteral("file:///home/ada/risks.txt"));
    // Plain text keeps the label from reading an address as markup, and with external links off it
    // cannot open one by itself. Selecting by mouse still lets the user copy it.
    EXPECT_EQ(local.address->textFormat(), Qt::PlainText);
    EXPECT_FALSE(local.address->openExternalLinks());
    EXPECT_TRUE(local.address->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Still the one address from the first entry, so showing the file entry opened nothing.
    EXPECT_EQ(fixture.browser->opened.size(), 1);
    surface.sourcesSheet()->reject();
}

TEST_F(MorningContentSurface, ANewSnapshotReplacesTheSurfaceWhichStartsAtRest)
{
    // Set before the view is made, so its first surface is the placeholder's.
    fixture.model->morning().setContent(MorningContentSnapshot::placeholder(morning));
    MorningContentView view(MeetingPrepView::sources(*fixture.model));
    view.resize(1000, 720);
    view.show();
    prepPanelTurns();
    // A `QPointer` turns null when its widget is deleted, which lets the test see the old surface
    // go without touching freed memory.
    QPointer<Surface> first = view.surface();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->snapshot().isPlaceholder);
    EXPECT_EQ(first->dayColumnSlot().objectName(), QStringLiteral("morningDayColumnSlot"));
    // Gives the old surface a state other than the resting one; without it the check that the new
    // surface has no highlight could not tell a fresh state from one carried over.
    first->state().setHighlighted(QStringLiteral("review"));

    fixture.model->morning().setContent(fixtureBrief());
    prepPanelTurns();
    // Objects released with `deleteLater()` wait for this kind of event, which ordinary event
    // processing may leave in the queue. Sending it explicitly settles the deletion before the
    // pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(view.surface(), nullptr);
    EXPECT_FALSE(first) << "the old surface is gone";
    EXPECT_FALSE(view.surface()->snapshot().isPlaceholder);
    EXPECT_EQ(view.surface()->state().highlighted(), std::nullopt);
    EXPECT_EQ(view.surface()->state().sourceSelection(), std::nullopt);
    // The new surface has to take its measures from the size it was given inside the view, as no
    // resize of the view follows the change of content.
    EXPECT_EQ(view.surface()->state().metrics().width(), view.surface()->width());
}

} // namespace
} // namespace tarnwick

// The wrapping labels remember their heights per width; a new text, font
// or margin must not be answered from the old text's heights.
TEST(MorningWrappingLabel, MeasuresItsNewTextNotItsOldHeights)
{
    tarnwick::MorningWrappingLabel label;
    label.setWordWrap(true);
    label.setText(QStringLiteral("Short."));
    // Asked twice at the same width, so the second answer may come from the remembered heights and
    // must equal the first. The width stays 120 throughout, since a height kept for another width
    // would not expose a stale answer.
    const int oneLine = label.heightForWidth(120);
    EXPECT_EQ(label.heightForWidth(120), oneLine);
    label.setText(QStringLiteral("A much longer text that cannot fit on one line of a narrow column and wraps onto several."));
    const int wrapped = label.heightForWidth(120);
    EXPECT_GT(wrapped, oneLine);
    QFont larger = label.font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    // A larger font makes the same text taller at the same width, so a height equal to `wrapped`
    // would be the old one.
    label.setFont(larger);
    EXPECT_GT(label.heightForWidth(120), wrapped);
    label.setContentsMargins(0, 20, 0, 20);
    // The base class is called by its qualified name, past the override, and gives the expected
    // height for the current text, font and margins. The two agree here because this label has
    // been given no extra line spacing.
    EXPECT_EQ(label.heightForWidth(120), label.QLabel::heightForWidth(120));
}
