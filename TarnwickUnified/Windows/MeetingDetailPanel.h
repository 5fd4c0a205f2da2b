#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace tarnwick {

// The floating window of the meeting details: frameless, translucent where
// a compositing manager blends windows, above other windows, outside the
// taskbar, on every desktop. It hosts one content widget and paints the dark
// glass body around it. Escape closes an open sheet of it first, then runs
// `closeAction` while another panel borrows this one, else `dismiss`.
class MeetingDetailPanel final : public QWidget {
    Q_OBJECT

public:
    // Around the content, inside the rounded body.
    static constexpr int contentMargin = 12;
    static constexpr double cornerRadius = 18;

    explicit MeetingDetailPanel(QWidget* parent = nullptr);

    // Replaces the hosted content; the panel owns it. Null removes it.
    void setContent(std::unique_ptr<QWidget> content);
    QWidget* content() const { return m_content; }
    // Takes the content out and deletes it once the current event is
    // handled: it may be running the click that led here. It stays a child
    // until then, so it never outlives the panel.
    void retireContent();
    // Takes the content back after it was lent to another window, wherever
    // it is now; nothing when it is gone or home already.
    void reclaimContent();
    // The content out of the panel, for the caller to keep or give back.
    std::unique_ptr<QWidget> takeContent();

    // A child over the whole window that draws the window instead of the
    // panel's own body while it is set (the details growing out of the
    // hover bubble); the panel keeps it at its size. Null ends it; the caller
    // deletes it.
    void setGrowthSurface(QWidget* surface);
    QWidget* growthSurface() const { return m_growthSurface; }

    // The window's own height for a content height.
    static int heightFor(int contentHeight) { return contentHeight + 2 * contentMargin; }
    // The content's preferred height at the panel width given: the details
    // view's own measure, else the widget's height for its width or its
    // size hint.
    int contentHeightFor(int panelWidth) const;

    std::function<void()> dismiss;
    // Set while another panel uses this one; Escape runs it instead.
    std::function<void()> closeAction;
    // Paint without translucency: nothing blends the window.
    void setOpaque(bool opaque);
    bool opaque() const { return m_opaque; }

    // Runs Escape's handling as a key press would.
    void cancelOperation();

Q_SIGNALS:
    // The content's preferred height may have changed (a list opened, the
    // content was rebuilt).
    void contentHeightChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* openSheet() const;
    void announce();

    QPointer<QWidget> m_content;
    QPointer<QWidget> m_growthSurface;
    bool m_opaque = false;
    bool m_announcePending = false;
};

} // namespace tarnwick
