#include "AdaptivePrep/SyncFolder.h"

#include "AdaptivePrep/SyncRecordFile.h"
#include "AdaptivePrep/SyncZoneManifest.h"
#include "Support/LoopbackHost.h"
#include "Support/Text.h"

namespace tarnwick {

namespace {

int schemeDefaultPort(const QString& scheme)
{
    if (scheme == u"https")
        return 443;
    if (scheme == u"http")
        return 80;
    return -1;
}

// One more segment, percent-encoded, so a "/" in it cannot reach another
// folder.
QUrl withSegment(const QUrl& folder, const QString& segment, bool isFolder)
{
    QUrl url = folder;
    QString path = folder.path(QUrl::FullyEncoded) + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    if (isFolder)
        path += u'/';
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

} // namespace

Result<SyncFolder, SyncFolderError> SyncFolder::make(const QString& addressText, const QString& login)
{
    // 1. An absolute address with a host.
    // Tolerant, as typed addresses go: a pasted space is encoded, not refused.
    QUrl url(Text::trimmed(addressText), QUrl::TolerantMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return Failure{SyncFolderError::notAnAddress};
    url.setScheme(url.scheme().toLower());
    url.setHost(url.host().toLower());
    // 2. Encrypted, unless it stays on this machine.
    const bool loopbackHttp = url.scheme() == u"http" && LoopbackHost::reachedBy(url);
    if (url.scheme() != u"https" && !loopbackHttp)
        return Failure{SyncFolderError::insecure};
    // 3. Nothing but the folder.
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return Failure{SyncFolderError::extraParts};
    // 4. Someone to sign in as.
    const QString user = Text::trimmed(login);
    if (user.isEmpty())
        return Failure{SyncFolderError::noLogin};
    // 5. One spelling per folder: no default port, one final "/".
    if (url.port() == schemeDefaultPort(url.scheme()))
        url.setPort(-1);
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + u'/', QUrl::TolerantMode);
    return SyncFolder{.address = url, .login = user};
}

QString SyncFolder::accountID(QByteArrayView zoneSalt) const
{
    return login + QStringLiteral("@zone-salt:") + QString::fromLatin1(zoneSalt.toByteArray().toBase64());
}

QString SyncFolder::spelledAccountID() const
{
    return login + u'@' + address.toString(QUrl::FullyEncoded);
}

QString SyncFolder::keyringAccount() const
{
    return login + u'@' + address.host(QUrl::FullyEncoded);
}

QUrl SyncFolder::zone(const QString& partition) const
{
    return withSegment(address, partition, true);
}

QUrl SyncFolder::manifest(const QString& partition) const
{
    return withSegment(zone(partition), QLatin1String(SyncZoneManifest::fileName), false);
}

QUrl SyncFolder::record(const QString& partition, const QString& name) const
{
    return withSegment(zone(partition), SyncRecordFile::fileName(name), false);
}

bool SyncFolder::sameOrigin(const QUrl& url) const
{
    const QString scheme = url.scheme().toLower();
    return scheme == address.scheme() && url.host(QUrl::FullyEncoded).toLower() == address.host(QUrl::FullyEncoded)
        && url.port(schemeDefaultPort(scheme)) == address.port(schemeDefaultPort(address.scheme()));
}

QString SyncFolder::describe(SyncFolderError error)
{
    switch (error) {
    case SyncFolderError::notAnAddress:
        return QStringLiteral("The folder address is not a web address.");
    case SyncFolderError::insecure:
        return QStringLiteral("The folder address must start with https://.");
    case SyncFolderError::extraParts:
        return QStringLiteral("The folder address must not contain a user name, password, query or fragment.");
    case SyncFolderError::noLogin:
        return QStringLiteral("Enter the user name that signs in to the folder.");
    }
    return {};
}

} // namespace tarnwick
