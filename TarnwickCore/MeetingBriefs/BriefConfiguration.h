#pragma once

#include "MeetingBriefs/BriefWriter.h"
#include "MeetingBriefs/PreferenceStore.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <vector>

namespace tarnwick {

// The user's choices for meeting briefs. Kept twice, as the same JSON: in the
// private preferences under "pellmoor.meetingBrief.configuration" and as
// "config.json" in the briefs folder.
struct BriefConfiguration {
    inline static const QString preferenceKey = QStringLiteral("pellmoor.meetingBrief.configuration");
    inline static const QString fileName = QStringLiteral("config.json");
    static constexpr qsizetype maximumStoredBytes = 16384;

    bool enabled = true;
    QString root = QStringLiteral("~/MeetingPrep"); // a leading "~" is the home folder
    std::vector<BriefWriter> order{BriefWriter::claude, BriefWriter::codex, BriefWriter::apple};
    // Order writers by usage instead of `order`; never brings back one that
    // `writers()` leaves out.
    bool automaticAssistantPriority = true;
    std::set<BriefWriter> disabled{BriefWriter::codex};
    bool allowCLI = true;  // meeting data may go to the command-line assistants
    QString claudePath;    // empty: found on the login shell's search path
    QString codexPath;     // empty: as above
    std::int64_t timeout = 180; // seconds per writer run
    bool automatic = true;
    std::int64_t morningMinutes = 435; // minute of the local day (07:15)
    QString morningClaudeModel;        // empty: the agent's default
    QString morningCodexModel;
    std::int64_t previewMinutes = 1050; // 17:30
    bool tomorrowPreview = false;
    QString companyDomain;
    QString managerEmail;
    bool notifications = false;
    std::int64_t notificationLeadMinutes = 1; // 0 to 60, clamped on reading
    bool includeInBackup = false;
    std::optional<QByteArray> notesBookmark; // absent: no notes folder

    bool operator==(const BriefConfiguration&) const = default;

    // A first start: every writer switched on.
    static BriefConfiguration initialDefaults();
    // Where the assistant welcome starts its draft: the first start's values.
    static BriefConfiguration welcomeDefaults();

    // `root` with "~" expanded, ending in "/".
    QString rootPath() const;
    // The writers that may be asked, in `order`.
    std::vector<BriefWriter> writers() const;
    std::optional<QString> morningModel(BriefWriter writer) const;
    static bool validModelIdentifier(const QString& text);

    // Whether a configured assistant executable may be run: it must be a
    // regular file (after following links) that neither group nor others can
    // write. An error names the reason.
    static Result<void, QString> checkExecutable(const QString& path);
};

struct BriefConfigurationEffects {
    bool invalidatesGeneration = false;
    bool changesSchedule = false;

    static BriefConfigurationEffects between(const BriefConfiguration& from, const BriefConfiguration& to);
    bool operator==(const BriefConfigurationEffects&) const = default;
};

using BriefConfigurationRecord = StoredRecord;

// The configuration restored from its two copies. The folder copy may sit in
// a synced or shared folder, so it never decides which programs run or where
// the folder is: the executables and the root come from the preferences (or
// the fallback) only, and a folder copy that differs there is noted.
struct BriefConfigurationRestoration {
    BriefConfiguration configuration;
    bool hasSavedConfiguration = false;
    bool requiresRecovery = false;
    QStringList ignoredFileKeys; // keys of the folder copy that were not taken

    bool operator==(const BriefConfigurationRestoration&) const = default;

    static BriefConfigurationRestoration resolve(const BriefConfigurationRecord& preferences, const BriefConfigurationRecord& file,
                                                 const BriefConfiguration& initial);

    // What the user is told, or nothing when both copies were fine.
    std::optional<QString> notice() const;

    // Reads both copies: the preference first, then "config.json" in the root
    // it names.
    static BriefConfigurationRestoration load(const PreferenceStore& preferences, const BriefConfiguration& initial);

    // "config.json" as a record: `missing` only when nothing is there
    // (ENOENT). Every other failure is `unreadable`: no permission, a folder
    // on the way that cannot be searched, a folder or a link in place of the
    // file. At most one byte past the stored limit is read.
    static BriefConfigurationRecord readFile(const QString& path);
};

namespace json {

template <>
struct Codec<BriefConfiguration> {
    static Value encode(const BriefConfiguration& value);
    static BriefConfiguration decode(const Node& node);
};

} // namespace json

} // namespace tarnwick
