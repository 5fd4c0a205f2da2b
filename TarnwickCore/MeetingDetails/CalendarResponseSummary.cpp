/*
 * Reduces an event's attendees to one entry per person, sorts those entries by answer, and words
 * the most pressing finding as a headline with supporting sentences. `make` drives it: it takes
 * the groups, has `mergedPeople` fold duplicates, splits the user from the others, then walks a
 * ladder of headlines in which the first match wins. `response` is the single reading of an answer
 * that merging, group checks and classification share, and `name` supplies the names for the
 * sentences. The sorted lists hold pointers into the merged list, so that list must stay unchanged
 * until the sentences are written.
 */
#include "MeetingDetails/CalendarResponseSummary.h"

#include "AdaptivePrep/AdaptiveScope.h"
#include "DomainModel/AttendeeSummary.h"

#include <set>

namespace tarnwick {

namespace {

using Tone = CalendarResponseSummary::Tone;

// Has two roles in `name`: a stored name equal to it counts as missing, and it is the last
// fallback when there is no address either.
const QString unnamed = QStringLiteral("Unnamed participant");

bool isSet(const std::optional<bool>& flag) { return flag.value_or(false); }

// Attendees, groups and decision owners are all compared through this key, never by raw address,
// so both sides of a comparison have to be built with `AdaptiveScope::person`.
std::optional<QString> personKey(const Attendee& attendee)
{
    if (!attendee.email)
        return std::nullopt;
    return AdaptiveScope::person(*attendee.email);
}

// Only a count of exactly 1 takes the singular: 1 gives "1 other", 2 gives "2 others".
QString counted(qsizetype count, const char* singular, const char* plural)
{
    return QString::number(count) + u' ' + QString::fromUtf8(count == 1 ? singular : plural);
}

// "Ana", "Ana and Ben", "Ana, Ben and Cy", "Ana, Ben and Cy and 2 others".
QString nameList(const std::vector<const Attendee*>& attendees)
{
    QStringList names;
    for (std::size_t i = 0; i < attendees.size() && i < 3; ++i)
        names.append(CalendarResponseSummary::name(*attendees[i]));
    // Only a full three needs the comma; join already yields a lone name unchanged, or two with
    // one "and". With five attendees the three names are followed by 5 - 3 = "2 others".
    QString text = names.size() == 3 ? names[0] + QStringLiteral(", ") + names[1] + QStringLiteral(" and ") + names[2]
                                     : names.join(QStringLiteral(" and "));
    if (attendees.size() > 3)
        text += QStringLiteral(" and ") + counted(qsizetype(attendees.size() - 3), "other", "others");
    return text;
}

// Step 3: the individual people, each once.
QList<Attendee> mergedPeople(const QList<Attendee>& attendees, const std::set<QString>& groupKeys)
{
    std::vector<const Attendee*> candidates;
    for (const auto& attendee : attendees)
        candidates.push_back(&attendee);
    // Members whose own answer is known, after all direct attendees.
    for (const auto& attendee : attendees) {
        // Only one level of members is read, and only those with a stored response; an answer
        // known from attendance alone does not bring a member in. Coming after the direct
        // attendees, a member who is also invited directly merges into that entry, which keeps its
        // own name and id.
        if (!attendee.members)
            continue;
        for (const auto& member : *attendee.members) {
            if (member.response)
                candidates.push_back(&member);
        }
    }

    QList<Attendee> people;
    for (const Attendee* candidate : candidates) {
        if (isSet(candidate->isResource) || isSet(candidate->isGroup))
            continue;
        const auto key = personKey(*candidate);
        // An entry that carries a group's address stands for the group even when it lacks the
        // group flag, so it must not count as a person.
        if (key && groupKeys.contains(*key))
            continue;

        // A non-empty address decides alone: if no key matches, the candidate is a new person,
        // whatever its id. The id is compared only for candidates without an address, and one with
        // neither always gets an entry of its own. The pointer is looked up afresh for each
        // candidate because appending to `people` may move its elements.
        Attendee* match = nullptr;
        if (candidate->email && !candidate->email->isEmpty()) {
            for (auto& person : people) {
                if (personKey(person) == key) {
                    match = &person;
                    break;
                }
            }
        } else if (!candidate->id.isEmpty()) {
            for (auto& person : people) {
                if (person.id == candidate->id) {
                    match = &person;
                    break;
                }
            }
        }
        // The first copy found supplies the entry; later ones can only change its answer or mark
        // it as the user. Unknown takes part in the comparison below and sticks: accepted,
        // declined, accepted becomes unknown at the second copy and stays so at the third.
        if (!match) {
            people.push_back(*candidate);
            continue;
        }
        // Two answers that disagree leave the person's answer unknown.
        if (CalendarResponseSummary::response(*match) != CalendarResponseSummary::response(*candidate))
            match->response = InvitationResponse::unknown;
        if (isSet(candidate->isCurrentUser))
            match->isCurrentUser = true;
    }
    return people;
}

// A single member without a known answer is enough, as is a membership note, even if the other
// members' answers are known. Attendance counts here, since the check goes through `response`.
bool isUnavailable(const Attendee& group)
{
    if (!group.members || group.members->empty() || group.membershipNote)
        return true;
    for (const auto& member : *group.members) {
        if (CalendarResponseSummary::response(member) == InvitationResponse::unknown)
            return true;
    }
    return false;
}

} // namespace

InvitationResponse CalendarResponseSummary::response(const Attendee& attendee)
{
    // A stored value wins even when it is `unknown`; attendance is consulted only when no response
    // is stored at all.
    if (attendee.response)
        return *attendee.response;
    if (attendee.attendance == Attendance::accepted)
        return InvitationResponse::accepted;
    if (attendee.attendance == Attendance::declined)
        return InvitationResponse::declined;
    return InvitationResponse::unknown;
}

QString CalendarResponseSummary::name(const Attendee& attendee)
{
    const QString trimmed = attendee.name.trimmed();
    if (!trimmed.isEmpty() && trimmed != unnamed)
        return trimmed;
    return attendee.email.value_or(unnamed);
}

QString CalendarResponseSummary::status(const Attendee& attendee, bool selfLabel)
{
    const QString label = selfLabel ? QStringLiteral("You") : name(attendee);
    switch (response(attendee)) {
    case InvitationResponse::accepted:
        return label + QStringLiteral(" accepted");
    case InvitationResponse::tentative:
        return label + QStringLiteral(" responded tentatively");
    case InvitationResponse::pending:
        return label + (selfLabel ? QStringLiteral(" haven't responded") : QStringLiteral(" hasn't responded"));
    case InvitationResponse::declined:
        return label + QStringLiteral(" declined");
    case InvitationResponse::unknown:
        break;
    }
    return selfLabel ? QStringLiteral("Your response is unavailable") : QStringLiteral("Response unavailable");
}

std::optional<CalendarResponseSummary> CalendarResponseSummary::make(const Event& event, std::optional<Instant> fetchedAt,
    bool stale, const QSet<QString>& decisionOwnerEmails)
{
    // 1. Attendees and groups.
    const QList<Attendee> attendees = event.attendees.value_or(QList<Attendee>{});
    const QList<Attendee> groups = AttendeeSummary(attendees).groups();
    std::set<QString> groupKeys;
    for (const auto& group : groups) {
        if (const auto key = personKey(group))
            groupKeys.insert(*key);
    }

    // 2-4. People, each once.
    QList<Attendee> people = mergedPeople(attendees, groupKeys);
    if (event.cancelled || (people.empty() && groups.empty()))
        return std::nullopt;

    // 5. Classify.
    std::vector<const Attendee*> currentUsers;
    // Both lists point into `people`. Moving that list into the summary hands over its buffer
    // without relocating the elements, so the pointers still serve the sentences afterwards;
    // adding to or copying the elements in between would break this. Entries marked as the user
    // stay out of `others` even when there are several.
    std::vector<const Attendee*> others;
    for (const auto& person : people)
        (isSet(person.isCurrentUser) ? currentUsers : others).push_back(&person);
    // With no entry for the user, or more than one, there is no "me".
    const bool hasMe = currentUsers.size() == 1;
    const InvitationResponse myResponse = hasMe ? response(*currentUsers.front()) : InvitationResponse::unknown;
    // False for every answer when there is no "me", so a missing user is not mistaken for one
    // whose answer is unknown.
    const auto mineIs = [&](InvitationResponse r) { return hasMe && myResponse == r; };

    std::vector<const Attendee*> declined, pending, tentative, unknown;
    qsizetype accepted = 0;
    for (const Attendee* other : others) {
        switch (response(*other)) {
        case InvitationResponse::accepted: ++accepted; break;
        case InvitationResponse::tentative: tentative.push_back(other); break;
        case InvitationResponse::pending: pending.push_back(other); break;
        case InvitationResponse::declined: declined.push_back(other); break;
        case InvitationResponse::unknown: unknown.push_back(other); break;
        }
    }
    std::vector<const Attendee*> unavailableGroups;
    for (const auto& group : groups) {
        if (isUnavailable(group))
            unavailableGroups.push_back(&group);
    }
    // Being partial has three effects further down: a sentence about missing answers, no count of
    // acceptances, and a title marked as covering visible responses only.
    const bool partial = isSet(event.responsesPartial) || !unavailableGroups.empty();

    std::set<QString> ownerKeys;
    for (const QString& email : decisionOwnerEmails)
        ownerKeys.insert(AdaptiveScope::person(email));
    std::vector<const Attendee*> declinedOwners;
    // `declined` holds only other people, so a user who is a decision owner and declines does not
    // set off the owner headline.
    for (const Attendee* person : declined) {
        if (const auto key = personKey(*person); key && ownerKeys.contains(*key))
            declinedOwners.push_back(person);
    }

    // 6. Headline.
    CalendarResponseSummary summary{.people = std::move(people), .fetchedAt = fetchedAt, .stale = stale};
    // The order of appending matters, because step 8 keeps the first and last sentences and joins
    // those between. A declined owner, a pending user, one pending guest and one tentative guest
    // give four sentences, of which the second and third end up as one.
    QStringList sentences;
    bool mineAsHeadline = false;
    // The branches run from most to least pressing and only the first match sets the headline. A
    // declined owner outranks the user's own pending answer, which step 7 then reports so that
    // `needsResponse` is still set.
    if (!declinedOwners.empty()) {
        summary.title = QStringLiteral("Decision owner declined");
        summary.heading = QStringLiteral("Decision may need to wait");
        summary.tone = Tone::declined;
        sentences.append(nameList(declinedOwners)
            + (declinedOwners.size() == 1 ? QStringLiteral(" declined. They are the named decision owner.")
                                          : QStringLiteral(" declined. They are named decision owners.")));
    } else if (mineIs(InvitationResponse::pending)) {
        summary.title = QStringLiteral("You haven’t responded");
        summary.heading = QStringLiteral("Your invitation is pending");
        summary.tone = Tone::pending;
        summary.needsResponse = true;
        mineAsHeadline = true;
    } else if (!declined.empty()) {
        summary.title = counted(qsizetype(declined.size()), "attendee declined", "attendees declined");
        summary.heading = declined.size() == 1 ? QStringLiteral("One person won’t attend")
                                               : QString::number(declined.size()) + QStringLiteral(" people won’t attend");
        summary.tone = Tone::declined;
    } else if (!pending.empty() || !tentative.empty()) {
        // Two pending and one tentative give "2 pending · 1 tentative"; a zero count is left out.
        QStringList counts;
        if (!pending.empty())
            counts.append(QString::number(pending.size()) + QStringLiteral(" pending"));
        if (!tentative.empty())
            counts.append(QString::number(tentative.size()) + QStringLiteral(" tentative"));
        summary.title = counts.join(QStringLiteral(" · "));
        summary.heading = QStringLiteral("Attendance still uncertain");
        summary.tone = Tone::pending;
    } else if (!unavailableGroups.empty()) {
        // This branch and the next leave the tone neutral, as missing information is neither a
        // refusal nor a wait.
        summary.title = QStringLiteral("Group responses unavailable");
        summary.heading = QStringLiteral("Team invitation");
    } else if ((partial || !unknown.empty() || mineIs(InvitationResponse::unknown)) && (!groups.empty() || !others.empty())) {
        summary.title = QStringLiteral("Some responses unavailable");
        summary.heading = QStringLiteral("Invitation responses");
    } else {
        // Also reached when the user alone declined or is tentative and everyone else accepted:
        // the user's own answer leads to a headline only when it is pending or unknown.
        return std::nullopt;
    }

    // 7. Supporting sentences.
    if (mineIs(InvitationResponse::pending) && !mineAsHeadline) {
        sentences.append(QStringLiteral("You haven’t responded."));
        summary.needsResponse = true;
    }
    if (!declined.empty() && declinedOwners.empty())
        sentences.append(nameList(declined) + QStringLiteral(" declined."));
    if (!pending.empty())
        sentences.append(nameList(pending) + (pending.size() == 1 ? QStringLiteral(" hasn’t replied.") : QStringLiteral(" haven’t replied.")));
    if (!tentative.empty())
        sentences.append(nameList(tentative) + (tentative.size() == 1 ? QStringLiteral(" is tentative.") : QStringLiteral(" are tentative.")));
    if (!unavailableGroups.empty())
        sentences.append(QStringLiteral("Invited: ") + nameList(unavailableGroups) + QStringLiteral(". Individual responses aren’t available."));
    else if (partial || !unknown.empty())
        sentences.append(QStringLiteral("Only visible responses are shown; some responses aren’t available."));
    if (!partial) {
        // The user is not part of `accepted`, so with the user and three guests accepting this
        // reads "You and 3 others accepted."
        const QString others = counted(accepted, "other accepted.", "others accepted.");
        if (mineIs(InvitationResponse::accepted) && accepted >= 1)
            sentences.append(QStringLiteral("You and ") + others);
        else if (accepted >= 1)
            sentences.append(others);
        else if (mineIs(InvitationResponse::accepted))
            sentences.append(QStringLiteral("You accepted."));
    }

    // 8. At most three: the middle ones become one.
    if (sentences.size() > 3)
        sentences = {sentences.first(), sentences.mid(1, sentences.size() - 2).join(u' '), sentences.last()};
    summary.supporting = sentences;

    // 9. A partial list says its title counts visible responses only.
    if (partial && !summary.title.contains(QStringLiteral("unavailable")))
        summary.title += QStringLiteral(" · visible responses");
    return summary;
}

} // namespace tarnwick
