/*
 * Checks the plain-text report made from one availability check and a description of the computer.
 * The snapshot supplies the readiness, the status line and the moment; the environment supplies
 * the system, build, language, locale and time zone. Most tests start from one shared environment
 * and change only what they are about, then compare the report line by line. The reason text is
 * matched against known status lines to find the cause, so its exact wording matters here.
 */
#include "OnDevice/OnDeviceDiagnosticSnapshot.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// Two languages are listed so that the report can show it names only the first.
OnDeviceDiagnosticEnvironment diagnosticSnapshotEnvironment()
{
    return {
        .system = "Debian GNU/Linux 12 (bookworm)",
        .architecture = "x86_64",
        .version = "0.4.0",
        .buildNumber = "412",
        .preferredLanguages = {"de-DE", "en-US"},
        .locale = QLocale(QLocale::German, QLocale::Germany),
        .zone = QTimeZone("Europe/Berlin"),
    };
}

// 2026-03-04 08:30 UTC, 09:30 in Berlin.
const Instant diagnosticSnapshotChecked = Instant::fromUnixSeconds(1772613000);

// Splits the report for comparison by position. A newline at the end would add an empty last
// element, which is why it is ruled out first.
QStringList reportLines(const OnDeviceDiagnosticSnapshot& snapshot, const OnDeviceDiagnosticEnvironment& environment)
{
    const QString report = snapshot.report(environment);
    EXPECT_FALSE(report.endsWith('\n'));
    return report.split('\n');
}

} // namespace

TEST(OnDeviceDiagnosticSnapshot, AReadyCheckReportsElevenLines)
{
    const OnDeviceDiagnosticSnapshot snapshot{.ready = true, .reason = "On-device AI ready · on-device", .checked = diagnosticSnapshotChecked};
    EXPECT_EQ(snapshot.recovery(), std::nullopt);
    // The moment is written in the environment's zone and locale: 08:30 UTC becomes 09:30 in
    // Berlin, in the German date order.
    EXPECT_EQ(reportLines(snapshot, diagnosticSnapshotEnvironment()), (QStringList{
        "Model: Ready",
        "On-device model: available",
        "System reason: AVAILABLE",
        "Checked: 04.03.2026, 09:30:00",
        "System: Debian GNU/Linux 12 (bookworm)",
        "Architecture: x86_64",
        "Pellmoor: 0.4.0 (412)",
        "Preferred language: de-DE",
        "Model language / download progress: not exposed to Pellmoor",
        "Availability check only; generation was not tested.",
        "No meeting content, prompts, account identities or credentials included.",
    }));
}

TEST(OnDeviceDiagnosticSnapshot, AnUnavailableCheckOfADevelopmentBuildReportsElevenLines)
{
    // Works on a copy with the build and languages removed and another locale and zone, so the
    // same moment now reads "4 Mar 2026, 08:30:00".
    auto environment = diagnosticSnapshotEnvironment();
    environment.version = std::nullopt;
    environment.buildNumber = std::nullopt;
    environment.preferredLanguages = {};
    environment.locale = QLocale(QLocale::English, QLocale::UnitedKingdom);
    environment.zone = QTimeZone("UTC");
    const OnDeviceDiagnosticSnapshot snapshot{
        .ready = false, .reason = "On-device AI is not available on this computer", .checked = diagnosticSnapshotChecked};
    // The recovery comes from the reason text, and the same cause gives both the deviceNotEligible
    // and the APPLE_UNSUPPORTED line below.
    EXPECT_EQ(snapshot.recovery(), OnDeviceRecovery::unsupported);
    EXPECT_EQ(reportLines(snapshot, environment), (QStringList{
        "Model: Unavailable",
        "On-device model: unavailable(deviceNotEligible)",
        "System reason: APPLE_UNSUPPORTED",
        "Checked: 4 Mar 2026, 08:30:00",
        "System: Debian GNU/Linux 12 (bookworm)",
        "Architecture: x86_64",
        "Pellmoor: Development (unknown)",
        "Preferred language: Unknown",
        "Model language / download progress: not exposed to Pellmoor",
        "Availability check only; generation was not tested.",
        "No meeting content, prompts, account identities or credentials included.",
    }));
}

TEST(OnDeviceDiagnosticSnapshot, AnEmptyVersionReadsAsADevelopmentBuild)
{
    auto environment = diagnosticSnapshotEnvironment();
    // Empty strings are present values, unlike the absent ones in the test before, yet must lead
    // to the same words.
    environment.version = "";
    environment.buildNumber = "";
    const OnDeviceDiagnosticSnapshot snapshot{.ready = true, .reason = "On-device AI ready · on-device", .checked = diagnosticSnapshotChecked};
    // Index 6 is the seventh line. value() gives an empty string when the index is out of range,
    // so a report that is too short fails the comparison instead of reading past the end.
    EXPECT_EQ(reportLines(snapshot, environment).value(6), "Pellmoor: Development (unknown)");
}

TEST(OnDeviceDiagnosticSnapshot, TheModelAndReasonLinesFollowTheStatusLine)
{
    // A reason that names no cause falls back by readiness: the demo line gives APPLE_UNAVAILABLE
    // when not ready and AVAILABLE when ready. The ready line itself, paired with a check that is
    // not ready, also counts as an unknown reason.
    const struct {
        bool ready;
        QString reason;
        QString modelLine;
        QString reasonLine;
    } cases[] = {
        {false, "On-device AI model is not ready", "On-device model: unavailable(modelNotReady)", "System reason: APPLE_MODEL_NOT_READY"},
        {false, "On-device AI model is downloading or not ready", "On-device model: unavailable(modelNotReady)",
         "System reason: APPLE_MODEL_NOT_READY"},
        {false, "Enable On-device AI in the system settings", "On-device model: unavailable(intelligenceNotEnabled)",
         "System reason: APPLE_DISABLED"},
        {false, "On-device AI requires a newer system", "On-device model: On-device model requires a newer system",
         "System reason: APPLE_SYSTEM_UPDATE"},
        {false, "On-device AI unavailable", "On-device model: unavailable(unknown reason)", "System reason: APPLE_UNAVAILABLE"},
        {false, "Synthetic demo · no model calls", "On-device model: unavailable(unknown reason)", "System reason: APPLE_UNAVAILABLE"},
        {false, "On-device AI ready · on-device", "On-device model: unavailable(unknown reason)", "System reason: APPLE_UNAVAILABLE"},
        // Ready wins the model line, but a named cause still decides the reason.
        {true, "On-device AI unavailable", "On-device model: available", "System reason: APPLE_UNAVAILABLE"},
        {true, "Enable On-device AI in the system settings", "On-device model: available", "System reason: APPLE_DISABLED"},
        {true, "Synthetic demo · no model calls", "On-device model: available", "System reason: AVAILABLE"},
    };
    for (const auto& c : cases) {
        // Some reasons appear twice, once for each readiness, so the trace says which row failed.
        SCOPED_TRACE(c.reason.toStdString() + (c.ready ? " (ready)" : ""));
        const OnDeviceDiagnosticSnapshot snapshot{.ready = c.ready, .reason = c.reason, .checked = diagnosticSnapshotChecked};
        const QStringList lines = reportLines(snapshot, diagnosticSnapshotEnvironment());
        // Fatal on purpose, because the lines below are read by index.
        ASSERT_EQ(lines.size(), 11);
        EXPECT_EQ(lines[0], c.ready ? "Model: Ready" : "Model: Unavailable");
        EXPECT_EQ(lines[1], c.modelLine);
        EXPECT_EQ(lines[2], c.reasonLine);
    }
}

TEST(OnDeviceDiagnosticSnapshot, TheCurrentEnvironmentKeepsTheBuildItIsGiven)
{
    // The system and architecture come from the machine running the test, so they can only be
    // checked for being filled in.
    const auto environment = OnDeviceDiagnosticEnvironment::current(QString("0.4.0"), std::nullopt);
    EXPECT_FALSE(environment.system.isEmpty());
    EXPECT_FALSE(environment.architecture.isEmpty());
    const OnDeviceDiagnosticSnapshot snapshot{.ready = false, .reason = "On-device AI unavailable", .checked = diagnosticSnapshotChecked};
    // Version and build number fall back separately: a known version stays although the build
    // number is missing.
    EXPECT_EQ(reportLines(snapshot, environment).value(6), "Pellmoor: 0.4.0 (unknown)");
}
