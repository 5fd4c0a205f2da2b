#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "MeetingBriefs/PrepTemplate.h"
#include "Support/Instant.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tarnwick {

// The local preparation of one meeting, made from a template without any
// assistant. A user who only listens, contributes or owns the meeting gets
// fixed texts for that role in place of the template's; the references and
// the template's id stay the template's.
struct MeetingPrep {
    QString eventID;
    MeetingBriefReaderDocument::Participation participation = MeetingBriefReaderDocument::Participation::unknown;
    QString templateID;
    QString summary;
    QStringList topics;
    QStringList questions;
    std::vector<PrepSource> sources; // always the template's
    Instant generatedAt;
    QString origin; // shown to the user, such as "Synthetic topic-library demo"

    bool operator==(const MeetingPrep&) const = default;

    static MeetingPrep make(const Event& event, const PrepTemplate& from, Instant date, const QString& origin,
                            MeetingBriefReaderDocument::Participation participation);

    // The preparation as Markdown for copying and export: title, origin,
    // summary, the event's guests, talking points, questions and references,
    // one blank line between blocks, every heading written even over an
    // empty list, no final line break.
    QString markdown(const Event& event) const;
};

} // namespace tarnwick
