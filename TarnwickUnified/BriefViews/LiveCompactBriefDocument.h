#pragma once

#include "AppModel/LiveBriefSources.h"
#include "BriefViews/BriefReaderSurface.h"
#include "BriefViews/CoalescedRefresh.h"
#include "BriefViews/CompactBriefOptions.h"
#include "DomainModel/Event.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "MeetingBriefs/ParticipationSuggestion.h"
#include "MeetingBriefs/ParticipationSuggestionInput.h"
#include "TimelineViews/DisplayOptions.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace tarnwick {

class BriefFeature;
class BrowserWorkspace;

// One meeting brief in its compact form, kept live: the participation row
// loads the role chosen for this occurrence (else a suggestion, else one
// taken from the user's own attendee entry), saves a new choice and starts
// the brief again, reporting each step in one message line. Every lookup,
// save and message is keyed by the occurrence's event id; an answer that
// arrives for another open meeting, after a cancel or after the user chose
// is dropped. The options are recomputed, at most once per event-loop
// turn, whenever the model's sources or the brief feature announce a change.
// Main thread only.
class LiveCompactBriefDocument final : public QWidget {
    Q_OBJECT

public:
    using Source = MeetingBriefReaderDocument::Source;

    static const QString unavailableMessage;
    static const QString attendeeReason;
    static const QString refreshingMessage;
    static const QString savedUpdatingMessage;
    static const QString sessionUpdatingMessage;
    static const QString regenerateMessage;
    static const QString saveFailedMessage;

    // `browser` opens the allowed web links of the text; none: none open.
    LiveCompactBriefDocument(LiveBriefSources sources, BriefFeature& feature, Event event, MeetingBriefReaderDocument document,
        std::function<void(const Source&)> onSource, BrowserWorkspace* browser = nullptr, QWidget* parent = nullptr);
    ~LiveCompactBriefDocument() override;

    // What the embedding view shows now. A new `generatedAt` drops a save
    // message no preparation still owes; a new occurrence or scope reloads.
    void setContent(Event event, MeetingBriefReaderDocument document);
    void setDisplayOptions(const DisplayOptions& options);

    // The options for the state as it is now.
    CompactBriefOptions compactOptions() const;
    // An https page of Google Calendar's web host, exactly as written, with
    // neither user nor password: what the model's calendar opener accepts.
    static bool calendarActionAvailable(const Event& event);

    // The reader chose a role in the document.
    void chooseParticipation(Participation role);
    // Opens the occurrence in its calendar; nothing for an event no longer loaded.
    void openCalendar();
    // Recomputes and hands the surface its inputs now, restarting the
    // participation load when its identity moved.
    void refresh();

    BriefReaderSurface& surface() { return *m_surface; }
    const Event& event() const { return m_event; }
    const MeetingBriefReaderDocument& document() const { return m_document; }
    // How many participation loads were started.
    int loadCount() const { return m_loadCount; }
    // The latest participation load has not ended yet.
    bool participationLoading() const { return m_loadsRunning > 0; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();
    ParticipationSuggestionInput taskIdentity() const;
    void restartLoad();
    QCoro::Task<> loadParticipation(std::uint64_t generation, std::stop_token stop);
    void finishParticipationSave(bool saved, Participation role);
    void clearSavedMessage();
    bool openForBrief() const;
    bool participationOwed() const;
    const Event& liveEvent() const;

    LiveBriefSources m_sources;
    QPointer<BriefFeature> m_feature;
    Event m_event;
    MeetingBriefReaderDocument m_document;
    std::function<void(const Source&)> m_onSource;
    DisplayOptions m_display;
    BriefReaderSurface* m_surface = nullptr; // a child

    Participation m_participation = Participation::unknown;
    std::optional<QString> m_participationIdentity; // none: nothing loaded yet
    std::optional<QString> m_participationMessage;
    bool m_savingParticipation = false;
    std::optional<ParticipationSuggestion> m_suggestion;
    std::optional<QString> m_suggestionReason;

    std::optional<ParticipationSuggestionInput> m_loadIdentity;
    std::uint64_t m_loadGeneration = 0;
    std::unique_ptr<std::stop_source> m_loadStop;
    int m_loadCount = 0;
    int m_loadsRunning = 0;
    CoalescedRefresh m_refreshes{*this, [this] { refresh(); }};
    // A change came while hidden: the refresh waits for the next show.
    bool m_refreshWhenShown = false;
    double m_clockMinute = 0; // of the presentation clock's last tick
};

} // namespace tarnwick
