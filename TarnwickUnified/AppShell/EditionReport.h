#pragma once

#include "Support/AppStorageNamespace.h"

#include <QByteArray>

namespace tarnwick::EditionReport {

// What this build is, as one compact JSON object with sorted keys and "/"
// written as "\/": "ai", "bundle_id" ("unbundled" without an identifier),
// "edition", "google", "google_scopes", "storage_namespace" ("legacy" without
// a namespace) and "updates_configured". The system's package manager updates
// the program, so no update feed is configured unless a caller says so.
QByteArray text(const BuildIdentity& build = BuildIdentity::compiled(), bool updatesConfigured = false);

// Whether this build's information makes a valid update configuration.
bool updatesConfigured();

} // namespace tarnwick::EditionReport
