#pragma once

#include <QToolButton>

class QVBoxLayout;

namespace tarnwick {

// A disclosure title that Return opens and closes as well as Space: a tool
// button would otherwise leave Return to the sheet's default button. It is
// drawn as a title, never as a pressed toggle.
class DisclosureButton final : public QToolButton {
    Q_OBJECT

public:
    explicit DisclosureButton(const QString& title, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// A titled group whose content shows only while its title is open; closed
// at first.
class DisclosureGroup final : public QWidget {
    Q_OBJECT

public:
    DisclosureGroup(const QString& title, QWidget* parent = nullptr);

    DisclosureButton& title() const { return *m_title; }
    // A leading-aligned column; `topInset` points above its first item.
    QVBoxLayout& content() const { return *m_column; }
    void setTopInset(int points);

    bool expanded() const;
    void setExpanded(bool expanded);

private:
    DisclosureButton* m_title = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_column = nullptr;
};

} // namespace tarnwick
