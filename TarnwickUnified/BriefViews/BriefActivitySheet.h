#pragma once

// The "Preparation activity" sheet of the meeting open in the brief panel:
// whether its preparation runs or waits now, its recent recorded runs, and
// the export of those runs as an anonymised diagnostics file.
//
//   connect(&feature, &BriefFeature::showActivityChanged, panel, [&] {
//       if (feature.showActivity())
//           BriefActivitySheet::open(panel, feature, sources);
//   });
//
// The sheet is window-modal on the panel and deletes itself when closed;
// closing it in any way sets `showActivity` back to false, and setting the
// flag false elsewhere closes it.

#include "BriefViews/BriefDiagnosticsExport.h"
#include "MeetingBriefs/BriefRun.h"

#include <QDialog>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

class QToolButton;
class QVBoxLayout;
class QWidget;

namespace tarnwick {

class BriefChromeButton;
class BriefFeature;
class Clock;

class BriefActivitySheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 520;
    static constexpr int sheetHeight = 480;

    inline static const QString noPreparationText = QStringLiteral("No preparation is running for this meeting.");
    inline static const QString noAttemptsText = QStringLiteral("No previous attempts for this meeting.");

    // The current-state row of a running or queued meeting, with its Cancel
    // button; none when the meeting neither runs nor waits.
    using ProgressRow = std::function<QWidget*(BriefFeature& feature, const QString& eventID, QWidget* parent)>;

    // What the sheet reads of the model that owns it, each read only while
    // `owner` is there: without an owner, or once it has gone, the sheet
    // counts as demo mode and shows times in the system's zone.
    struct Sources {
        QPointer<const QObject> owner;
        std::function<bool()> demo;
        const Clock* clock = nullptr;
        std::function<QTimeZone()> zone;
    };

    struct Options {
        // Where the export goes; none: a window-modal save dialog on the sheet.
        BriefDiagnosticsExport::Chooser chooser;
        // None: the sheet's own running and queued row.
        ProgressRow progressRow;
    };

    // Opens the sheet on `panel` for the feature's open meeting.
    static BriefActivitySheet* open(QWidget* panel, BriefFeature& feature, Sources sources);
    // The dialog's own non-blocking open, which the static one hides.
    using QDialog::open;

    BriefActivitySheet(QWidget* panel, BriefFeature& feature, Sources sources, std::optional<QString> eventID,
        Options options = {});
    ~BriefActivitySheet() override;

    // Line 1 of a run: the writer's title and the status with spaces for underscores.
    static QString runHeadline(const BriefRun& run);
    // Line 2: the start, the whole seconds it took, and why it ran.
    static QString runCaption(const BriefRun& run, const QTimeZone& zone = QTimeZone::systemTimeZone(),
        const QLocale& locale = QLocale());

    // "Export meeting diagnostics…": sets the feature's message on demo or failure.
    void exportDiagnostics();

    const std::optional<QString>& eventID() const { return m_eventID; }

private:
    void rebuildCurrentState();
    void rebuildRuns();
    void syncExpanded();

    BriefFeature& m_feature;
    Sources m_sources;
    std::optional<QString> m_eventID;
    Options m_options;
    QVBoxLayout* m_currentState = nullptr;
    QWidget* m_diagnostics = nullptr;
    QVBoxLayout* m_runs = nullptr;
    QToolButton* m_disclosure = nullptr;
    BriefChromeButton* m_export = nullptr;
};

} // namespace tarnwick
