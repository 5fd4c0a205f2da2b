/*
 * Checks that an ErrorSlot cannot be copied, starts out empty, and reports cancellation and the
 * message of an error that GLib stores through out().
 */
#include "CalendarSources/Desktop/EdsSupport.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace tarnwick {
namespace {

TEST(EdsSupport, AnErrorSlotOwnsItsErrorAndCannotBeCopied)
{
    // A copy would free the same GError twice.
    EXPECT_FALSE(std::is_copy_constructible_v<eds::ErrorSlot>);
    EXPECT_FALSE(std::is_copy_assignable_v<eds::ErrorSlot>);

    eds::ErrorSlot error;
    EXPECT_FALSE(error);
    g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED, "stopped");
    EXPECT_TRUE(error.cancelled());
    EXPECT_EQ(error.message(), QStringLiteral("stopped"));
}

} // namespace
} // namespace tarnwick
