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
// decoded and nothing else changed. HTML becomes runs: blocks turn into line
// breaks, lists into "• " or "1. " lines, emphasis into intents; the content
// of scripts, style sheets and other skipped elements is dropped. With
// `linksEnabled` false no run carries a link.
StyledText render(const QString& description, bool linksEnabled);

// The link when the whole description, trimmed, is one safe https link.
std::optional<QUrl> standaloneLink(const QString& description);

// Named references of a small fixed table and numeric references to Unicode
// scalar values are replaced; every other reference stays as written.
QString decodeEntities(const QString& text);

} // namespace MeetingDescription

} // namespace tarnwick
