#pragma once

#include <QString>
#include <QUrl>

namespace tarnwick::ProductWebsite {

// The product website's root, the same site the update feed and the legal
// texts name.
inline QUrl root() { return QUrl(QStringLiteral("https://pellmoor-calendar.example/")); }
inline QString host() { return root().host(); }
// A page under the root, `path` relative to it ("privacy/").
inline QUrl page(const QString& path) { return root().resolved(QUrl(path)); }

} // namespace tarnwick::ProductWebsite
