#pragma once

// The sheet that explains where an agenda point came from. Only the agenda
// rows open it:
//   auto* sheet = new BriefAgendaSourceView(context, openLink, rowWindow);
//   sheet->setFixedWidth(contextWidth);
//   sheet->open();

#include "BriefViews/BriefLinkOpener.h"
#include "MeetingBriefs/BriefAgendaItem.h"

#include <QDialog>
#include <QStringList>

#include <optional>

namespace tarnwick {

class BriefChromeButton;

// The label, the agenda topic, the item's paragraphs that cite the label and
// one button per cited link, which opens it through `openLink`. "Done" and
// Return close it. Window-modal over the window of the rows. Main thread.
class BriefAgendaSourceView final : public QDialog {
    Q_OBJECT
public:
    static constexpr int minimumScrollHeight = 70;
    static constexpr int idealScrollHeight = 160;
    static constexpr int maximumScrollHeight = 260;

    BriefAgendaSourceView(BriefAgendaSourceContext context, OpenBriefLink openLink, QWidget* parent = nullptr);

    // "Suggested discussion point" for the writer's own suggestion, else the label.
    static QString labelLine(const BriefAgendaSourceContext& context);
    // Why no link is offered, when none is or when none could be.
    static std::optional<QString> footnote(const BriefAgendaSourceContext& context);
    // "Open source" alone; numbered from 1 when there are two or more.
    static QStringList linkTitles(const BriefAgendaSourceContext& context);

    const BriefAgendaSourceContext& context() const { return m_context; }
    const std::vector<BriefChromeButton*>& linkButtons() const { return m_linkButtons; }
    BriefChromeButton* doneButton() const { return m_done; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    BriefAgendaSourceContext m_context;
    OpenBriefLink m_openLink;
    std::vector<BriefChromeButton*> m_linkButtons;
    BriefChromeButton* m_done = nullptr;
};

} // namespace tarnwick
