#pragma once

#include "Support/Result.h"

#include <QString>
#include <QUuid>

#include <optional>

#include <QCoro/QCoroTask>

namespace tarnwick {

// What the user types to join this computer to a sync folder.
struct SyncSetupForm {
    QString address;
    QString login;
    QString appPassword;
    QString passphrase;
    // Asked for only when the folder holds no partition yet.
    QString repeatedPassphrase;

    bool operator==(const SyncSetupForm&) const = default;
};

// The setup question's workspace field: its placeholder, and the ID of the
// workspace this computer syncs (or would, with the field left blank), which
// the other computers enter to share it. None when there is no workspace.
struct SyncSetupPartition {
    QString placeholder;
    std::optional<QUuid> workspaceID;

    bool operator==(const SyncSetupPartition&) const = default;
};

// Why a setup was refused; nothing is stored and nothing synced then.
enum class SyncSetupProblem {
    address,           // not an https address (http only on this machine)
    login,             // no login or no app password
    passphraseTooShort,
    signedOut,         // the server refused the login or app password
    offline,
    unavailable,       // the server answered with a server error (maintenance, overload); tried again
    server,            // the folder answered with something unexpected
    manifest,          // the folder's partition settings are not acceptable
    passphraseMismatch,
    repeatNeeded,      // the partition is new: the passphrase must be typed twice
    repeatMismatch,
    keyring,           // the secrets could not be stored
    conditionsIgnored, // the server makes a collection twice and writes over files despite If-None-Match
};

namespace SyncSetupProblems {
// The sentence the setup dialog shows.
QString describe(SyncSetupProblem problem);
// Whether the same setup may pass a while later, unchanged: the setup
// dialog checks again on its own then.
bool passesLater(SyncSetupProblem problem);
} // namespace SyncSetupProblems

// The account side of sync setup: the form as stored, and the check that
// the folder, the account and the passphrase agree before anything syncs.
class PrepSyncAccountSetup {
public:
    virtual ~PrepSyncAccountSetup() = default;
    // Address, login and app password as stored; the passphrase never is.
    virtual QCoro::Task<SyncSetupForm> storedForm() = 0;
    // Checks the account and the partition's settings (making the partition
    // with `epoch` where there is none), keeps the secrets and uses this
    // account from then on.
    virtual QCoro::Task<Result<void, SyncSetupProblem>> connect(SyncSetupForm form, QString zone, QUuid epoch) = 0;
};

} // namespace tarnwick
