#pragma once

// The sheet that sets a meeting's previous preparation beside its current
// one. It shows what the feature's comparison holds and edits nothing.
//
//   connect(&feature, &BriefFeature::comparisonChanged, panel, [&] {
//       if (feature.comparison() && !sheetOpen)
//           BriefCompareSheet::open(panel, feature);
//   });
//
// The sheet is window-modal on the panel and deletes itself when closed;
// closing it in any way clears the comparison, and a comparison cleared
// elsewhere closes it.

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;

namespace tarnwick {

class BriefFeature;

class BriefCompareSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 680;
    static constexpr int sheetHeight = 520;

    // Opens the sheet on `panel`; the caller opens it while a comparison is held.
    static BriefCompareSheet* open(QWidget* panel, BriefFeature& feature);
    // The dialog's own non-blocking open, which the static one hides.
    using QDialog::open;

    BriefCompareSheet(QWidget* panel, BriefFeature& feature);
    ~BriefCompareSheet() override;

    // The two columns, for their readers and tests.
    const QPlainTextEdit& previousText() const { return *m_previousText; }
    const QPlainTextEdit& currentText() const { return *m_currentText; }
    const QLabel& previousOrigin() const { return *m_previousOrigin; }
    const QLabel& currentOrigin() const { return *m_currentOrigin; }

private:
    void refresh();

    BriefFeature& m_feature;
    QPlainTextEdit* m_previousText = nullptr;
    QPlainTextEdit* m_currentText = nullptr;
    QLabel* m_previousOrigin = nullptr;
    QLabel* m_currentOrigin = nullptr;
};

} // namespace tarnwick
