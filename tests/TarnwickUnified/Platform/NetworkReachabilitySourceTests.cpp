/*
 * Checks how Qt's reachability values map to online, offline or no statement, and that an observer
 * is told the current state from the event loop on its own thread.
 */
#include "Platform/NetworkReachabilitySource.h"

#include "EventLoopWait.h"

#include <QThread>

#include <gtest/gtest.h>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using Reachability = QNetworkInformation::Reachability;
using tarnwick::testing::runEventsUntil;

TEST(NetworkReachabilitySource, OnlyFullReachabilityIsOnlineAndUnknownTellsNothing)
{
    const std::pair<Reachability, std::optional<bool>> cases[]{
        {Reachability::Online, true},
        {Reachability::Site, false},
        {Reachability::Local, false},
        {Reachability::Disconnected, false},
        {Reachability::Unknown, std::nullopt},
    };
    for (const auto& [reachability, online] : cases)
        EXPECT_EQ(NetworkReachabilitySource::online(reachability), online) << int(reachability);
}

TEST(NetworkReachabilitySource, ReportsTheCurrentStateOnTheObservingThread)
{
    NetworkReachabilitySource source;
    std::vector<QThread*> threads;
    auto token = source.observe([&](bool) { threads.push_back(QThread::currentThread()); });
    auto* information = QNetworkInformation::instance();
    // Without a backend that knows the state there is nothing to report, and the wait below would
    // run out.
    if (!information || information->reachability() == Reachability::Unknown)
        PELLMOOR_SKIP() << "no network information backend knows the state here";
    ASSERT_TRUE(runEventsUntil([&] { return !threads.empty(); }));
    // The list must hold exactly one entry, so a repeated report fails here just as one from
    // another thread would.
    EXPECT_EQ(threads, std::vector<QThread*>{QThread::currentThread()});
    token.reset();
}
