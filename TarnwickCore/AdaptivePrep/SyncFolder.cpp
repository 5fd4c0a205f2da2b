#include "AdaptivePrep/SyncFolder.h"

#include "AdaptivePrep/SyncRecordFile.h"
#include "AdaptivePrep/SyncZoneManifest.h"
#include "Support/Text.h"

#include <QStringList>

#include <algorithm>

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

// Plain http carries the app password in the clear: only to an address that
// cannot leave this machine, written as one. Link-local and unspecified
// addresses, names under "localhost" and the short forms of IPv4 reach
// further, or depend on a resolver.
bool plainHttpStaysHere(const QUrl& url)
{
    const QString host = url.host(QUrl::FullyDecoded);
    if (host == u"localhost" || host == u"::1")
        return true;
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        bool number = false;
        const int value = part.toInt(&number, 10);
        if (!number || value < 0 || value > 255 || part.size() > 3 || !std::ranges::all_of(part, [](QChar c) { return c.isDigit(); }))
            return false;
    }
    return parts.front() == u"127";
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
    const bool loopbackHttp = url.scheme() == u"http" && plainHttpStaysHere(url);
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
