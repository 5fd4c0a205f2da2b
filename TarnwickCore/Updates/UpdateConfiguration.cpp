#include "Updates/UpdateConfiguration.h"

#include "Support/LoopbackHost.h"

#include <QByteArray>
#include <QMetaType>

#include <cmath>

namespace tarnwick {

namespace {

std::optional<QString> text(const QVariantMap& info, const char* key)
{
    const auto found = info.constFind(QString::fromLatin1(key));
    if (found == info.constEnd() || found->typeId() != QMetaType::QString)
        return std::nullopt;
    return found->toString();
}

std::optional<bool> boolean(const QVariantMap& info, const char* key)
{
    const auto found = info.constFind(QString::fromLatin1(key));
    if (found == info.constEnd() || found->typeId() != QMetaType::Bool)
        return std::nullopt;
    return found->toBool();
}

std::optional<double> number(const QVariantMap& info, const char* key)
{
    const auto found = info.constFind(QString::fromLatin1(key));
    if (found == info.constEnd())
        return std::nullopt;
    switch (found->typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return found->toDouble();
    default:
        return std::nullopt;
    }
}

// The parts of an absolute URL's text as written. QUrl folds the scheme and
// host to lower case and rewrites addresses, so the rules read the text.
struct WrittenURL {
    QStringView scheme;
    QStringView host;
    QStringView path;
    bool userInfo = false;
    bool query = false;
    bool fragment = false;

    static std::optional<WrittenURL> split(QStringView text)
    {
        WrittenURL url;
        const qsizetype colon = text.indexOf(u':');
        if (colon <= 0 || !text.sliced(colon + 1).startsWith(u"//"))
            return std::nullopt;
        url.scheme = text.first(colon);
        QStringView rest = text.sliced(colon + 3);
        if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
            url.fragment = true;
            rest = rest.first(hash);
        }
        if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
            url.query = true;
            rest = rest.first(question);
        }
        const qsizetype slash = rest.indexOf(u'/');
        QStringView authority = slash >= 0 ? rest.first(slash) : rest;
        url.path = slash >= 0 ? rest.sliced(slash) : QStringView();
        if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
            url.userInfo = true;
            authority = authority.sliced(at + 1);
        }
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            if (close < 0)
                return std::nullopt;
            url.host = authority.first(close + 1);
            authority = authority.sliced(close + 1);
            if (!authority.isEmpty() && !authority.startsWith(u':'))
                return std::nullopt;
        } else {
            const qsizetype portColon = authority.indexOf(u':');
            url.host = portColon >= 0 ? authority.first(portColon) : authority;
            authority = portColon >= 0 ? authority.sliced(portColon) : QStringView();
        }
        // What is left is the port, ":" and digits.
        for (qsizetype i = 1; i < authority.size(); ++i) {
            if (authority[i] < u'0' || authority[i] > u'9')
                return std::nullopt;
        }
        return url;
    }

    bool hasPathComponent(QStringView component) const
    {
        for (const QStringView piece : path.split(u'/', Qt::SkipEmptyParts)) {
            if (QString::fromUtf8(QByteArray::fromPercentEncoding(piece.toUtf8())) == component)
                return true;
        }
        return false;
    }
};

bool reservedExampleHost(QStringView host)
{
    return host == u"example.com" || host == u"example.org" || host == u"example.net" || host.endsWith(u".invalid");
}

// Standard Base64 with its padding, of exactly 32 bytes.
bool publicKeyOf32Bytes(const QString& text)
{
    if (text.size() % 4 != 0)
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok && decoded.decoded.size() == 32;
}

} // namespace

std::optional<UpdateConfiguration> UpdateConfiguration::make(const QVariantMap& info)
{
    using K = Keys;
    // 1. Something to read.
    if (info.isEmpty())
        return std::nullopt;
    // 2. Only a build distributed directly updates itself.
    if (text(info, K::distribution) != QLatin1String("direct"))
        return std::nullopt;
    // 3. A known edition; both read the standard channel.
    const auto edition = text(info, K::edition);
    if (edition != QLatin1String("standard") && edition != QLatin1String("unified"))
        return std::nullopt;
    // 4. No local or preview build.
    const auto identifier = text(info, K::identifier);
    if (!identifier || identifier->startsWith(QLatin1String("local.")) || identifier->contains(QLatin1String("preview")))
        return std::nullopt;
    // 5. A public https feed of the channel, with nothing hidden in it.
    const auto feedText = text(info, K::feedURL);
    if (!feedText)
        return std::nullopt;
    const QUrl feed(*feedText, QUrl::StrictMode);
    const auto written = WrittenURL::split(*feedText);
    if (!feed.isValid() || !written)
        return std::nullopt;
    // 5.1. The scheme.
    if (written->scheme != u"https")
        return std::nullopt;
    // 5.2. A real host: not this machine, as written or as Qt will reach it,
    //      not a reserved example.
    if (written->host.isEmpty() || LoopbackHost::contains(written->host) || LoopbackHost::reachedBy(feed)
        || reservedExampleHost(written->host))
        return std::nullopt;
    // 5.3. No credentials, query or fragment, even empty ones.
    if (written->userInfo || written->query || written->fragment)
        return std::nullopt;
    // 5.4. The channel's folder.
    if (!written->hasPathComponent(QString::fromLatin1(channel)))
        return std::nullopt;
    // 6. The key that verifies update signatures.
    const auto publicKey = text(info, K::publicKey);
    if (!publicKey || !publicKeyOf32Bytes(*publicKey))
        return std::nullopt;
    // 7. A signed feed.
    if (boolean(info, K::requiresSignedFeed) != true)
        return std::nullopt;
    // 8. Verified before extraction.
    if (boolean(info, K::verifiesBeforeExtraction) != true)
        return std::nullopt;
    // 9. A signed-feed failure never expires into an unsigned read.
    const auto expiration = number(info, K::signedFeedFailureExpiration);
    if (!expiration || *expiration != 0)
        return std::nullopt;
    // 10. No release notes loaded from the feed.
    if (boolean(info, K::showsReleaseNotes) != false)
        return std::nullopt;
    // 11. No system profile sent.
    if (boolean(info, K::sendsSystemProfile) != false)
        return std::nullopt;
    // 12. The unified edition is the standard build on the product's own feed.
    if (edition == QLatin1String("unified")
        && (identifier != QLatin1String("app.Vantorelmip.standard") || *feedText != QLatin1String(standardFeedAddress)))
        return std::nullopt;
    // 13. The edition as written, and the feed.
    return UpdateConfiguration(*edition, feed);
}

} // namespace tarnwick
