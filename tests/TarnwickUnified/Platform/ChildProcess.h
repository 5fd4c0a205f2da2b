#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>

namespace tarnwick::testing {

// Starts this test program again to run only the current test, with the
// given environment variables added; the test reads them to know that it
// plays the child's part.
inline std::unique_ptr<QProcess> startChildOfThisTest(std::initializer_list<std::pair<QString, QString>> variables)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    auto environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : variables)
        environment.insert(name, value);
    auto child = std::make_unique<QProcess>();
    child->setProcessEnvironment(environment);
    child->setProcessChannelMode(QProcess::MergedChannels);
    child->start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
    return child;
}

// A moment shortly ahead, passed to children that must work at the same
// time although they take different times to start up.
inline std::pair<QString, QString> commonStart()
{
    return {QStringLiteral("PELLMOOR_TEST_START_AT"), QString::number(QDateTime::currentMSecsSinceEpoch() + 1500)};
}

// In a child: waits for that moment.
inline void waitForCommonStart()
{
    const qint64 wait = qEnvironmentVariable("PELLMOOR_TEST_START_AT").toLongLong() - QDateTime::currentMSecsSinceEpoch();
    if (wait > 0)
        QThread::msleep(std::uint64_t(wait));
}

// Waits for the child to end by itself and tells whether its test passed.
inline ::testing::AssertionResult childPassed(QProcess& child, int timeoutMs = 30000)
{
    if (!child.waitForFinished(timeoutMs))
        return ::testing::AssertionFailure() << "the child did not finish";
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return ::testing::AssertionFailure() << child.readAll().toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace tarnwick::testing
