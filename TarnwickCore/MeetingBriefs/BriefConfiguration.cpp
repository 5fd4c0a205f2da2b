/*
 * Holds the rules for meeting brief settings: which writers may run, whether a program or model
 * name is acceptable, what a change affects, and how two stored copies become one configuration.
 * Loading runs through `load`, which resolves the preferences alone to learn the root, reads the
 * folder copy there, then resolves both together. `resolve` leans on `decodeRecord`, and that on
 * the JSON codec at the end, which fills absent keys with the struct's defaults. The folder copy
 * is applied last, but program paths, root and notes bookmark stay with the preferences or the
 * fallback, and a refusal in either copy wins.
 */
#include "MeetingBriefs/BriefConfiguration.h"
#include "Support/BoundedFile.h"

#include "Support/JsonBytes.h"
#include "Support/JsonInput.h"
#include "Support/JsonSet.h"
#include "Support/Text.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarnwick {

// The struct's own default has `codex` in `disabled`, so a plain `BriefConfiguration{}` and a
// first start differ in this one field. The codec decodes onto the plain struct, so a stored copy
// without a "disabled" key ends up with `codex` off.
BriefConfiguration BriefConfiguration::initialDefaults()
{
    BriefConfiguration configuration;
    configuration.disabled.clear();
    return configuration;
}

BriefConfiguration BriefConfiguration::welcomeDefaults()
{
    return initialDefaults();
}

// Only "~" itself and a leading "~/" are expanded: "~/MeetingPrep" becomes the home path plus
// "/MeetingPrep", while "~x/y" stays as it is. `load` appends the file name directly, so it relies
// on the closing slash.
QString BriefConfiguration::rootPath() const
{
    QString path = root;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// Keeps the sequence of `order`. With the struct's defaults `codex` is disabled, so the result is
// `claude`, `apple`; with `allowCLI` off as well only `apple` is left, the one writer that switch
// does not govern. The result can be empty.
std::vector<BriefWriter> BriefConfiguration::writers() const
{
    std::vector<BriefWriter> result;
    for (const auto writer : order) {
        if (writer == BriefWriter::none || disabled.count(writer))
            continue;
        if (!allowCLI && writer != BriefWriter::apple)
            continue;
        result.push_back(writer);
    }
    return result;
}

// A writer other than `claude` or `codex` leaves the text empty and so gets nothing back, as does
// a model made of blanks.
std::optional<QString> BriefConfiguration::morningModel(BriefWriter writer) const
{
    QString model;
    if (writer == BriefWriter::claude)
        model = morningClaudeModel;
    else if (writer == BriefWriter::codex)
        model = morningCodexModel;
    model = Text::trimmed(model);
    if (model.isEmpty())
        return std::nullopt;
    return model;
}

bool BriefConfiguration::validModelIdentifier(const QString& text)
{
    // "\z", not "$": "$" also matches before a final line feed, which would let
    // "model\n" through to an agent's command line.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._:/-]*\\z"));
    // The limit counts UTF-8 bytes, so 128 passes and 129 fails. The pattern needs a letter or
    // digit first, which refuses the empty text and one such as "-x" that a command line could
    // take for an option.
    return text.toUtf8().size() <= 128 && pattern.match(text).hasMatch();
}

Result<void, QString> BriefConfiguration::checkExecutable(const QString& path)
{
    if (path.isEmpty())
        return Failure{QStringLiteral("No executable is configured.")};
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return Failure{QStringLiteral("The executable cannot be found: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))};
    if (!S_ISREG(info.st_mode))
        return Failure{QStringLiteral("The executable is not a regular file.")};
    // Either write bit is enough to refuse: mode 0755 passes, 0775 and 0757 do not.
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return Failure{QStringLiteral("The executable can be changed by other users.")};
    return Success{};
}

BriefConfigurationEffects BriefConfigurationEffects::between(const BriefConfiguration& from, const BriefConfiguration& to)
{
    BriefConfigurationEffects effects;
    // 1. Timing fields change the schedule.
    effects.changesSchedule = from.automatic != to.automatic || from.morningMinutes != to.morningMinutes
        || from.previewMinutes != to.previewMinutes || from.tomorrowPreview != to.tomorrowPreview;
    // 2. Anything but timing and reminders invalidates a running generation.
    auto copy = from;
    // Making the exempt fields equal first lets the whole-struct comparison decide the rest, so a
    // field added to the struct later invalidates a generation unless it is levelled here too.
    // Moving `morningMinutes` from 435 to 450 changes the schedule only, a new `root` invalidates
    // only, and a new lead time does neither.
    copy.automatic = to.automatic;
    copy.morningMinutes = to.morningMinutes;
    copy.previewMinutes = to.previewMinutes;
    copy.tomorrowPreview = to.tomorrowPreview;
    copy.notifications = to.notifications;
    copy.notificationLeadMinutes = to.notificationLeadMinutes;
    effects.invalidatesGeneration = copy != to;
    return effects;
}

namespace {

// The two Booleans are kept apart from `configuration` because the codec fills a missing key with
// the default `true`; only through them can `resolve` tell a stored `true` from no answer.
struct Decoded {
    BriefConfiguration configuration;
    std::optional<bool> allowCLI;  // the stored Boolean, when there is one
    std::optional<bool> automatic; // likewise
    json::Value object;
};

// Steps 2.3 to 2.5 of reading one copy: size, JSON object, configuration.
std::optional<Decoded> decodeRecord(const BriefConfigurationRecord& record)
{
    // A copy of exactly 16384 bytes is still read. `resolve` skips missing records beforehand, so
    // an empty result there means a copy that exists but cannot be used.
    if (record.state != BriefConfigurationRecord::State::stored || record.bytes.size() > BriefConfiguration::maximumStoredBytes)
        return std::nullopt;
    const std::string_view text(record.bytes.constData(), std::size_t(record.bytes.size()));
    // Both checks work on the raw text, so they have to come before the parser sees it.
    if (json::hasBytesOutsideJson(text) || json::nestsTooDeep(text))
        return std::nullopt;
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    auto configuration = json::fromValue<BriefConfiguration>(*parsed);
    if (!configuration)
        return std::nullopt;
    Decoded decoded{*configuration, std::nullopt, std::nullopt, *parsed};
    // A value of another type, null included, counts as no answer and leaves the optional empty.
    if (const auto it = parsed->find("allowCLI"); it != parsed->end() && it->is_boolean())
        decoded.allowCLI = it->get<bool>();
    if (const auto it = parsed->find("automatic"); it != parsed->end() && it->is_boolean())
        decoded.automatic = it->get<bool>();
    return decoded;
}

} // namespace

// The sequence of the two records is their precedence: a usable one replaces the running
// configuration as a whole, except for the two switches and the four guarded fields. An unusable
// record supplies no values but does not stop the other from being used.
BriefConfigurationRestoration BriefConfigurationRestoration::resolve(const BriefConfigurationRecord& preferences,
                                                                     const BriefConfigurationRecord& file,
                                                                     const BriefConfiguration& initial)
{
    // 1. Start from the fallback.
    BriefConfigurationRestoration result{initial, false, false, {}};
    bool sharingRefused = false;
    bool automaticRefused = false;
    // 2. The preference copy first, the folder copy second.
    for (const auto* record : {&preferences, &file}) {
        // The copies are told apart by address, so the two arguments must be separate objects.
        const bool fromFile = record == &file;
        if (record->state == BriefConfigurationRecord::State::missing)
            continue;
        auto decoded = decodeRecord(*record);
        if (!decoded) {
            result.hasSavedConfiguration = true;
            result.requiresRecovery = true;
            continue;
        }
        result.hasSavedConfiguration = true;
        auto next = decoded->configuration;
        // An absent switch inherits the value reached so far, not the codec's default. A refusal
        // is also remembered: with `false` in the preferences and `true` in the folder copy,
        // `next` takes `true` here, and the closing step turns it back to `false`.
        next.allowCLI = decoded->allowCLI ? *decoded->allowCLI : result.configuration.allowCLI;
        next.automatic = decoded->automatic ? *decoded->automatic : result.configuration.automatic;
        if (decoded->allowCLI == false)
            sharingRefused = true;
        if (decoded->automatic == false)
            automaticRefused = true;
        // Which programs run, where the folder is and which notes folder is
        // read into prompts are never taken from the folder's own copy.
        if (fromFile) {
            // `result.configuration` still holds the preferences' values, or the fallback's if
            // those gave nothing, because it is replaced only after the four calls below. Moving
            // that assignment up would let the folder's values through.
            const auto keep = [&](auto BriefConfiguration::*field, const char* key) {
                if (next.*field != result.configuration.*field)
                    result.ignoredFileKeys.append(QString::fromLatin1(key));
                next.*field = result.configuration.*field;
            };
            keep(&BriefConfiguration::claudePath, "claudePath");
            keep(&BriefConfiguration::codexPath, "codexPath");
            keep(&BriefConfiguration::root, "root");
            keep(&BriefConfiguration::notesBookmark, "notesBookmark");
        }
        result.configuration = std::move(next);
    }
    // 3. An unusable copy, or an explicit refusal in either, switches off.
    if (result.requiresRecovery || sharingRefused)
        result.configuration.allowCLI = false;
    if (result.requiresRecovery || automaticRefused)
        result.configuration.automatic = false;
    return result;
}

std::optional<QString> BriefConfigurationRestoration::notice() const
{
    // Both causes can hold at once; their sentences are then joined in this order.
    QStringList parts;
    if (requiresRecovery)
        parts << QStringLiteral("Saved meeting brief settings could not be read, so sharing with assistants and automatic preparation were turned off. "
                                "Saved briefs were kept.");
    if (!ignoredFileKeys.isEmpty())
        parts << QStringLiteral("The settings file in the briefs folder names different values for %1; the values saved in this program's own "
                                "preferences were kept.")
                     .arg(ignoredFileKeys.join(QStringLiteral(", ")));
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1Char(' '));
}

BriefConfigurationRecord BriefConfigurationRestoration::readFile(const QString& path)
{
    // Only a file that is not there is `missing`: a copy that exists but
    // cannot be read must never be silently replaced by the defaults.
    auto bytes = BoundedFile::read(path, BriefConfiguration::maximumStoredBytes);
    if (!bytes)
        return bytes.error() == BoundedFile::ReadError::missing ? BriefConfigurationRecord::missing()
                                                                 : BriefConfigurationRecord::unreadable();
    return BriefConfigurationRecord::stored(std::move(*bytes));
}

// The folder copy lies under a root that only the preferences or the fallback may name, hence the
// first pass without it. The second pass starts again from `initial` rather than from `first`, so
// that a refusal or an unusable copy in the preferences is weighed together with the folder copy.
BriefConfigurationRestoration BriefConfigurationRestoration::load(const PreferenceStore& preferences, const BriefConfiguration& initial)
{
    const auto preference = preferences.read(BriefConfiguration::preferenceKey);
    const auto first = resolve(preference, BriefConfigurationRecord::missing(), initial);
    const auto file = readFile(first.configuration.rootPath() + BriefConfiguration::fileName);
    return resolve(preference, file, initial);
}

namespace json {

// The key names must match those in `decode`, and "allowCLI" and "automatic" also those in
// `decodeRecord`; a key renamed in one place only would no longer be found on reading.
Value Codec<BriefConfiguration>::encode(const BriefConfiguration& c)
{
    return ObjectWriter()
        .field("enabled", c.enabled)
        .field("root", c.root)
        .field("order", c.order)
        .field("automaticAssistantPriority", c.automaticAssistantPriority)
        .field("disabled", c.disabled)
        .field("allowCLI", c.allowCLI)
        .field("claudePath", c.claudePath)
        .field("codexPath", c.codexPath)
        .field("timeout", c.timeout)
        .field("automatic", c.automatic)
        .field("morningMinutes", c.morningMinutes)
        .field("morningClaudeModel", c.morningClaudeModel)
        .field("morningCodexModel", c.morningCodexModel)
        .field("previewMinutes", c.previewMinutes)
        .field("tomorrowPreview", c.tomorrowPreview)
        .field("companyDomain", c.companyDomain)
        .field("managerEmail", c.managerEmail)
        .field("notifications", c.notifications)
        .field("notificationLeadMinutes", c.notificationLeadMinutes)
        .field("includeInBackup", c.includeInBackup)
        .optional("notesBookmark", c.notesBookmark)
        .take();
}

BriefConfiguration Codec<BriefConfiguration>::decode(const Node& node)
{
    // Defaults, overlaid by every key that is present and not null.
    BriefConfiguration c;
    // The wanted type comes from the field itself, so a key is read as the type it is stored into.
    const auto overlay = [&](auto& field, std::string_view key) {
        using T = std::decay_t<decltype(field)>;
        if (auto value = node.optional<T>(key))
            field = std::move(*value);
    };
    overlay(c.enabled, "enabled");
    overlay(c.root, "root");
    const bool hasOrder = node.optional<std::vector<BriefWriter>>("order").has_value();
    overlay(c.order, "order");
    // With no stored flag, a missing or default order gives `true`, while a stored order of
    // `apple`, `claude` gives `false`.
    const auto priority = node.optional<bool>("automaticAssistantPriority");
    // A copy from before the field existed keeps a custom order as a choice.
    c.automaticAssistantPriority = priority ? *priority : (!hasOrder || c.order == BriefConfiguration{}.order);
    overlay(c.disabled, "disabled");
    overlay(c.allowCLI, "allowCLI");
    overlay(c.claudePath, "claudePath");
    overlay(c.codexPath, "codexPath");
    overlay(c.timeout, "timeout");
    overlay(c.automatic, "automatic");
    overlay(c.morningMinutes, "morningMinutes");
    overlay(c.morningClaudeModel, "morningClaudeModel");
    overlay(c.morningCodexModel, "morningCodexModel");
    overlay(c.previewMinutes, "previewMinutes");
    overlay(c.tomorrowPreview, "tomorrowPreview");
    overlay(c.companyDomain, "companyDomain");
    overlay(c.managerEmail, "managerEmail");
    overlay(c.notifications, "notifications");
    overlay(c.notificationLeadMinutes, "notificationLeadMinutes");
    // A stored -5 becomes 0 and a stored 90 becomes 60.
    c.notificationLeadMinutes = std::clamp<std::int64_t>(c.notificationLeadMinutes, 0, 60);
    overlay(c.includeInBackup, "includeInBackup");
    if (auto bookmark = node.optional<QByteArray>("notesBookmark"))
        c.notesBookmark = std::move(bookmark);
    return c;
}

} // namespace json

} // namespace tarnwick
