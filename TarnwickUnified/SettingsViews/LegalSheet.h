#pragma once

#include "DomainModel/LegalDocuments.h"

#include <QDialog>
#include <QUrl>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTextBrowser;
class QTextDocument;

namespace tarnwick {

// The built-in copy of the privacy notice or the terms, over the settings
// window, with a link to the latest published version. Its title is the
// page it shows; none shows the terms under "Legal".
class LegalSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr auto privacyPage = "Privacy Policy";
    static constexpr auto termsPage = "Terms of Service";

    using OpenLink = std::function<bool(const QUrl&)>;

    explicit LegalSheet(OpenLink openLink, QWidget* parent = nullptr);

    // Shows the page's document and presents the sheet, modal to its window.
    void present(const QString& page);
    const std::optional<QString>& legalPage() const { return m_legalPage; }

    // Fills `document` with one block per document block, inline Markdown
    // read into formats (never HTML); links only for https and mailto.
    static void render(QTextDocument& document, const std::vector<LegalDocuments::Block>& blocks);
    static bool opensLink(const QUrl& url);

    QTextBrowser& text() { return *m_text; }
    QString title() const;
    const QUrl& latestAddress() const { return m_latest; }

private:
    void showPage();

    OpenLink m_openLink;
    std::optional<QString> m_legalPage;
    QLabel* m_title;
    QTextBrowser* m_text;
    QPushButton* m_latestLink;
    QUrl m_latest;
};

} // namespace tarnwick
