#include "AppShell/HeadlessBriefCommand.h"

#include "AppModel/AppModel.h"
#include "AppModel/ReadOnlySettingsStore.h"

#include "TestSupport/AwaitTask.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::await;

namespace {

// A source whose permission the test sets; connecting reaches it when
// `reachable`, as the desktop store does.
class ScriptedSource final : public CalendarProvider {
public:
    QString permission() override { return state; }
    QCoro::Task<CalendarResult<void>> connect() override
    {
        ++connects;
        if (reachable)
            state = CalendarPermission::fullAccess;
        co_return Success{};
    }
    CalendarResult<CalendarReadResult> read(Instant, Instant) override
    {
        ++reads;
        return CalendarReadResult{};
    }

    QString state = CalendarPermission::fullAccess;
    bool reachable = false;
    int connects = 0;
    int reads = 0;
};

struct Headless {
    explicit Headless(Settings settings, QString permission, bool reachable = false, QStringList arguments = {})
    {
        auto owned = std::make_unique<ScriptedSource>();
        owned->state = std::move(permission);
        owned->reachable = reachable;
        source = owned.get();
        auto inner = std::make_unique<MemorySettingsStore>(std::move(settings));
        stored = inner.get();
        AppModel::Collaborators collaborators;
        collaborators.arguments = std::move(arguments);
        collaborators.store = std::make_unique<ReadOnlySettingsStore>(std::move(inner));
        model = std::make_unique<AppModel>(std::move(owned), std::move(collaborators));
    }

    ScriptedSource* source = nullptr;
    MemorySettingsStore* stored = nullptr;
    std::unique_ptr<AppModel> model;
};

Settings with(const std::function<void(Settings&)>& change)
{
    Settings settings;
    change(settings);
    return settings;
}

} // namespace

TEST(HeadlessBriefCommand, RefusesBeforeTheCalendarIsReadAndNeverAsksForAccess)
{
    const auto disabled = QString::fromUtf8(HeadlessBriefCommand::preparationDisabledMessage);
    const auto unavailable = QString::fromUtf8(HeadlessBriefCommand::calendarUnavailableMessage);
    struct Case {
        const char* name;
        Settings settings;
        QString permission;
        std::optional<QString> expected;
    } cases[] = {
        {"assistant off", with([](Settings& s) { s.assistantEnabled = false; }), CalendarPermission::fullAccess, disabled},
        {"meeting prep off", with([](Settings& s) { s.meetingPrepEnabled = false; }), CalendarPermission::denied, disabled},
        {"denied", {}, CalendarPermission::denied, unavailable},
        {"restricted", {}, CalendarPermission::restricted, unavailable},
        {"write only", {}, CalendarPermission::writeOnly, unavailable},
        {"unavailable", {}, CalendarPermission::unavailable, unavailable},
        {"store out of reach", {}, CalendarPermission::notDetermined, unavailable},
        {"full access", {}, CalendarPermission::fullAccess, std::nullopt},
    };
    for (auto& c : cases) {
        Headless headless(c.settings, c.permission);
        EXPECT_EQ(await(HeadlessBriefCommand::preflight(*headless.model)), c.expected) << c.name;
        EXPECT_EQ(headless.source->reads, 0) << c.name;
        EXPECT_EQ(headless.stored->saves.size(), 0u) << c.name;
    }
}

TEST(HeadlessBriefCommand, ADesktopStoreNotReachedYetIsReachedOnce)
{
    Headless headless({}, CalendarPermission::notDetermined, /*reachable=*/true);
    EXPECT_EQ(await(HeadlessBriefCommand::preflight(*headless.model)), std::nullopt);
    EXPECT_EQ(headless.source->connects, 1);
}

TEST(HeadlessBriefCommand, ItsModelNeverWritesTheUsersSettings)
{
    // Launch options and settings changes would each save in the window mode.
    Headless headless({}, CalendarPermission::fullAccess, false, {"--width", "500", "--hide-footer"});
    headless.model->modifySettings([](Settings& s) { s.meetingPrepEnabled = false; });
    headless.model->scheduleSettingsSave(false);
    EXPECT_TRUE(headless.model->flushSettingsSave());
    headless.model->stop();
    EXPECT_TRUE(headless.stored->saves.empty());
    EXPECT_TRUE(headless.stored->value().meetingPrepEnabled);
}

TEST(HeadlessBriefCommand, NextWinsOverProbeWhichWinsOverWrite)
{
    using Command = HeadlessBriefCommand::Command;
    const std::pair<QStringList, std::optional<Command>> cases[] = {
        {{"--brief-write", "e1", "--brief-probe", "--brief-next"}, Command::next},
        {{"--brief-write", "e1", "--brief-probe"}, Command::probe},
        {{"--brief-write"}, Command::write},
        {{"--writer", "claude"}, std::nullopt},
    };
    for (const auto& [arguments, expected] : cases)
        EXPECT_EQ(HeadlessBriefCommand::selected(arguments), expected) << arguments.join(' ').toStdString();
}
