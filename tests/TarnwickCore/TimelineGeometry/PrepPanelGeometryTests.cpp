#include "TimelineGeometry/PrepPanelGeometry.h"
#include "TimelineGeometry/PrepPresentationRules.h"
#include "TimelineGeometry/WindowTransitionMotion.h"

#include "TarnwickCore/TimelineGeometry/GeometryPrinters.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarnwick;
namespace Geometry = PrepPanelGeometry;
namespace Rules = PrepPresentationRules;
namespace Motion = WindowTransitionMotion;

namespace {

const Rect desk{.x = 0, .y = 0, .width = 1440, .height = 900};

} // namespace

TEST(PrepPanelGeometry, ExpandedSizesKeepTheirLimits)
{
    struct Case {
        const char* name;
        std::optional<double> contentHeight;
        Rect visible;
        Size expected;
    } cases[] = {
        {"unfitted on a desk", std::nullopt, desk, {520, 680}},
        {"unfitted on a low screen", std::nullopt, {0, 0, 1440, 400}, {520, 352}},
        {"narrow screen", std::nullopt, {0, 0, 300, 900}, {276, 680}},
        {"no room at all", std::nullopt, {0, 0, 10, 20}, {1, 1}},
        {"fitted short content", 100.0, desk, {520, 160}},
        {"fitted content rounds up", 300.2, desk, {520, 301}},
        {"fitted tall content stops at 760", 900.0, desk, {520, 760}},
        {"fitted on a low screen", 900.0, {0, 0, 1440, 400}, {520, 352}},
        {"a height that is not a number is unfitted", std::numeric_limits<double>::quiet_NaN(), desk, {520, 680}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Geometry::expandedSize(c.contentHeight, c.visible), c.expected) << c.name;
}

TEST(PrepPanelGeometry, FittingAddsTheContentAroundTheReader)
{
    // A reader 300 high in content 400 high leaves 100 for the toolbar and rows.
    EXPECT_EQ(Geometry::fittedSize(450, 400, 300, desk), (Size{520, 550}));
    EXPECT_EQ(Geometry::fittedSize(40, 400, 300, desk), (Size{520, 160}));
    EXPECT_EQ(Geometry::fittedSize(850, 400, 300, desk), (Size{520, 760}));
    // No reader, or one not laid out yet: the unfitted height.
    EXPECT_EQ(Geometry::fittedSize(std::nullopt, 400, 300, desk), (Size{520, 680}));
    EXPECT_EQ(Geometry::fittedSize(450, 400, 0, desk), (Size{520, 680}));
}

TEST(PrepPanelGeometry, TheRailHugsTheRightEdgeAboveTheWidget)
{
    struct Case {
        const char* name;
        Size size;
        std::optional<double> widgetTop;
        std::optional<Point> railOrigin;
        Rect visible;
        Rect expected;
    } cases[] = {
        {"edge line above the widget", Geometry::rail, 80.0, std::nullopt, desk, {1432, 82, 8, 32}},
        {"hover bar grows left and up", {300, 52}, 80.0, std::nullopt, desk, {1140, 82, 300, 52}},
        {"widget below the margin", Geometry::rail, 2.0, std::nullopt, desk, {1432, 8, 8, 32}},
        {"no widget", Geometry::rail, std::nullopt, std::nullopt, {0, 40, 1440, 860}, {1432, 48, 8, 32}},
        {"dragged rail", Geometry::rail, 80.0, Point{600, 400}, desk, {600, 400, 8, 32}},
        {"hover bar on a dragged rail", {300, 52}, 80.0, Point{892, 400}, desk, {600, 400, 300, 52}},
        {"dragged off the screen is kept inside", Geometry::rail, 80.0, Point{1500, 890}, desk, {1432, 868, 8, 32}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Geometry::railFrame(c.size, c.visible, c.widgetTop, c.railOrigin), c.expected) << c.name;

    // A drag records the origin of the edge line with the same right edge.
    EXPECT_EQ(Geometry::railOriginAfterDrag({600, 400}, 8), (Point{600, 400}));
    EXPECT_EQ(Geometry::railOriginAfterDrag({600, 400}, 300), (Point{892, 400}));
}

TEST(PrepPanelGeometry, OpenedAndMorphedFrames)
{
    EXPECT_EQ(Geometry::openedFrame({520, 680}, desk, 80.0), (Rect{920, 82, 520, 680}));
    // Too tall for the room above the widget: moved down inside the frame.
    EXPECT_EQ(Geometry::openedFrame({520, 680}, {0, 0, 1440, 700}, 80.0), (Rect{920, 20, 520, 680}));
    // Grown around the card's centre, upward from its bottom edge.
    EXPECT_EQ(Geometry::morphTarget({900, 100, 400, 300}, {520, 680}, desk), (Rect{840, 100, 520, 680}));
    EXPECT_EQ(Geometry::morphTarget({1200, 100, 400, 300}, {520, 680}, desk), (Rect{920, 100, 520, 680}));
}

TEST(PrepPanelGeometry, TheHoverBarFitsItsLongerLine)
{
    EXPECT_EQ(Geometry::railBarSize(180.2, 120, 360), (Size{269, 52}));
    EXPECT_EQ(Geometry::railBarSize(100, 150, 360), (Size{238, 52}));
    EXPECT_EQ(Geometry::railBarSize(400, 120, 360), (Size{360, 52}));
}

TEST(PrepPanelGeometry, TheMorningSizePreference)
{
    struct Case {
        const char* name;
        json::Value stored;
        Size expected;
    } cases[] = {
        {"remembered", json::Value::array({900, 700}), {900, 700}},
        {"below the minimum", json::Value::array({500, 400}), {760, 560}},
        {"larger than the screen", json::Value::array({3000, 2000}), {1408, 868}},
        {"a text and a number", json::Value::array({"900", 700}), {840, 620}},
        {"a zero", json::Value::array({0, 700}), {840, 620}},
        {"negative", json::Value::array({-900, 700}), {840, 620}},
        {"three numbers", json::Value::array({900, 700, 1}), {840, 620}},
        {"one number", json::Value::array({900}), {840, 620}},
        {"an object", json::Value::object({{"width", 900}, {"height", 700}}), {840, 620}},
        {"absent", json::Value(), {840, 620}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Geometry::morningContentSize(Geometry::morningPreference(c.stored), desk), c.expected) << c.name;

    // What a live resize stores reads back as the same size.
    EXPECT_EQ(Geometry::morningPreference(Geometry::morningPreferenceValue({1000, 800})), (Size{1000, 800}));
    EXPECT_EQ(Geometry::morningPreferenceValue({1000, 800}).dump(), "[1000.0,800.0]");
    // The resizable morning panel never goes below 760 × 560, nor the screen.
    EXPECT_EQ(Geometry::morningMinimumSize(desk), (Size{760, 560}));
    EXPECT_EQ(Geometry::morningMinimumSize({0, 0, 700, 500}), (Size{668, 468}));
    // A screen smaller than the insets still gives a usable minimum.
    EXPECT_EQ(Geometry::morningMinimumSize({0, 0, 20, 20}), (Size{1, 1}));
}

TEST(PrepPresentationRules, TheAutomaticRail)
{
    // Preparation possible, the widget shown, meeting "m" current, nothing open.
    const Rules::Inputs ready{.preparationEnabled = true, .widgetVisible = true, .briefsConfigured = true,
        .currentID = QStringLiteral("m")};
    const auto with = [&](auto change) {
        Rules::Inputs inputs = ready;
        change(inputs);
        return inputs;
    };
    const Rules::Decision layout{.action = Rules::Action::layout};
    const Rules::Decision orderOut{.action = Rules::Action::orderOut};
    const Rules::Decision showRail{.action = Rules::Action::showAutomaticRail, .automaticRail = true};
    const Rules::Decision unpinnedLayout{.action = Rules::Action::layout, .automaticRail = false};

    struct Case {
        const char* name;
        Rules::Inputs inputs;
        Rules::Decision expected;
    } cases[] = {
        {"a current meeting brings the rail", ready, showRail},
        {"no current meeting", with([](auto& i) { i.currentID.reset(); }), layout},
        {"briefs off", with([](auto& i) { i.briefsConfigured = false; }), layout},
        {"a render run", with([](auto& i) { i.rendering = true; }), layout},
        {"the panel already shows", with([](auto& i) { i.panelVisible = true; }), layout},
        {"the morning brief owns the panel", with([](auto& i) { i.morningOpen = true; }), unpinnedLayout},
        {"dismissed for this meeting without a brief", with([](auto& i) { i.dismissedID = QStringLiteral("m"); }), layout},
        {"dismissed for this meeting, which has a brief now",
            with([](auto& i) {
                i.dismissedID = QStringLiteral("m");
                i.currentHasBrief = true;
            }),
            showRail},
        {"dismissed for another meeting", with([](auto& i) { i.dismissedID = QStringLiteral("earlier"); }), showRail},
        {"the automatic rail goes when the meeting ends",
            with([](auto& i) {
                i.currentID.reset();
                i.panelVisible = i.docked = i.automaticRail = true;
            }),
            orderOut},
        {"the automatic rail goes when briefs are switched off",
            with([](auto& i) {
                i.briefsConfigured = false;
                i.panelVisible = i.docked = i.automaticRail = true;
            }),
            orderOut},
        {"a rail the user minimised stays when the meeting ends",
            with([](auto& i) {
                i.currentID.reset();
                i.panelVisible = i.docked = true;
            }),
            layout},
        {"a docked rail goes when preparation is switched off",
            with([](auto& i) {
                i.preparationEnabled = false;
                i.panelVisible = i.docked = true;
            }),
            orderOut},
        {"a docked rail goes with the widget",
            with([](auto& i) {
                i.widgetVisible = false;
                i.panelVisible = i.docked = true;
            }),
            orderOut},
        {"a pin that resolves keeps the panel", with([](auto& i) { i.pinned = i.pinResolved = true; }), unpinnedLayout},
        {"a pin that no longer resolves hides it", with([](auto& i) { i.pinned = true; }), orderOut},
    };
    for (const Case& c : cases) {
        const Rules::Decision decided = Rules::decide(c.inputs);
        EXPECT_EQ(decided, c.expected) << c.name << ": " << rawValue(decided.action);
    }
}

TEST(WindowTransitionMotion, SnapshotsStayUnderTheDevicePixelCap)
{
    EXPECT_TRUE(Motion::snapshotAllowed({520, 680}, 1));
    EXPECT_TRUE(Motion::snapshotAllowed({520, 680}, 2));    // 1,414,400 pixels
    EXPECT_TRUE(Motion::snapshotAllowed({2000, 2000}, 1));  // exactly at the cap
    EXPECT_FALSE(Motion::snapshotAllowed({2000, 2001}, 1));
    EXPECT_FALSE(Motion::snapshotAllowed({1600, 900}, 2));  // 5,760,000 pixels
    EXPECT_FALSE(Motion::snapshotAllowed({0, 680}, 1));
    EXPECT_FALSE(Motion::snapshotAllowed({520, -1}, 1));
    EXPECT_FALSE(Motion::snapshotAllowed({520, 680}, std::numeric_limits<double>::quiet_NaN()));
}

TEST(WindowTransitionMotion, TheSqueezeStrips)
{
    EXPECT_TRUE(Motion::deformationStrips(0).empty());
    const auto narrow = Motion::deformationStrips(200);
    ASSERT_EQ(narrow.size(), 200u);
    EXPECT_EQ(narrow[17], (Motion::Strip{17, 18, 17 / 200.0, 1 / 200.0}));

    const auto wide = Motion::deformationStrips(1000);
    ASSERT_EQ(wide.size(), 384u);
    int covered = 0;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        EXPECT_EQ(wide[i].start, covered) << "gap before strip " << i;
        EXPECT_TRUE(wide[i].end - wide[i].start == 2 || wide[i].end - wide[i].start == 3) << i;
        covered = wide[i].end;
    }
    EXPECT_EQ(covered, 1000);

    // Half-way the right edge keeps 12 % of the height, the left edge all of
    // it; at the ends nothing is squeezed.
    const Size bounds{520, 680};
    const Motion::Strip right{.start = 0, .end = 0, .x = 1, .width = 0};
    const Rect squeezed = Motion::stripFrame(right, 0.5, bounds);
    EXPECT_NEAR(squeezed.height, 0.12 * 680, 1e-9);
    EXPECT_NEAR(squeezed.y, (680 - squeezed.height) / 2, 1e-9);
    EXPECT_EQ(Motion::stripFrame(narrow[0], 0.5, bounds), (Rect{0, 0, 520 / 200.0 + 0.5, 680}));
    EXPECT_NEAR(Motion::stripFrame(right, 1, bounds).height, 680, 1e-9);
}

TEST(WindowTransitionMotion, CurvesAndFades)
{
    EXPECT_DOUBLE_EQ(Motion::smoothstep(0.5), 0.5);
    EXPECT_DOUBLE_EQ(Motion::smootherstep(0.25), 0.103515625);
    EXPECT_DOUBLE_EQ(Motion::easeIn(0.5), 0.25);
    EXPECT_DOUBLE_EQ(Motion::smoothstep(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_DOUBLE_EQ(Motion::smootherstep(2), 1);

    EXPECT_DOUBLE_EQ(Motion::restorePictureAlpha(0.65), 0);
    EXPECT_DOUBLE_EQ(Motion::restorePictureAlpha(1), 1);

    EXPECT_DOUBLE_EQ(Motion::morphOutgoingAlpha(0.35), 0);
    EXPECT_DOUBLE_EQ(Motion::morphIncomingAlpha(0.35), 0);
    EXPECT_DOUBLE_EQ(Motion::morphIncomingAlpha(0.85), 1);
    EXPECT_DOUBLE_EQ(Motion::morphCornerRadius(1), 16);
}

TEST(WindowTransitionMotion, TheDetailsReplaceTheBubbleContentAtEightyPercentAndFadeInOverTheRest)
{
    const Motion::Crossfade growth = Motion::detailGrowth;
    struct Case {
        double progress, outgoing, incoming;
    };
    for (const Case c : {Case{0, 1, 0}, Case{0.79, 1, 0}, Case{0.8, 0, 0}, Case{0.9, 0, 0.5}, Case{1, 0, 1},
             Case{std::numeric_limits<double>::quiet_NaN(), 1, 0}, Case{1.5, 0, 1}}) {
        EXPECT_DOUBLE_EQ(growth.outgoingAlpha(c.progress), c.outgoing) << c.progress;
        EXPECT_NEAR(growth.incomingAlpha(c.progress), c.incoming, 1e-12) << c.progress;
    }
}
