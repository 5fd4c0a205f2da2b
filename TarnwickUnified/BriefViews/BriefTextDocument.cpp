/*
 * Each loadResource() call yields an invalid variant, whatever the type or address.
 */
#include "BriefViews/BriefTextDocument.h"

namespace tarnwick {

QVariant BriefTextDocument::loadResource(int, const QUrl&)
{
    return {};
}

} // namespace tarnwick
