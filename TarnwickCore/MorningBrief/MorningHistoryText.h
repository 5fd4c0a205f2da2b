#pragma once

#include "MorningBrief/MorningLegacyFile.h"
#include "MorningBrief/MorningPublication.h"

#include <QString>

#include <vector>

// The saved morning briefs of one account as one plain text for reading:
// each published brief, then each imported historical brief, set apart by a
// rule line.
namespace tarnwick::MorningHistoryText {

// Between two entries: two newlines, eight box-drawing lines, two newlines.
inline constexpr QStringView separator = u"\n\n────────\n\n";
// The whole text when the account has nothing to show.
inline constexpr QStringView emptyText = u"No saved briefs for this account.";

// Whether a historical file is listed: every "brief.md", and a "brief.json"
// only when its run has no "brief.md" beside it; nothing else. One flag per
// file, in the files' order.
std::vector<bool> shownLegacyFiles(const std::vector<MorningLegacyFile>& files);

// The publications' entries in the order given (newest first, as the reader
// wants them), then those of the historical files shown, in stored order.
QString text(const std::vector<MorningPublication>& newestFirst, const std::vector<MorningLegacyFile>& legacyFiles);

} // namespace tarnwick::MorningHistoryText
