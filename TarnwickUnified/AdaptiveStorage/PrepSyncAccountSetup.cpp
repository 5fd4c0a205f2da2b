/*
 * Turns a setup refusal into the sentence the dialog shows and tells whether the unchanged form is
 * worth checking again. Both functions look at the problem value alone, so they share no state and
 * need no order of calls.
 */
#include "AdaptiveStorage/PrepSyncAccountSetup.h"

namespace tarnwick::SyncSetupProblems {

QString describe(SyncSetupProblem problem)
{
    // The switch has no default label, so a compiler that warns about unhandled enumerators points
    // here when the enum grows.
    switch (problem) {
    case SyncSetupProblem::address:
        return QStringLiteral("The folder address must start with https:// (http:// only for this computer).");
    case SyncSetupProblem::login:
        return QStringLiteral("Type the login and the app password that the server made for this program.");
    case SyncSetupProblem::passphraseTooShort:
        return QStringLiteral("The sync passphrase must be at least 12 characters long.");
    case SyncSetupProblem::signedOut:
        return QStringLiteral("The server refused the login or app password.");
    case SyncSetupProblem::offline:
        return QStringLiteral("The folder could not be reached. Check the address and the network.");
    // This text promises a retry without user action, so it holds only while `passesLater` answers
    // true for the same problem.
    case SyncSetupProblem::unavailable:
        return QStringLiteral("The server is unavailable at the moment (it answered with a server error). Setup tries "
                              "again on its own.");
    case SyncSetupProblem::server:
        return QStringLiteral("The address does not answer as a WebDAV folder. Check the address.");
    case SyncSetupProblem::manifest:
        return QStringLiteral("The folder's sync settings are not ones this program accepts.");
    case SyncSetupProblem::passphraseMismatch:
        return QStringLiteral("The sync passphrase does not match this folder.");
    case SyncSetupProblem::repeatNeeded:
        return QStringLiteral("This folder has no synced workspace yet: type the passphrase again to confirm it.");
    case SyncSetupProblem::repeatMismatch:
        return QStringLiteral("The two passphrases differ.");
    case SyncSetupProblem::keyring:
        return QStringLiteral("The keyring did not keep the sync secrets. Unlock it and retry.");
    case SyncSetupProblem::conditionsIgnored:
        return QStringLiteral("This server writes over files that two computers save at once, so it cannot keep "
                              "their data apart: use another WebDAV server.");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; the
    // caller then gets a null QString.
    return {};
}

bool passesLater(SyncSetupProblem problem)
{
    // Any other problem, even `offline`, gives false, and so does a new enumerator until it is
    // named here.
    return problem == SyncSetupProblem::unavailable;
}

} // namespace tarnwick::SyncSetupProblems
