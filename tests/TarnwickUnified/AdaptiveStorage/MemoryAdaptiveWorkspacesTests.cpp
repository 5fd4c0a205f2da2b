/*
 * Checks how the in-memory workspaces answer for a calendar binding: a stored match is served, and
 * otherwise a new workspace is created and kept. Each test fills its own instance, reads through
 * the coroutine interface and then compares the stored list, whose length shows whether the read
 * created anything.
 */
#include "AdaptiveStorage/MemoryAdaptiveWorkspaces.h"

#include "TestSupport/Coroutines.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::runTask;

namespace {

const QString workspacesBinding = QStringLiteral("google:ada@example.com|work");

AdaptiveWorkspace workspacesRead(MemoryAdaptiveWorkspaces& workspaces, const QString& binding)
{
    auto read = runTask(workspaces.workspace(binding));
    EXPECT_TRUE(read.hasValue());
    return read.hasValue() ? read.value() : AdaptiveWorkspace();
}

} // namespace

TEST(MemoryAdaptiveWorkspaces, ABindingWithoutAWorkspaceGetsOneThatIsKeptAndServedAgain)
{
    MemoryAdaptiveWorkspaces workspaces;
    const auto created = workspacesRead(workspaces, workspacesBinding);
    EXPECT_EQ(created.calendarBinding, workspacesBinding);
    ASSERT_EQ(workspaces.stored().size(), 1u);
    EXPECT_EQ(workspaces.stored().front(), created);

    EXPECT_EQ(workspacesRead(workspaces, workspacesBinding), created) << "the second read finds the one created";
    const auto other = workspacesRead(workspaces, QStringLiteral("desktop:personal"));
    EXPECT_NE(other.id, created.id);
    EXPECT_EQ(workspaces.stored().size(), 2u);
}

// The two sides of the limit: with 99 others ahead, the match is the 100th stored and is found.
// With 100 ahead it is the 101st, so the read creates a workspace and the list grows from 102 to
// 103.
TEST(MemoryAdaptiveWorkspaces, TheFirstMatchAmongTheFirstHundredStoredIsTheBindingsWorkspace)
{
    struct Case {
        std::size_t before; // workspaces of other bindings stored ahead of the match
        bool found;
    } const cases[] = {{0, true}, {99, true}, {100, false}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        MemoryAdaptiveWorkspaces workspaces;
        for (std::size_t i = 0; i < c.before; ++i)
            workspaces.store(AdaptiveWorkspace(QStringLiteral("other:%1").arg(i)));
        AdaptiveWorkspace saved(workspacesBinding);
        // The relationship marks the saved workspace, so that equality tells it from the later one
        // of the same binding and an empty list tells a newly created one.
        saved.relationships.push_back(ConfirmedRelationship::make(saved.id, QStringLiteral("bea@example.com"),
            PrepRelationship::my_manager, Instant(1'700'000'000), std::nullopt));
        workspaces.store(saved);
        AdaptiveWorkspace later(workspacesBinding);
        workspaces.store(later);

        const auto read = workspacesRead(workspaces, workspacesBinding);
        if (c.found) {
            EXPECT_EQ(read, saved);
            EXPECT_EQ(workspaces.stored().size(), c.before + 2);
        } else {
            EXPECT_NE(read.id, saved.id);
            EXPECT_TRUE(read.relationships.empty());
            EXPECT_EQ(workspaces.stored().size(), c.before + 3) << "a new workspace is created and kept";
        }
    }
}
