#include "DomainModel/MeetingContextDomain.h"

namespace tarnwick {

namespace {

QString scopePrefix(MeetingContextDomain domain)
{
    return QStringLiteral("context-domain-v1:") + rawText(domain) + QLatin1Char(':');
}

} // namespace

std::optional<MeetingContextDomain> domainOf(MeetingContextSelection selection)
{
    switch (selection) {
    case MeetingContextSelection::automatic:
        return std::nullopt;
    case MeetingContextSelection::personal:
        return MeetingContextDomain::personal;
    case MeetingContextSelection::work:
        return MeetingContextDomain::work;
    case MeetingContextSelection::unassigned:
        return MeetingContextDomain::unassigned;
    }
    return std::nullopt;
}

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
