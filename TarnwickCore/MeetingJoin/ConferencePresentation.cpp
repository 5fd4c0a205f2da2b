#include "MeetingJoin/ConferencePresentation.h"

#include "MeetingJoin/LinkResolver.h"
#include "Support/DisplayedHost.h"
#include "Support/Text.h"

#include <QStringList>

namespace tarnwick::ConferencePresentation {

namespace {

constexpr qsizetype previewLines = 3;
constexpr qsizetype previewLength = 240;

bool isNewline(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// Every newline character breaks a line, so "\r\n" leaves an empty line
// between its two halves.
QStringList lines(const QString& text)
{
    QStringList result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNewline(text[i])) {
            result.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    result.append(text.sliced(start));
    return result;
}

bool isBlankOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrTab(text[begin]))
        ++begin;
    while (end > begin && isBlankOrTab(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool hasLetterOrNumber(const QString& text)
{
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetterOrNumber(c))
            return true;
    }
    return false;
}

bool isBoilerplate(const QString& line, const Event& event)
{
    const QString t = trimmedBlanks(line);
    if (t.isEmpty())
        return false;
    const QString l = t.toLower();
    if (l == u"please do not edit this section" || l.startsWith(u"please do not edit this section."))
        return true;
    if (l == u"learn more about meet" || l.startsWith(u"learn more about meet:") || l.startsWith(u"learn more about meet at:"))
        return true;
    if (l.startsWith(u"https://support.google.com/meet/") || l.startsWith(u"https://support.google.com/a/users/answer/9282720"))
        return true;
    if (!hasLetterOrNumber(t))
        return true;
    for (const QStringView prefix : {QStringView(u"Join with Google Meet:"), QStringView(u"Video call link:"),
             QStringView(u"Or dial:"), QStringView(u"More phone numbers:")}) {
        if (t.startsWith(prefix))
            return true;
    }
    for (const WebLink& link : event.links) {
        if (t == link.text())
            return true;
    }
    return false;
}

} // namespace

QString reminder(qint64 minutes)
{
    if (minutes == 0)
        return QStringLiteral("At start");
    return QString::number(minutes) + (minutes == 1 ? QStringLiteral(" minute before") : QStringLiteral(" minutes before"));
}

QString providerName(const Event& event, bool demo)
{
    if (!event.links.empty() && !event.links.front().url().host().isEmpty()) {
        const QString host = event.links.front().url().host().toLower();
        if (host == ConferenceHosts::googleMeet)
            return QStringLiteral("Google Meet");
        if (host == ConferenceHosts::zoom || host.endsWith(u'.' + ConferenceHosts::zoom.toString()))
            return QStringLiteral("Zoom");
        if (host.contains(u"teams."))
            return QStringLiteral("Teams");
        // Only recognised links reach `links`, so this is Webex.
        return QStringLiteral("Webex");
    }
    return demo && event.joinable() ? QStringLiteral("Google Meet") : QStringLiteral("conference");
}

QString linkLabel(const WebLink& link)
{
    const QString host = DisplayedHost::of(link.writtenHost());
    return (host.isEmpty() ? QStringLiteral("conference") : host) + link.url().path();
}

std::optional<QString> notes(const Event& event)
{
    if (!event.detail)
        return std::nullopt;
    QStringList kept;
    for (const QString& line : lines(*event.detail)) {
        if (!isBoilerplate(line, event))
            kept.append(line);
    }
    return kept.join(u'\n').trimmed();
}

std::optional<QString> notesPreview(const Event& event)
{
    const auto text = notes(event);
    if (!text || text->isEmpty())
        return std::nullopt;
    QStringList shown;
    for (const QString& line : lines(*text)) {
        if (line.isEmpty())
            continue;
        shown.append(line);
        if (shown.size() == previewLines)
            break;
    }
    return Text::graphemePrefix(shown.join(u'\n'), previewLength);
}

} // namespace tarnwick::ConferencePresentation
