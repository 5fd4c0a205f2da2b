#pragma once

#include "AdaptivePrep/MeetingRule.h"

#include <QStringList>
#include <QUuid>

namespace tarnwick::testing {

// The one workspace the adaptive tests share.
inline const QUuid workspace("{11111111-2222-4333-8444-555555555555}");

// One condition of a meeting rule.
inline RecipeCondition test(const char* field, const char* operation, QStringList values)
{
    return RecipeCondition{.field = field, .operation = operation, .values = std::move(values)};
}

} // namespace tarnwick::testing
