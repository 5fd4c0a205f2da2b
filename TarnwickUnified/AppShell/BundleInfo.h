#pragma once

#include "Briefs/BriefDiagnosticRecord.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace tarnwick {

// What the program says of itself: its version, its build number and the
// notes of this release. The build number decides when "What's New" shows.
namespace BundleInfo {

// "0.1.0"; the version the program was built as.
QString shortVersion();
// The build number as it was configured, in text form.
QString buildText();
// The build and version the diagnostic log records for every run.
DiagnosticBuild diagnosticBuild();
// The release notes, one entry a bullet; empty when the notes cannot be
// read.
QStringList releaseNotes();

// The build information the update configuration reads, under its keys:
// edition, identifier and distribution of this build, and the update feed's
// entries. Keys whose configured value is empty are left out.
QVariantMap infoDictionary();

// A build number text read as an integer: an optional sign, then digits;
// anything else, or a number that does not fit, is none.
std::optional<qint64> parseBuild(const QString& text);

} // namespace BundleInfo

// Whether this launch shows "What's New" and settles the build as seen.
namespace WhatsNewDecision {

enum class Action {
    nothing,       // seen already, no build number, or retried next launch
    markSeen,      // a fresh installation: nothing to tell
    showAndMarkSeen // show the notes, and mark the build seen if they showed
};

struct Inputs {
    QString build;          // the bundle's build number text
    qint64 lastSeen = 0;    // the stored last-seen build; 0 when absent
    bool hadSavedSettings = false;
    bool welcomeVisible = false;
    bool needsCalendarSetup = false;
};

Action decide(const Inputs& inputs);

} // namespace WhatsNewDecision

} // namespace tarnwick
