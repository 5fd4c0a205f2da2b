#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tarnwick {

class PreparationLifecycle;

// The optional encrypted form of the summary caches: the model's status line
// and the button that reads the key from the keyring and seals what the
// caches hold. Nothing here switches it off again.
class PrivateSummaryCacheSettings final : public QWidget {
    Q_OBJECT

public:
    // `demo`: the model runs a demo, in which no cache is enabled.
    PrivateSummaryCacheSettings(PreparationLifecycle& preparation, bool demo, QWidget* parent = nullptr);

    // The only status the button cannot improve on. A partial failure keeps
    // the button, so saving what was left out can be tried again.
    static bool isFullyEnabled(const QString& status) { return status == QStringLiteral("Encrypted cache enabled"); }

    void refresh();

    QLabel& status() { return *m_status; }
    QPushButton& enableButton() { return *m_enable; }
    QLabel& demoNote() { return *m_demo; }

private:
    PreparationLifecycle& m_preparation;
    bool m_demoMode = false;
    QLabel* m_status = nullptr;
    QPushButton* m_enable = nullptr;
    QLabel* m_demo = nullptr;
};

} // namespace tarnwick
