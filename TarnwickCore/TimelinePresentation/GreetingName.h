#pragma once

#include "DomainModel/CalendarInfo.h"
#include "DomainModel/Event.h"
#include "DomainModel/Settings.h"
#include "MeetingBriefs/MeetingContextFact.h"
#include "MeetingBriefs/MeetingContextKnowledge.h"
#include "Support/Instant.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

// Which first name the morning brief greets the user with, and whether a
// name may be inferred from the owner's address. The app model supplies what
// lives elsewhere (the full-name rule, calendar bindings, the profile
// lookup); everything here is pure.
namespace tarnwick::GreetingName {

inline const QString factPredicate = QStringLiteral("greeting.givenName.email.v1");
inline const QString pendingFactValue = QStringLiteral("No name resolved");
inline const QString factEvidenceLocator = QStringLiteral("On-device name inference from account email; unverified");

// The given name of a full name, or none.
using FirstNameRule = std::function<std::optional<QString>(const QString&)>;
using CalendarBinding = std::function<std::optional<QString>(const CalendarInfo&)>;

// A calendar with a role other than disabled; one without a role is not enabled.
bool enabledCalendar(const CalendarRoles& roles, const QString& calendarID);

// The one Google account behind the enabled calendars, whose profile name
// may greet the user; none for another source, in demo mode, or with no or
// several accounts.
std::optional<QString> profileAccount(const Settings& settings, bool demo, const std::vector<CalendarInfo>& calendars);

// The first name on the user's own attendee entries. On a Google calendar
// only the entry whose address is the calendar's account counts.
std::optional<QString> attendeeName(const std::vector<Event>& events, const std::vector<CalendarInfo>& calendars,
    const CalendarRoles& roles);

struct OwnerIdentity {
    QString email; // trimmed and lower case
    QString binding;
    QString key; // binding "|" email

    bool operator==(const OwnerIdentity&) const = default;
};

bool isOwnerAddress(const QString& normalizedEmail);

// The single (binding, address) pair that owns the enabled calendars; none
// when there is no owner or more than one.
std::optional<OwnerIdentity> ownerIdentity(const Settings& settings, const std::vector<CalendarInfo>& calendars,
    const std::vector<Event>& events, const CalendarBinding& binding);

struct InferredName {
    QString key;
    QString name;

    bool operator==(const InferredName&) const = default;
};

struct Sources {
    std::optional<QString> googleProfile;
    std::optional<QString> attendee;
    bool localMeetingContextEnabled = false;
    std::optional<OwnerIdentity> owner;
    std::optional<InferredName> inferred;
    std::optional<QString> localProfile;
};

// The first source that gives a name; an inferred name only for the current
// owner and while the local meeting context is on.
std::optional<QString> choose(const Sources& sources);

// A candidate that is one given name of 2 to 60 characters, not a mailbox
// word, at the start of the address's local part (case and accents folded).
std::optional<QString> acceptedGivenName(const std::optional<QString>& candidate, const QString& email,
    const FirstNameRule& firstName);

struct InferenceGate {
    bool preparingForUpdate = false;
    bool stopped = false;
    bool demo = false;
    bool checkRun = false;
    bool morningPreparationEnabled = false;
    bool localMeetingContextEnabled = false;
    bool hasProfileName = false;
    bool hasAttendeeName = false;
    std::optional<OwnerIdentity> owner;
    QSet<QString> attempts;
};

// An inference may start for this owner: at most once per owner and run.
bool mayInfer(const InferenceGate& gate);

// The key of the greeting fact under which an owner's outcome is saved.
QString factKey(const QString& ownerKey);
// The id of that fact: the content identifier of its key, so every run finds
// the same fact for the same owner.
QUuid factID(const QString& ownerKey);

// The outcome saved before the model is asked: rejected, with no name and no
// confidence. Once it is stored the model is not asked again for the owner,
// whatever happens to the question. `now` is the system date.
MeetingContextFact pendingFact(const OwnerIdentity& owner, Instant now);
// The pending fact once the model's name was accepted: uncertain, 0.9, and a
// revision of its own, so a compare-and-set on the pending revision fails
// when anyone changed the fact meanwhile.
MeetingContextFact acceptedFact(MeetingContextFact pending, const QString& name);

enum class InferenceStep {
    useName,      // greet with `name`; no model is asked
    stop,         // nothing to do; no fact is written
    askModel,     // write the pending fact, then ask the on-device model
};

struct InferenceDecision {
    InferenceStep step = InferenceStep::stop;
    std::optional<QString> name;

    bool operator==(const InferenceDecision&) const = default;
};

// What the saved knowledge of the owner's binding decides: the user's own
// profile name wins; a greeting fact in any state ends the search (so the
// model is asked at most once per owner ever), giving its name only when it
// is active or uncertain and still acceptable; without either, only an
// available model is asked.
InferenceDecision decide(const MeetingContextKnowledge& saved, const OwnerIdentity& owner, bool modelAvailable,
    const FirstNameRule& firstName);

} // namespace tarnwick::GreetingName
