/*
 * Maps each meeting kind to its fixed colour through one switch, with no state and no lookup
 * table.
 */
#include "DomainModel/TitleColorKind.h"

namespace tarnwick {

QString hex(TitleColorKind kind)
{
    switch (kind) {
    case TitleColorKind::people: return QStringLiteral("A76BE7");
    case TitleColorKind::daily: return QStringLiteral("39B77D");
    case TitleColorKind::work: return QStringLiteral("4A94EB");
    case TitleColorKind::lunch: return QStringLiteral("A3B840");
    case TitleColorKind::focus: return QStringLiteral("D4A73D");
    case TitleColorKind::leadership: return QStringLiteral("E17C60");
    case TitleColorKind::interview: return QStringLiteral("95A6BB");
    case TitleColorKind::celebration: return QStringLiteral("DA699A");
    }
    // Reached only by a value outside the enumerators, such as a cast integer; it gets the colour
    // of work.
    return QStringLiteral("4A94EB");
}

} // namespace tarnwick
