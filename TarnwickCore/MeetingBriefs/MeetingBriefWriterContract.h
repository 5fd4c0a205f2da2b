#pragma once

#include "MeetingBriefs/MeetingBriefReaderDocument.h"

#include <QSet>
#include <QString>
#include <QStringList>

// What every brief writer must meet: the headings a brief may use for the
// user's participation, in their order.
namespace tarnwick::MeetingBriefWriterContract {

using Participation = MeetingBriefReaderDocument::Participation;

// "Conversation points", "What to listen for", "Your contribution", "Discussion priorities".
const QStringList& mainHeadings();
QString mainHeading(Participation participation);
QString endingHeading(Participation participation);
// "Context", "Aim for today", the main heading, the optional ones, the ending heading.
const QStringList& sectionOrder(Participation participation);
// Every heading of the four orders.
const QSet<QString>& recognizedHeadings();

} // namespace tarnwick::MeetingBriefWriterContract
