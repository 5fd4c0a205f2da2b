/*
 * Turns a failed check or brief run into a status on the part it concerns, and converts the four
 * statuses to and from JSON. The two overloads here take the plain failure values; the header's
 * variant template unpacks composite errors and calls back into them. Neither overload resets the
 * parts it leaves alone, so a result builds on whatever the struct already held.
 */
#include "AssistantRuntimes/AssistantReadinessDetails.h"

#include <QSet>

namespace tarnwick {

void AssistantReadinessDetails::markFailure(AgentPrepFailure failure)
{
    switch (failure) {
    case AgentPrepFailure::missingExecutable:
        installation = Status::failed;
        return;
    case AgentPrepFailure::unauthenticated:
        signIn = Status::failed;
        return;
    case AgentPrepFailure::noContext:
        sources = Status::failed;
        return;
    // Failures without a case of their own land here, and so does an enumerator added later until
    // it gets one.
    default:
        preparation = Status::failed;
        return;
    }
}

void AssistantReadinessDetails::markFailure(const BriefResearchFailure& failure)
{
    // The codes of a run that got past the sign-in but reached no source.
    static const QSet<QString> sourceCodes{
        QStringLiteral("CONNECTORS_UNAVAILABLE"),
        QStringLiteral("ROUTER_GUARD_REQUIRED"),
        QStringLiteral("ROUTER_SOURCES_UNVERIFIED"),
        QStringLiteral("CAPABILITY_DISCOVERY_FAILED"),
        QStringLiteral("CAPABILITY_DISCOVERY_EMPTY"),
        QStringLiteral("READ_DENIED"),
        QStringLiteral("READ_FAILED"),
        QStringLiteral("NO_CONNECTOR_SCHEMAS"),
        QStringLiteral("NO_READ_ATTEMPT"),
    };
    if (failure.code == QLatin1String("AUTH_REQUIRED")) {
        signIn = Status::failed;
    } else if (sourceCodes.contains(failure.code)) {
        // Reaching the sources proves the sign-in, so this overwrites even an earlier `failed`.
        signIn = Status::verified;
        sources = Status::failed;
    } else {
        // An unlisted code says nothing about the sign-in, which therefore keeps its value.
        preparation = Status::failed;
    }
}

} // namespace tarnwick

namespace tarnwick::json {

Value Codec<AssistantReadinessDetails>::encode(const AssistantReadinessDetails& value)
{
    return ObjectWriter()
        .field("installation", value.installation)
        .field("signIn", value.signIn)
        .field("preparation", value.preparation)
        .field("sources", value.sources)
        .take();
}

AssistantReadinessDetails Codec<AssistantReadinessDetails>::decode(const Node& node)
{
    using Status = AssistantReadinessDetails::Status;
    return AssistantReadinessDetails{
        .installation = node.required<Status>("installation"),
        .signIn = node.required<Status>("signIn"),
        .preparation = node.required<Status>("preparation"),
        .sources = node.required<Status>("sources"),
    };
}

} // namespace tarnwick::json
