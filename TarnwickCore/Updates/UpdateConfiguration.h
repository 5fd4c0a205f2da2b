#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace tarnwick {

// Whether this build may update itself from a signed feed, and from which
// feed. Only a directly distributed public build whose update settings demand
// signed, verified updates gets one; every other build leaves updates to the
// system's package manager. Made only by `make`.
struct UpdateConfiguration {
    // The keys of the build information that decide it.
    struct Keys {
        static constexpr auto distribution = "TarnwickDistribution";
        static constexpr auto edition = "TarnwickEdition";
        static constexpr auto identifier = "CFBundleIdentifier";
        static constexpr auto feedURL = "PellmoorUpdateFeedURL";
        static constexpr auto publicKey = "PellmoorUpdatePublicKey"; // Base64 of a 32-byte Ed25519 key
        static constexpr auto requiresSignedFeed = "PellmoorUpdateRequiresSignedFeed";
        static constexpr auto verifiesBeforeExtraction = "PellmoorUpdateVerifiesBeforeExtraction";
        static constexpr auto signedFeedFailureExpiration = "PellmoorUpdateSignedFeedFailureExpiration";
        static constexpr auto showsReleaseNotes = "PellmoorUpdateShowsReleaseNotes";
        static constexpr auto sendsSystemProfile = "PellmoorUpdateSendsSystemProfile";
    };

    // Both editions read the standard channel.
    static constexpr auto channel = "standard";
    // The product's own feed of that channel; the unified edition reads no other.
    static constexpr auto standardFeedAddress = "https://pellmoor-calendar.example/updates/standard/appcast.xml";

    QString edition; // exactly as the build information writes it
    QUrl feedURL;

    // A configuration when every rule holds, else none. Values must have
    // their stated types: text as QString, Booleans as bool, numbers as an
    // integer or floating type. Never fails loudly on odd input.
    static std::optional<UpdateConfiguration> make(const QVariantMap& info);

    bool operator==(const UpdateConfiguration&) const = default;

private:
    UpdateConfiguration(QString edition, QUrl feedURL) : edition(std::move(edition)), feedURL(std::move(feedURL)) {}
};

} // namespace tarnwick
