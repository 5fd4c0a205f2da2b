#include "DomainModel/MeetingContextDomain.h"

namespace tarnwick {

namespace {

QString scopePrefix(MeetingContextDomain domain)
{
    return QStringLiteral("context-domain-v1:") + rawText(domain) + QLatin1Char(':');
}

} // namespace

QString domainBinding(MeetingContextDomain domain, const QString& account)
{
    if (domain == MeetingContextDomain::unassigned)
        return account;
    return scopePrefix(domain) + account;
}

MeetingContextDomain domainOfBinding(const QString& binding)
{
    for (const auto domain : {MeetingContextDomain::personal, MeetingContextDomain::work}) {
        if (binding.startsWith(scopePrefix(domain)))
            return domain;
    }
    return MeetingContextDomain::unassigned;
}

} // namespace tarnwick
