#include "TimelinePresentation/GreetingName.h"

#include "MeetingBriefs/MeetingContextPolicy.h"
#include "Support/Text.h"
#include "TimelineGeometry/MorningBrief.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <map>

namespace tarnwick::GreetingName {

namespace {

const CalendarInfo* calendarWithID(const std::vector<CalendarInfo>& calendars, const QString& id)
{
    const auto found = std::find_if(calendars.begin(), calendars.end(),
        [&](const CalendarInfo& calendar) { return calendar.id == id; });
    return found == calendars.end() ? nullptr : &*found;
}

bool isMailboxWord(const QString& lowercased)
{
    static const QStringList words{"team", "office", "support", "info", "hello", "contact", "sales", "calendar",
        "noreply", "mail", "test"};
    return words.contains(lowercased);
}

QString normalizedAddress(const QString& address) { return Text::lowerPosix(Text::trimmed(address)); }

} // namespace

bool enabledCalendar(const CalendarRoles& roles, const QString& calendarID)
{
    const auto role = roles.find(calendarID);
    return role != roles.end() && role->second != CalendarRole::disabled;
}

std::optional<QString> profileAccount(const Settings& settings, bool demo, const std::vector<CalendarInfo>& calendars)
{
    if (settings.calendarSource != QLatin1String("google") || demo)
        return std::nullopt;
    QStringList accounts;
    for (const CalendarInfo& calendar : calendars) {
        if (enabledCalendar(settings.roles, calendar.id) && calendar.accountID && !accounts.contains(*calendar.accountID))
            accounts.append(*calendar.accountID);
    }
    if (accounts.size() != 1)
        return std::nullopt;
    return accounts.front();
}

std::optional<QString> attendeeName(const std::vector<Event>& events, const std::vector<CalendarInfo>& calendars,
    const CalendarRoles& roles)
{
    QList<Attendee> own;
    for (const Event& event : events) {
        if (!enabledCalendar(roles, event.calendarID) || !event.attendees)
            continue;
        const bool google = event.calendarID.startsWith(QLatin1String("google:"));
        const CalendarInfo* calendar = google ? calendarWithID(calendars, event.calendarID) : nullptr;
        for (const Attendee& attendee : *event.attendees) {
            if (!attendee.isCurrentUser.value_or(false))
                continue;
            if (google) {
                if (!calendar || !calendar->accountID || !attendee.email)
                    continue;
                if (attendee.email->compare(*calendar->accountID, Qt::CaseInsensitive) != 0)
                    continue;
            }
            own.push_back(attendee);
        }
    }
    return MorningBrief::firstName(own);
}

bool isOwnerAddress(const QString& normalizedEmail)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9._+%-]*@[a-z0-9.-]+\\.[a-z]{2,}$"));
    return normalizedEmail.size() <= 254 && pattern.match(normalizedEmail).hasMatch();
}

std::optional<OwnerIdentity> ownerIdentity(const Settings& settings, const std::vector<CalendarInfo>& calendars,
    const std::vector<Event>& events, const CalendarBinding& binding)
{
    std::map<QString, OwnerIdentity> owners;
    const bool google = settings.calendarSource == QLatin1String("google");
    for (const CalendarInfo& calendar : calendars) {
        if (!enabledCalendar(settings.roles, calendar.id))
            continue;
        const std::optional<QString> calendarBinding = binding(calendar);
        if (!calendarBinding)
            continue;

        QStringList candidates;
        if (google) {
            if (calendar.accountID)
                candidates.append(*calendar.accountID);
        } else {
            for (const Event& event : events) {
                if (event.calendarID != calendar.id || !event.attendees)
                    continue;
                for (const Attendee& attendee : *event.attendees) {
                    if (attendee.isCurrentUser.value_or(false) && !attendee.isResource.value_or(false)
                        && !attendee.isGroup.value_or(false) && attendee.email)
                        candidates.append(*attendee.email);
                }
            }
        }
        for (const QString& candidate : candidates) {
            const QString email = normalizedAddress(candidate);
            if (!isOwnerAddress(email))
                continue;
            const QString key = *calendarBinding + QLatin1Char('|') + email;
            owners[key] = OwnerIdentity{.email = email, .binding = *calendarBinding, .key = key};
        }
    }
    if (owners.size() != 1)
        return std::nullopt;
    return owners.begin()->second;
}

std::optional<QString> choose(const Sources& sources)
{
    if (sources.googleProfile)
        return sources.googleProfile;
    if (sources.attendee)
        return sources.attendee;
    if (sources.localMeetingContextEnabled && sources.owner && sources.inferred
        && sources.inferred->key == sources.owner->key)
        return sources.inferred->name;
    return sources.localProfile;
}

std::optional<QString> acceptedGivenName(const std::optional<QString>& candidate, const QString& email,
    const FirstNameRule& firstName)
{
    // 1-2. One trimmed candidate of 2 to 60 characters.
    if (!candidate)
        return std::nullopt;
    const QString trimmed = Text::trimmed(*candidate);
    const qsizetype length = Text::graphemeCount(trimmed);
    if (length < 2 || length > 60)
        return std::nullopt;
    // 3. One given name and nothing else.
    const std::optional<QString> name = firstName(trimmed);
    if (!name || *name != trimmed)
        return std::nullopt;
    // 4. Not a mailbox word.
    if (isMailboxWord(Text::lowerPosix(*name)))
        return std::nullopt;
    // 5-6. At the start of the local part, before any "+" tag.
    if (email.isEmpty())
        return std::nullopt;
    const QString localPart = email.section(QLatin1Char('@'), 0, 0).section(QLatin1Char('+'), 0, 0);
    if (!Text::folded(localPart).startsWith(Text::folded(*name)))
        return std::nullopt;
    return name;
}

bool mayInfer(const InferenceGate& gate)
{
    if (gate.preparingForUpdate || gate.stopped || gate.demo || gate.checkRun)
        return false;
    if (!gate.morningPreparationEnabled || !gate.localMeetingContextEnabled)
        return false;
    if (gate.hasProfileName || gate.hasAttendeeName)
        return false;
    return gate.owner && !gate.attempts.contains(gate.owner->key);
}

QString factKey(const QString& ownerKey) { return ownerKey + QLatin1Char('|') + factPredicate; }

QUuid factID(const QString& ownerKey) { return MeetingContextPolicy::identifier(factKey(ownerKey)); }

MeetingContextFact pendingFact(const OwnerIdentity& owner, Instant now)
{
    MeetingContextFact fact;
    fact.id = factID(owner.key);
    fact.subject = MeetingContextSubject::user;
    fact.subjectKey = owner.email;
    fact.predicate = factPredicate;
    fact.value = pendingFactValue;
    fact.confidence = 0;
    fact.status = MeetingContextFactStatus::rejected;
    fact.evidence = {MeetingContextEvidence::make(MeetingContextEvidence::Source::generated, factEvidenceLocator, now)};
    return fact;
}

MeetingContextFact acceptedFact(MeetingContextFact pending, const QString& name)
{
    pending.value = name;
    pending.status = MeetingContextFactStatus::uncertain;
    pending.confidence = 0.9;
    pending.revision = QUuid::createUuid();
    return pending;
}

InferenceDecision decide(const MeetingContextKnowledge& saved, const OwnerIdentity& owner, bool modelAvailable,
    const FirstNameRule& firstName)
{
    // 1. The user's own saved name.
    if (const std::optional<QString> name = firstName(saved.profile.name))
        return {.step = InferenceStep::useName, .name = name};
    // 2. An earlier outcome, in any state, ends the search.
    const QUuid id = factID(owner.key);
    const auto fact = std::find_if(saved.facts.begin(), saved.facts.end(),
        [&](const MeetingContextFact& candidate) { return candidate.id == id; });
    if (fact != saved.facts.end()) {
        const bool usable = fact->status == MeetingContextFactStatus::active || fact->status == MeetingContextFactStatus::uncertain;
        if (!usable)
            return {};
        if (const std::optional<QString> name = acceptedGivenName(fact->value, owner.email, firstName))
            return {.step = InferenceStep::useName, .name = name};
        return {};
    }
    // 3. Only an available model is asked; without one nothing is remembered.
    if (!modelAvailable)
        return {};
    return {.step = InferenceStep::askModel};
}

} // namespace tarnwick::GreetingName
