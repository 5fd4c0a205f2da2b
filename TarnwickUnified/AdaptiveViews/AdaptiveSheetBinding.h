#pragma once

#include "AdaptiveViews/AdaptiveViewSources.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace tarnwick {

class AppModel;

// A sheet shown while a flag of the model reads true: `sync` opens it (made
// afresh each time) or closes it to follow the flag, and the user's own
// dismissal (Escape, the window's close) writes false back. The sheet is a
// window-modal dialog over the host's window. Main thread only.
class AdaptiveSheetBinding final : public QObject {
    Q_OBJECT

public:
    using Factory = std::function<std::unique_ptr<QDialog>(QWidget* parent)>;

    AdaptiveSheetBinding(QWidget& host, std::function<bool()> read, std::function<void(bool)> write, Factory make);
    ~AdaptiveSheetBinding() override;

    // The effective-instructions and history sheets over `host`, following
    // the model's flags while `managed` reads true; a dismissal clears the
    // flag either way.
    static AdaptiveSheetBinding* instructions(QWidget& host, const AdaptiveViewSources& sources, std::function<bool()> managed);
    static AdaptiveSheetBinding* history(QWidget& host, const AdaptiveViewSources& sources, std::function<bool()> managed);
    // The recipe editor over `host`'s window, while the model asks for it.
    static AdaptiveSheetBinding* recipeEditor(QWidget& host, const AdaptiveViewSources& sources);
    static AdaptiveSheetBinding* recipeEditor(QWidget& host, AppModel& model);

    // What the adaptive views read and call of `model`.
    static AdaptiveViewSources sources(AppModel& model);
    // A sheet is its own window: it takes its panel's colours and font to
    // read as part of it, and is named `title` for the reader.
    static void adoptLook(QDialog& sheet, const QString& title, QWidget* parent);

    // Opens or closes the sheet to match the flag.
    void sync();
    // The open sheet; null while none is shown.
    QDialog* sheet() const { return m_sheet; }

private:
    void dismissed();

    QWidget& m_host;
    std::function<bool()> m_read;
    std::function<void(bool)> m_write;
    Factory m_make;
    QPointer<QDialog> m_sheet;
    bool m_closing = false;
};

} // namespace tarnwick
