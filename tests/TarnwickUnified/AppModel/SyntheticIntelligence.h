#pragma once

#include "AssistantRuntimes/LiveAssistantCallGuard.h"
#include "DomainModel/Settings.h"
#include "OnDevice/NativeMeetingIntelligence.h"

#include "TestSupport/ScaledOnDeviceAlarms.h"
#include "TestSupport/SyntheticLanguageModel.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace tarnwick::testing {

// The on-device facade over the synthetic model, with a real call guard over
// a private file and limits that pass a thousand times faster. The test
// keeps the model to script its answers and read its requests.
struct SyntheticIntelligence {
    QTemporaryDir folder;
    std::shared_ptr<SyntheticLanguageModel> model = std::make_shared<SyntheticLanguageModel>();
    std::shared_ptr<ScaledOnDeviceAlarms> alarms;
    std::shared_ptr<LiveAssistantCallGuard> guard;

    // `alarmScale` 1 keeps the real time limits, for answers the test holds.
    explicit SyntheticIntelligence(int alarmScale = 1000)
        : alarms(std::make_shared<ScaledOnDeviceAlarms>(alarmScale))
    {
        auto made = LiveAssistantCallGuard::make({QStringLiteral("pellmoor-calendar")},
            {.path = folder.filePath(QStringLiteral("assistant-call-guard.json"))});
        if (made)
            guard = std::move(*made);
    }

    OnDeviceAccess access() const { return {.model = model, .guard = guard, .alarms = alarms}; }
    std::unique_ptr<MeetingIntelligence> make() const { return std::make_unique<NativeMeetingIntelligence>(access()); }
    // For the model's feature factories; what it makes shares this model.
    std::function<std::unique_ptr<MeetingIntelligence>()> factory() const
    {
        return [access = access()] { return std::make_unique<NativeMeetingIntelligence>(access); };
    }
    // The next request answers with the given name after `delay`.
    void answerGivenName(const QString& name, std::chrono::milliseconds delay = {})
    {
        json::Value answer = json::Value::object();
        answer["givenName"] = name.toStdString();
        answer["confidence"] = 0.95;
        model->script.push_back({.result = answer, .delay = delay});
    }
    // The next request answers with the kind's raw value after `delay`.
    void answerTitleKind(const QString& kind, std::chrono::milliseconds delay = {})
    {
        model->script.push_back({.result = json::Value(kind.toStdString()), .delay = delay});
    }
};

// Saved settings under which the greeting's name may be inferred: a
// meeting calendar "work", morning preparation and local context on.
inline Settings greetingSettings()
{
    Settings stored;
    stored.roles = {{"work", CalendarRole::meeting}};
    stored.assistantEnabled = true;
    stored.morningBriefEnabled = true;
    stored.localMeetingContextEnabled = true;
    return stored;
}

} // namespace tarnwick::testing
