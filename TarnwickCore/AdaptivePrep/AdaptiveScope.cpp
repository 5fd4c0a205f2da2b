#include "AdaptivePrep/AdaptiveScope.h"

#include "Support/Text.h"

namespace tarnwick {

QString AdaptiveScope::person(const QString& email)
{
    return Text::lowerPosix(Text::nfc(email));
}

} // namespace tarnwick
