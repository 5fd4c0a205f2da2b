#include "BriefFeatureHostFake.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

TEST(BriefFeature, AFeatureWhoseModelHasEndedStartsNothing)
{
    BriefFeatureRig rig;
    auto& feature = rig.make();
    rig.end();
    feature.start();
    EXPECT_FALSE(feature.started());
}
