#include "AppShell/EditionReport.h"

#include "AppShell/BundleInfo.h"
#include "CalendarSources/Google/GoogleOAuthFlow.h"
#include "Support/Json.h"
#include "Updates/UpdateConfiguration.h"

#include <QString>

namespace tarnwick::EditionReport {

QByteArray text(const BuildIdentity& build, bool updatesConfigured)
{
    json::Value scopes = json::Value::array();
    for (const QString& scope : QString::fromLatin1(GoogleOAuthFlow::defaultScopes).split(u' ', Qt::SkipEmptyParts))
        scopes.push_back(scope.toStdString());

    json::Value report = json::Value::object();
    report["ai"] = true;
    report["bundle_id"] = build.identifier.value_or(QStringLiteral("unbundled")).toStdString();
    report["edition"] = AppStorageNamespace::editionName;
    report["google"] = true;
    report["google_scopes"] = std::move(scopes);
    report["storage_namespace"] = AppStorageNamespace::current(build).value_or(QStringLiteral("legacy")).toStdString();
    report["updates_configured"] = updatesConfigured;

    // Nothing here can be non-finite, so serialising cannot fail.
    const auto encoded = json::serialize(report, {.keyOrder = json::KeyOrder::Sorted, .slashes = json::SlashStyle::Escaped});
    return encoded ? QByteArray::fromStdString(*encoded) : QByteArray();
}

bool updatesConfigured()
{
    return UpdateConfiguration::make(BundleInfo::infoDictionary()).has_value();
}

} // namespace tarnwick::EditionReport
