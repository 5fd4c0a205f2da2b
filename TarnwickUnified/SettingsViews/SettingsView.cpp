/*
 * Lays out the settings window and moves between its pages. The sidebar, the back button and the
 * navigate callback given to pages end up in selectPage(), which updates the sidebar, the header
 * and the page stack together. makePage() looks a page up in m_made and only on a miss has
 * makeContent() build it and scrolled() wrap it, so a page keeps its widgets for as long as the
 * view lives. Separately, settingsChanged() compares the calendar roles with the last ones seen to
 * decide whether a refresh is due.
 */
#include "SettingsViews/SettingsView.h"

#include "AppModel/CalendarRefresh.h"
#include "AppModel/SettingsPersistence.h"
#include "SettingsViews/AboutPage.h"
#include "SettingsViews/CalendarsPage.h"
#include "SettingsViews/GeneralPage.h"
#include "SettingsViews/SettingsSidebar.h"
#include "SettingsViews/WheelFocusGuard.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/WidgetPage.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// A page whose content another part of the program builds and that this
// build does not hold yet.
std::unique_ptr<QWidget> pendingPage(SettingsPage page)
{
    auto content = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(content.get()); // owned by the content
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(SettingsStyle::body(
        QStringLiteral("The %1 settings are not part of this build yet.").arg(SettingsPages::title(page))));
    column->addStretch(1);
    return content;
}

// A page's content in a vertical scroll area, inset 24 on every side.
QScrollArea* scrolled(std::unique_ptr<QWidget> content, QWidget* parent)
{
    QScrollArea* scroll = SettingsStyle::verticalScroll(parent); // owned by the page stack
    auto* inset = new QWidget(scroll);
    auto* column = new QVBoxLayout(inset); // owned by the inset
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    // The content has to stay the first item of this column, because pageContent() finds it by
    // index 0. Together with the stretch below, the top alignment keeps a short page from being
    // spread over the height.
    column->addWidget(content.release(), 0, Qt::AlignTop); // owned by the inset
    column->addStretch(1);
    // QScrollArea needs the layout in place before setWidget(); a layout added later would leave
    // the content invisible.
    scroll->setWidget(inset);
    return scroll;
}

} // namespace

// m_roles is read from m_model because the parameter has been moved from by then; this relies on
// m_model being declared before m_roles.
SettingsView::SettingsView(Model model, SettingsServices services, SettingsPage page, QWidget* parent)
    : QWidget(parent),
      m_model(std::move(model)),
      m_services(std::move(services)),
      m_page(page),
      m_roles(m_model.page.settings.settings().roles)
{
    setObjectName(QStringLiteral("settings-view"));
    SettingsStyle::apply(*this);
    // Every page and sheet is made inside the view.
    WheelFocusGuard::install(*this);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto* layout = new QHBoxLayout(this); // owned by the view
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    m_sidebar = new SettingsSidebar(m_services.appIcon ? m_services.appIcon(50) : QImage(), split);
    connect(m_sidebar, &SettingsSidebar::pageChosen, this, &SettingsView::selectPage);

    auto* detail = new QWidget(split);
    detail->setAutoFillBackground(true);
    QPalette detailPalette = detail->palette();
    detailPalette.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x20));
    detail->setPalette(detailPalette);
    auto* column = new QVBoxLayout(detail); // owned by the detail
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(24, 22, 24, 8);
    header->setSpacing(4);
    m_title = new QLabel(detail);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(TimelineTypeface::systemFont(20, FontWeight::semibold));
    m_subtitle = SettingsStyle::caption({}, detail);
    m_subtitle->setFont(TimelineTypeface::systemFont(TextStyle::callout));
    header->addWidget(m_title);
    header->addWidget(m_subtitle);
    column->addLayout(header);
    m_pages = new QStackedWidget(detail);
    column->addWidget(m_pages, 1);

    // Both widgets already have the splitter as parent; adding them here fixes their order, on
    // which the stretch factors and sizes rely: index 0 is the sidebar, which keeps its width, and
    // index 1 the detail, which takes up extra room.
    split->addWidget(m_sidebar);
    split->addWidget(detail);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({220, 520});

    connect(&m_model.page.settings, &SettingsPersistence::settingsChanged, this, &SettingsView::settingsChanged);
    // Comes last, since it needs the sidebar, the labels and the stack.
    selectPage(page);
}

SettingsView::~SettingsView() = default;

void SettingsView::selectPage(SettingsPage page)
{
    m_page = page;
    m_sidebar->showPage(page);
    m_title->setText(SettingsPages::title(page));
    m_subtitle->setText(SettingsPages::subtitle(page));
    m_pages->setCurrentWidget(makePage(page));
}

QString SettingsView::headerTitle() const { return m_title->text(); }

QString SettingsView::headerSubtitle() const { return m_subtitle->text(); }

QWidget* SettingsView::pageContent(SettingsPage page) const
{
    const auto found = m_made.find(page);
    if (found == m_made.end())
        return nullptr;
    auto* scroll = qobject_cast<QScrollArea*>(found->second);
    if (!scroll || !scroll->widget() || !scroll->widget()->layout() || !scroll->widget()->layout()->itemAt(0))
        return nullptr;
    return scroll->widget()->layout()->itemAt(0)->widget();
}

QWidget* SettingsView::makePage(SettingsPage page)
{
    if (const auto found = m_made.find(page); found != m_made.end())
        return found->second;
    QScrollArea* made = scrolled(makeContent(page), m_pages);
    made->setObjectName(QStringLiteral("settings-page-") + rawText(page));
    m_pages->addWidget(made);
    // The page is recorded only once it is built, so page code must not navigate to its own page
    // while being constructed: makePage() would find nothing and start building again.
    m_made.emplace(page, made);
    return made;
}

std::unique_ptr<QWidget> SettingsView::makeContent(SettingsPage page)
{
    // The callback is handed to pages and feature code, so it holds a QPointer and does nothing
    // once the view is gone.
    const QPointer<SettingsView> self(this);
    const SettingsServices::Navigate navigate = [self](SettingsPage to) {
        if (self)
            self->selectPage(to);
    };
    switch (page) {
    case SettingsPage::app: return std::make_unique<GeneralPage>(m_model.page, m_model.launchAtLogin);
    case SettingsPage::calendars: return std::make_unique<CalendarsPage>(m_model.page, m_model.calendars, m_services);
    case SettingsPage::widget:
    // Both pages use one class and are told apart by the argument, yet m_made holds a separate
    // widget for each.
    case SettingsPage::widgetAppearance: return std::make_unique<WidgetPage>(m_model.widget, m_services, page, navigate);
    case SettingsPage::about: return std::make_unique<AboutPage>(m_services);
    case SettingsPage::assistantLimits: {
        // The back button is the window's; the safeguards are the feature's.
        auto content = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(content.get()); // owned by the content
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        auto* back = new QPushButton(QStringLiteral("Back to Activity"), content.get());
        connect(back, &QPushButton::clicked, this, [navigate] { navigate(SettingsPage::assistantUsage); });
        column->addWidget(back, 0, Qt::AlignLeft);
        // Either an unset featurePage function or a null result from it leads to the placeholder.
        std::unique_ptr<QWidget> limits = m_services.featurePage ? m_services.featurePage(page, navigate) : nullptr;
        column->addWidget(limits ? limits.release() : pendingPage(page).release()); // owned by the content
        return content;
    }
    case SettingsPage::assistant:
    case SettingsPage::meetingPrep:
    case SettingsPage::morningBrief:
    case SettingsPage::automation:
    case SettingsPage::assistantUsage:
    case SettingsPage::assistantAdvanced:
    case SettingsPage::briefCustomization:
    case SettingsPage::briefHistory: {
        std::unique_ptr<QWidget> content = m_services.featurePage ? m_services.featurePage(page, navigate) : nullptr;
        return content ? std::move(content) : pendingPage(page);
    }
    }
    // The switch has no default label, so compilers that check enum switches can report a page
    // without a case; this line serves values outside the named ones.
    return pendingPage(page);
}

void SettingsView::settingsChanged()
{
    const Settings& settings = m_model.page.settings.settings();
    if (settings.roles == m_roles)
        return;
    // The new roles are stored before the demo and source checks, so a change made under another
    // source counts as seen. Switching to Google later with the same roles then schedules nothing
    // here.
    m_roles = settings.roles;
    if (m_model.page.demo)
        return;
    if (settings.calendarSource == CalendarSourceName::google)
        m_model.calendars.refresh.scheduleDeferredRefresh();
}

} // namespace tarnwick
