#pragma once

#include "DomainModel/AppearanceOptions.h"

#include <QString>
#include <QStringList>

namespace tarnwick {

// The colours of one meeting tile: gradient stops, text colour and accent.
// The stops are nudged toward black or white until the ink reaches a contrast
// threshold against every stop or the pass limit is used up.
struct MeetingStylePalette {
    // Three stops with the source colour in the middle when it is preserved,
    // four otherwise.
    QStringList fill;
    QString ink;
    QString highlight;

    bool operator==(const MeetingStylePalette&) const = default;

    static MeetingStylePalette resolve(MeetingBlockStyle style, const QString& color, bool preserveSourceColor);

    // WCAG 2 contrast ratio of two colour texts, 1...21; unreadable text
    // counts as the fallback colour.
    static double contrast(const QString& a, const QString& b);
};

} // namespace tarnwick
