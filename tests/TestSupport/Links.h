#pragma once

#include "Support/WebLink.h"

#include <QStringList>
#include <QtGlobal>

#include <ostream>
#include <vector>

namespace tarnwick {

// Failed expectations show a link by its text.
inline void PrintTo(const WebLink& link, std::ostream* out)
{
    *out << '"' << link.text().toStdString() << '"';
}

} // namespace tarnwick

namespace tarnwick::testing {

// A link from fixture text, which must parse.
inline WebLink webLink(const QString& text)
{
    auto parsed = WebLink::parse(text);
    if (!parsed)
        qFatal("fixture link does not parse: %s", qPrintable(text));
    return *std::move(parsed);
}

inline QStringList texts(const std::vector<WebLink>& links)
{
    QStringList out;
    for (const auto& l : links)
        out.append(l.text());
    return out;
}

// A Google Meet link, the most common conference.
inline const WebLink meetLink = webLink("https://meet.google.com/abc-defg-hij");

} // namespace tarnwick::testing
