#pragma once

#include <QCheckBox>

namespace tarnwick {

// The one on/off control of the settings pages: a painted switch, with its
// title beside it or hidden. It is a check box underneath, so Space toggles
// it, Tab reaches it and a screen reader reads a check box with its title
// (also when the title is hidden).
class SettingsSwitch final : public QCheckBox {
    Q_OBJECT

public:
    enum class Title { visible, hidden };

    explicit SettingsSwitch(const QString& title, Title shown = Title::visible, QWidget* parent = nullptr);

    // Sets the state without announcing it as the user's: no `toggled`
    // reaches the page's handler, which would write the same value back.
    void setCheckedQuietly(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The track's size; the title, when shown, sits before it.
    static constexpr QSize trackSize{38, 22};

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& point) const override;

private:
    QRect trackRect() const;

    Title m_title;
};

} // namespace tarnwick
