/*
 * Splits one line of Markdown into its text and its source tags and stacks the two, text above
 * chips. The tags are read first, since the text is what remains once they are removed. Either
 * part may be missing, and its pointer then stays null.
 */
#include "BriefViews/BriefMarkdownLine.h"

#include "BriefViews/BriefMarkdownText.h"
#include "BriefViews/SourceTagChip.h"
#include "BriefViews/SourceTagFlow.h"
#include "MeetingBriefs/BriefSourceTags.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QVBoxLayout>

namespace tarnwick {

QStringList BriefMarkdownLine::sourceTags(const QString& line)
{
    return BriefSourceTags::in(line);
}

QString BriefMarkdownLine::textWithoutTags(const QString& line, const QStringList& tags)
{
    return BriefSourceTags::removed(line, tags);
}

BriefMarkdownLine::BriefMarkdownLine(const QString& markdown, OpenBriefLink openLink, QWidget* parent)
    : QWidget(parent), m_tags(sourceTags(markdown))
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    // A line of nothing but tags leaves no text, so no text widget is made and the link callback
    // is dropped.
    if (const QString text = textWithoutTags(markdown, m_tags); !text.isEmpty()) {
        m_text = new BriefMarkdownText(text, std::move(openLink), this);
        m_text->setTextFont(TimelineTypeface::systemFont(TextStyle::callout));
        stack->addWidget(m_text);
    }
    if (!m_tags.isEmpty()) {
        auto* chipRow = new QWidget(this);
        m_chips = new SourceTagFlow(4, chipRow);
        // Only the chips are limited: with seven tags, five are shown while tags() still returns
        // all seven. The minimum is needed because first() must not be asked for more than the
        // list holds.
        for (const QString& tag : m_tags.first(std::min<qsizetype>(m_tags.size(), shownTagLimit)))
            m_chips->addWidget(new SourceTagChip(tag, chipRow));
        stack->addWidget(chipRow);
    }
}

} // namespace tarnwick
