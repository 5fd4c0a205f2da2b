#pragma once

// The "Effective preparation instructions" sheet: the exact prompt the last
// adaptive preparation of the open meeting was compiled into, the recipe
// revision and compiler it came from, and how many context items were left
// out, with a copy of the prompt to the clipboard as an explicit handoff. It
// follows the model's published artifact while open; without one it shows
// the title and Done only. Hosts open it through `AdaptiveSheetBinding` on
// `AdaptiveLifecycle::inspector`. Main thread only.

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tarnwick {

class AdaptiveLifecycle;
struct CompiledPrepPlan;

class EffectiveInstructionsView final : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 620;
    static constexpr int sheetHeight = 560;
    // The prompt's face: the monospaced one at 12.
    static constexpr double promptSize = 12;

    inline static const QString titleText = QStringLiteral("Effective preparation instructions");
    inline static const QString handoffText =
        QStringLiteral("This preview contains selected meeting context. Copying is an explicit handoff.");
    inline static const QString copyText = QStringLiteral("Copy preparation prompt");
    inline static const QString doneText = QStringLiteral("Done");

    explicit EffectiveInstructionsView(AdaptiveLifecycle& adaptive, QWidget* parent = nullptr);
    ~EffectiveInstructionsView() override;

    // "Recipe revision <UUID> · compiler <version>".
    static QString provenance(const CompiledPrepPlan& plan);
    // "<n> context items omitted." for one or more; none for none.
    static QString omittedLine(int omitted);

    QLabel& titleLabel() const { return *m_title; }
    // The artifact's members, hidden while there is none.
    QWidget& details() const { return *m_details; }
    QLabel& provenanceLabel() const { return *m_provenance; }
    QLabel& handoffLabel() const { return *m_handoff; }
    // Hidden when nothing was omitted.
    QLabel& omittedLabel() const { return *m_omitted; }
    QPlainTextEdit& promptView() const { return *m_prompt; }
    QPushButton& copyButton() const { return *m_copy; }
    QPushButton& doneButton() const { return *m_done; }
    // Whether an artifact is shown.
    bool showsArtifact() const { return m_shown; }

    // "Copy preparation prompt": the clipboard cleared, then the prompt shown as plain text.
    void copyPrompt();
    // "Done": closes the sheet through the model's flag.
    void finish();

private:
    void redraw();

    AdaptiveLifecycle& m_adaptive;
    QLabel* m_title = nullptr;
    QWidget* m_details = nullptr;
    QLabel* m_provenance = nullptr;
    QLabel* m_handoff = nullptr;
    QLabel* m_omitted = nullptr;
    QPlainTextEdit* m_prompt = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_done = nullptr;
    bool m_shown = false;
    QString m_shownPrompt; // the prompt as last drawn, what Copy writes
};

} // namespace tarnwick
