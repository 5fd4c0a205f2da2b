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

AdaptiveSheetBinding* AdaptiveSheetBinding::instructions(QWidget& host, AppModel& model, std::function<bool()> managed)
{
    const QPointer<AppModel> guarded(&model);
    return new AdaptiveSheetBinding( // a child of the host
        host, [guarded, managed] { return guarded && managed() && guarded->adaptiveLifecycle().inspector(); },
        [guarded](bool shown) {
            if (guarded)
                guarded->adaptiveLifecycle().setInspector(shown);
        },
        [guarded](QWidget* parent) -> std::unique_ptr<QDialog> {
            if (!guarded)
                return nullptr;
            return std::make_unique<EffectiveInstructionsView>(guarded->adaptiveLifecycle(), parent);
        });
}

AdaptiveSheetBinding* AdaptiveSheetBinding::history(QWidget& host, AppModel& model, std::function<bool()> managed)
{
    const QPointer<AppModel> guarded(&model);
    return new AdaptiveSheetBinding( // a child of the host
        host, [guarded, managed] { return guarded && managed() && guarded->adaptiveLifecycle().historyVisible(); },
        [guarded](bool shown) {
            if (guarded)
                guarded->adaptiveLifecycle().setHistoryVisible(shown);
        },
        [guarded](QWidget* parent) -> std::unique_ptr<QDialog> {
            if (!guarded)
                return nullptr;
            return std::make_unique<AdaptiveHistoryView>(*guarded, parent);
        });
}

AdaptiveSheetBinding* AdaptiveSheetBinding::recipeEditor(QWidget& host, AppModel& model)
{
    const QPointer<AppModel> guarded(&model);
    return new AdaptiveSheetBinding( // a child of the host
        host, [guarded] { return guarded && guarded->adaptiveLifecycle().editor(); },
        [guarded](bool shown) {
            if (guarded)
                guarded->adaptiveLifecycle().setEditor(shown);
        },
        [guarded](QWidget* parent) -> std::unique_ptr<QDialog> {
            if (!guarded)
                return nullptr;
            return std::make_unique<MeetingTypeEditor>(*guarded, parent);
        });
}

void AdaptiveSheetBinding::adoptLook(QDialog& sheet, const QString& title, QWidget* parent)
{
    sheet.setWindowTitle(title);
    sheet.setAccessibleName(title);
    sheet.setWindowModality(Qt::WindowModal);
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
        delete m_sheet.data();
    }
}

void AdaptiveSheetBinding::sync()
{
    const bool wanted = m_read();
    if (wanted && !m_sheet) {
        std::unique_ptr<QDialog> made = m_make(m_host.window());
        if (!made)
            return;
        QDialog* sheet = made.release(); // owned by the host's window from here
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_sheet = sheet;
        connect(sheet, &QDialog::finished, this, &AdaptiveSheetBinding::dismissed);
        sheet->open();
    } else if (!wanted && m_sheet) {
        m_closing = true;
        QDialog* sheet = m_sheet;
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
    m_sheet = nullptr;
    // Whatever closed it (Done, Escape, the window's close), the flag follows.
    m_write(false);
}

} // namespace tarnwick
