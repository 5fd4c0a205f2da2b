/*
 * Ties a dialog's visibility to a boolean flag through three callbacks: one reads the flag, one
 * writes it, one builds the dialog. `sync` acts only when the flag and the sheet disagree, so
 * calling it again without a change does nothing. A dismissal by the user comes back through
 * `dismissed`, which writes false, while a close made by `sync` or the destructor writes nothing.
 * The static makers supply the callbacks for each kind of sheet. None of them calls `sync`, so a
 * new binding shows nothing until its user does.
 */
#include "AdaptiveViews/AdaptiveSheetBinding.h"

#include "AdaptiveViews/AdaptiveHistoryView.h"
#include "AdaptiveViews/EffectiveInstructionsView.h"
#include "AdaptiveViews/MeetingTypeEditor.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/AppModel.h"

#include <QDialog>
#include <QWidget>

namespace tarnwick {

AdaptiveSheetBinding::AdaptiveSheetBinding(
    QWidget& host, std::function<bool()> read, std::function<void(bool)> write, Factory make)
    : QObject(&host)
    , m_host(host)
    , m_read(std::move(read))
    , m_write(std::move(write))
    , m_make(std::move(make))
{
}

AdaptiveViewSources AdaptiveSheetBinding::sources(AppModel& model)
{
    // The result holds references into the model and is usable only while the model lives. `owner`
    // turns null once the model is destroyed, which is why the callbacks below test it first.
    return AdaptiveViewSources{
        .lifecycle = model.adaptiveLifecycle(),
        .features = model.adaptiveFeatures(),
        .preparation = model.preparationState(),
        .assistant = model.assistantState(),
        .agent = model.agentLifecycle(),
        .briefEntries = model.briefEntries(),
        .presentationClock = model.presentationClock(),
        .clock = model.clock(),
        .zone = [&model] { return model.timeZone(); },
        .changes = ModelChanges(model),
        .demo = model.demo(),
        .owner = &model,
    };
}

AdaptiveSheetBinding* AdaptiveSheetBinding::instructions(
    QWidget& host, const AdaptiveViewSources& sources, std::function<bool()> managed)
{
    // Each callback keeps its own copy of `sources`. In the read, `owner` comes first so that `&&`
    // stops before the lifecycle reference is touched.
    return new AdaptiveSheetBinding( // a child of the host
        host, [sources, managed] { return sources.owner && managed() && sources.lifecycle.inspector(); },
        [sources](bool shown) {
            if (sources.owner)
                sources.lifecycle.setInspector(shown);
        },
        [sources](QWidget* parent) -> std::unique_ptr<QDialog> {
            if (!sources.owner)
                return nullptr;
            return std::make_unique<EffectiveInstructionsView>(sources.lifecycle, parent);
        });
}

AdaptiveSheetBinding* AdaptiveSheetBinding::history(QWidget& host, const AdaptiveViewSources& sources, std::function<bool()> managed)
{
    return new AdaptiveSheetBinding( // a child of the host
        host, [sources, managed] { return sources.owner && managed() && sources.lifecycle.historyVisible(); },
        [sources](bool shown) {
            if (sources.owner)
                sources.lifecycle.setHistoryVisible(shown);
        },
        [sources](QWidget* parent) -> std::unique_ptr<QDialog> {
            if (!sources.owner)
                return nullptr;
            return std::make_unique<AdaptiveHistoryView>(sources, parent);
        });
}

AdaptiveSheetBinding* AdaptiveSheetBinding::recipeEditor(QWidget& host, const AdaptiveViewSources& sources)
{
    return new AdaptiveSheetBinding( // a child of the host
        host, [sources] { return sources.owner && sources.lifecycle.editor(); },
        [sources](bool shown) {
            if (sources.owner)
                sources.lifecycle.setEditor(shown);
        },
        [sources](QWidget* parent) -> std::unique_ptr<QDialog> {
            if (!sources.owner)
                return nullptr;
            return std::make_unique<MeetingTypeEditor>(sources, parent);
        });
}

AdaptiveSheetBinding* AdaptiveSheetBinding::recipeEditor(QWidget& host, AppModel& model)
{
    return recipeEditor(host, sources(model));
}

void AdaptiveSheetBinding::adoptLook(QDialog& sheet, const QString& title, QWidget* parent)
{
    sheet.setWindowTitle(title);
    sheet.setAccessibleName(title);
    sheet.setWindowModality(Qt::WindowModal);
    // Qt does not pass a parent widget's palette and font on to a child that is a window, so they
    // are copied here, once.
    if (parent) {
        sheet.setPalette(parent->palette());
        sheet.setFont(parent->font());
    }
    sheet.setAutoFillBackground(true);
}

AdaptiveSheetBinding::~AdaptiveSheetBinding()
{
    // The host is going: its sheet goes with it without writing the flag.
    if (m_sheet) {
        m_closing = true;
        m_sheet->disconnect(this);
        // The sheet's parent is the host's window, which can outlive the host, so it is deleted
        // explicitly.
        delete m_sheet.data();
    }
}

void AdaptiveSheetBinding::sync()
{
    const bool wanted = m_read();
    if (wanted && !m_sheet) {
        std::unique_ptr<QDialog> made = m_make(m_host.window());
        // With no dialog made, nothing is stored, and the next `sync` asks the factory again.
        if (!made)
            return;
        QDialog* sheet = made.release(); // owned by the host's window from here
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_sheet = sheet;
        connect(sheet, &QDialog::finished, this, &AdaptiveSheetBinding::dismissed);
        // Does not block: `sync` returns with the sheet up, and its end arrives through
        // `finished`.
        sheet->open();
    } else if (!wanted && m_sheet) {
        m_closing = true;
        QDialog* sheet = m_sheet;
        // Forgotten and disconnected before the close, so `finished` cannot reach `dismissed` and
        // the flag keeps its value. If `managed` turned false while the flag was true, the flag
        // stays true.
        m_sheet = nullptr;
        sheet->disconnect(this);
        sheet->close();
        m_closing = false;
    }
}

void AdaptiveSheetBinding::dismissed()
{
    if (m_closing)
        return;
    // Cleared before the write, so a `sync` that the write sets off finds no sheet to close.
    m_sheet = nullptr;
    // Whatever closed it (Done, Escape, the window's close), the flag follows.
    m_write(false);
}

} // namespace tarnwick
