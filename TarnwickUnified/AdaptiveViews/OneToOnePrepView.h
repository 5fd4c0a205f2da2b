#pragma once

#include "AdaptiveViews/AdaptiveViewSources.h"
#include "DomainModel/Event.h"
#include "MeetingBriefs/BriefWriter.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "Platform/OutsideClickWatcher.h"
#include "PreparationContract/OneToOnePrepPresentation.h"
#include "TimelineViews/DisplayOptions.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace tarnwick {

class AdaptiveSheetBinding;
class BriefLoadingIndicator;
class BriefLoadingText;
class BriefRefreshButton;
class BrowserWorkspace;
class CalendarBindings;
class CompactBriefIconButton;
class CompactBriefToolbar;
class EventActivation;
class LiveCompactBriefDocument;
class MeetingJoining;
class PreparationLifecycle;
class PresentationState;
struct Settings;
struct WindowHooks;

// The prep panel's view of a one-to-one meeting: whatever preparation the
// model holds for it as one reader document under the caller's compact
// toolbar (which it fills: title, update time, staleness, refresh and the
// "Preparation actions" menu), a progress row with "Cancel" while work
// runs, the agent's failure, and the preparation and adaptive messages. It
// opens four sheets: a private note, the full preparation, and the
// adaptive instructions and history. The note being written and which of
// its own sheets is open are its state; a new meeting resets them. Main
// thread only.
class OneToOnePrepView final : public QWidget {
    Q_OBJECT

public:
    using Source = MeetingBriefReaderDocument::Source;
    // Makes the assistant brief's view for the full-preparation sheet.
    using AgentContentFactory = std::function<std::unique_ptr<QWidget>(QWidget* parent)>;
    // Makes the live document of the meeting, a child of `parent`, whose
    // cited sources open through `onSource`; none once the brief feature it
    // reads has ended.
    using MakeDocument = std::function<std::unique_ptr<LiveCompactBriefDocument>(const Event& event,
        const MeetingBriefReaderDocument& document, std::function<void(const Source&)> onSource, QWidget* parent)>;

    // What the panel reads and calls of the model: the adaptive views' own,
    // and the calendar preparation, the bindings, the eligible events, the
    // entries that select and join a meeting, the window hooks and the
    // settings. The prep panel makes it from the model, which owns all of it.
    struct Sources {
        AdaptiveViewSources adaptive;
        PreparationLifecycle& preparationLifecycle;
        const CalendarBindings& bindings;
        EventActivation& activation;
        MeetingJoining& joining;
        PresentationState& presentation;
        WindowHooks& hooks;
        const Settings& settings;
        bool checkRun = false;
        MakeDocument makeDocument;
    };

    static inline const QString mismatchMessage =
        QStringLiteral("Preparation no longer matches this calendar context. Refresh to continue.");
    static inline const QString stalenessExplanation = QStringLiteral("Calendar details or preparation context changed.");
    static inline const QString preparingTitle = QStringLiteral("Preparing your brief…");
    static inline const QString updatingTitle = QStringLiteral("Updating…");
    static inline const QString notesUnavailable =
        QStringLiteral("Local notes are unavailable. Your saved data is unchanged.");
    static inline const QString actionsLabel = QStringLiteral("Preparation actions");
    // The menu's entries, in order.
    static inline const QString addNoteTitle = QStringLiteral("Add a note");
    static inline const QString joinTitle = QStringLiteral("Join meeting");
    static inline const QString refreshTitle = QStringLiteral("Refresh preparation");
    static inline const QString fullTitle = QStringLiteral("Full preparation & context…");
    static inline const QString copyTitle = QStringLiteral("Copy full preparation");
    static inline const QString saveTitle = QStringLiteral("Save full preparation…");
    static inline const QString detailsTitle = QStringLiteral("Open event details");
    static inline const QString instructionsTitle = QStringLiteral("Instructions…");
    static inline const QString historyTitle = QStringLiteral("History…");
    static inline const QString settingsTitle = QStringLiteral("Meeting prep settings…");

    OneToOnePrepView(const Sources& sources, CompactBriefToolbar& toolbar, Event event, BrowserWorkspace* browser,
        OutsideClickWatcherFactory outsideClicks, AgentContentFactory agentContent, QWidget* parent = nullptr);
    ~OneToOnePrepView() override;

    // ---- Derived from the model on every read ---------------------------------------------------
    // The adaptive preparation shown: the published one, else the local draft.
    static std::optional<PrepArtifactV2> shownArtifact(const Sources& sources);
    // Whether that preparation was made for this occurrence in this calendar
    // context; true without one.
    static bool preparationMatchesEvent(const Sources& sources, const Event& event);
    // Local or assistant work under way anywhere in the model.
    static bool running(const Sources& sources);
    // The panel's reader document of `event`.
    static MeetingBriefReaderDocument document(const Sources& sources, const Event& event);
    // A document made from the presentation alone: its summary, points,
    // context and provenance lines as sections, with no sources.
    static MeetingBriefReaderDocument presentationDocument(const OneToOnePrepPresentation& presentation,
        MeetingBriefReaderDocument base);

    const Sources& modelSources() const { return m_sources; }
    const Event& event() const { return m_event; }
    // A different meeting closes the note and full sheets and drops the draft.
    void setEvent(const Event& event);
    // Reads the model again.
    void refresh();

    // The actions menu as the model stands now, owned by the caller.
    std::unique_ptr<QMenu> makeMenu();
    // Opens a source of the shown document, if it is still shown and safe.
    bool openSource(const Source& source);
    // Loads the meeting's workspace, then opens the note sheet if the panel
    // is still on this meeting.
    void addNote();

    // ---- The note sheet's state --------------------------------------------------------------
    const QString& note() const { return m_note; }
    void setNote(QString text) { m_note = std::move(text); }
    bool noteSaving() const { return m_noteSaving; }
    bool noteOpen() const { return m_noteOpen; }
    void setNoteOpen(bool open);
    // Whether "Save note" may run now.
    bool canSaveNote();
    // Saves the draft as a private note of this occurrence.
    void saveNote();
    bool fullDetails() const { return m_fullDetails; }
    void setFullDetails(bool open);

    // ---- What tests and assistive technology reach ---------------------------------------------
    BriefRefreshButton* refreshButton() const { return m_refresh; }
    CompactBriefIconButton* menuButton() const { return m_more; }
    QMenu* openMenu() const { return m_open; }
    LiveCompactBriefDocument* documentView() const { return m_document.get(); }
    QWidget* progressRow() const { return m_progress; }
    QLabel* failureLine() const { return m_failure; }
    QLabel* prepMessageLine() const { return m_prepMessage; }
    QLabel* adaptiveMessageLine() const { return m_adaptiveMessage; }
    AdaptiveSheetBinding& noteSheet() const { return *m_noteSheet; }
    AdaptiveSheetBinding& fullSheet() const { return *m_fullSheet; }
    AdaptiveSheetBinding& instructionsSheet() const { return *m_inspectorSheet; }
    AdaptiveSheetBinding& historySheet() const { return *m_historySheet; }

Q_SIGNALS:
    // The document laid out again: the window may fit it.
    void contentLayout();
    // The note sheet's state changed: its view redraws.
    void noteStateChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void popup();
    void syncSheets();
    void showProgress(bool shown, std::optional<BriefWriter> writer, const QString& title, const DisplayOptions& display);

    Sources m_sources;
    CompactBriefToolbar& m_toolbar;
    Event m_event;
    BrowserWorkspace* m_browser = nullptr;
    OutsideClickWatcherFactory m_outsideClicks;
    AgentContentFactory m_agentContent;

    bool m_noteOpen = false;
    QString m_note;
    bool m_noteSaving = false;
    bool m_fullDetails = false;

    QVBoxLayout* m_column = nullptr;
    QPointer<QWidget> m_actions; // owned by the toolbar
    BriefRefreshButton* m_refresh = nullptr;
    CompactBriefIconButton* m_more = nullptr;
    QPointer<QMenu> m_open;
    QWidget* m_progress = nullptr;
    std::unique_ptr<BriefLoadingIndicator> m_indicator; // a child of the row
    std::optional<std::optional<BriefWriter>> m_writer;
    BriefLoadingText* m_progressText = nullptr;
    QString m_progressTitle;
    QLabel* m_failure = nullptr;
    std::unique_ptr<LiveCompactBriefDocument> m_document; // a child
    QLabel* m_prepMessage = nullptr;
    QLabel* m_adaptiveMessage = nullptr;
    DisplayOptions m_display;
    AdaptiveSheetBinding* m_noteSheet = nullptr; // children
    AdaptiveSheetBinding* m_fullSheet = nullptr;
    AdaptiveSheetBinding* m_inspectorSheet = nullptr;
    AdaptiveSheetBinding* m_historySheet = nullptr;
};

} // namespace tarnwick
