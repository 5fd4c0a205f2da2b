/*
 * Pins the message that goes with an unavailable provider, and that an output given only its
 * markdown has empty missing and checked source lists and no evidence.
 */
#include "PreparationContract/BriefProvider.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(BriefProvider, AFailureOfTheBriefErrorsCarriesItsSentence)
{
    EXPECT_EQ(BriefProviderFailure::of(BriefError::unavailable),
        (BriefProviderFailure{.message = "Provider unavailable.", .error = BriefError::unavailable}));
    // What the on-device writer returns: its text alone.
    const BriefProviderOutput onDevice{.markdown = "## Context\nPlanning. [calendar]"};
    EXPECT_TRUE(onDevice.missingSources.isEmpty());
    EXPECT_TRUE(onDevice.checkedSources.isEmpty());
    EXPECT_FALSE(onDevice.evidence);
}
