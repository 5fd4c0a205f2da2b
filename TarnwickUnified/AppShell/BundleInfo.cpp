#include "AppShell/BundleInfo.h"

#include "AppShell/BundleUpdateKeys.h"
#include "DomainModel/CoreResources.h"
#include "Support/AppStorageNamespace.h"
#include "Updates/UpdateConfiguration.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace tarnwick {

namespace BundleInfo {

QString shortVersion() { return QStringLiteral(PELLMOOR_VERSION); }

QString buildText() { return QStringLiteral(PELLMOOR_BUILD_NUMBER); }

DiagnosticBuild diagnosticBuild() { return {.build = buildText(), .version = shortVersion()}; }

QStringList releaseNotes()
{
    const auto url = CoreResources::url(QStringLiteral("release-notes"), QStringLiteral("json"));
    if (!url)
        return {};
    QFile file(url->toLocalFile());
    // A list of a few sentences; anything larger is not ours.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isArray())
        return {};
    QStringList notes;
    for (const QJsonValue& entry : document.array()) {
        if (!entry.isString())
            return {};
        notes.append(entry.toString());
    }
    return notes;
}

QVariantMap infoDictionary()
{
    using Keys = UpdateConfiguration::Keys;
    QVariantMap info;
    const auto setText = [&](const char* key, const QString& value) {
        if (!value.isEmpty())
            info.insert(QString::fromLatin1(key), value);
    };
    const BuildIdentity build = BuildIdentity::compiled();
    setText(Keys::edition, build.edition.value_or(QString()));
    setText(Keys::identifier, build.identifier.value_or(QString()));
    setText(Keys::distribution, QString::fromUtf8(BundleUpdateKeys::distribution));
    setText(Keys::feedURL, QString::fromUtf8(BundleUpdateKeys::feedURL));
    setText(Keys::publicKey, QString::fromUtf8(BundleUpdateKeys::publicKey));
    // The update policy is fixed: signed, verified feeds only, nothing loaded
    // or sent beyond the update itself.
    info.insert(QString::fromLatin1(Keys::requiresSignedFeed), true);
    info.insert(QString::fromLatin1(Keys::verifiesBeforeExtraction), true);
    info.insert(QString::fromLatin1(Keys::signedFeedFailureExpiration), 0);
    info.insert(QString::fromLatin1(Keys::showsReleaseNotes), false);
    info.insert(QString::fromLatin1(Keys::sendsSystemProfile), false);
    return info;
}

std::optional<qint64> parseBuild(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const qsizetype digitsFrom = (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')) ? 1 : 0;
    if (digitsFrom == text.size())
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace BundleInfo

namespace WhatsNewDecision {

Action decide(const Inputs& in)
{
    const auto build = BundleInfo::parseBuild(in.build);
    if (!build || in.lastSeen >= *build)
        return Action::nothing;
    if (!in.hadSavedSettings)
        return Action::markSeen;
    // Retried at the next launch, when the welcome is out of the way.
    if (in.welcomeVisible || in.needsCalendarSetup)
        return Action::nothing;
    return Action::showAndMarkSeen;
}

} // namespace WhatsNewDecision

} // namespace tarnwick
