#pragma once

#include "MeetingBriefs/MeetingPrep.h"
#include "PreparationContract/PrepArtifactV2.h"
#include "PreparationContract/ValidatedBrief.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <optional>
#include <vector>

namespace tarnwick {

// What the one-to-one panel shows of the meeting's preparation, whichever
// kind it is: a summary, at most three conversation points, at most two
// context points, the sources, who prepared it and its caveats. Every point
// says how far it rests on observed evidence, so recorded facts, suggestions
// and unverified claims never read alike. Recomputed on every rebuild of the
// panel, never stored.
struct OneToOnePrepPresentation {
    struct Point {
        QString label; // "Discuss", "Question", "Ask", "Follow-up"; empty for context
        QString text;
        QString detail; // evidence or origin note

        bool operator==(const Point&) const = default;
    };

    struct Source {
        QString id; // stable within one presentation
        QString title;
        std::optional<QUrl> url; // absent: nothing the user may open
        QString detail;

        bool operator==(const Source&) const = default;
    };

    QString summary; // empty: no preparation
    QString summaryDetail;
    std::vector<Point> points;
    std::vector<Point> context; // labels always empty
    std::vector<Source> sources;
    QString scope = QStringLiteral("Local preparation");
    QStringList limitations;

    bool operator==(const OneToOnePrepPresentation&) const = default;

    // The first preparation present decides everything, the others are
    // ignored: `brief`, then `artifact`, then the template `prep`; none gives
    // the empty presentation. The caller passes as `brief` the agent brief,
    // or when there is none the researched brief the artifact keeps (its
    // `briefV1`); both are optionals already, so a reference to either will
    // do. Saved-note dates are the day in `zone`, written for `locale`.
    static OneToOnePrepPresentation make(const std::optional<ValidatedBrief>& brief,
        const std::optional<PrepArtifactV2>& artifact, const std::optional<MeetingPrep>& prep, const QTimeZone& zone,
        const QLocale& locale);

    // The points of a local preparation: the first topic to discuss, then
    // the first two questions; fewer when the lists are shorter.
    static std::vector<Point> suggestedPoints(const QStringList& topics, const QStringList& questions);
};

} // namespace tarnwick
