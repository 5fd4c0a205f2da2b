#include "SettingsViews/CalendarListView.h"

#include "AppModel/SettingsPersistence.h"
#include "SettingsViews/CalendarListAccessibility.h"
#include "SettingsViews/CalendarListModel.h"
#include "SettingsViews/CalendarSelectionRow.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <memory>

namespace tarnwick {

namespace {

// Paints an item as the default delegate does (checkbox, swatch, title) for
// the moment before its row is made, and makes the row as its editor.
class CalendarRowDelegate final : public QStyledItemDelegate {
public:
    CalendarRowDelegate(const CalendarListView::MakeRow& makeRow, const CalendarListModel& list, const int& rowHeight, int gap, QObject* parent)
        : QStyledItemDelegate(parent), m_makeRow(makeRow), m_list(list), m_rowHeight(rowHeight), m_gap(gap)
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const auto row = size_t(index.row());
        QWidget* made = m_makeRow(m_list.calendars()[row], row + 1 == m_list.calendars().size(), parent); // owned by the view
        made->setAutoFillBackground(false);
        return made;
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        editor->setGeometry(option.rect.adjusted(0, m_gap / 2, 0, -(m_gap - m_gap / 2)));
    }

    // The row shows the settings itself.
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {1, m_rowHeight}; }

private:
    const CalendarListView::MakeRow& m_makeRow;
    const CalendarListModel& m_list;
    const int& m_rowHeight;
    int m_gap;
};

CalendarSelectionRow* selectionRowIn(QWidget* widget)
{
    if (auto* row = qobject_cast<CalendarSelectionRow*>(widget))
        return row;
    return widget ? widget->findChild<CalendarSelectionRow*>() : nullptr;
}

} // namespace

CalendarListView::CalendarListView(SettingsPageModel model, MakeRow makeRow, int gap,
    std::shared_ptr<CalendarListAccessibility> accessibility, QWidget* parent)
    : QListView(parent), m_model(std::move(model)), m_makeRow(std::move(makeRow)), m_gap(gap),
      m_accessibility(accessibility ? std::move(accessibility) : std::make_shared<CalendarListAccessibility>(m_model.settings))
{
    CalendarListAccessibility::installFactory();
    m_accessibility->add(*this);
    m_list = new CalendarListModel(m_model, this); // owned by the view
    setModel(m_list);
    measureRows();
    setItemDelegate(new CalendarRowDelegate(m_makeRow, *m_list, m_rowHeight, m_gap, this)); // owned by the view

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
            if (at->parentWidget() == viewport()) {
                const QModelIndex index = indexAt(at->geometry().center());
                if (index.isValid())
                    scrollTo(index);
                m_accessibility->focusMoved(now);
                return;
            }
        }
    });
    connect(&m_model.settings, &SettingsPersistence::settingsChanged, this, [this] { m_accessibility->settingsChanged(); });
    fitHeight();
}

CalendarListView::~CalendarListView()
{
    // The nodes of calendars only this list held go with it.
    m_rows.clear();
    m_accessibility->listChanged();
}

void CalendarListView::setCalendars(std::vector<CalendarInfo> calendars)
{
    const int lastBefore = m_list->rowCount() - 1;
    const QPersistentModelIndex wasLast = m_list->index(lastBefore);
    m_list->setCalendars(std::move(calendars));
    m_rows.clear();
    m_rows.reserve(m_list->calendars().size());
    for (size_t row = 0; row < m_list->calendars().size(); ++row)
        m_rows.emplace(m_list->calendars()[row].id, int(row));
    m_accessibility->listChanged();
    // A row knows whether it is the last: the last before and the last now
    // are made again.
    for (const QModelIndex& index : {QModelIndex(wasLast), m_list->index(m_list->rowCount() - 1)}) {
        if (index.isValid() && isPersistentEditorOpen(index)) {
            closePersistentEditor(index);
            std::erase(m_open, QPersistentModelIndex(index));
        }
    }
    measureRows();
    fitHeight();
    showRowsInSight();
}

const std::vector<CalendarInfo>& CalendarListView::calendars() const { return m_list->calendars(); }

std::vector<CalendarSelectionRow*> CalendarListView::rows() const
{
    std::vector<QPersistentModelIndex> open = m_open;
    std::erase_if(open, [](const QPersistentModelIndex& index) { return !index.isValid(); });
    std::sort(open.begin(), open.end(), [](const auto& a, const auto& b) { return a.row() < b.row(); });
    std::vector<CalendarSelectionRow*> made;
    for (const QPersistentModelIndex& index : open) {
        if (CalendarSelectionRow* row = selectionRowIn(indexWidget(index)))
            made.push_back(row);
    }
    return made;
}

int CalendarListView::rowOf(const QString& calendarID) const
{
    const auto found = m_rows.find(calendarID);
    return found == m_rows.end() ? -1 : found->second;
}

CalendarRowState CalendarListView::rowState(int row) const
{
    return CalendarRowState::read(m_model.settings.settings(), m_list->calendars()[size_t(row)], m_model.demo);
}

QWidget* CalendarListView::madeEntry(int row) const { return indexWidget(m_list->index(row)); }

CalendarSelectionRow* CalendarListView::madeRow(int row) const { return selectionRowIn(madeEntry(row)); }

int CalendarListView::someMadeRow() const
{
    for (const QPersistentModelIndex& index : m_open) {
        if (index.isValid() && indexWidget(index))
            return index.row();
    }
    return -1;
}

QRect CalendarListView::itemRect(int row) const
{
    // By arithmetic, as the rows are laid out: right after a new list the
    // view's own layout is still to come.
    return {0, row * m_rowHeight - verticalScrollBar()->value(), viewport()->width(), m_rowHeight};
}

CalendarSelectionRow* CalendarListView::bringIntoView(int row)
{
    if (row < 0 || row >= m_list->rowCount())
        return nullptr;
    const QModelIndex index = m_list->index(row);
    const int top = row * m_rowHeight;
    QScrollBar& bar = *verticalScrollBar();
    if (top < bar.value())
        bar.setValue(top);
    else if (top + m_rowHeight > bar.value() + viewport()->height())
        bar.setValue(top + m_rowHeight - viewport()->height());
    setCurrentIndex(index);
    showRowsInSight();
    return madeRow(row);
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
    if (!current.isValid())
        return;
    scrollTo(current);
    // The item the keys move to is read as its checkbox, which Space ticks.
    if (hasFocus() && QAccessible::isActive()) {
        QAccessibleEvent event(m_accessibility->node(CalendarNodeKind::show, m_list->calendars()[size_t(current.row())].id),
            QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void CalendarListView::measureRows()
{
    // Every row as tall as one whose title takes its two lines (and whose
    // account has its line, when any calendar names one), so that the list
    // lays out 20,000 rows by arithmetic alone.
    CalendarInfo sample;
    for (const CalendarInfo& calendar : m_list->calendars()) {
        if (!calendar.account.trimmed().isEmpty() || !calendar.accountAddress.value_or(QString()).trimmed().isEmpty()) {
            sample.account = QStringLiteral("account");
            break;
        }
    }
    const std::unique_ptr<QWidget> probe(m_makeRow(sample, false, this)); // in the view, for its font and style
    const CalendarSelectionRow* row = selectionRowIn(probe.get());
    const int rowHeight = row ? row->sizeHint().height() : 0;
    const int titleLines = 2 * fontMetrics().lineSpacing();
    m_rowHeight = probe->sizeHint().height() + std::max(0, titleLines - rowHeight) + m_gap;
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
    // A reset drops every row widget and leaves its indexes invalid.
    std::vector<bool> inSightMade(size_t(end - first), false);
    std::erase_if(m_open, [&](const QPersistentModelIndex& index) {
        if (!index.isValid())
            return true;
        if (index.row() >= first && index.row() < end) {
            inSightMade[size_t(index.row() - first)] = true;
            return false;
        }
        closePersistentEditor(index);
        return true;
    });
    for (int row = first; row < end; ++row) {
        if (!inSightMade[size_t(row - first)]) {
            openPersistentEditor(m_list->index(row));
            m_open.emplace_back(m_list->index(row));
        }
    }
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
