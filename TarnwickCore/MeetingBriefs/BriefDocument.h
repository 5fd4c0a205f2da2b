#pragma once

#include "MeetingBriefs/BriefError.h"
#include "Support/Result.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace tarnwick {

// One saved meeting brief: the calendar facts it was written for, who wrote
// it, and its Markdown body, with the checks every body must pass.
struct BriefDocument {
    // ---- Body checks ----

    // The canonical section headings, in canonical order.
    static const QStringList& headings();
    // The body to store, or badOutput.
    static Result<QString, BriefError> validatedBody(const QString& body);
    // "agendaBullets=4, agendaWords=212, agendaHeadings=3, agendaSources=4".
    static QString agendaDiagnosticCounts(const QString& body);
    // Why a final draft could not be saved, as one sentence for the user.
    static QString agendaRejectionSummary(const QString& body);
    // The agenda in its one canonical form, or badOutput.
    static Result<QString, BriefError> validatedAgendaBody(const QString& agenda);
    // The text unchanged when every label and link names a source the run
    // may cite, else badOutput.
    static Result<QString, BriefError> validatedResearchSources(const QString& agenda, const QStringList& checkedSources,
        bool localContextAvailable, bool calendarContextAvailable, const QSet<QString>& allowedServices);
    static Result<QString, BriefError> validatedResearchAgendaBody(const QString& agenda,
        const QStringList& checkedSources, bool localContextAvailable, bool calendarContextAvailable);
    // Leading spaces count 1 and tabs 4.
    static int indentationWidth(const QString& line);
};

} // namespace tarnwick
