/*
 * Reads the bundled contract files and derives the digests that identify content. `key` encodes
 * its inputs as JSON and passes the joined bytes to `digest`, so equal inputs must always encode
 * to equal bytes.
 */
#include "PreparationContract/PrepContract.h"

#include "DomainModel/CoreResources.h"
#include "Support/Digest.h"
#include "Support/JsonUuid.h"

#include <QFile>

namespace tarnwick::PrepContract {

Result<QByteArray, ResourceError> resource(const QString& name, const QString& extension)
{
    // 1. Look the file up in the bundle's contract folder.
    const auto url = CoreResources::url(name, extension, QString::fromLatin1(CoreResources::meetingPrepFolder));
    // 2. A missing file breaks the contract.
    if (!url)
        return Failure{ResourceError{AgentPrepFailure::malformed}};
    // 3. Read it whole.
    QFile file(url->toLocalFile());
    // Unlike a missing file, this carries the text of the file error, so the caller can tell the
    // two apart.
    if (!file.open(QIODevice::ReadOnly))
        return Failure{ResourceError{file.errorString()}};
    return file.readAll();
}

QString digest(const QByteArray& bytes)
{
    return hexDigest(sha256(bytes));
}

Result<QString, json::EncodeError> key(const Event& event, const QString& calendarBinding, const ContextProfile& profile,
                                       MeetingBriefReaderDocument::Participation participation)
{
    // Both options shape the hashed bytes, so changing either one changes the keys.
    const json::EncodeOptions options{json::KeyOrder::Sorted, json::SlashStyle::Escaped};
    // Position carries the meaning in this list, so entries must not be reordered. The last two
    // are fixed version texts: changing one gives every preparation a new key.
    const QStringList identity{calendarBinding,
                               event.calendarID,
                               uuidText(profile.id),
                               rawText(profile.provider),
                               profile.accountBinding,
                               profile.fingerprint,
                               profile.model,
                               QStringLiteral("prompt-v1"),
                               QStringLiteral("tarnwick.prep.brief.v1")};
    const QStringList role{QStringLiteral("participation-v1"), rawText(participation)};
    // 1. Three encodings, in turn.
    auto first = json::encode(event, options);
    if (!first)
        return Failure{first.error()};
    // Each encoding is a complete JSON text with its own closing bracket, so the three can be
    // joined without a separator.
    auto second = json::encode(identity, options);
    auto third = json::encode(role, options);
    if (!second)
        return Failure{second.error()};
    if (!third)
        return Failure{third.error()};
    // 2. Concatenated byte for byte; 3. digested.
    return digest(QByteArray::fromStdString(*first + *second + *third));
}

} // namespace tarnwick::PrepContract
