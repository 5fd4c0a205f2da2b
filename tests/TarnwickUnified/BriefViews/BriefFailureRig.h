#pragma once

// A model and a brief feature over one meeting in a private home, for the
// failure notice and its sheets.

#include "TarnwickUnified/Briefs/BriefFeatureHostFake.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"
#include "TestSupport/PrivateHome.h"

#include "Briefs/BriefFeature.h"

namespace tarnwick::testing {

struct FailureRig {
    PrivateHome home; // first, so that nothing made after it writes into the real home
    Event meeting = TimelineModel::meeting(QStringLiteral("occ-1"), QStringLiteral("Budget review"), 60, 120);
    TimelineModel timeline{{meeting}};
    BriefFeatureRig briefs;

    FailureRig()
    {
        briefs.host->now = TimelineModel::start;
        briefs.host->loaded = {meeting};
        briefs.make();
    }
    AppModel& model() { return *timeline.model; }
    BriefFeature& feature() { return *briefs.feature; }

    void configure(const std::function<void(BriefConfiguration&)>& edit)
    {
        BriefConfiguration configuration = feature().configuration();
        configuration.enabled = true;
        edit(configuration);
        feature().setConfiguration(configuration);
    }
};

} // namespace tarnwick::testing
