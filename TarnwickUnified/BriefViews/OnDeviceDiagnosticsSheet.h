#pragma once

// Usage: `openFailureDetails` makes one for an on-device failure; elsewhere
//   auto* sheet = new OnDeviceDiagnosticsSheet(OnDeviceDiagnosticsSources::read(model), knownStatus, panel);
//   sheet->open();
// With no known status it checks the model as it comes on screen.

#include "AppModel/OnDeviceDiagnosticsSources.h"
#include "OnDevice/OnDeviceDiagnosticSnapshot.h"

#include <QDialog>

#include <optional>

class QKeyEvent;
class QLabel;
class QToolButton;

namespace tarnwick {

class BriefChromeButton;
class BriefSymbolChromeButton;
class BriefSymbolView;

// Whether the on-device model can be used, what to do when it cannot, and a
// report of the check that can be copied. Nothing on this desktop can be
// opened to set the model up, so the sheet offers checking again only.
class OnDeviceDiagnosticsSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 460;
    static constexpr int margin = 24;

    OnDeviceDiagnosticsSheet(OnDeviceDiagnosticsSources sources, std::optional<OnDeviceDiagnosticSnapshot> initialStatus,
        QWidget* parent = nullptr);

    const std::optional<OnDeviceDiagnosticSnapshot>& status() const { return m_status; }
    bool copied() const { return m_copied; }
    bool detailsExpanded() const { return m_detailsExpanded; }
    void setDetailsExpanded(bool expanded);

    // Reads the model's availability now; "Copied" turns back into "Copy diagnostics".
    void refreshStatus();
    // Nothing in a check run; else the report alone, as plain text.
    void copyDiagnostics();
    QString report() const;

    // The advice under an unavailable status: its case's explanation, or a
    // general one when the status names no known case.
    static QString advice(const OnDeviceDiagnosticSnapshot& status);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showStatus();

    OnDeviceDiagnosticsSources m_sources;
    std::optional<OnDeviceDiagnosticSnapshot> m_initialStatus;
    std::optional<OnDeviceDiagnosticSnapshot> m_status;
    bool m_started = false;
    bool m_detailsExpanded = false;
    bool m_copied = false;

    QWidget* m_statusBox = nullptr;
    BriefSymbolView* m_readyMark = nullptr;
    BriefSymbolView* m_unavailableMark = nullptr;
    QLabel* m_headline = nullptr;
    QLabel* m_reason = nullptr;
    QLabel* m_checked = nullptr;
    QLabel* m_advice = nullptr;
    QToolButton* m_detailsToggle = nullptr;
    QLabel* m_report = nullptr;
    BriefSymbolChromeButton* m_copy = nullptr;
};

} // namespace tarnwick
