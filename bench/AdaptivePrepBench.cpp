// Recipe resolution for a day-heavy calendar (1,000 meetings against a full
// workspace of 100 enabled rules and 50 recipes), and the context packet
// chosen for one meeting as its saved history grows (should stay near n log n).

#include "AdaptivePrep/LocalContextSelector.h"
#include "AdaptivePrep/MeetingRecipe.h"
#include "AdaptivePrep/RecipeResolution.h"
#include "DomainModel/Event.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <random>

using namespace tarnwick;

namespace {

constexpr Instant day = Instant::fromUnixSeconds(1714953600); // 2024-05-06 00:00 UTC
constexpr std::uint32_t seed = 20240506;

const QUuid workspaceID = QUuid::createUuidV5(QUuid(), QStringLiteral("bench-workspace"));

QUuid fixedUuid(const QString& name)
{
    return QUuid::createUuidV5(workspaceID, name);
}

const QStringList calendars{QStringLiteral("work"), QStringLiteral("team-platform"), QStringLiteral("hiring"),
                            QStringLiteral("customers"), QStringLiteral("personal")};

const QStringList titles{
    QStringLiteral("Weekly 1:1 with %1"),
    QStringLiteral("Sprint planning — %1"),
    QStringLiteral("Sprint review: %1 increment"),
    QStringLiteral("Backlog refinement (%1)"),
    QStringLiteral("Daily scrum %1"),
    QStringLiteral("Retro – %1 team"),
    QStringLiteral("Candidate interview: %1, backend"),
    QStringLiteral("Customer discovery call with %1"),
    QStringLiteral("Go/no-go decision on %1"),
    QStringLiteral("Quarterly business review %1"),
    QStringLiteral("Product demo for %1"),
    QStringLiteral("Office hours: %1"),
    QStringLiteral("Design critique — %1 onboarding"),
    QStringLiteral("Lunch with %1"),
    QStringLiteral("Kanban replenishment meeting %1"),
    QStringLiteral("Stakeholder sync re %1 budget"),
    QStringLiteral("Café & planning with %1"),
    QStringLiteral("Investor pitch rehearsal %1"),
};

const QStringList subjects{QStringLiteral("Payments"), QStringLiteral("Aurélie"), QStringLiteral("Search"),
                           QStringLiteral("Acme GmbH"), QStringLiteral("Billing v2"), QStringLiteral("Jonas"),
                           QStringLiteral("Mobile"), QStringLiteral("Data platform"), QStringLiteral("Zoë"),
                           QStringLiteral("Q3 roadmap")};

QString address(int person)
{
    return QStringLiteral("Person.%1@Example.com").arg(person);
}

constexpr int people = 60;

template <typename T>
const T& pick(std::mt19937& random, const QList<T>& list)
{
    return list[qsizetype(random() % std::uint32_t(list.size()))];
}

// Varied meetings: one to twelve guests from a pool of people, a third in a series.
std::vector<Event> meetings(int count)
{
    std::mt19937 random(seed);
    std::vector<Event> events;
    for (int i = 0; i < count; ++i) {
        Event event;
        event.id = QStringLiteral("occ-%1").arg(i);
        event.calendarID = pick(random, calendars);
        event.title = pick(random, titles).arg(pick(random, subjects));
        event.start = day + double(i % 200) * 1800.0;
        event.end = event.start + 1800.0;
        QList<Attendee> attendees;
        const int guests = 1 + int(random() % 12);
        for (int g = 0; g < guests; ++g) {
            const int person = int(random() % people);
            attendees.push_back(Attendee{.id = QStringLiteral("p%1").arg(person),
                                         .name = QStringLiteral("Person %1").arg(person),
                                         .email = address(person)});
        }
        event.attendees = std::move(attendees);
        if (random() % 3 == 0)
            event.seriesID = QStringLiteral("series-%1").arg(random() % 40);
        events.push_back(std::move(event));
    }
    return events;
}

// The built-in recipes by id, then custom ones up to 50.
std::vector<MeetingRecipe> recipes()
{
    QStringList ids = AdaptiveRecipeLibrary::ids().values();
    std::sort(ids.begin(), ids.end());
    ids = ids.mid(0, 50);
    for (int i = 0; ids.size() < 50; ++i)
        ids.append(fixedUuid(QStringLiteral("recipe-%1").arg(i)).toString(QUuid::WithoutBraces));
    std::vector<MeetingRecipe> result;
    const auto& purposes = EnumTraits<PrepPurpose>::entries;
    for (int i = 0; i < ids.size(); ++i) {
        result.push_back(MeetingRecipe{.id = ids[i],
                                       .name = QStringLiteral("Recipe %1").arg(i),
                                       .revisionID = fixedUuid(QStringLiteral("recipe-revision-%1").arg(i)),
                                       .purpose = purposes[std::size_t(i) % 19].value});
    }
    return result;
}

RecipeCondition test(const char* field, const char* operation, QStringList values)
{
    return RecipeCondition{.field = QString::fromLatin1(field), .operation = QString::fromLatin1(operation),
                           .values = std::move(values)};
}

// Rules of the kinds people write: by calendar, title phrase, guests,
// relationship, purpose, size and recurrence, some with an "any" group.
std::vector<MeetingRule> rules(const std::vector<MeetingRecipe>& recipes)
{
    std::mt19937 random(seed + 1);
    const QStringList phrases{QStringLiteral("planning"), QStringLiteral("1:1"), QStringLiteral("review"),
                              QStringLiteral("interview"), QStringLiteral("demo"), QStringLiteral("budget"),
                              QStringLiteral("cafe"), QStringLiteral("aurelie"), QStringLiteral("zoe"),
                              QStringLiteral("discovery call")};
    const QStringList purposes{QStringLiteral("one_on_one"), QStringLiteral("sprint_planning"),
                               QStringLiteral("interview"), QStringLiteral("decision_review"),
                               QStringLiteral("general")};
    const QStringList roles{QStringLiteral("direct_report"), QStringLiteral("my_manager"), QStringLiteral("peer"),
                            QStringLiteral("stakeholder")};
    std::vector<MeetingRule> result;
    for (int i = 0; i < 100; ++i) {
        std::vector<RecipeCondition> all;
        switch (i % 7) {
        case 0: all.push_back(test("calendar", "one_of", {pick(random, calendars), pick(random, calendars)})); break;
        case 1: all.push_back(test("title", "contains_phrase", {pick(random, phrases)})); break;
        case 2:
            all.push_back(test("participant", "includes_any",
                               {address(int(random() % people)), address(int(random() % people))}));
            break;
        case 3: all.push_back(test("relationship", "includes", {pick(random, roles)})); break;
        case 4: all.push_back(test("purpose", "one_of", {pick(random, purposes), pick(random, purposes)})); break;
        case 5:
            all.push_back(test("attendee_count", "between", {QStringLiteral("2"), QString::number(3 + random() % 8)}));
            all.push_back(test("recurring", "equals", {random() % 2 ? QStringLiteral("true") : QStringLiteral("false")}));
            break;
        default: {
            RecipeCondition group{.field = QStringLiteral("any")};
            group.any = std::vector<RecipeCondition>{
                test("title", "contains_phrase", {pick(random, phrases)}),
                test("calendar", "equals", {pick(random, calendars)}),
                test("series", "equals", {QStringLiteral("series-%1").arg(random() % 40)}),
            };
            all.push_back(std::move(group));
            all.push_back(test("attendee_count", "between", {QStringLiteral("1"), QStringLiteral("6")}));
        }
        }
        result.push_back(MeetingRule{.id = fixedUuid(QStringLiteral("rule-%1").arg(i)),
                                     .revisionID = fixedUuid(QStringLiteral("rule-revision-%1").arg(i)),
                                     .name = QStringLiteral("Rule %1").arg(i),
                                     .priority = std::int64_t(random() % 10),
                                     .all = std::move(all),
                                     .recipeID = recipes[random() % recipes.size()].id});
    }
    return result;
}

std::vector<ConfirmedRelationship> relationships()
{
    const PrepRelationship roles[] = {PrepRelationship::direct_report, PrepRelationship::my_manager,
                                      PrepRelationship::peer, PrepRelationship::stakeholder};
    std::vector<ConfirmedRelationship> result;
    for (int person = 0; person < people; person += 2) {
        result.push_back(ConfirmedRelationship{.id = fixedUuid(QStringLiteral("relationship-%1").arg(person)),
                                               .workspaceID = workspaceID,
                                               .personID = AdaptiveScope::person(address(person)),
                                               .role = roles[person % 4],
                                               .validFrom = day - 365 * 86400.0});
    }
    return result;
}

void resolveDayOfMeetings(benchmark::State& state)
{
    const auto events = meetings(1000);
    std::vector<AdaptiveScope> scopes;
    for (const auto& event : events)
        scopes.push_back(AdaptiveScope::make(workspaceID, event.calendarID, event));
    const auto recipeList = recipes();
    const auto ruleList = rules(recipeList);
    const auto relationshipList = relationships();
    std::vector<RecipeAssignment> assignments;
    for (int i = 0; i < 20; ++i) {
        assignments.push_back(RecipeAssignment{.scopeID = i % 2 ? QStringLiteral("series:series-%1").arg(i)
                                                                : QStringLiteral("occurrence:occ-%1").arg(i * 37),
                                               .recipeID = recipeList[std::size_t(i)].id});
    }
    const std::optional<PurposeSuggestion> suggestion;

    int byRule = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto selection = MeetingPurposeResolver::resolve(events[i], scopes[i], recipeList, assignments, ruleList,
                                                               relationshipList, suggestion);
        if (!selection) {
            state.SkipWithError("the workspace's rules are refused");
            return;
        }
        byRule += selection->origin.startsWith(QLatin1String("rule")) ? 1 : 0;
    }

    for (auto _ : state) {
        for (std::size_t i = 0; i < events.size(); ++i) {
            benchmark::DoNotOptimize(MeetingPurposeResolver::resolve(events[i], scopes[i], recipeList, assignments,
                                                                     ruleList, relationshipList, suggestion));
        }
    }
    state.SetItemsProcessed(state.iterations() * qint64(events.size()));
    state.counters["byRule"] = byRule;
}
BENCHMARK(resolveDayOfMeetings)->Unit(benchmark::kMillisecond);

// History of a workspace: a meeting's own notes among many other meetings'
// across three calendars, with expired, revoked and profile-bound entries and
// texts from a line to a couple of pages. The share that belongs to the
// meeting stays the same as the history grows.
std::vector<LocalHistoryItem> history(int count, const AdaptiveScope& scope)
{
    std::mt19937 random(seed + 2);
    const HistoryKind kinds[] = {HistoryKind::outcome, HistoryKind::followup, HistoryKind::artifact,
                                 HistoryKind::feedback, HistoryKind::observation, HistoryKind::outcome};
    const QString sentence = QStringLiteral("Agreed to move the Payments cut-over after the audit; Zoë owns the "
                                            "runbook and the rollback test. ");
    std::vector<LocalHistoryItem> items;
    for (int i = 0; i < count; ++i) {
        const int meeting = int(random() % 50);
        const bool own = meeting < 10; // a fifth: this series or this pair of people
        const Instant date = scope.start - double(1 + random() % 180) * 86400.0;
        LocalHistoryItem item{
            .id = fixedUuid(QStringLiteral("history-%1").arg(i)),
            .revisionID = fixedUuid(QStringLiteral("history-revision-%1").arg(i)),
            .workspaceID = workspaceID,
            .calendarBinding = random() % 10 == 0 ? QStringLiteral("personal") : scope.calendarBinding,
            .occurrenceID = own ? QStringLiteral("weekly-%1").arg(random() % 26) : QStringLiteral("occ-%1").arg(meeting),
            .seriesID = own && meeting < 7 ? scope.seriesID : std::optional<QString>(QStringLiteral("other-%1").arg(meeting)),
            .participants = own ? scope.participants : QStringList{address(meeting), address(meeting + 1)},
            .kind = kinds[random() % 6],
            .text = sentence.repeated(qsizetype(1 + random() % 20)),
            .provenance = QStringLiteral("user_authored"),
            .createdAt = date,
            .evidenceDate = date,
            .expiresAt = random() % 8 == 0 ? std::optional<Instant>(date + 30 * 86400.0)
                                           : std::optional<Instant>(date + 365 * 86400.0),
            .eligibleProfiles = random() % 6 == 0 ? QStringList{QStringLiteral("coach")} : QStringList{},
            .revoked = random() % 20 == 0,
            .state = FollowupState::open,
        };
        items.push_back(std::move(item));
    }
    return items;
}

void selectContextPacket(benchmark::State& state)
{
    Event event;
    event.id = QStringLiteral("weekly-0");
    event.calendarID = QStringLiteral("work");
    event.title = QStringLiteral("Weekly 1:1 with Aurélie");
    event.start = day + 10 * 3600.0;
    event.end = event.start + 1800.0;
    event.seriesID = QStringLiteral("weekly");
    event.attendees = QList<Attendee>{Attendee{.id = QStringLiteral("me"), .email = address(0)},
                                      Attendee{.id = QStringLiteral("a"), .email = address(1)}};
    const auto scope = AdaptiveScope::make(workspaceID, event.calendarID, event);
    const auto items = history(int(state.range(0)), scope);
    const std::optional<QString> profile;

    const auto packet = LocalContextSelector::select(items, scope, event.start, profile, std::nullopt);
    if (packet.items.empty()) {
        state.SkipWithError("nothing was selected");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(LocalContextSelector::select(items, scope, event.start, profile, std::nullopt));
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["selected"] = double(packet.items.size());
    state.counters["eligible"] = double(packet.items.size()) + packet.omitted;
}
BENCHMARK(selectContextPacket)->Arg(500)->Arg(1000)->Arg(2000)->Complexity()->Unit(benchmark::kMicrosecond);

} // namespace
