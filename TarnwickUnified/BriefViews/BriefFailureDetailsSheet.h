#pragma once

// Usage, from the reading view when Details or Troubleshooting is pressed:
//   m_diagnostic = failure;
//   openFailureDetails(panel, failure, feature, sources, [this] { m_diagnostic.reset(); });
// The dialog is window-modal over the panel, deletes itself when closed and
// calls `closed` once.

#include "BriefViews/BriefDiagnosticParts.h"
#include "BriefViews/OnDeviceDiagnosticsSheet.h"

#include <QDialog>

#include <functional>

class QKeyEvent;

namespace tarnwick {

class BriefFeature;

// The readable summary of a failed preparation and its technical part. Only
// the technical part can be copied: the summary may quote the meeting.
class BriefFailureDetailsSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 480;
    static constexpr int margin = 24;

    // `demo`: copying does nothing.
    BriefFailureDetailsSheet(const QString& failure, bool demo, QWidget* parent = nullptr);

    const BriefDiagnosticParts& parts() const { return m_parts; }
    // "Copy redacted diagnostics": the details alone, as plain text.
    void copyDiagnostics();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    BriefDiagnosticParts m_parts;
    bool m_demo;
};

// The on-device troubleshooting sheet for a failure that names an on-device
// case (reading `sources`), the failure details sheet for any other (even one
// with no details).
QDialog* openFailureDetails(QWidget* panel, const QString& failure, BriefFeature& feature,
    OnDeviceDiagnosticsSources sources, std::function<void()> closed);

} // namespace tarnwick
