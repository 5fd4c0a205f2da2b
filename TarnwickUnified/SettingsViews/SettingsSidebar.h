#pragma once

#include "SettingsViews/SettingsPage.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tarnwick {

// One row of the sidebar: the page's symbol and sidebar title, indented
// under "AI Assistant" for its sub-pages, filled with the accent while it
// stands for the page shown. Up and Down move to the neighbouring row and
// select it, as a list does.
class SettingsSidebarRow final : public QAbstractButton {
    Q_OBJECT

public:
    SettingsSidebarRow(SettingsPage page, QWidget* parent = nullptr);

    SettingsPage page() const { return m_page; }
    bool highlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    QSize sizeHint() const override;

Q_SIGNALS:
    // Up (-1) or Down (+1) pressed on the row.
    void stepRequested(int step);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SettingsPage m_page;
    bool m_highlighted = false;
};

// The settings window's left column: the program's icon and name, then one
// row per sidebar page, always the same nine in the same order.
class SettingsSidebar final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsSidebar(const QImage& icon, QWidget* parent = nullptr);

    const std::vector<SettingsSidebarRow*>& rows() const { return m_rows; }
    // Highlights the row standing for `page`; none highlights nothing.
    void showPage(std::optional<SettingsPage> page);

Q_SIGNALS:
    void pageChosen(SettingsPage page);

private:
    std::vector<SettingsSidebarRow*> m_rows;
};

} // namespace tarnwick
