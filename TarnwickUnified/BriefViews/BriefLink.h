#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace tarnwick {

// The links of a brief document. The builder writes them as anchors and the
// text view alone acts on them: the two brief schemes never reach the
// desktop, and a web link only through the program's checked opener.
namespace BriefLink {

inline const QString actionScheme = QStringLiteral("pellmoor-brief-action");
inline const QString sourceScheme = QStringLiteral("pellmoor-brief-source");

// Opens the participation menu.
struct Participation {
    bool operator==(const Participation&) const = default;
};
// Opens or shuts the disclosure row `rowID`.
struct Detail {
    QString rowID;
    bool operator==(const Detail&) const = default;
};
// Opens the meeting in its calendar; nothing in a document writes it.
struct Calendar {
    bool operator==(const Calendar&) const = default;
};
// The source at `index` of the document's visible sources, counted from 0.
struct Source {
    int index = 0;
    bool operator==(const Source&) const = default;
};
// An http or https link with a host and no user or password.
struct Web {
    QUrl url;
    bool operator==(const Web&) const = default;
};

using Target = std::variant<Participation, Detail, Calendar, Source, Web>;

// Links are kept as the anchor texts of the document. They are read as text,
// not through QUrl, which would lower-case the brief schemes and take a
// source number for an IPv4 address.

// "pellmoor-brief-action://participation".
QString participation();
// "pellmoor-brief-action://detail/" and the id percent-encoded as a path.
QString detail(const QString& rowID);
// "pellmoor-brief-source://" and the index.
QString source(int index);

// What a link asks for; none for a link that matches no form (an unknown
// action, a source number that is not one, a web link with credentials or
// without a host, any other scheme). Brief schemes and hosts match exactly,
// web schemes in any case. The source index is not checked against a
// document here.
std::optional<Target> parse(const QString& href);

} // namespace BriefLink

} // namespace tarnwick
