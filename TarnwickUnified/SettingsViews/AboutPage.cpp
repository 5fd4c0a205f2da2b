/*
 * Builds the settings page that shows the version, the update controls, the author's link and the
 * privacy notes, and that opens the legal texts. The constructor lays out four groups, reads the
 * version and update service from the settings services, and keeps a copy of the link opener. A
 * click on the website goes to that opener, while the two legal buttons go through showLegalPage
 * to one LegalSheet, which is given the same opener.
 */
#include "SettingsViews/AboutPage.h"

#include "SettingsViews/LegalSheet.h"
#include "SettingsViews/ProductWebsite.h"
#include "SettingsViews/SettingsStyle.h"
#include "Updates/UpdateSettingsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

AboutPage::AboutPage(const SettingsServices& services, QWidget* parent)
    : QWidget(parent), m_openLink(services.openLink)
{
    auto* column = new QVBoxLayout(this); // owned by the page
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* product = new SettingsGroup(QStringLiteral("Pellmoor Calendar"), this);
    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(SettingsStyle::body(QStringLiteral("Version"), product), 1);
    m_version = SettingsStyle::body({}, product);
    m_version->setWordWrap(false);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    versionRow->addWidget(m_version);
    product->add(versionRow);
    product->add(SettingsStyle::body(QStringLiteral("A calendar timeline beside your desktop’s panel."), product));
    column->addWidget(product);

    auto* updates = new SettingsGroup(QStringLiteral("Updates"), this);
    // Without an update service the group still appears, with a caption in place of the controls,
    // so the page has the same four groups in both cases.
    if (services.updates)
        updates->add(new UpdateSettingsView(*services.updates, updates));
    else
        updates->add(SettingsStyle::caption(QStringLiteral("Updates come with the system’s packages."), updates));
    column->addWidget(updates);

    auto* author = new SettingsGroup(QStringLiteral("Author"), this);
    author->add(SettingsStyle::body(QStringLiteral("Pellmoor Calendar"), author));
    m_website = new QPushButton(ProductWebsite::host(), author);
    m_website->setFlat(true);
    m_website->setCursor(Qt::PointingHandCursor);
    m_website->setToolTip(ProductWebsite::root().toString());
    QPalette linkPalette = m_website->palette();
    // Without a colour group, setColor sets the accent for the active, inactive and disabled
    // states alike; the other roles keep the button's own colours.
    linkPalette.setColor(QPalette::ButtonText, SettingsStyle::accent());
    m_website->setPalette(linkPalette);
    author->add(m_website);
    author->content().setAlignment(m_website, Qt::AlignLeft);
    column->addWidget(author);

    auto* privacy = new SettingsGroup(QStringLiteral("Privacy"), this);
    privacy->add(SettingsStyle::body(
        QStringLiteral("Calendar access is read-only. Meeting briefs stay in private local files. Enabled assistants "
                       "can contact their providers. Conference links open only when you choose to join."),
        privacy));
    auto* buttons = new QHBoxLayout;
    m_privacy = new QPushButton(QStringLiteral("Privacy Policy…"), privacy);
    m_terms = new QPushButton(QStringLiteral("Terms of Service…"), privacy);
    buttons->addWidget(m_privacy);
    buttons->addWidget(m_terms);
    buttons->addStretch(1);
    privacy->add(buttons);
    column->addWidget(privacy);
    column->addStretch(1);

    connect(m_website, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so without an opener the click does nothing.
        if (m_openLink)
            m_openLink(ProductWebsite::root());
    });
    connect(m_privacy, &QPushButton::clicked, this, [this] { showLegalPage(QLatin1String(LegalSheet::privacyPage)); });
    connect(m_terms, &QPushButton::clicked, this, [this] { showLegalPage(QLatin1String(LegalSheet::termsPage)); });
    m_version->setText(versionText(services.version));
}

QString AboutPage::versionText(const QString& version)
{
    // An empty version would leave the row blank: "" becomes "Unknown", while "2.1" comes back
    // unchanged.
    return version.isEmpty() ? QStringLiteral("Unknown") : version;
}

void AboutPage::showLegalPage(const QString& page)
{
    // The first request makes the sheet and later ones reuse it: asking for the terms after the
    // privacy policy presents the other page in the same sheet.
    if (!m_sheet)
        m_sheet = new LegalSheet(m_openLink, this); // owned by the page
    m_sheet->present(page);
}

} // namespace tarnwick
