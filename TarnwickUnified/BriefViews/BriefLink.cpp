/*
 * Writes the link texts of a brief and reads a clicked link back into a typed target. The builders
 * and the parser share the two prefixes, so each form written here is matched by the same text.
 * Parsing tries the action prefix, then the source prefix, and reads the text as a web URL only
 * when neither fits.
 */
#include "BriefViews/BriefLink.h"

namespace tarnwick::BriefLink {

namespace {

const QString actionPrefix = actionScheme + QStringLiteral("://");
const QString sourcePrefix = sourceScheme + QStringLiteral("://");

// The authority of "scheme://authority/path…", and the path after it.
std::pair<QString, QString> authorityAndPath(const QString& rest)
{
    // The path keeps its leading slash: "detail/a/b" splits into "detail" and "/a/b". Without a
    // slash the path is empty.
    const qsizetype slash = rest.indexOf(u'/');
    return slash < 0 ? std::pair{rest, QString()} : std::pair{rest.left(slash), rest.mid(slash)};
}

} // namespace

QString participation() { return actionPrefix + QStringLiteral("participation"); }

// A percent sign in the id is itself encoded, so that decoding in parse() restores it: "a b%"
// becomes "a%20b%25".
QString detail(const QString& rowID)
{
    // The characters a URL path may hold unencoded.
    return actionPrefix + QStringLiteral("detail/") + QString::fromLatin1(QUrl::toPercentEncoding(rowID, QByteArrayLiteral("!$&'()*+,;=:@/")));
}

QString source(int index) { return sourcePrefix + QString::number(index); }

std::optional<Target> parse(const QString& href)
{
    if (href.startsWith(actionPrefix)) {
        const auto [host, path] = authorityAndPath(href.mid(actionPrefix.size()));
        if (host == QStringLiteral("calendar"))
            return Calendar{};
        if (host == QStringLiteral("participation"))
            return Participation{};
        if (host == QStringLiteral("detail")) {
            // The path still starts with the separator, so "/a%20b" decodes to "/a b" and the loop
            // below leaves "a b".
            QString id = QUrl::fromPercentEncoding(path.toUtf8());
            while (id.startsWith(u'/'))
                id.remove(0, 1);
            while (id.endsWith(u'/'))
                id.chop(1);
            return Detail{id};
        }
        return std::nullopt;
    }
    if (href.startsWith(sourcePrefix)) {
        const auto [host, path] = authorityAndPath(href.mid(sourcePrefix.size()));
        bool ok = false;
        // A negative number parses as well; the dispatcher checks the range before it uses the
        // index.
        const int index = host.toInt(&ok);
        if (!ok)
            return std::nullopt;
        return Source{index};
    }
    // Strict mode refuses malformed text, where the tolerant default would try to repair it.
    const QUrl url(href, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QStringLiteral("https") && scheme != QStringLiteral("http")))
        return std::nullopt;
    if (url.host().isEmpty() || !url.userName().isEmpty() || !url.password().isEmpty())
        return std::nullopt;
    return Web{url};
}

} // namespace tarnwick::BriefLink
