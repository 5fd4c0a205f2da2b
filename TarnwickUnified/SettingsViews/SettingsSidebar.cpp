/*
 * Draws the settings window's navigation list and turns clicks and arrow keys into pageChosen
 * signals. Choosing a row does not highlight it: the highlight and the Tab stop move only when
 * showPage is called with the page now shown. Rows paint themselves and report steps to the
 * sidebar, which alone knows their order. An accessibility factory gives each row a name and a
 * selected state that its painted text does not convey.
 */
#include "SettingsViews/SettingsSidebar.h"

#include "SettingsViews/SettingsStyle.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QAccessible>
#include <algorithm>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Both the size hint and the painting use these measures, so the space reserved matches what is
// drawn.
constexpr int sidebarRowSymbol = 16;
constexpr int sidebarRowSpacing = 8;

int leadingInset(SettingsPage page) { return SettingsPages::row(page).assistantSubpage ? 28 : 10; }

// A row as a screen reader meets it: a button named with the page's full
// title, selected while highlighted, pressed to show the page.
class SidebarRowAccessible final : public QAccessibleWidget {
public:
    explicit SidebarRowAccessible(SettingsSidebarRow* row) : QAccessibleWidget(row, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        // The visible text may be the short title: the row painted as "Schedule" is read as
        // "Schedule & reminders, AI Assistant subpage".
        if (t == QAccessible::Name)
            return SettingsPages::sidebarAccessibleName(row()->page());
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        // Starts from the widget's own state, so focus and enabled flags survive beside the
        // selection.
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = row()->highlighted();
        return s;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override
    {
        // Goes through click(), so a screen reader's press takes the same signal path as the
        // mouse.
        if (action == pressAction())
            row()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    SettingsSidebarRow* row() const { return static_cast<SettingsSidebarRow*>(widget()); }
};

QAccessibleInterface* sidebarRowAccessible(const QString& className, QObject* object)
{
    // Qt offers the factory other classes too, and a null result leaves those to the remaining
    // factories. The string must equal the class's full meta-object name: after a rename or a move
    // to another namespace, rows would silently lose their special name and state.
    if (className == QLatin1String("tarnwick::SettingsSidebarRow") && object && object->isWidgetType())
        return new SidebarRowAccessible(static_cast<SettingsSidebarRow*>(object)); // owned by Qt's accessibility cache
    return nullptr;
}

// The program's icon drawn at a fixed size.
class SidebarIcon final : public QWidget {
public:
    SidebarIcon(QImage image, QWidget* parent) : QWidget(parent), m_image(std::move(image)) { setFixedSize(25, 25); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Without an image nothing is drawn, but the fixed size still holds the space, so the name
        // beside it does not shift.
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), m_image);
    }

private:
    QImage m_image;
};

} // namespace

SettingsSidebarRow::SettingsSidebarRow(SettingsPage page, QWidget* parent) : QAbstractButton(parent), m_page(page)
{
    // The static initializer runs once, with the first row constructed, so the factory is in place
    // before a screen reader can ask about a row.
    static const bool installed = [] {
        QAccessible::installFactory(sidebarRowAccessible);
        return true;
    }();
    (void)installed;
    setText(SettingsPages::sidebarTitle(page));
    setFocusPolicy(Qt::StrongFocus);
    setFont(TimelineTypeface::systemFont(TextStyle::body));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsSidebarRow::setHighlighted(bool highlighted)
{
    // showPage calls this on all rows, and only those whose state really changes repaint and
    // notify.
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
    QAccessible::State changed;
    // The flag says which state changed, not its new value, so the same event serves selecting and
    // deselecting. The reader then asks state() for the value.
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QSize SettingsSidebarRow::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int content = std::max(metrics.height(), sidebarRowSymbol);
    // For a top-level row the width is 10 + 16 + 8 + text + 10, so the text plus 44; an indented
    // row starts at 28 and needs the text plus 62.
    return {leadingInset(m_page) + sidebarRowSymbol + sidebarRowSpacing + metrics.horizontalAdvance(text()) + 10,
        content + 20};
}

void SettingsSidebarRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_highlighted) {
        QColor fill = SettingsStyle::accent();
        fill.setAlphaF(0.22);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
    }
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(SettingsStyle::accent(), 1.5));
        // The inset is half of the 1.5 pen width, which keeps the whole outline inside the row
        // instead of clipping its outer half.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 7, 7);
    }
    const int x = leadingInset(m_page);
    const QRectF symbolRect(x, (height() - sidebarRowSymbol) / 2.0, sidebarRowSymbol, sidebarRowSymbol);
    TimelineSymbols::paint(painter, SettingsPages::symbol(m_page), symbolRect, SettingsStyle::primaryText());
    painter.setPen(SettingsStyle::primaryText());
    painter.setFont(font());
    const int textX = x + sidebarRowSymbol + sidebarRowSpacing;
    // The text gets what is left after the symbol and a right margin of 10: an indented row 200
    // wide starts its text at 52 and has 138 for it, beyond which it is elided.
    const QRect textRect(textX, 0, width() - textX - 10, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
        fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

void SettingsSidebarRow::keyPressEvent(QKeyEvent* event)
{
    // Handled before the base class, because QAbstractButton moves the focus on arrow keys itself
    // and would do so without choosing a page.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        Q_EMIT stepRequested(event->key() == Qt::Key_Up ? -1 : 1);
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

SettingsSidebar::SettingsSidebar(const QImage& icon, QWidget* parent) : QWidget(parent)
{
    setMinimumWidth(200);
    setMaximumWidth(260);
    auto* column = new QVBoxLayout(this); // owned by the sidebar
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    // 1. Header: the icon and the program's name.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 18, 18, 12);
    header->setSpacing(9);
    header->addWidget(new SidebarIcon(icon, this));
    auto* name = new QLabel(QStringLiteral("Pellmoor Calendar"), this);
    name->setTextFormat(Qt::PlainText);
    name->setFont(TimelineTypeface::systemFont(TextStyle::headline));
    header->addWidget(name, 1);
    column->addLayout(header);

    // 2. The rows, in a list that scrolls when the window is short.
    QScrollArea* scroll = SettingsStyle::verticalScroll(this);
    auto* list = new QWidget(scroll);
    list->setAccessibleName(QStringLiteral("Settings pages"));
    auto* rows = new QVBoxLayout(list); // owned by the list
    rows->setContentsMargins(10, 0, 10, 10);
    rows->setSpacing(4);
    for (const SettingsPage page : SettingsPages::sidebar) {
        auto* row = new SettingsSidebarRow(page, list);
        connect(row, &QAbstractButton::clicked, this, [this, page] { Q_EMIT pageChosen(page); });
        connect(row, &SettingsSidebarRow::stepRequested, this, [this, row](int step) {
            // The list does not wrap: Up on the first row gives -1 and Down on the last of nine
            // gives 9, and both are ignored.
            const auto at = std::find(m_rows.begin(), m_rows.end(), row) - m_rows.begin();
            const auto next = at + step;
            if (next < 0 || next >= qsizetype(m_rows.size()))
                return;
            // The focus moves along with the choice, so the next arrow key continues from the new
            // row.
            m_rows[std::size_t(next)]->setFocus(Qt::OtherFocusReason);
            Q_EMIT pageChosen(m_rows[std::size_t(next)]->page());
        });
        rows->addWidget(row);
        m_rows.push_back(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

// A sub-page highlights the row that stands for it, so assistantLimits lights up assistantUsage;
// without a page no row is highlighted. The highlights are set first because the search for the
// Tab stop reads them.
void SettingsSidebar::showPage(std::optional<SettingsPage> page)
{
    // The page's sidebar row, compared as a plain value: GCC 12 took an
    // optional compared here for one read uninitialised.
    for (SettingsSidebarRow* row : m_rows)
        row->setHighlighted(page && SettingsPages::row(*page).sidebarRow == row->page());
    // One Tab stop for the whole list, on its selected row; the arrows move
    // within it.
    const auto stop = std::find_if(m_rows.begin(), m_rows.end(), [](const SettingsSidebarRow* row) { return row->highlighted(); });
    // Without a highlighted row the first one takes the Tab stop, so the keyboard can still reach
    // the list. The others keep ClickFocus, which Tab skips but a click accepts.
    for (SettingsSidebarRow* row : m_rows)
        row->setFocusPolicy(row == (stop == m_rows.end() ? m_rows.front() : *stop) ? Qt::StrongFocus : Qt::ClickFocus);
}

} // namespace tarnwick
