#include "AppShell/PackagedResourceCheck.h"

#include "CalendarSources/Google/GoogleCredentials.h"
#include "MeetingBriefs/BriefMeetingType.h"
#include "MeetingBriefs/PrepLibrary.h"
#include "Support/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <utility>

namespace tarnwick::PackagedResourceCheck {

namespace {

// Reading the client keeps only its identifier and secret, so tokens that a
// build put into the file by mistake would pass unseen; look at the file
// itself for them, at its top and in its client object.
bool carriesTokens(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray data = file.read(googleOAuthResourceLimit);
    const auto parsed = json::parse(std::string_view(data.constData(), std::size_t(data.size())));
    if (!parsed || !parsed->is_object())
        return true;
    const char* tokenKeys[] = {"access_token", "refresh_token", "expiry", "expires_in", "expires_at",
        "accessToken", "refreshToken", "expires"};
    const auto holdsToken = [&](const json::Value& object) {
        return object.is_object()
            && std::any_of(std::begin(tokenKeys), std::end(tokenKeys), [&](const char* key) { return object.contains(key); });
    };
    return holdsToken(*parsed) || (parsed->contains("installed") && holdsToken((*parsed)["installed"]));
}

} // namespace

bool googleClientPasses(const ResourceBundle& bundle)
{
    const auto resource = bundle.url(QLatin1String(googleOAuthResourceName), QStringLiteral("json"));
    if (!resource)
        return true;
    const auto client = GoogleCredentials::bundled(bundle);
    return client && !client->accessToken && !client->refreshToken && !client->expires
        && !carriesTokens(resource->toLocalFile());
}

bool briefPromptsPass(const ResourceBundle& bundle)
{
    const auto rules = bundle.url(QStringLiteral("house_rules"), QStringLiteral("md"),
        QString::fromLatin1(CoreResources::briefPromptsFolder));
    if (!rules)
        return false;
    const QDir folder = QFileInfo(rules->toLocalFile()).dir();
    for (const BriefMeetingType type : allCases<BriefMeetingType>()) {
        for (const char* family : promptFamilies) {
            if (!QFileInfo(folder.filePath(rawText(type) + u'/' + QLatin1String(family) + QStringLiteral(".md"))).isFile())
                return false;
        }
    }
    return true;
}

bool recipesPass(const Result<std::vector<MeetingRecipe>, RecipeLibraryError>& loaded)
{
    if (!loaded)
        return false;
    QSet<QString> ids;
    for (const MeetingRecipe& recipe : *loaded)
        ids.insert(recipe.id);
    return ids == AdaptiveRecipeLibrary::ids() && qsizetype(loaded->size()) == AdaptiveRecipeLibrary::ids().size();
}

bool contractPasses(const ContractResourceLoader& load)
{
    const std::pair<const char*, const char*> files[] = {
        {"brief.schema", "json"},
        {"preparation-instructions", "txt"},
        {"classifier-instructions.v1", "txt"},
        {"synthetic-brief", "json"},
    };
    return std::all_of(std::begin(files), std::end(files), [&](const auto& file) {
        return load(QString::fromLatin1(file.first), QString::fromLatin1(file.second)).hasValue();
    });
}

Verdict run(const ResourceBundle& bundle)
{
    // 1. The Google client, when the build ships one.
    if (!googleClientPasses(bundle))
        return Verdict::fail;
    // 2. The local preparation templates, all of them.
    if (PrepLibrary::templates().size() != templateCount)
        return Verdict::fail;
    // 3. The preparation contract resources.
    if (!contractPasses())
        return Verdict::fail;
    // 4. The brief prompts of every meeting type and family.
    if (!briefPromptsPass(bundle))
        return Verdict::fail;
    // 5. The built-in meeting recipes.
    if (!recipesPass(AdaptiveRecipeLibrary::load()))
        return Verdict::fail;
    return Verdict::pass;
}

} // namespace tarnwick::PackagedResourceCheck
