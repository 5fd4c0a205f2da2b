/*
 * Turns the feature's current state into sentences for display, and draws agenda entries out of a
 * finished brief. The two status methods test conditions in a fixed order and return the first
 * that applies, so the order of the tests decides which reason is shown. The calendar-only method
 * is the one that writes: it stores a failure for a meeting and, where no brief exists, a fallback
 * document marked stale. The remaining functions work only from their arguments, and the agenda
 * ones pass from section text to parsed items to raw lines.
 */
#include "Briefs/BriefFeature.h"

#include "MeetingBriefs/MeetingBriefWriterContract.h"
#include "Support/DateTimeText.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace tarnwick {

namespace {

// In seconds, 3 × 3600. The comparison in statusText is strict, so a meeting exactly 10800 seconds
// away still counts as inside the window.
constexpr double automaticWindow = 10800; // three hours before a meeting's start

// The leading space is part of the match, so cutting this out leaves no trailing blank after the
// sentence before it.
const QString preservedSentence = QStringLiteral(" The previous brief is preserved.");

// The agenda section of a Claude brief: the first section, in document order,
// under one of the recognised headings.
std::optional<QString> agendaSection(const std::optional<BriefDocument>& document)
{
    // A brief from another writer yields no section, which leaves both agendaItems and agendaLines
    // empty.
    if (!document || document->provider != BriefWriter::claude)
        return std::nullopt;
    static const QStringList headings = QStringList{QStringLiteral("Suggested agenda")} + MeetingBriefWriterContract::mainHeadings();
    // The outer loop runs over the sections, so the position in the document decides and the order
    // of the headings list has no influence.
    for (const auto& section : document->sections()) {
        if (headings.contains(section.title))
            return section.content;
    }
    return std::nullopt;
}

} // namespace

// Describes automation as a whole, not one meeting. Being switched off comes first, so no blocking
// reason is shown for something the user has not enabled.
QString BriefFeature::automationStatus() const
{
    const auto host = model();
    if (!m_configuration.automatic)
        return QStringLiteral("Automatic preparation is off");
    // A missing model is reported like the switched-off setting. Returning here also lets every
    // later test use host without checking it again.
    if (!host || !host->settings().assistantPreparationEnabled())
        return QStringLiteral("Automatic preparation blocked · AI features are off");
    if (!m_configuration.enabled)
        return QStringLiteral("Automatic preparation blocked · brief workflow is off");
    if (!host->hasCalendarAccess())
        return QStringLiteral("Automatic preparation blocked · calendar access unavailable");
    if (m_diskPaused)
        return QStringLiteral("Automatic preparation blocked · check briefs folder");
    if (host->welcomePending())
        return QStringLiteral("Automatic preparation waits until the welcome is finished");
    // The pause is measured on the model's clock, while the quiet period below uses wallTime(). A
    // pause ending exactly now is already over.
    if (m_pausedUntil && *m_pausedUntil > host->currentDate()) {
        return QStringLiteral("Automatic preparation paused until ")
            + DateTimeText::shortTime(*m_pausedUntil, host->timeZone(), QLocale::system());
    }
    if (m_quietUntil && *m_quietUntil > wallTime())
        return QStringLiteral("Automatic preparation waiting briefly after wake");
    return QStringLiteral("Automatic preparation ready · while the app runs");
}

// Facts about this one meeting or its storage come before the general settings, so a queued
// meeting reads as queued even while the disk is paused.
QString BriefFeature::statusText(const Event& event) const
{
    m_thread.check();
    // May be null here: the pause test then falls back to the system time, and the window test is
    // skipped.
    const auto host = model();
    // 1. Queued.
    if (std::ranges::any_of(m_queue, [&](const PreparationRequest& request) { return request.event.id == event.id; }))
        return QStringLiteral("This meeting is queued. Manual requests start next after the current preparation; automatic "
                              "work runs one meeting at a time.");
    // 2. The briefs folder is unavailable.
    if (m_diskPaused)
        return QStringLiteral("Preparation is paused because the briefs folder is unavailable. Retry storage in Meeting prep "
                              "settings.");
    // 3. The last preparation failed.
    if (m_contentState.agendaFailures().contains(event.id))
        return QStringLiteral("The latest preparation draft could not be saved. Retry to generate a new agenda; saved "
                              "preparation is still available in the three-dot menu.");
    // 4. No writer.
    if (m_configuration.writers().empty())
        return QStringLiteral("Enable an assistant in Meeting prep settings to generate preparation.");
    // 5. Not automatic.
    if (!m_configuration.automatic)
        return QStringLiteral("Generate preparation with your selected assistant, or enable automatic preparation in "
                              "Meeting prep settings.");
    // 6. Paused.
    if (m_pausedUntil && *m_pausedUntil > (host ? host->currentDate() : Instant::now()))
        return automationStatus();
    // 7. Held back after a wake.
    if (m_quietUntil && *m_quietUntil > wallTime())
        return QStringLiteral("Automatic preparation resumes shortly after wake.");
    // 8. Further ahead than the automatic window.
    if (host && event.start - host->currentDate() > automaticWindow)
        return QStringLiteral("This meeting is outside the three-hour automatic preparation window. You can generate an "
                              "agenda now, or leave automatic preparation to check closer to its start.");
    // 9. Otherwise.
    return QStringLiteral("Automatic preparation checks the next three meetings up to three hours ahead, with one "
                          "additional check near their start. Your enabled assistant is used; available sources depend "
                          "on its connection.");
}

void BriefFeature::calendarOnlyDocument(const Event& event, const QString& message)
{
    m_thread.check();
    // 1. and 2. Only for a meeting still shown.
    const auto host = model();
    if (!host)
        return;
    const auto& eligible = host->eligibleEvents();
    // Matched by id alone, so a meeting edited since the request still receives its notice.
    if (std::ranges::find(eligible, event.id, &Event::id) == eligible.end())
        return;
    // 3. A meeting without a brief gets its calendar-only one, marked for refresh.
    if (!m_contentState.documents().contains(event.id)) {
        const MeetingPreparationPlan unavailable{.purpose = PrepPurpose::unknown,
            .origin = MeetingPreparationPlan::Origin::preparationUnavailable};
        // Copied, changed and handed back whole, as the content state is replaced through its
        // setters. An existing brief never reaches this point and so is not overwritten.
        auto documents = m_contentState.documents();
        documents.insert_or_assign(event.id,
            BriefDocument::calendar(event, m_configuration, host->currentDate(), {}, std::nullopt,
                MeetingBriefReaderDocument::Participation::unknown, unavailable, host->timeZone(), QLocale::system()));
        m_contentState.setDocuments(std::move(documents));
        auto stale = m_contentState.preparationStale();
        stale.insert(event.id);
        m_contentState.setPreparationStale(std::move(stale));
    }
    // 4. The failure, without the retention sentence the reading view adds itself.
    auto failures = m_contentState.agendaFailures();
    // Works on a copy, since remove() edits in place. For example, "Draft failed. The previous
    // brief is preserved." is stored as "Draft failed." A repeated failure replaces the earlier
    // text for the meeting.
    failures.insert_or_assign(event.id, QString(message).remove(preservedSentence));
    m_contentState.setAgendaFailures(std::move(failures));
}

// The persisted flag matters only when no document is loaded; with one, its provider alone picks
// the sentence.
std::optional<QString> BriefFeature::retainedBriefNotice(const std::optional<BriefDocument>& document, bool persisted)
{
    if (!document)
        return persisted ? std::optional(QStringLiteral("Previous brief retained in the saved file.")) : std::nullopt;
    switch (document->provider) {
    case BriefWriter::claude: return QStringLiteral("Previous Claude brief retained.");
    case BriefWriter::codex: return QStringLiteral("Previous brief retained.");
    case BriefWriter::apple: return QStringLiteral("Previous on-device brief retained.");
    case BriefWriter::none: return QStringLiteral("Calendar-only preparation is available.");
    }
    // Reached only if provider holds a value outside the cases above.
    return std::nullopt;
}

std::vector<BriefAgendaItem> BriefFeature::agendaItems(const std::optional<BriefDocument>& document)
{
    const auto section = agendaSection(document);
    return section ? BriefAgendaItem::parse(*section) : std::vector<BriefAgendaItem>{};
}

QStringList BriefFeature::agendaLines(const std::optional<BriefDocument>& document)
{
    QStringList lines;
    // Goes through the parsed items, so the lines match agendaItems in number and order.
    for (const auto& item : agendaItems(document))
        lines.append(item.raw);
    return lines;
}

} // namespace tarnwick
