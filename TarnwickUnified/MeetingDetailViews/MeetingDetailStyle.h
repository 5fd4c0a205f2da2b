#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QPainter;

namespace tarnwick {

// The fixed dark palette of the meeting details, whatever the desktop's
// scheme is.
namespace MeetingDetailPalette {
QColor primary();     // "F4F6FF": primary text
QColor secondary();   // "A2B3DD": secondary text, icons, section headers
QColor description(); // "CCD5EB": description and location text
QColor link();        // "9FC7FF": links and link-like buttons
QColor avatar();      // "435781": avatar background
QColor background();  // the popover's own surface
// Secondary parts of one line are joined with this.
inline const QString separator = QStringLiteral(" · ");
} // namespace MeetingDetailPalette

// The symbols the details draw, each a small SVG path in a 16 x 16 box.
namespace MeetingDetailSymbols {
// False for an unknown name; nothing is drawn then.
bool paint(QPainter& painter, const QString& symbol, const QRectF& rect, const QColor& color);
QIcon icon(const QString& symbol, const QColor& color, int size = 16);
bool known(const QString& symbol);
} // namespace MeetingDetailSymbols

// Text shown as a menu entry or button title: "&" would be read as a
// keyboard mnemonic, so it is doubled.
QString menuText(QString text);
// The text a custom-painted button shows for its escaped `text()`.
QString shownText(QString escaped);

// The popover's action button: 32 high, rounded 8, a flat light fill when
// primary, a faint glass fill otherwise (titles are escaped with `menuText`, so
// an "&" makes no shortcut); darker while pressed (even when
// hovered), brighter while hovered.
class PanelActionButton : public QAbstractButton {
    Q_OBJECT
public:
    PanelActionButton(const QString& title, const QString& symbol, bool primary, QWidget* parent = nullptr);

    bool primary() const { return m_primary; }
    // -0.12 pressed, 0.08 hovered, 0 otherwise.
    double brightness() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    bool m_primary;
};

// A quiet button: no chrome but a faint rounded backdrop under the pointer
// and when pressed. Font, colour and height are the caller's.
class QuietButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit QuietButton(const QString& title, const QString& symbol = {}, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    void setSymbolSize(double size) { m_symbolSize = size; }
    // A symbol drawn after the title, at the trailing edge.
    void setTrailingSymbol(const QString& symbol) { m_trailing = symbol; }
    void setFixedContentHeight(int height) { m_height = height; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QString m_trailing;
    QColor m_color;
    double m_symbolSize = 12;
    int m_height = 28;
};

} // namespace tarnwick
