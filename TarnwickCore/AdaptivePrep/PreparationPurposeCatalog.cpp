#include "AdaptivePrep/PreparationPurposeCatalog.h"

#include "AdaptivePrep/MeetingRecipe.h"

namespace tarnwick::PreparationPurposeCatalog {

const std::vector<PurposeCatalogEntry>& entries()
{
    using P = PrepPurpose;
    static const std::vector<PurposeCatalogEntry> table{
        {P::decision_review, {"decision", "approval", "go/no-go", "go no go"}, "decision-review"},
        {P::one_on_one, {"1:1", "1on1", "one-on-one", "one on one"}, "one-on-one"},
        {P::retrospective, {"retro", "retrospective"}, "retrospective"},
        {P::daily_scrum, {"daily scrum"}, "daily-scrum"},
        {P::sprint_planning, {"sprint planning"}, "sprint-planning"},
        {P::sprint_review, {"sprint review"}, "sprint-review"},
        {P::backlog_refinement, {"backlog refinement", "backlog grooming"}, "backlog-refinement"},
        {P::flow_review, {"kanban flow review", "kanban daily", "kanban standup", "kanban stand-up"}, "flow-review"},
        {P::replenishment, {"kanban replenishment", "replenishment meeting", "replenishment planning"}, "replenishment"},
        {P::delivery_planning, {"kanban delivery planning", "delivery planning"}, "delivery-planning"},
        {P::sales_conversation,
         {"sales call", "sales conversation", "sales discovery", "discovery call", "customer discovery"},
         "sales-conversation"},
        {P::pitch,
         {"idea pitch", "investor pitch", "project pitch", "sales pitch", "pitch meeting", "pitch presentation"},
         "pitch"},
        {P::product_demo,
         {"product demo", "software demo", "customer demo", "sales demo", "technical demo", "product demonstration",
          "software demonstration"},
         "product-demo"},
        {P::presentation, {"presentation"}, "presentation"},
        {P::office_hours, {"office hours", "office-hours"}, "office-hours"},
    };
    return table;
}

std::optional<PurposeCatalogEntry> entry(PrepPurpose purpose)
{
    for (const auto& e : entries()) {
        if (e.purpose == purpose)
            return e;
    }
    return std::nullopt;
}

std::vector<MeetingRecipe> additionalRecipes(const MeetingRecipe&)
{
    return {};
}

} // namespace tarnwick::PreparationPurposeCatalog
