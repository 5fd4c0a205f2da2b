#pragma once

#include <QStringView>

#include <optional>

namespace tarnwick::AsciiTitleOrder {

// The order English collation gives two titles made only of printable ASCII,
// ignoring case and taking runs of digits by their value: spaces, then
// punctuation and symbols in the collator's own order, then numbers, then
// letters. None when either title holds anything else, or a run of digits
// too long to be sure of; the locale's collator decides those. Loading that
// collator costs about 2 MiB, which a short list of plain titles never needs.
std::optional<int> compare(QStringView a, QStringView b);

// Whether compare() decides for this title.
bool covers(QStringView title);

} // namespace tarnwick::AsciiTitleOrder
