#include "MeetingBriefs/MeetingContextPolicy.h"

#include "MeetingBriefs/MeetingPreparationPreference.h"
#include "Support/Json.h"
#include "Support/JsonUuid.h"
#include "Support/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>

namespace tarnwick::MeetingContextPolicy {

namespace {

constexpr std::size_t maximumFacts = 200;
constexpr qsizetype maximumBinding = 1024;
constexpr qsizetype maximumEventID = 2048;
constexpr qsizetype maximumAddress = 256;
constexpr std::size_t maximumPeople = 32;
constexpr double minimumConfidence = 0.75;
constexpr std::size_t maximumSelected = 12;
constexpr qsizetype maximumSelectedJson = 6000;

qsizetype utf8Size(const QString& text) { return text.toUtf8().size(); }

// Words of a text folded for case and diacritics, one space between them.
QString wordForm(const QString& text) { return Text::alphanumericRuns(Text::folded(text)).join(QLatin1Char(' ')); }

bool fromUser(const MeetingContextFact& fact)
{
    return std::any_of(fact.evidence.begin(), fact.evidence.end(),
                       [](const MeetingContextEvidence& item) { return item.source == MeetingContextEvidence::Source::user; });
}

Instant latestObservation(const MeetingContextFact& fact)
{
    Instant latest{-INFINITY};
    for (const auto& item : fact.evidence)
        latest = max(latest, item.observedAt);
    return latest;
}

// The stored form's size: what the fact budget counts.
qsizetype storedSize(const MeetingContextFact& fact)
{
    const auto encoded = json::encode(fact, {.slashes = json::SlashStyle::Escaped, .numbers = json::NumberStyle::Whole});
    return encoded ? qsizetype(encoded->size()) : std::numeric_limits<qsizetype>::max();
}

bool validInputs(const Event& event, const QString& binding, Instant date)
{
    if (!std::isfinite(date.secondsSinceReferenceDate))
        return false;
    if (!std::isfinite(event.start.secondsSinceReferenceDate) || !std::isfinite(event.end.secondsSinceReferenceDate) || !(event.end > event.start))
        return false;
    if (binding.isEmpty() || utf8Size(binding) > maximumBinding)
        return false;
    return !event.id.isEmpty() && holdsOccurrence(event);
}

// The snapshot with the first `dropped` removals made: people from the end
// first, then facts from the end.
MeetingContextSnapshot withDropped(const MeetingContextSnapshot& full, std::size_t dropped)
{
    auto snapshot = full;
    const std::size_t people = std::min(dropped, snapshot.people.size());
    snapshot.people.resize(snapshot.people.size() - people);
    snapshot.omittedPeople += int(people);
    const std::size_t facts = dropped - people;
    snapshot.facts.resize(snapshot.facts.size() - facts);
    snapshot.omitted += int(facts);
    return snapshot;
}

} // namespace

bool holdsOccurrence(const Event& event)
{
    return utf8Size(event.id) <= maximumEventID && (!event.seriesID || utf8Size(*event.seriesID) <= maximumEventID);
}

Result<MeetingContextSnapshot, MeetingContextError> snapshot(const MeetingContextKnowledge& knowledge, const Event& event,
                                                             const QString& binding, Instant date)
{
    // 1. Input checks.
    if (!validInputs(event, binding, date))
        return Failure{MeetingContextError::invalid};

    // 2. The profile as stored, if it keeps its limits.
    if (const auto profile = knowledge.profile.validated(); !profile)
        return Failure{profile.error()};

    // 3. No more facts than an account may hold, applicable or not.
    if (knowledge.facts.size() > maximumFacts)
        return Failure{MeetingContextError::budget};

    // 4. The account's namespace.
    const QUuid space = namespaceID(binding);
    const QString spaceText = uuidText(space);

    // 5. Every attendee address, compared canonically, without limits.
    std::set<QString> addresses;
    for (const auto& attendee : event.attendees.value_or(QList<Attendee>{})) {
        if (!attendee.email)
            continue;
        if (const auto address = normalizedContextAddress(*attendee.email); !address.isEmpty())
            addresses.insert(Text::nfc(address));
    }

    // 6. People: the first 32 distinct addresses that are not too long, by address.
    std::vector<MeetingContextPerson> people;
    std::set<QString> seen;
    for (const auto& attendee : event.attendees.value_or(QList<Attendee>{})) {
        if (!attendee.email)
            continue;
        const QString address = normalizedContextAddress(*attendee.email);
        if (address.isEmpty() || utf8Size(address) > maximumAddress)
            continue;
        if (!seen.insert(Text::nfc(address)).second || seen.size() > maximumPeople)
            continue;
        people.push_back(MeetingContextPerson{
            .id = identifier(spaceText + QStringLiteral(":person:") + address),
            .email = address,
            .name = Text::graphemePrefix(attendee.name, MeetingContextPerson::maximumName),
            .observedAt = date,
        });
    }
    std::stable_sort(people.begin(), people.end(),
                     [](const MeetingContextPerson& a, const MeetingContextPerson& b) { return Text::codePointLess(a.email, b.email); });

    // 7. The title's words, padded so a key matches whole words only.
    const QString titleWords = QLatin1Char(' ') + wordForm(event.title) + QLatin1Char(' ');
    const QString occurrence = occurrenceKey(event, binding);

    // 8. Applicable facts, each stripped to the evidence that may be shown.
    std::vector<MeetingContextFact> candidates;
    for (const auto& stored : knowledge.facts) {
        // 8.1. One invalid stored fact fails the whole assembly.
        if (!stored.validated())
            return Failure{MeetingContextError::invalid};
        // 8.2. Nothing generated, nothing observed after the moment.
        MeetingContextFact fact = stored;
        std::erase_if(fact.evidence, [&](const MeetingContextEvidence& item) {
            return item.source == MeetingContextEvidence::Source::generated || item.observedAt > date;
        });
        // 8.3. Current, certain enough and about this meeting.
        if (fact.status != MeetingContextFactStatus::active || fact.confidence < minimumConfidence || fact.evidence.empty())
            continue;
        if (fact.validUntil && !(*fact.validUntil > date))
            continue;
        if (MeetingPreparationPreference::isPreparationPreference(fact)
            && (fact.confidence != 1.0 || !fact.validUntil || !fromUser(fact)))
            continue;
        const bool aboutThisMeeting = [&] {
            switch (fact.subject) {
            case MeetingContextSubject::user:
                return true;
            case MeetingContextSubject::person:
                return addresses.contains(Text::nfc(normalizedContextAddress(fact.subjectKey)));
            case MeetingContextSubject::project: {
                const QString key = wordForm(fact.subjectKey);
                return !key.isEmpty() && titleWords.contains(QLatin1Char(' ') + key + QLatin1Char(' '));
            }
            case MeetingContextSubject::series:
                return event.seriesID && Text::nfc(*event.seriesID) == Text::nfc(fact.subjectKey);
            case MeetingContextSubject::occurrence:
                return Text::nfc(fact.subjectKey) == occurrence;
            }
            return false;
        }();
        // 8.4. Kept, with its reduced evidence.
        if (aboutThisMeeting)
            candidates.push_back(std::move(fact));
    }

    // 9. Preferences, then the user's word, then specific subjects, then the
    // most recently observed, then by id.
    const auto rank = [](const MeetingContextFact& fact) {
        return std::tuple(!MeetingPreparationPreference::isPreparationPreference(fact), !fromUser(fact),
                          fact.subject == MeetingContextSubject::user);
    };
    std::stable_sort(candidates.begin(), candidates.end(), [&](const MeetingContextFact& a, const MeetingContextFact& b) {
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        const Instant latestA = latestObservation(a);
        const Instant latestB = latestObservation(b);
        if (latestA != latestB)
            return latestA > latestB;
        return uuidText(a.id) < uuidText(b.id);
    });

    // 10. A preference saved with two different values says nothing.
    std::map<QString, std::set<QString>> preferenceValues;
    for (const auto& fact : candidates) {
        if (MeetingPreparationPreference::isPreparationPreference(fact))
            preferenceValues[fact.predicate].insert(fact.value);
    }

    // 11. Selection: at most 12 facts within 6,000 bytes, one of each preference.
    std::vector<MeetingContextFact> selected;
    qsizetype selectedBytes = 0;
    std::set<QString> preferencesTaken;
    for (const auto& fact : candidates) {
        const bool preference = MeetingPreparationPreference::isPreparationPreference(fact);
        if (preference && (preferenceValues[fact.predicate].size() > 1 || preferencesTaken.contains(fact.predicate)))
            continue;
        // A full list skips every later fact, so it need not be measured.
        if (selected.size() >= maximumSelected)
            continue;
        const qsizetype size = storedSize(fact);
        if (size > maximumSelectedJson - selectedBytes)
            continue;
        selected.push_back(fact);
        selectedBytes += size;
        if (preference)
            preferencesTaken.insert(fact.predicate);
    }

    // 12. The snapshot.
    const int omitted = int(candidates.size() - selected.size());
    MeetingContextSnapshot full{
        .occurrenceID = event.id,
        .title = Text::graphemePrefix(event.title, MeetingContextSnapshot::maximumTitle),
        .seriesID = event.seriesID,
        .namespaceID = space,
        .createdAt = date,
        .profile = knowledge.profile,
        .people = std::move(people),
        .facts = std::move(selected),
        .omitted = omitted,
        .omittedPeople = 0,
        .schemaVersion = 1,
        .contextDomain = domainOfBinding(binding),
    };

    // 13. Fit the prompt, dropping people from the end, then facts. Each
    // removal shortens the JSON by far more than a counter's extra digit can
    // lengthen it, so the first fitting step is found by halving.
    if (full.promptData())
        return full;
    const std::size_t removable = full.people.size() + full.facts.size();
    if (!withDropped(full, removable).promptData())
        return Failure{MeetingContextError::budget};
    std::size_t tooFew = 0;
    std::size_t enough = removable;
    while (enough - tooFew > 1) {
        const std::size_t middle = tooFew + (enough - tooFew) / 2;
        if (withDropped(full, middle).promptData())
            enough = middle;
        else
            tooFew = middle;
    }
    // 14. The fitted snapshot.
    return withDropped(full, enough);
}

} // namespace tarnwick::MeetingContextPolicy
