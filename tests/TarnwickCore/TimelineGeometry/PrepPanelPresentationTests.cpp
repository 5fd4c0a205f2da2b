#include "TimelineGeometry/MeetingPresentationIdentity.h"
#include "TimelineGeometry/PrepPanelPresentation.h"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

using namespace tarnwick;
using Mode = PrepPanelPresentation::Mode;
using Phase = PrepPanelPresentation::Phase;

TEST(PrepPanelPresentation, StaleCompletionsDoNotSettleANewerChange)
{
    PrepPanelPresentation panel;
    const auto first = panel.begin(true);
    panel.setDocked(false);
    EXPECT_EQ(panel.phase, Phase::mounting);

    const auto second = panel.begin(false);
    EXPECT_EQ(second, first + 1);
    panel.animate(first);
    EXPECT_FALSE(panel.complete(first));
    EXPECT_TRUE(panel.busy());

    EXPECT_TRUE(panel.complete(second));
    EXPECT_FALSE(panel.complete(second));
    EXPECT_EQ(panel, (PrepPanelPresentation{.mode = Mode::expanded, .phase = Phase::settled, .revision = 2}));
}

TEST(PrepPanelPresentation, AnimateMovesOnlyTheCurrentMountToTransitioning)
{
    PrepPanelPresentation panel;
    const auto stale = panel.begin(true);
    const auto current = panel.begin(true);
    panel.animate(stale);
    EXPECT_EQ(panel.phase, Phase::mounting);
    panel.animate(current);
    EXPECT_EQ(panel.phase, Phase::transitioning);
}

TEST(PrepPanelPresentation, CloseSettlesAtOnceAndInvalidatesThePendingChange)
{
    PrepPanelPresentation panel;
    panel.setDocked(true);
    const auto pending = panel.begin(false);
    panel.close();
    EXPECT_EQ(panel, (PrepPanelPresentation{.mode = Mode::closed, .phase = Phase::settled, .revision = pending + 1}));
    EXPECT_FALSE(panel.complete(pending));
}

TEST(PrepPanelPresentation, HoverOnlyTogglesASettledDockedPanel)
{
    struct Case {
        const char* name;
        Mode mode;
        Phase phase;
        bool hovered;
        Mode expected;
    } cases[] = {
        {"edge line hovered", Mode::edgeLine, Phase::settled, true, Mode::hoverBar},
        {"bar left", Mode::hoverBar, Phase::settled, false, Mode::edgeLine},
        {"expanded", Mode::expanded, Phase::settled, true, Mode::expanded},
        {"closed", Mode::closed, Phase::settled, true, Mode::closed},
        {"docked while mounting", Mode::edgeLine, Phase::mounting, true, Mode::edgeLine},
        {"bar while transitioning", Mode::hoverBar, Phase::transitioning, false, Mode::hoverBar},
    };
    for (const auto& c : cases) {
        PrepPanelPresentation panel{.mode = c.mode, .phase = c.phase, .revision = 7};
        panel.setHovered(c.hovered);
        EXPECT_EQ(panel, (PrepPanelPresentation{.mode = c.expected, .phase = c.phase, .revision = 7})) << c.name;
    }
}

TEST(PrepPanelPresentation, DockingOverridesAnyModeAndKeepsThePhase)
{
    PrepPanelPresentation panel{.mode = Mode::hoverBar, .phase = Phase::transitioning, .revision = 3};
    panel.setDocked(false);
    EXPECT_EQ(panel, (PrepPanelPresentation{.mode = Mode::expanded, .phase = Phase::transitioning, .revision = 3}));
    panel.setDocked(true);
    EXPECT_TRUE(panel.docked());
    EXPECT_FALSE(panel.hovered());
}

TEST(PrepPanelPresentation, RevisionWraps)
{
    PrepPanelPresentation panel{.revision = std::numeric_limits<std::uint64_t>::max()};
    EXPECT_EQ(panel.begin(false), 0u);
    EXPECT_TRUE(panel.complete(0));
}

TEST(MeetingPresentationIdentity, ComparesAndHashesBothFields)
{
    const MeetingPresentationIdentity a{.scopeID = "work", .occurrenceID = "e1"};
    const MeetingPresentationIdentity swapped{.scopeID = "e1", .occurrenceID = "work"};
    EXPECT_NE(a, swapped);
    EXPECT_NE(a, (MeetingPresentationIdentity{.scopeID = "work", .occurrenceID = "e2"}));
    std::unordered_set<MeetingPresentationIdentity> seen{a, swapped};
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen.contains(MeetingPresentationIdentity{.scopeID = "work", .occurrenceID = "e1"}));
    EXPECT_EQ(qHash(a, 1), qHash(MeetingPresentationIdentity{a}, 1));
}
