/*
 * Turns one calendar's settings into a line of controls and the user's actions on them back into
 * settings. Data runs in a ring: refresh reads a CalendarRowState from the settings and pushes it
 * into the controls, a user action calls one of the slots, and the slot changes a copy of the
 * settings and hands it to setSettings. The settingsChanged signal then leads back to refresh, so
 * the slots do not update the controls themselves. The checkbox and the colour well paint
 * themselves and hold only what they need to draw.
 */
#include "SettingsViews/CalendarSelectionRow.h"

#include "AppModel/SettingsPersistence.h"
#include "SettingsViews/SettingsStyle.h"
#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/TimelineSymbols.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTextLayout>
#include <QToolButton>

namespace tarnwick {

// Works out everything the row shows without touching a widget. Three cases decide the role menu:
// a calendar with no entry shows Meetings, a disabled one shows the role it would come back with,
// and any other shows its entry. For example, an entry of disabled with a remembered context gives
// isEnabled false and both defaultRole and shownRole context, so the greyed menu already tells
// what a tick will bring.
CalendarRowState CalendarRowState::read(const Settings& settings, const CalendarInfo& calendar, bool demo)
{
    CalendarRowState state;
    const auto role = settings.roles.find(calendar.id);
    // No entry and an entry of disabled both count as off, but they part again below when
    // shownRole is chosen.
    state.isEnabled = role != settings.roles.end() && role->second != CalendarRole::disabled;

    // A remembered "disabled" cannot be switched on to; it counts as none.
    const auto remembered = settings.rememberedRoles.find(calendar.id);
    if (remembered != settings.rememberedRoles.end() && remembered->second != CalendarRole::disabled)
        state.defaultRole = remembered->second;
    else if (demo && calendar.id == QLatin1String("context"))
        state.defaultRole = CalendarRole::context;

    if (role == settings.roles.end())
        state.shownRole = CalendarRole::meeting;
    else if (role->second == CalendarRole::disabled)
        state.shownRole = state.defaultRole;
    else
        state.shownRole = role->second;

    const auto override = settings.colorOverrides.find(calendar.id);
    state.hasOverride = override != settings.colorOverrides.end();
    state.titleColorRefinement = settings.calendarSource == CalendarSourceName::google && settings.useEventColors;
    // While event colours are in use the calendar's own colour is drawn even if an override is
    // stored. The override is only passed over: hasOverride stays true, so it can still be reset
    // and shows again once event colours are off.
    state.swatchHex = state.hasOverride && !state.titleColorRefinement ? override->second : calendar.color;
    return state;
}

std::optional<QString> calendarColorOverrideText(const QColor& color)
{
    // An invalid colour would otherwise convert to black and be stored as if it had been chosen.
    if (!color.isValid())
        return std::nullopt;
    // From the 16-bit components: a float fraction times 255 can land just
    // under the integer it stands for, and truncation would then lose one.
    const QRgba64 rgb = color.toRgb().rgba64();
    // An 8-bit value v is held as v times 257, and 65535 is 255 times 257, so the division gives v
    // back exactly: 128 is held as 32896 and returns as 128. Values in between round down. The
    // largest product, 65535 times 255, fits in 32 bits.
    const auto component = [](quint16 value) { return int(quint32(value) * 255 / 65535); };
    // Each component is padded to two digits, so the text has six digits even for dark colours: 5,
    // 159 and 194 give 059FC2.
    return QStringLiteral("%1%2%3")
        .arg(component(rgb.red()), 2, 16, QLatin1Char('0'))
        .arg(component(rgb.green()), 2, 16, QLatin1Char('0'))
        .arg(component(rgb.blue()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// The show checkbox, whose label is the calendar's colour dot and its title
// on at most two lines, the second elided. The whole label toggles it.
class CalendarShowBox final : public QCheckBox {
public:
    CalendarShowBox(const QString& title, QWidget* parent) : QCheckBox(parent), m_title(title)
    {
        // Takes the width the other controls leave, so the title wraps only when the row itself is
        // too narrow.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    void setSwatch(const QColor& color)
    {
        if (color == m_swatch)
            return;
        m_swatch = color;
        update();
    }
    // The title's lines as drawn at the current width.
    QStringList titleLines() const { return lines(textWidth(width())); }

    // Two lines once the width given has shown that the title wraps. Height
    // for width would be exact, but it makes every layout pass over a long
    // list ask each row again; a title that starts to wrap asks for one
    // more pass instead.
    QSize sizeHint() const override
    {
        // The hint's width leaves out the line count, so the extra pass after a wrap changes the
        // height and settles. With an indicator 16 high and lines of 17, one line asks for 17 and
        // two ask for 34.
        const int height = std::max(indicatorSize().height(), m_lineCount * fontMetrics().lineSpacing());
        return {textLeft() + titleAdvance() + 2, height};
    }
    // Room for about six characters, far less than the hint, lets a layout squeeze a long title
    // into wrapping instead of widening the whole list.
    QSize minimumSizeHint() const override { return {textLeft() + fontMetrics().averageCharWidth() * 6, sizeHint().height()}; }

protected:
    // The base class would test against the style's rectangle for its own text, which is empty
    // here because the title is kept in m_title and painted by hand.
    bool hitButton(const QPoint& point) const override { return rect().contains(point); }

    void changeEvent(QEvent* event) override
    {
        // Font and style decide the text's measure and the indicator's width, so both caches are
        // dropped before the lines are counted again. The base class then asks for a new layout
        // and a repaint, which covers a taller font whose line count stays the same.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            m_titleAdvance.reset();
            m_wrappedWidth = -1;
            updateLineCount();
        }
        QCheckBox::changeEvent(event);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QCheckBox::resizeEvent(event);
        updateLineCount();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QSize indicator = indicatorSize();
        // Only the indicator is left to the style. Without this rectangle it would be drawn across
        // the whole widget.
        option.rect = QRect(QPoint(0, (height() - indicator.height()) / 2), indicator);
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);

        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_swatch);
        painter.drawEllipse(QRectF(indicator.width() + 6, (height() - 8) / 2.0, 8, 8));

        const QStringList shown = titleLines();
        const int lineHeight = fontMetrics().lineSpacing();
        // Centres the block of lines, not each line: at a height of 40 with two lines of 17 the
        // first starts at 3 and the second at 20.
        int y = (height() - int(shown.size()) * lineHeight) / 2;
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        for (const QString& line : shown) {
            painter.drawText(QRect(textLeft(), y, width() - textLeft(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += lineHeight;
        }
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }

private:
    QSize indicatorSize() const
    {
        return {style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this),
            style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this)};
    }
    // Indicator, 6, the 8-wide dot, 6, then the title.
    int textLeft() const { return indicatorSize().width() + 6 + 8 + 6; }
    // Never below 1, so a box narrower than its indicator still has a width to wrap to, and no
    // real width can equal the -1 that marks an empty cache.
    int textWidth(int width) const { return std::max(1, width - textLeft()); }

    void updateLineCount()
    {
        // Asks for a new layout only when the count changes. An unconditional request would start
        // another layout pass after each resize.
        const int count = int(titleLines().size());
        if (count == m_lineCount)
            return;
        m_lineCount = count;
        updateGeometry();
    }

    int titleAdvance() const
    {
        if (!m_titleAdvance)
            m_titleAdvance = fontMetrics().horizontalAdvance(m_title);
        return *m_titleAdvance;
    }

    // Painting and every resize ask for the lines: a title that fits is
    // never shaped for wrapping, and the last wrapped width is remembered.
    QStringList lines(int width) const
    {
        // An empty title ends here too, as its advance of 0 fits any width.
        if (titleAdvance() <= width)
            return {m_title};
        if (width != m_wrappedWidth) {
            m_wrappedLines = wrappedLines(width);
            m_wrappedWidth = width;
        }
        return m_wrappedLines;
    }

    // Gives one or two lines. Only the first is laid out, at a word boundary or inside a word too
    // long for the width; all text after it becomes the second line, elided. "Quarterly planning
    // review", where only "Quarterly" fits, gives "Quarterly" and as much of "planning review" as
    // there is room for.
    QStringList wrappedLines(int width) const
    {
        QTextLayout layout(m_title, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        if (!first.isValid()) {
            layout.endLayout();
            return {QString()};
        }
        first.setLineWidth(width);
        const int firstEnd = first.textStart() + first.textLength();
        layout.endLayout();
        QStringList result{m_title.left(firstEnd).trimmed()};
        // Trimming drops the space at the break. If nothing but spaces is left, the title stays at
        // one line.
        const QString rest = m_title.mid(firstEnd).trimmed();
        if (!rest.isEmpty())
            result << fontMetrics().elidedText(rest, Qt::ElideRight, width);
        return result;
    }

    QString m_title;
    QColor m_swatch;
    int m_lineCount = 1;
    // Filled on demand by const methods. The title is fixed at construction, so only a change of
    // font or style makes these values stale.
    mutable std::optional<int> m_titleAdvance;
    mutable int m_wrappedWidth = -1;
    mutable QStringList m_wrappedLines;
};

// The colour well: a small button filled with the calendar's colour.
class CalendarColorWell final : public QPushButton {
public:
    using QPushButton::QPushButton;

    void setColor(const QColor& color)
    {
        if (color == m_color)
            return;
        m_color = color;
        update();
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPushButton::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_color;
        // The base class greys only the button's frame, so the fill has to be dimmed here to look
        // disabled.
        if (!isEnabled())
            fill.setAlphaF(0.45f);
        painter.setPen(QPen(QColor(255, 255, 255, 60), 1));
        painter.setBrush(fill);
        // The half-pixel insets centre the 1-wide outline on whole pixels. In a well 34 wide the
        // fill is 21 wide.
        painter.drawRoundedRect(QRectF(rect()).adjusted(6.5, 5.5, -6.5, -5.5), 3, 3);
    }

private:
    QColor m_color;
};

namespace {

QIcon calendarRowSymbolIcon(const QString& symbol, const QWidget& widget)
{
    // The symbol is asked for in device pixels and marked with the same ratio: at 2 it is
    // requested at 28 and takes 14 in the layout, sharp instead of scaled up.
    const qreal scale = widget.devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(TimelineSymbols::image(symbol, int(14 * scale), SettingsStyle::secondaryText()));
    pixmap.setDevicePixelRatio(scale);
    return QIcon(pixmap);
}

} // namespace

CalendarSelectionRow::CalendarSelectionRow(SettingsPageModel model, CalendarInfo calendar, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)), m_calendar(std::move(calendar))
{
    auto* row = new QHBoxLayout(this); // owned by the row
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    m_show = new CalendarShowBox(m_calendar.title, this);
    m_show->setAccessibleName(QStringLiteral("Show ") + m_calendar.title + QStringLiteral(" calendar"));
    row->addWidget(m_show, 1, Qt::AlignVCenter);

    m_role = new QComboBox(this);
    // The role travels as an int in the item's data. refresh finds the entry by it and setRole
    // casts it back, so the three must agree on the type. Disabled has no entry, because the
    // checkbox alone switches a calendar off.
    m_role->addItem(QStringLiteral("Meetings"), QVariant::fromValue(int(CalendarRole::meeting)));
    m_role->addItem(QStringLiteral("Context"), QVariant::fromValue(int(CalendarRole::context)));
    m_role->setFixedWidth(100);
    m_role->setAccessibleName(QStringLiteral("Display ") + m_calendar.title + QStringLiteral(" as"));
    // Screen readers on this desktop read a picker's value as its name.
    m_role->setAccessibleDescription(m_role->accessibleName());
    row->addWidget(m_role, 0, Qt::AlignVCenter);

    m_well = new CalendarColorWell(this);
    m_well->setFixedWidth(34);
    m_well->setAccessibleName(m_calendar.title + QStringLiteral(" color"));
    row->addWidget(m_well, 0, Qt::AlignVCenter);

    m_reset = new QToolButton(this);
    m_reset->setAutoRaise(true);
    m_reset->setIcon(calendarRowSymbolIcon(QStringLiteral("arrow.counterclockwise"), *this));
    m_reset->setToolTip(QStringLiteral("Use calendar color"));
    m_reset->setAccessibleName(QStringLiteral("Reset ") + m_calendar.title + QStringLiteral(" color"));
    m_reset->setFocusPolicy(Qt::StrongFocus);
    // Its place stays when it is hidden, so the menus of a list line up.
    QSizePolicy resetPolicy = m_reset->sizePolicy();
    resetPolicy.setRetainSizeWhenHidden(true);
    m_reset->setSizePolicy(resetPolicy);
    row->addWidget(m_reset, 0, Qt::AlignVCenter);

    // `clicked` and `activated` come from the user only, so showing the
    // model's values never writes them back.
    connect(m_show, &QCheckBox::clicked, this, &CalendarSelectionRow::setShown);
    connect(m_role, &QComboBox::activated, this, &CalendarSelectionRow::setRole);
    connect(m_well, &QPushButton::clicked, this, &CalendarSelectionRow::openColorPanel);
    connect(m_reset, &QToolButton::clicked, this, &CalendarSelectionRow::resetColor);
    connect(&m_model.settings, &SettingsPersistence::settingsChanged, this, &CalendarSelectionRow::refresh);
    // Fills the controls for the first time. It needs all four of them, so it comes last.
    refresh();
}

QWidget& CalendarSelectionRow::control(CalendarRowControl which) const
{
    switch (which) {
    case CalendarRowControl::show:
        return *m_show;
    case CalendarRowControl::role:
        return *m_role;
    case CalendarRowControl::color:
        return *m_well;
    case CalendarRowControl::reset:
        // Reset leaves the switch and is returned below, which also gives the function a result on
        // every path.
        break;
    }
    return *m_reset;
}

// Brings all controls in line with the settings, whichever row or page changed them. It runs for
// each settingsChanged signal, so the swatch, the well and the tooltip do nothing when their value
// is the same.
void CalendarSelectionRow::refresh()
{
    const CalendarRowState state = CalendarRowState::read(m_model.settings.settings(), m_calendar, m_model.demo);
    const QColor swatch = Color::fromHex(state.swatchHex);
    m_show->setChecked(state.isEnabled);
    m_show->setSwatch(swatch);
    m_role->setCurrentIndex(m_role->findData(int(state.shownRole)));
    m_role->setEnabled(state.isEnabled);
    m_well->setColor(swatch);
    // The well is also off while event colours are used, since a colour picked then would not
    // show. The tooltip below says why.
    m_well->setEnabled(state.isEnabled && !state.titleColorRefinement);
    const QString wellTip = state.titleColorRefinement ? QStringLiteral("Google event colors are used automatically.")
                                                       : QStringLiteral("Choose one color for this calendar");
    if (m_well->toolTip() != wellTip)
        m_well->setToolTip(wellTip);
    // Goes by the stored override alone, so it can be removed even while the calendar is off or
    // event colours hide it.
    m_reset->setVisible(state.hasOverride);
}

void CalendarSelectionRow::setShown(bool shown)
{
    // Read again at the click, so the role handed on comes from the current settings and not from
    // the last refresh.
    const CalendarRowState state = CalendarRowState::read(m_model.settings.settings(), m_calendar, m_model.demo);
    Settings settings = m_model.settings.settings();
    settings.setCalendarEnabled(shown, m_calendar.id, state.defaultRole);
    // The last step in each of the writing slots: the Calendars page listens to the same settings
    // and can give this row's list other calendars in answer.
    m_model.settings.setSettings(std::move(settings));
}

void CalendarSelectionRow::setRole(int index)
{
    // The signal also comes when the user picks the entry already shown, in which case the same
    // role is written again.
    const auto role = static_cast<CalendarRole>(m_role->itemData(index).toInt());
    Settings settings = m_model.settings.settings();
    settings.setCalendarRole(role, m_calendar.id);
    m_model.settings.setSettings(std::move(settings));
}

void CalendarSelectionRow::openColorPanel()
{
    // The pointer clears itself when the closed dialog is deleted, so a second click raises an
    // open panel and a later one makes a new panel.
    if (m_panel) {
        m_panel->raise();
        return;
    }
    // Window-modal and opened, never run in a nested loop of its own.
    auto* panel = new QColorDialog(m_well->color(), this); // deletes itself on close
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setWindowTitle(m_calendar.title + QStringLiteral(" color"));
    m_panel = panel;
    // Sent only when the dialog is accepted; cancelling leaves the settings as they were.
    connect(panel, &QColorDialog::colorSelected, this, &CalendarSelectionRow::setColor);
    panel->open();
}

void CalendarSelectionRow::setColor(const QColor& color)
{
    const std::optional<QString> text = calendarColorOverrideText(color);
    if (!text)
        return;
    Settings settings = m_model.settings.settings();
    // Replaces an earlier override of the same calendar, so there is at most one for each id.
    settings.colorOverrides.insert_or_assign(m_calendar.id, *text);
    m_model.settings.setSettings(std::move(settings));
}

void CalendarSelectionRow::resetColor()
{
    Settings settings = m_model.settings.settings();
    // Without an entry, read falls back to the calendar's own colour and the reset button hides.
    // Erasing an id that is not there changes nothing.
    settings.colorOverrides.erase(m_calendar.id);
    m_model.settings.setSettings(std::move(settings));
}

} // namespace tarnwick
