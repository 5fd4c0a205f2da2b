#pragma once

#include "MeetingDetailViews/StyledText.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace tarnwick {

// Turns a calendar description, plain text or a fragment of HTML, into styled
// text. Invitation HTML comes from outside: it is only ever tokenised here,
// never given to a web engine, and only safe https links survive as links.
// Pure functions; any thread.
namespace MeetingDescription {

// Plain text (no known tag) becomes one run with its character references
// decoded. In every run a direction control (U+202A–U+202E, U+2066–U+2069)
// that the run does not both open and close within one line is dropped, so no
// run turns the direction of text beyond it, and a NUL reads as U+FFFD. HTML becomes runs: blocks turn into line
// breaks, lists into "• " or "1. " lines, emphasis into intents; the content
// of scripts, style sheets and other skipped elements is dropped. With
// `linksEnabled` false no run carries a link.
StyledText render(const QString& description, bool linksEnabled);

// The link when the whole description, trimmed, is one safe https link.
std::optional<QUrl> standaloneLink(const QString& description);

// Named references of a small fixed table and numeric references are
// replaced; a numeric one to NUL, a surrogate or past U+10FFFF reads as
// U+FFFD, as in HTML. Every other reference stays as written.
QString decodeEntities(const QString& text);

} // namespace MeetingDescription

} // namespace tarnwick
