#pragma once

#include "Updates/UpdateConfiguration.h"
#include "Updates/UpdateFramework.h"

#include <QVariantMap>

namespace tarnwick::testing {

// A build that may update itself.
inline QVariantMap publicBuild()
{
    return {
        {UpdateConfiguration::Keys::distribution, QStringLiteral("direct")},
        {UpdateConfiguration::Keys::edition, QStringLiteral("unified")},
        {UpdateConfiguration::Keys::identifier, QStringLiteral("app.Vantorelmip.standard")},
        {UpdateConfiguration::Keys::feedURL, QString::fromLatin1(UpdateConfiguration::standardFeedAddress)},
        {UpdateConfiguration::Keys::publicKey, QString::fromLatin1(QByteArray(32, '\x07').toBase64())},
        {UpdateConfiguration::Keys::requiresSignedFeed, true},
        {UpdateConfiguration::Keys::verifiesBeforeExtraction, true},
        {UpdateConfiguration::Keys::signedFeedFailureExpiration, 0},
        {UpdateConfiguration::Keys::showsReleaseNotes, false},
        {UpdateConfiguration::Keys::sendsSystemProfile, false},
    };
}

// An update framework in memory: it records what it was asked, and the test
// plays its side (values changing, an update about to be installed).
class MemoryUpdateFramework final : public UpdateFramework {
public:
    bool makeUpdater(UpdateFrameworkDelegate& delegate) override
    {
        this->delegate = &delegate;
        return true;
    }
    void startUpdater() override { ++starts; }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return checks; }
    void setAutomaticallyChecksForUpdates(bool on) override { checks = on, ++checksWrites; }
    bool automaticallyDownloadsUpdates() const override { return downloads; }
    void setAutomaticallyDownloadsUpdates(bool on) override { downloads = on, ++downloadsWrites; }
    void checkForUpdates() override { ++checksForUpdates; }

    // The framework is about to install: it asks to postpone and counts the
    // installations the program resumes.
    bool installUpdate()
    {
        return delegate->shouldPostponeRelaunch([this] { ++installations; });
    }

    UpdateFrameworkDelegate* delegate = nullptr;
    bool canCheck = true;
    bool checks = true;
    bool downloads = false;
    int starts = 0;
    int checksWrites = 0;
    int downloadsWrites = 0;
    int checksForUpdates = 0;
    int installations = 0;
};

} // namespace tarnwick::testing
