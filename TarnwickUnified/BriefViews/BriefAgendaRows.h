#pragma once

// A brief's agenda as numbered rows that open onto their supporting points
// and source labels:
//   auto* agenda = new BriefAgendaRows(feature.agendaItems(brief), contextWidth, openLink, parent);
// `contextWidth` is the width of the source-context sheet; `openLink` is the
// reading panel's checked opener, which every link not answered by a sheet
// goes to.

#include "BriefViews/BriefAgendaSourceView.h"
#include "BriefViews/BriefLinkOpener.h"
#include "MeetingBriefs/BriefAgendaItem.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>
#include <set>
#include <vector>

class QVBoxLayout;

namespace tarnwick {

class BriefAgendaHeaderButton;
class BriefAgendaSourceChip;

// One row per item, a hairline between rows. A row whose item has details or
// source labels opens (its header toggles it) onto a framed box listing the
// details and one chip per label; a chip opens the label's source-context
// sheet. A link inside a row that the brief also gave for one of the item's
// labels opens that label's sheet instead; every other link goes to the
// opener unchanged. The rows never open a link themselves.
//
// Which rows are open is remembered by position for the life of the widget,
// also across `setItems`. The sheet is window-modal over the rows' window.
// Main thread.
class BriefAgendaRows final : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentIndent = 32;

    BriefAgendaRows(std::vector<BriefAgendaItem> items, double contextWidth, OpenBriefLink openLink,
                    QWidget* parent = nullptr);
    ~BriefAgendaRows() override;

    const std::vector<BriefAgendaItem>& items() const { return m_items; }
    // New items in the same rows by position; open positions stay open.
    void setItems(std::vector<BriefAgendaItem> items);
    double contextWidth() const { return m_contextWidth; }
    void setContextWidth(double width) { m_contextWidth = width; }

    const std::set<int>& expandedPositions() const { return m_expanded; }
    void setExpanded(int position, bool on);

    // The context of the item's first label, in label order, whose links
    // hold `url`; none when no label gave it.
    static std::optional<BriefAgendaSourceContext> sourceForLink(const BriefAgendaItem& item, const QUrl& url);
    // What a link clicked inside row `position` does: its source's sheet, or
    // the opener.
    void openRowLink(int position, const QUrl& url);
    // The sheet of the item's label; nothing when the item does not cite it.
    void showSource(int position, const QString& label);

    // Present while the sheet is shown.
    const std::optional<BriefAgendaSourceContext>& selectedSource() const { return m_selectedSource; }
    BriefAgendaSourceView* sheet() const { return m_sheet; }

    BriefAgendaHeaderButton* header(int position) const;
    // Absent when the item has nothing beneath its header.
    QWidget* supportingBox(int position) const;
    const std::vector<BriefAgendaSourceChip*>& sourceChips(int position) const;
    int dividerCount() const { return m_dividerCount; }

private:
    struct Row {
        BriefAgendaHeaderButton* header = nullptr;
        QWidget* box = nullptr;
        std::vector<BriefAgendaSourceChip*> chips;
    };

    void rebuild();
    QWidget* makeRow(int position, Row& row);
    QWidget* makeSupportingBox(int position, Row& row, QWidget* parent);
    OpenBriefLink rowLinkHandler(int position);
    void present(const BriefAgendaSourceContext& context);

    std::vector<BriefAgendaItem> m_items;
    double m_contextWidth;
    OpenBriefLink m_openLink;
    std::set<int> m_expanded;
    std::optional<BriefAgendaSourceContext> m_selectedSource;
    QPointer<BriefAgendaSourceView> m_sheet;
    std::vector<Row> m_rows;
    QVBoxLayout* m_stack;
    QWidget* m_content = nullptr;
    int m_dividerCount = 0;
};

} // namespace tarnwick
