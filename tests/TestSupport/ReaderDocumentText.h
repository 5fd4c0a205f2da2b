#pragma once

#include "MeetingBriefs/MeetingBriefReaderDocument.h"

#include <QStringList>

#include <string>

namespace tarnwick::testing {

// A reader document's sections as text, one line per section and item, so a
// whole conversion compares in one assertion. Line breaks in a body show as
// "⏎"; cited sources follow the body in brackets:
//   summary ## Context
//     summary inlineLead label=Recorded: body [s1,s2]
inline std::string sectionsText(const MeetingBriefReaderDocument& document)
{
    using Style = MeetingBriefReaderDocument::Style;
    const auto styleName = [](Style style) {
        switch (style) {
        case Style::paragraph:
            return "paragraph";
        case Style::bullet:
            return "bullet";
        case Style::inlineLead:
            return "inlineLead";
        case Style::quote:
            return "quote";
        }
        return "";
    };
    QStringList lines;
    for (const auto& section : document.sections) {
        lines.append(section.id + (section.heading ? QStringLiteral(" ## ") + *section.heading : QString()));
        for (const auto& item : section.items) {
            QString line = QStringLiteral("  ") + item.id + u' ' + QString::fromLatin1(styleName(item.style));
            if (item.label)
                line += QStringLiteral(" label=") + *item.label;
            if (item.lead)
                line += QStringLiteral(" lead=") + *item.lead;
            // Conversions never set these; show them when they appear.
            if (item.indentation != 0 || item.inferred || item.annotation || !item.emphasis.isEmpty())
                line += QStringLiteral(" (decorated)");
            line += QStringLiteral(": ") + QString(item.body).replace(u'\n', u'⏎');
            if (!item.sourceIDs.isEmpty())
                line += QStringLiteral(" [") + item.sourceIDs.join(u',') + u']';
            lines.append(line);
        }
    }
    return lines.join(u'\n').toStdString();
}

} // namespace tarnwick::testing
