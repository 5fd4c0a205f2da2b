#pragma once

#include "MeetingBriefs/BriefError.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "Support/Result.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What every brief writer must meet: the instructions each prompt carries,
// the headings a brief may use for the user's participation, in their order,
// and the test every written brief passes before it is saved.
namespace tarnwick::MeetingBriefWriterContract {

using Participation = MeetingBriefReaderDocument::Participation;

// The version of this contract a prompt was written under.
QString promptID();
// The writer instructions, a fixed text: changing a word changes every
// prompt and the revisions derived from it.
const QString& instructions();

// "Conversation points", "What to listen for", "Your contribution", "Discussion priorities".
const QStringList& mainHeadings();
QString mainHeading(Participation participation);
QString endingHeading(Participation participation);
// "Context", "Aim for today", the main heading, the optional ones, the ending heading.
const QStringList& sectionOrder(Participation participation);
// Every heading of the four orders.
const QSet<QString>& recognizedHeadings();

// The on-device writer's answer as Markdown: "## Context" with the context
// and its source tag, then the aim, the points under the participation's main
// heading and the closing, each tagged "[suggestion]" and collapsed to one
// line. Empty (an unusable answer) when the context or any point is blank.
QString nativeBody(const QString& context, const QString& contextSource, const QString& aim, const QStringList& points,
    const QString& closing, Participation participation);

// The brief with CRLF turned into LF and its ends trimmed, when it is a valid
// brief: under 16,384 UTF-8 bytes and at most 400 words, no code fences, only
// headings of one participation's order (the given one, else any) in that
// order, no text before the first heading, 1 to 3 unindented bullets in the
// main section, and a source tag in every item. Else badOutput.
Result<QString, BriefError> validate(const QString& markdown, std::optional<Participation> participation);

// `validate`, then every source label and link checked against the sources
// the agent read in this run (`checkedSources`) and the services the run may
// cite (lower case); the calendar always counts as available. Else badOutput.
Result<QString, BriefError> validateResearch(const QString& markdown, const QStringList& checkedSources,
    bool localContextAvailable, const QSet<QString>& allowedServices, std::optional<Participation> participation);

} // namespace tarnwick::MeetingBriefWriterContract
