#pragma once

#include <QHash>
#include <QString>

#include <functional>

namespace tarnwick {

// The meeting occurrence a view presents: the hover preview, the brief reader
// and the prep panel compare these to tell whether they show the same meeting.
struct MeetingPresentationIdentity {
    QString scopeID;
    QString occurrenceID;

    bool operator==(const MeetingPresentationIdentity&) const = default;
};

inline size_t qHash(const MeetingPresentationIdentity& identity, size_t seed = 0)
{
    return qHashMulti(seed, identity.scopeID, identity.occurrenceID);
}

} // namespace tarnwick

template <>
struct std::hash<tarnwick::MeetingPresentationIdentity> {
    size_t operator()(const tarnwick::MeetingPresentationIdentity& identity) const { return qHash(identity); }
};
