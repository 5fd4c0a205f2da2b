#pragma once

#include "AdaptiveStorage/DavClient.h"

#include "AdaptivePrep/SyncFolder.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <variant>

namespace tarnwick {

namespace SyncZoneClaims {
// This computer's settings are the partition's now.
struct Made {};
// Another computer's settings were there first: its "zone.json", unread.
struct Theirs {
    QByteArray manifest;
};
// The account may not make or read the partition.
struct Refused {};
// Any other answer: the server's problem, not the account's.
struct Failed {};
} // namespace SyncZoneClaims

using SyncZoneClaim =
    std::variant<SyncZoneClaims::Made, SyncZoneClaims::Theirs, SyncZoneClaims::Refused, SyncZoneClaims::Failed>;

// Makes a partition's collection and stores `manifest` as its settings,
// unless another computer makes it first. Settings already stored are read,
// never written over. Making the collection is what decides, since MKCOL
// creates it once however many ask at the same moment, while two
// `If-None-Match: *` writes can both succeed on some servers. A computer that
// finds the collection made waits a moment for its settings, and writes its
// own only when they never come: a maker stopped midway. What was written is
// read back: settings other than ours there then are another computer's,
// joined as if they had been there first.
QCoro::Task<Result<SyncZoneClaim, DavError>> claimSyncZone(DavClient& client, SyncFolder folder, QString zone,
    QByteArray manifest);

} // namespace tarnwick
