#include "AppShell/HeadlessBriefCommand.h"

#include "AppModel/AppModel.h"
#include "AppModel/PreferencesStore.h"
#include "AppModel/ReadOnlySettingsStore.h"
#include "CalendarSources/Desktop/EventKitProvider.h"

#include <QPointer>

#include <cstdio>

namespace tarnwick::HeadlessBriefCommand {

namespace {

void printLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

std::optional<Command> selected(const QStringList& arguments)
{
    if (arguments.contains(QStringLiteral("--brief-next")))
        return Command::next;
    if (arguments.contains(QStringLiteral("--brief-probe")))
        return Command::probe;
    if (arguments.contains(QStringLiteral("--brief-write")))
        return Command::write;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> preflight(AppModel& model)
{
    // 1. Meeting preparation switched on in the settings.
    if (!model.settings().preparationEnabled())
        co_return QString::fromUtf8(preparationDisabledMessage);

    // 2. The selected source reads. The desktop store has no access prompt:
    //    "not determined" only means it has not been reached yet, and reaching
    //    it asks the user nothing. Any other source is taken as it stands.
    CalendarProvider& provider = model.calendarProvider();
    QString permission = provider.permission();
    if (permission == CalendarPermission::notDetermined && &provider == &model.appleProvider()) {
        QPointer<AppModel> alive(&model);
        co_await provider.connect();
        if (!alive)
            co_return QString::fromUtf8(calendarUnavailableMessage);
        permission = provider.permission();
    }
    if (permission != CalendarPermission::fullAccess)
        co_return QString::fromUtf8(calendarUnavailableMessage);
    co_return std::nullopt;
}

QCoro::Task<std::optional<int>> run(QStringList arguments)
{
    AppModel::Collaborators collaborators;
    collaborators.arguments = arguments;
    collaborators.store = std::make_unique<ReadOnlySettingsStore>(PreferencesStore::make());
    AppModel model(std::make_unique<EventKitProvider>(), std::move(collaborators));

    const std::optional<QString> refusal = co_await preflight(model);
    model.stop();
    if (refusal) {
        printLine(*refusal);
        co_return 1;
    }
    co_return std::nullopt;
}

} // namespace tarnwick::HeadlessBriefCommand
