#include "AppShell/HeadlessBriefCommand.h"

#include "AppModel/AppModel.h"
#include "AppModel/ModelLifecycle.h"
#include "AppModel/LaunchOptions.h"
#include "AppModel/ModelCollaborators.h"
#include "AppModel/CalendarRefresh.h"
#include "AppModel/PreferencesStore.h"
#include "AppModel/ReadOnlySettingsStore.h"
#include "AppModel/StatusTexts.h"
#include "AppShell/AppSession.h"
#include "AppShell/BundleInfo.h"
#include "AssistantRuntimes/AgentProcessGroups.h"
#include "Briefs/BriefFeatureControl.h"
#include "CalendarSources/Desktop/EventKitProvider.h"
#include "Support/Iso8601.h"
#include "Support/Json.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QRegularExpression>

#include <chrono>
#include <cmath>

#include <cstdio>

namespace tarnwick::HeadlessBriefCommand {

namespace {

bool printLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) == std::size_t(bytes.size());
    return std::fflush(stdout) == 0 && written;
}

// A command that answered ends its briefs, then its model.
void finish(AppModel& model, BriefFeatureControl& briefs)
{
    briefs.stop();
    model.lifecycle().stop();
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

QCoro::Task<std::optional<QString>> preflight(AppModel& model, std::chrono::milliseconds reachLimit)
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
        // A store that does not answer is given up; the attempt left behind
        // ends with the model's source.
        QCoro::Task<CalendarResult<void>> reaching = provider.connect();
        const auto deadline = std::chrono::steady_clock::now() + reachLimit;
        while (alive && !reaching.isReady() && std::chrono::steady_clock::now() < deadline)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (!alive)
            co_return QString::fromUtf8(calendarUnavailableMessage);
        if (!reaching.isReady())
            co_return QString::fromUtf8(storeNotAnsweringMessage);
        const CalendarResult<void> reached = co_await std::move(reaching);
        if (!reached && reached.error().code == CalendarSourceErrorCode::notAnswering)
            co_return QString::fromUtf8(storeNotAnsweringMessage);
        if (!reached && reached.error().code == CalendarSourceErrorCode::unreadableAnswer)
            co_return QString::fromUtf8(storeUnreadableMessage);
        permission = provider.permission();
    }
    if (permission != CalendarPermission::fullAccess)
        co_return QString::fromUtf8(calendarUnavailableMessage);
    co_return std::nullopt;
}

QString candidatesText(const std::vector<Event>& candidates)
{
    json::Value list = json::Value::array();
    for (const Event& event : candidates) {
        list.push_back(json::Value{{"id", event.id.toStdString()}, {"title", event.title.toStdString()},
            {"start", Iso8601::text(event.start).toStdString()}});
    }
    const auto text = json::serialize(list, {.keyOrder = json::KeyOrder::Sorted, .slashes = json::SlashStyle::Escaped, .indent = 2});
    return text ? QString::fromStdString(*text) : QString();
}

QCoro::Task<std::optional<int>> answer(AppModel& model, QStringList arguments, Output print,
    std::chrono::milliseconds readLimit, std::chrono::milliseconds fetchLimit)
{
    const std::optional<Command> command = selected(arguments);
    if (!command)
        co_return std::nullopt;
    const QPointer<AppModel> alive(&model);

    // 4. The calendars, read once; a read still running is waited for. A
    // home that never chose its calendars reads those the program's first
    // start would choose for the strip; nothing of that is saved.
    if (model.needsCalendarSetup() && model.settings().calendarSource != CalendarSourceName::google)
        model.refreshPipeline().setInitializeConnectedCalendars(true);
    model.refreshPipeline().refresh();
    const auto deadline = std::chrono::steady_clock::now() + readLimit;
    while (alive && model.calendarState().isRefreshing() && std::chrono::steady_clock::now() < deadline)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    if (!alive)
        co_return 1;
    // A store that could not be read, or not in time, or no calendar to read
    // has no meetings to list: saying so beats an empty list that reads as a
    // free day. The read left behind ends with the model. The writers'
    // checks need no meetings.
    if (*command != Command::probe && (model.calendarState().isRefreshing() || !model.calendarState().lastRead() || model.enabledCalendarIDs().isEmpty())) {
        const auto failure = model.refreshPipeline().lastFailure();
        const char* refusal = calendarUnavailableMessage;
        if (model.calendarState().isRefreshing() || failure == CalendarSourceErrorCode::notAnswering)
            refusal = storeNotAnsweringMessage;
        else if (failure == CalendarSourceErrorCode::unreadableAnswer)
            refusal = storeUnreadableMessage;
        print(QString::fromUtf8(refusal));
        co_return 1;
    }

    // A calendar in its first fetch has not got its meetings yet: read
    // again for a while, then say so rather than list too few.
    if (*command != Command::probe && !model.refreshPipeline().fetchingCalendars().empty()) {
        const auto fetchDeadline = std::chrono::steady_clock::now() + fetchLimit;
        while (alive && !model.refreshPipeline().fetchingCalendars().empty()
            && std::chrono::steady_clock::now() < fetchDeadline) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(500));
            if (!alive)
                co_return 1;
            model.refreshPipeline().refresh();
            while (alive && model.calendarState().isRefreshing() && std::chrono::steady_clock::now() < deadline)
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        }
        if (!alive)
            co_return 1;
        if (model.calendarState().isRefreshing()) {
            print(QString::fromUtf8(storeNotAnsweringMessage));
            co_return 1;
        }
        if (const auto& fetching = model.refreshPipeline().fetchingCalendars(); !fetching.empty()) {
            print(StatusTexts::fetchingText(fetching) + QStringLiteral(". Try again in a minute."));
            co_return 1;
        }
    }

    // 5. The model's briefs.
    BriefFeatureControl& briefs = model.briefFeature();

    // 6. The listing.
    if (*command == Command::next) {
        const QString text = candidatesText(briefs.nextCandidates());
        // A listing nobody received is no success.
        if (!text.isEmpty() && !print(text))
            co_return 1;
        finish(model, briefs);
        co_return 0;
    }

    // 7. Each writer checked afresh, one line each.
    if (*command == Command::probe) {
        for (const BriefWriter writer : {BriefWriter::claude, BriefWriter::codex, BriefWriter::apple}) {
            auto checking = briefs.checkConnection(writer, true);
            const BriefReadiness readiness = co_await std::move(checking);
            if (!alive)
                co_return 1;
            print(probeLine(writer, readiness));
        }
        finish(model, briefs);
        co_return 0;
    }

    // 8. Only an occurrence the listing would offer.
    const std::optional<QString> id = LaunchOptions::argumentValue(arguments, QStringLiteral("--brief-write"));
    std::optional<Event> occurrence;
    if (id) {
        for (const Event& candidate : briefs.nextCandidates()) {
            if (candidate.id == *id) {
                occurrence = candidate;
                break;
            }
        }
    }
    if (!occurrence) {
        print(QString::fromUtf8(unknownOccurrenceMessage));
        co_return 1;
    }

    // 9. The user's own request, with the named writer if it is one. Briefs
    //    switched off in their configuration refuse it without a word, so the
    //    refusal is said here.
    if (!briefs.enabled()) {
        print(QString::fromUtf8(preparationDisabledMessage));
        co_return 1;
    }
    std::optional<BriefWriter> writer;
    if (const auto named = LaunchOptions::argumentValue(arguments, QStringLiteral("--writer")))
        writer = enumFromRaw<BriefWriter>(*named);
    const std::optional<BriefDocument> before = briefs.document(occurrence->id);
    const bool savedBefore = briefs.isPersisted(occurrence->id);
    // A brief the run writes is dated from its start, so one the folder held
    // already, even if it is loaded only while the run goes on, is older. Its
    // file keeps whole seconds, and the run's own load may hand back that copy.
    const Instant requested{std::floor(model.currentDate().secondsSinceReferenceDate)};
    briefs.requestPreparation(*occurrence, QStringLiteral("Manual refresh"), writer);
    co_await briefs.waitForRun();
    if (!alive)
        co_return 1;

    // 10. Only a brief this run saved counts; one merely held in memory, or
    // the one saved before, would report a failed run as a success. A brief
    // held only in memory before may equal, to the second, the one the run
    // then saved.
    const std::optional<BriefDocument> document = briefs.document(occurrence->id);
    const bool saved = briefs.isPersisted(occurrence->id) && (!savedBefore || document != before);
    if (document && saved && document->generatedAt >= requested) {
        if (const auto markdown = document->markdown()) {
            if (!print(*markdown))
                co_return 1;
            finish(model, briefs);
            co_return 0;
        }
    }
    QString reason = briefs.message();
    if (reason.isEmpty())
        reason = briefs.failureNotice(occurrence->id).value_or(QString());
    // A request the queue did not admit leaves neither behind.
    if (reason.isEmpty())
        reason = QStringLiteral("No brief was saved for this meeting.");
    print(oneLine(reason));
    co_return 1;
}

QString oneLine(const QString& reason)
{
    // A reason may carry its diagnostics on a line of their own; a script
    // reads one line per answer.
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    QString line = reason.trimmed();
    line.replace(lineBreaks, QStringLiteral(" · "));
    return line;
}

QString probeLine(BriefWriter writer, const BriefReadiness& readiness)
{
    return enumTitle(writer) + QStringLiteral(": ") + oneLine(readiness.reason);
}

QCoro::Task<std::optional<int>> run(QStringList arguments, AgentProcessGroups& agentGroups)
{
    ModelCollaborators collaborators;
    collaborators.arguments = arguments;
    collaborators.store = std::make_unique<ReadOnlySettingsStore>(PreferencesStore::make());
    collaborators.agents = AppSession::agentServices(arguments, &agentGroups);
    collaborators.diagnosticBuild = BundleInfo::diagnosticBuild();
    AppModel model(std::make_unique<EventKitProvider>(), std::move(collaborators));

    const std::optional<QString> refusal = co_await preflight(model);
    if (refusal) {
        model.lifecycle().stop();
        printLine(*refusal);
        co_return 1;
    }
    const std::optional<int> status = co_await answer(model, arguments, printLine);
    if (!status)
        model.lifecycle().stop();
    co_return status;
}

} // namespace tarnwick::HeadlessBriefCommand
