#include "MeetingBriefs/MeetingBriefWriterContract.h"

namespace tarnwick::MeetingBriefWriterContract {

const QStringList& mainHeadings()
{
    static const QStringList headings{QStringLiteral("Conversation points"), QStringLiteral("What to listen for"),
        QStringLiteral("Your contribution"), QStringLiteral("Discussion priorities")};
    return headings;
}

QString mainHeading(Participation participation)
{
    switch (participation) {
    case Participation::listener:
        return mainHeadings()[1];
    case Participation::contributor:
        return mainHeadings()[2];
    case Participation::owner:
        return mainHeadings()[3];
    case Participation::unknown:
        break;
    }
    return mainHeadings()[0];
}

QString endingHeading(Participation participation)
{
    return participation == Participation::listener ? QStringLiteral("Leave knowing") : QStringLiteral("Close with");
}

const QStringList& sectionOrder(Participation participation)
{
    static const QStringList unknown{QStringLiteral("Context"), QStringLiteral("Aim for today"),
        QStringLiteral("Conversation points"), QStringLiteral("Keep in mind"), QStringLiteral("Be ready for"),
        QStringLiteral("Close with")};
    static const QStringList listener{QStringLiteral("Context"), QStringLiteral("Aim for today"),
        QStringLiteral("What to listen for"), QStringLiteral("When to contribute"), QStringLiteral("Keep in mind"),
        QStringLiteral("Leave knowing")};
    static const QStringList contributor{QStringLiteral("Context"), QStringLiteral("Aim for today"),
        QStringLiteral("Your contribution"), QStringLiteral("Keep in mind"), QStringLiteral("Questions to resolve"),
        QStringLiteral("Be ready for"), QStringLiteral("Close with")};
    static const QStringList owner{QStringLiteral("Context"), QStringLiteral("Aim for today"),
        QStringLiteral("Discussion priorities"), QStringLiteral("Keep in mind"), QStringLiteral("Decisions needed"),
        QStringLiteral("Close with")};
    switch (participation) {
    case Participation::listener:
        return listener;
    case Participation::contributor:
        return contributor;
    case Participation::owner:
        return owner;
    case Participation::unknown:
        break;
    }
    return unknown;
}

const QSet<QString>& recognizedHeadings()
{
    static const QSet<QString> headings = [] {
        QSet<QString> all;
        for (const Participation participation :
            {Participation::unknown, Participation::listener, Participation::contributor, Participation::owner}) {
            for (const QString& heading : sectionOrder(participation))
                all.insert(heading);
        }
        return all;
    }();
    return headings;
}

} // namespace tarnwick::MeetingBriefWriterContract
