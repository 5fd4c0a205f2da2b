#pragma once

#include "AdaptiveViews/AdaptiveViewSources.h"

#include <QDialog>

class QAbstractButton;

namespace tarnwick {

class AdaptivePrepContent;

// "Preparation actions": the adaptive preparation's checklist, notes and
// controls in a sheet over the prep panel, which presents its own
// instructions and history sheets. "Done" closes it. Main thread only.
class AdaptiveControlsSheet final : public QDialog {
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Preparation actions");

    explicit AdaptiveControlsSheet(const AdaptiveViewSources& sources, QWidget* parent = nullptr);

    AdaptivePrepContent& content() const { return *m_content; }
    QAbstractButton& doneButton() const { return *m_done; }

private:
    AdaptivePrepContent* m_content = nullptr;
    QAbstractButton* m_done = nullptr;
};

} // namespace tarnwick
