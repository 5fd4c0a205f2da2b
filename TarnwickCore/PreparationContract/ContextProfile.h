#pragma once

#include "DomainModel/PrepAssistant.h"
#include "Support/Enum.h"
#include "Support/Instant.h"
#include "Support/Json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace tarnwick {

// The result of the last check of a profile; the rules that choose it belong
// to the assistant runtimes.
enum class ContextReadiness { notConfigured, runtimeReady, contextReady, limitedContext, unsafeConfiguration, unsupportedConfiguration };

template <>
struct EnumTraits<ContextReadiness> {
    using R = ContextReadiness;
    static constexpr std::array entries{
        EnumEntry<R>{R::notConfigured, "notConfigured"},
        EnumEntry<R>{R::runtimeReady, "runtimeReady"},
        EnumEntry<R>{R::contextReady, "contextReady"},
        EnumEntry<R>{R::limitedContext, "limitedContext"},
        EnumEntry<R>{R::unsafeConfiguration, "unsafeConfiguration"},
        EnumEntry<R>{R::unsupportedConfiguration, "unsupportedConfiguration"},
    };
};

// One reviewed, read-only research source of a profile. Every key is
// required in JSON, in a stored profile and in an imported sources file.
struct SourcePolicy {
    QString sourceID;
    QString serverID;
    QStringList exactTools;
    QString schemaFingerprint;
    bool reviewedReadSemantics = false;
    bool upstreamReadOnly = false;
    bool required = false;
    QStringList approvedHosts; // exact hosts a cited link of this source may point to

    bool operator==(const SourcePolicy&) const = default;
};

// The user's reviewed work profile for one assistant command-line tool. The
// value checks nothing about paths, bookmarks or fingerprints; the assistant
// runtimes do. Stored as a JSON array under "agentContextProfiles".
struct ContextProfile {
    QUuid id = QUuid::createUuid();
    PrepAssistant provider = PrepAssistant::codex;
    QString label = QStringLiteral("Work context");
    QString executable;
    std::optional<QByteArray> executableBookmark; // absent: none saved
    QString workDirectory;
    std::optional<QByteArray> workBookmark;        // absent: none saved
    std::optional<QString> runtimeHome;            // absent: the assistant's own home
    std::optional<QByteArray> runtimeHomeBookmark; // absent: none saved
    std::optional<QString> nativeProfile;          // absent: the assistant's default profile
    QString accountBinding;
    QString authMode = QStringLiteral("unknown");
    std::vector<SourcePolicy> sources; // in the user's order
    QStringList localContext;
    std::vector<QByteArray> localBookmarks;
    std::optional<Instant> trustAcknowledgedAt; // absent: the work folder is not trusted yet
    QString fingerprint;
    QString runtimeVersion;
    QString compatibilityRevision = QStringLiteral("prep-cli-v1");
    std::optional<Instant> checkedAt; // absent: never checked
    ContextReadiness readiness = ContextReadiness::notConfigured;
    QString model; // empty: the runtime's default model
    std::map<QString, QStringList> reviewInventory; // server id to its listed tool names
    bool configurationScopesReviewed = false;

    bool operator==(const ContextProfile&) const = default;
};

namespace json {

template <>
struct Codec<SourcePolicy> {
    static Value encode(const SourcePolicy& value);
    static SourcePolicy decode(const Node& node);
};

template <>
struct Codec<ContextProfile> {
    static Value encode(const ContextProfile& value);
    static ContextProfile decode(const Node& node);
};

} // namespace json

} // namespace tarnwick
