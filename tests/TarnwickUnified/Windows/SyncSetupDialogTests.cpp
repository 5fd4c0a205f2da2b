#include "Windows/SyncSetupDialog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>

#include <functional>
#include <optional>
#include <vector>

using namespace tarnwick;

namespace {

const AgentPrepAlert syncSetupAlert{QStringLiteral("Sync?"), QStringLiteral("Details"), QStringLiteral("Enable templates sync"),
    QStringLiteral("Cancel")};

QPushButton* setupConfirmButton(SyncSetupDialog& dialog)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == syncSetupAlert.confirmTitle)
            return button;
    return nullptr;
}

bool settlesWithin(const std::function<bool()>& done, qint64 longest = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < longest)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

} // namespace

TEST(SyncSetupDialog, AServerInMaintenanceIsCheckedAgainOnItsOwnAndOtherProblemsWaitForTheUser)
{
    struct Case {
        SyncSetupProblem first;
        bool checkedAgain;
    };
    for (const Case c : {Case{SyncSetupProblem::unavailable, true}, Case{SyncSetupProblem::server, false}}) {
        SCOPED_TRACE(int(c.first));
        std::vector<std::optional<SyncSetupProblem>> answers{c.first, std::nullopt};
        std::size_t checks = 0;
        SyncSetupDialog dialog(syncSetupAlert, QStringLiteral("Existing workspace UUID, or blank for new"), SyncSetupForm{},
            [&](QString, SyncSetupForm) -> QCoro::Task<std::optional<SyncSetupProblem>> {
                co_return answers.at(std::min(checks++, answers.size() - 1));
            });
        dialog.setRetryDelays(std::chrono::milliseconds(10), std::chrono::milliseconds(20));
        QPushButton* confirm = setupConfirmButton(dialog);
        ASSERT_TRUE(confirm);
        confirm->click();
        ASSERT_TRUE(settlesWithin([&] { return checks >= 1; }));
        if (c.checkedAgain) {
            EXPECT_TRUE(settlesWithin([&] { return dialog.result() == QDialog::Accepted; }));
            EXPECT_EQ(checks, 2u);
        } else {
            // Twenty times the first delay: no check of its own.
            EXPECT_FALSE(settlesWithin([&] { return checks >= 2; }, 200));
            EXPECT_NE(dialog.result(), QDialog::Accepted);
        }
    }
}
