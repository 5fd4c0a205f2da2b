#include "SettingsViews/CalendarListView.h"

#include "SettingsViews/CalendarListModel.h"
#include "SettingsViews/CalendarSelectionRow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace tarnwick {

namespace {

// Paints an item as the default delegate does (checkbox, swatch, title) for
// the moment before its row is made, and makes the row as its editor.
class CalendarRowDelegate final : public QStyledItemDelegate {
public:
    CalendarRowDelegate(SettingsPageModel model, const QString& rowName, const CalendarListModel& list, int rowHeight, QObject* parent)
        : QStyledItemDelegate(parent), m_model(std::move(model)), m_rowName(rowName), m_list(list), m_rowHeight(rowHeight)
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const CalendarInfo& calendar = m_list.calendars()[size_t(index.row())];
        auto* row = new CalendarSelectionRow(m_model, calendar, parent); // owned by the view
        row->setObjectName(m_rowName + calendar.id);
        row->setAutoFillBackground(false);
        return row;
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // 5 above and below, as the rows of a column spaced 10.
        editor->setGeometry(option.rect.adjusted(0, 5, 0, -5));
    }

    // The row shows the settings itself.
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {1, m_rowHeight}; }

private:
    SettingsPageModel m_model;
    QString m_rowName;
    const CalendarListModel& m_list;
    int m_rowHeight;
};

} // namespace

CalendarListView::CalendarListView(SettingsPageModel model, QString rowName, QWidget* parent)
    : QListView(parent), m_model(std::move(model)), m_rowName(std::move(rowName))
{
    m_list = new CalendarListModel(m_model, this); // owned by the view
    setModel(m_list);

    // Every row as tall as one whose title takes its two lines, so that
    // the list lays out 20,000 rows by arithmetic alone.
    {
        CalendarSelectionRow probe(m_model, CalendarInfo{});
        m_rowHeight = std::max(probe.sizeHint().height(), 2 * fontMetrics().lineSpacing()) + 10;
    }
    setItemDelegate(new CalendarRowDelegate(m_model, m_rowName, *m_list, m_rowHeight, this)); // owned by the view

    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A selection, so that the arrow keys move the current item at all; it
    // shows through the row as the keyboard's place.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Calendars"));

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CalendarListView::showRowsInSight);
    // Tabbing into a row scrolls it into sight, which makes its neighbours.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        for (QWidget* at = now; at && at != viewport(); at = at->parentWidget()) {
            if (auto* row = qobject_cast<CalendarSelectionRow*>(at); row && row->parentWidget() == viewport()) {
                const QModelIndex index = indexAt(row->geometry().center());
                if (index.isValid())
                    scrollTo(index);
                return;
            }
        }
    });
    fitHeight();
}

void CalendarListView::setCalendars(std::vector<CalendarInfo> calendars)
{
    for (int row = m_firstOpen; row < m_endOpen; ++row)
        closePersistentEditor(m_list->index(row));
    m_firstOpen = m_endOpen = 0;
    m_list->setCalendars(std::move(calendars));
    fitHeight();
    showRowsInSight();
}

const std::vector<CalendarInfo>& CalendarListView::calendars() const { return m_list->calendars(); }

std::vector<CalendarSelectionRow*> CalendarListView::rows() const
{
    std::vector<CalendarSelectionRow*> made;
    for (int row = m_firstOpen; row < m_endOpen; ++row) {
        if (auto* widget = qobject_cast<CalendarSelectionRow*>(indexWidget(m_list->index(row))))
            made.push_back(widget);
    }
    return made;
}

void CalendarListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    showRowsInSight();
}

void CalendarListView::keyPressEvent(QKeyEvent* event)
{
    // The items in sight have their rows, so the view's own toggle on Space
    // would only give a row the focus: the current item is ticked here.
    const QModelIndex current = currentIndex();
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) && current.isValid()) {
        const bool shown = current.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        m_list->setData(current, shown ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void CalendarListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    if (current.isValid())
        scrollTo(current);
}

void CalendarListView::fitHeight()
{
    const int shown = std::min(m_list->rowCount(), tallestRows);
    setFixedHeight(shown * m_rowHeight + 2 * frameWidth());
}

void CalendarListView::showRowsInSight()
{
    // From the scroll position, not from the laid-out items: right after a
    // new list the layout is still to come.
    const int count = m_list->rowCount();
    const int top = verticalScrollBar()->value();
    const int inSight = std::max(viewport()->height(), std::min(count, tallestRows) * m_rowHeight);
    const int first = std::clamp(top / m_rowHeight - 1, 0, count);
    const int end = std::clamp((top + inSight) / m_rowHeight + 2, first, count);
    for (int row = m_firstOpen; row < m_endOpen; ++row) {
        if (row < first || row >= end)
            closePersistentEditor(m_list->index(row));
    }
    for (int row = first; row < end; ++row) {
        if (row < m_firstOpen || row >= m_endOpen)
            openPersistentEditor(m_list->index(row));
    }
    m_firstOpen = first;
    m_endOpen = end;
    // Tab goes through the rows in their order, whenever they were made.
    const std::vector<CalendarSelectionRow*> made = rows();
    QWidget* before = this;
    for (CalendarSelectionRow* row : made) {
        for (QWidget* control : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (control->focusPolicy() & Qt::TabFocus) {
                QWidget::setTabOrder(before, control);
                before = control;
            }
        }
    }
}

} // namespace tarnwick
