/*
 * Loads the bundled preparation templates and picks one for a meeting. templates() reads and
 * decodes the resource once, and chosenTemplate() tries the caller's id, then the keywords, then
 * the general template. The templateFor() overloads make the same choice but return a copy, which
 * stays valid after the template list is gone. An empty list still gives a result, because the
 * last resort is built in code.
 */
#include "MeetingBriefs/PrepLibrary.h"

#include "DomainModel/CoreResources.h"
#include "Support/Text.h"

#include <QFile>

#include <algorithm>
#include <bitset>

namespace tarnwick::PrepLibrary {

std::vector<PrepTemplate> decode(const QByteArray& resource)
{
    auto decoded = json::decode<std::vector<PrepTemplate>>(std::string_view(resource.constData(), std::size_t(resource.size())));
    return decoded ? std::move(*decoded) : std::vector<PrepTemplate>{};
}

const std::vector<PrepTemplate>& templates()
{
    static const std::vector<PrepTemplate> loaded = [] {
        const auto url = CoreResources::url(QLatin1String(resourceName), QStringLiteral("json"));
        if (!url)
            return std::vector<PrepTemplate>{};
        QFile file(url->toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return std::vector<PrepTemplate>{};
        return decode(file.readAll());
    }();
    return loaded;
}

const PrepTemplate& builtInGeneral()
{
    static const PrepTemplate general{
        .id = QLatin1String(generalID),
        .title = QStringLiteral("General meeting"),
        .keywords = {},
        .summary = QStringLiteral("Clarify the purpose and agree on next steps."),
        .topics = {QStringLiteral("Desired outcome"), QStringLiteral("Decisions and follow-up")},
        .questions = {QStringLiteral("What should we resolve today?")},
        .sources = {},
    };
    return general;
}

const PrepTemplate& chosenTemplate(const Event& event, const std::optional<QString>& overrideID, const std::vector<PrepTemplate>& templates)
{
    const auto withID = [&](const QString& id) {
        return std::find_if(templates.begin(), templates.end(), [&](const PrepTemplate& t) { return t.id == id; });
    };
    // 1. The caller's choice, when a template has that id.
    if (overrideID) {
        // An id that no template has isn't an error: the choice goes on by title, as if no
        // override were given.
        if (const auto chosen = withID(*overrideID); chosen != templates.end())
            return *chosen;
    }
    // 2. The first keyword inside the folded title; keywords stay as stored.
    // A keyword whose first character is not in the title is passed over
    // without a search: most of the few dozen are, for a short title.
    const QString title = Text::folded(event.title);
    // Marks which ASCII characters the folded title holds. For "sprint review" no b is marked, so
    // "budget" is rejected without a search.
    std::bitset<128> present;
    bool ascii = true;
    for (const QChar ch : title) {
        if (ch.unicode() < 128)
            present.set(ch.unicode());
        else
            ascii = false;
    }
    const auto inTitle = [&](const QString& keyword) {
        // front() needs a non-empty keyword and test() throws for a position of 128 or more, so
        // both checks come first. Whatever the shortcut can't rule out is left to contains().
        if (ascii && !keyword.isEmpty() && keyword.front().unicode() < 128 && !present.test(keyword.front().unicode()))
            return false;
        return title.contains(keyword);
    };
    for (const PrepTemplate& candidate : templates) {
        // The general template is skipped so that its keywords can't win over a more specific
        // template later in the list.
        if (candidate.id == QLatin1String(generalID))
            continue;
        if (std::any_of(candidate.keywords.begin(), candidate.keywords.end(), inTitle))
            return candidate;
    }
    // 3. The general template, the resource's own when it has one.
    if (const auto general = withID(QLatin1String(generalID)); general != templates.end())
        return *general;
    return builtInGeneral();
}

const PrepTemplate& chosenTemplate(const Event& event)
{
    return chosenTemplate(event, std::nullopt, templates());
}

PrepTemplate templateFor(const Event& event, const std::optional<QString>& overrideID, const std::vector<PrepTemplate>& templates)
{
    return chosenTemplate(event, overrideID, templates);
}

PrepTemplate templateFor(const Event& event, const std::optional<QString>& overrideID)
{
    return chosenTemplate(event, overrideID, templates());
}

} // namespace tarnwick::PrepLibrary
