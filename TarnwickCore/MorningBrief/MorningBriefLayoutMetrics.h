#pragma once

namespace tarnwick {

// The morning surface's sizes and type scale for the width it is offered.
// Every size moves between a compact, a regular and a wide value: compact
// below 760, rising to regular at 840, to wide at 960 and flat beyond.
class MorningBriefLayoutMetrics {
public:
    // Where the meeting rows put their cue on a line of its own.
    static constexpr double cueOwnLineBelow = 560;

    explicit MorningBriefLayoutMetrics(double width) : m_width(width) {}

    double width() const { return m_width; }
    // The interpolation every width-driven size follows.
    double scaled(double compact, double regular, double wide) const;

    double horizontalPadding() const { return scaled(16, 20, 24); }
    double headerHeight() const { return scaled(44, 46, 48); }
    double footerHeight() const { return scaled(28, 30, 32); }
    double sideColumnWidth() const { return scaled(218, 238, 270); }
    double columnGap() const { return scaled(24, 32, 36); }
    double mainColumnVerticalPadding() const { return scaled(16, 18, 20); }
    // Never negative: a narrow panel leaves the main column empty.
    double mainColumnWidth() const;
    bool cueOnOwnLine() const { return mainColumnWidth() < cueOwnLineBelow; }

    // Point sizes of the type scale.
    double panelTitleSize() const { return scaled(13, 13.5, 14); }   // medium
    double smallTextSize() const { return scaled(10.5, 10.5, 11); }  // regular
    double greetingSize() const { return scaled(18, 20, 22); }       // semibold
    double bodySize() const { return scaled(11.5, 12, 12.5); }       // regular
    double headingSize() const { return scaled(12, 12.5, 13); }      // medium
    double thesisTitleSize() const { return scaled(14.5, 15.5, 17); } // medium
    double priorityNumberSize() const { return scaled(14, 15.5, 17); } // medium
    double preparationLetterSize() const { return scaled(10.5, 11, 11); } // medium

    // Section sizes that follow the same rule.
    double priorityRowPadding() const { return scaled(10, 11, 12); }
    double letterBadgeSide() const { return scaled(18, 19, 20); }
    // The cue's indent on its own line: under the title, past badge and time.
    double cueIndent() const { return letterBadgeSide() + 58; }
    // The day column's block text from 22 points high.
    double blockTextSize() const { return scaled(10, 10.5, 11); }

    bool operator==(const MorningBriefLayoutMetrics&) const = default;

private:
    double m_width;
};

} // namespace tarnwick
