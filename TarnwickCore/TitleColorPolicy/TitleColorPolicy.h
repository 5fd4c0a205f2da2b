#pragma once

#include "DomainModel/TitleColorKind.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace tarnwick {

// The user's phrase rules: a kind's raw value to its phrases, one per line.
using TitleColorRules = std::map<QString, QString>;

// Deterministic title classification. Titles are compared by key (folded for
// case and accents, whitespace collapsed) and phrases match whole words only.
namespace TitleColorPolicy {

inline constexpr qsizetype maximumKeyLength = 240;

// Folded, whitespace-collapsed and cut to 240 characters; titles that differ
// only in case, accents or spacing share a key.
QString key(const QString& title);

// The key cut into runs of letters, marks and numbers, joined with blanks:
// "1:1" reads as "1 1".
QString matchText(const QString& title);

// The built-in keyword table.
std::optional<TitleColorKind> classify(const QString& title);

// The user's phrases first, kinds in declared order, then the built-in table.
std::optional<TitleColorKind> classify(const QString& title, const TitleColorRules& rules);

// Title colours apply only to the platform calendar store with at least one
// selected calendar and event colours on.
bool enabled(const QString& source, int selectedCalendarCount, bool useEventColors);

} // namespace TitleColorPolicy

} // namespace tarnwick
