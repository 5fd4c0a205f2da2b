#pragma once

#include <QObject>

class QWidget;

namespace tarnwick {

// Qt's own dialogs (colours, files, questions) in the program's dark look,
// wherever they are opened from: a dialog is a window of its own, which takes
// nothing of its parent's palette or style. They are Qt's widget dialogs
// rather than the desktop's, whose theme may be light.
class StockDialogLook final : public QObject {
    Q_OBJECT

public:
    // Watches every dialog the application makes, for as long as the returned
    // object lives.
    explicit StockDialogLook(QObject* parent = nullptr);
    ~StockDialogLook() override;

    // Whether `widget` is one of Qt's stock dialogs.
    static bool isStockDialog(const QWidget& widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tarnwick
