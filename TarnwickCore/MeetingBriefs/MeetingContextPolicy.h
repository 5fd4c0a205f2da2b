#pragma once

#include "DomainModel/Event.h"

#include <QString>
#include <QUuid>

namespace tarnwick::MeetingContextPolicy {

// The content identifier of a text (`contentIdentifier`, Support/Digest.h).
QUuid identifier(const QString& text);

// The identifier as 36 upper-case hexadecimal digits with hyphens.
QString identifierText(const QString& text);

// The namespace of one account binding, under which every stored record of
// the account is kept: the identifier of "meeting-context-v1:" and the
// binding. (Named with its suffix because `namespace` is a keyword.)
QUuid namespaceID(const QString& binding);

// The key of one occurrence under one binding, as upper-case identifier text.
// Binding, calendar, event id, start and end (Unix seconds, shortest decimal)
// each enter as their UTF-8 byte length, ":" and the text, so text moved from
// one part into its neighbour always changes the key.
QString occurrenceKey(const Event& event, const QString& binding);

} // namespace tarnwick::MeetingContextPolicy
