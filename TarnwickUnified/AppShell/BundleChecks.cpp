#include "AppShell/BundleChecks.h"

#include "AppModel/AppModel.h"
#include "AppModel/ModelLifecycle.h"
#include "AppModel/ModelCollaborators.h"

#include <QCoreApplication>

namespace tarnwick::BundleChecks {

QCoro::Task<CalendarResult<void>> Provider::connect()
{
    ++connects;
    co_return Success{};
}

CalendarResult<CalendarReadResult> Provider::read(Instant, Instant)
{
    ++reads;
    return CalendarReadResult{};
}

Store::Store() : value(Settings::verificationFixture())
{
    value.cameraPopover = false;
}

Result<SettingsSaved, SettingsSaveError> Store::save(const Settings& settings)
{
    value = settings;
    return SettingsSaved{};
}

Result<void, StartupFailure> packagedStartup(const StartModel& start, const BuildIdentity& build,
    const QStringList& processArguments)
{
    // 1. The counting source and store.
    auto owned = std::make_unique<Provider>();
    Provider& provider = *owned;
    ModelCollaborators collaborators;
    collaborators.store = std::make_unique<Store>();
    collaborators.checkRun = true;
    AppModel model(std::move(owned), std::move(collaborators));

    // 2. Start as the application does, then one manual refresh; work the
    //    model queued for this turn of the event loop runs before the verdict.
    start(model);
    model.calendarConnection().refreshNow();
    QCoreApplication::sendPostedEvents();

    // 3. The verdict, first failure named.
    std::optional<QString> failure;
    if (model.demo() || !dynamic_cast<const SystemClock*>(&model.clock()))
        failure = QStringLiteral("the model is not in live mode with the system clock.");
    else if (!model.calendarState().events().empty())
        failure = QStringLiteral("the model holds events although no calendar was read.");
    else if (!AppModel::localAgentsAllowed(model.settings().assistantEnabled, build, processArguments))
        failure = QStringLiteral("locally installed agents are not allowed.");
    else if (!model.needsCalendarSetup())
        failure = QStringLiteral("the model does not ask for the calendar setup, so no welcome would show.");
    else if (provider.connects != 0)
        failure = QStringLiteral("the calendar source was asked for access during start-up.");
    else if (provider.reads != 0)
        failure = QStringLiteral("the calendar source was read while its permission was undetermined.");

    model.lifecycle().stop();
    if (failure)
        return Failure{StartupFailure{*failure}};
    return Success{};
}

} // namespace tarnwick::BundleChecks
