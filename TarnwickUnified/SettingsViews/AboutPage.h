#pragma once

#include "SettingsViews/SettingsServices.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tarnwick {

class LegalSheet;

// The About page: version, updates, author and privacy, with the legal sheet.
class AboutPage final : public QWidget {
    Q_OBJECT

public:
    explicit AboutPage(const SettingsServices& services, QWidget* parent = nullptr);

    // The build's version, or "Unknown" when it has none.
    static QString versionText(const QString& version);

    QLabel& versionLabel() { return *m_version; }
    QPushButton& websiteLink() { return *m_website; }
    QPushButton& privacyButton() { return *m_privacy; }
    QPushButton& termsButton() { return *m_terms; }
    // The sheet once a legal page was asked for; null before.
    LegalSheet* legalSheet() { return m_sheet; }

private:
    void showLegalPage(const QString& page);

    std::function<bool(const QUrl&)> m_openLink;
    QLabel* m_version;
    QPushButton* m_website;
    QPushButton* m_privacy;
    QPushButton* m_terms;
    LegalSheet* m_sheet = nullptr;
};

} // namespace tarnwick
