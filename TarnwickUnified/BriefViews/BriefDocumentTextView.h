#pragma once

#include "BriefViews/BriefLinkDispatcher.h"
#include "BriefViews/CitationHoverCard.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"

#include <QPointer>
#include <QRectF>
#include <QTextBrowser>
#include <QTextCharFormat>

#include <optional>
#include <vector>

class QMenu;
class QTimer;

namespace tarnwick {


// The text of a brief: read-only and selectable, every interactive part a
// link. Clicks, and Return on a selected link, go to `links()`; the text view
// opens nothing itself and loads no resource. It paints the decorations the
// document asks for behind the glyphs (character-format properties of
// BriefTextProperty holding a colour): a rounded badge behind a citation
// number, a bar left of a quote, a hairline above the sources. Tab and
// Shift-Tab move the selection from link to link before leaving the view.
//
// Resting the pointer on a citation (within 3 points of its line) shows the
// cited source's card in a tool window under it; so does selecting the
// citation with Tab. The card closes 0.18 s after the pointer has left both
// the citation and the card, and at once on scrolling, when the view is
// hidden, when the source list changes and when a source is opened.
// Main thread.
class BriefDocumentTextView final : public QTextBrowser {
    Q_OBJECT
public:
    using Source = MeetingBriefReaderDocument::Source;

    static constexpr int previewCloseDelayMilliseconds = 180;
    static constexpr double citationHoverSlack = 3;

    explicit BriefDocumentTextView(QWidget* parent = nullptr);
    ~BriefDocumentTextView() override;

    BriefLinkDispatcher& links() { return m_links; }
    const BriefLinkDispatcher& links() const { return m_links; }

    // The sources citation links index, for the preview; a different list
    // closes the preview.
    const std::vector<Source>& previewSources() const { return m_previewSources; }
    void setPreviewSources(std::vector<Source> sources);

    // Opens `previewSources()[index]` through the links' `onSource`, after
    // closing the preview; nothing for an index out of range or a source
    // without a safe https link.
    void openSource(int index);
    void showPreview(int index, const QRectF& citation);
    void schedulePreviewClose();
    void closePreview();

    // Selects the next (or previous) link after (before) the selection;
    // false when there is none.
    bool focusLink(bool backward);
    // Hands the link at the start of the selection to `links()`; false when
    // no link starts there.
    bool activateSelectedLink();

    // The line of the link run holding `characterIndex` that holds it, from
    // the font's ascent to its descent, in viewport coordinates; none for a
    // character outside a link.
    std::optional<QRectF> citationRect(int characterIndex) const;
    // The box of one character, in viewport coordinates.
    QRectF characterRect(int characterIndex) const;

    // Shows `menu` under the character; the view keeps it only while open.
    void popUpMenu(QMenu* menu, int characterIndex);

    // The card on screen, if any.
    CitationHoverCard* preview() const { return m_card; }
    std::optional<int> previewIndex() const { return m_previewIndex; }
    bool previewClosePending() const;
    // The participation menu while it is open.
    QMenu* openMenu() const { return m_menu; }

    QVariant loadResource(int type, const QUrl& name) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int dx, int dy) override;
    void hideEvent(QHideEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // A run of equal link values within one block: [start, end) in the document.
    struct LinkRun {
        int start = 0;
        int end = 0;
        QString href;           // empty: no link
        QTextCharFormat format; // of the fragment holding the character looked up
    };

    QPointF documentOffset() const;
    std::optional<int> characterNear(QPointF viewportPoint) const;
    std::optional<int> characterAt(QPointF viewportPoint) const;
    LinkRun linkRunAt(int position) const;
    std::optional<QRectF> citationRect(const LinkRun& run, int position) const;
    std::optional<int> previewableSource(const QString& href) const;
    void paintDecorations(QPainter& painter, const QRectF& exposed) const;

    BriefLinkDispatcher m_links;
    std::vector<Source> m_previewSources;
    QPointer<CitationHoverCard> m_card;
    std::optional<int> m_previewIndex;
    std::optional<QRectF> m_previewAnchor;
    QTimer* m_closeTimer = nullptr;
    QPointer<QMenu> m_menu;
    QString m_pressedHref;
};

} // namespace tarnwick
