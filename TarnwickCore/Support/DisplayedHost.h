#pragma once

#include <QString>
#include <QUrl>

// Hosts as labels show them. An international host is shown in Unicode only
// when ICU's spoof checker passes it (restriction level "highly restrictive":
// one script, or Latin with Han and Japanese or Korean scripts; and no
// mixed-script confusables); anything else is shown in its ASCII (punycode)
// form, so "zоom.com" with a Cyrillic "о" reads "xn--zom-sed.com" and not as
// the host it imitates. ASCII hosts, punycode included, come back as they
// are. Any thread.
namespace tarnwick::DisplayedHost {

// A host as written; an international one is shown normalised (IDNA
// mapping: lower case, full-width letters folded).
QString of(const QString& host);

// The host Qt connects to for `url`.
QString of(const QUrl& url);

// Whether the spoof checker passes this Unicode text.
bool passesSpoofCheck(const QString& text);

} // namespace tarnwick::DisplayedHost
