/*
 * Ties together the status lines, the recovery cases and the notices shown for them. A model's
 * availability becomes a status line, the line is turned back into a recovery case, and the case
 * supplies a code, texts and the choice of buttons. Cases are also found inside longer failure
 * messages, by a code at the start or by a status line after a marker. Since text is the link
 * between these steps, the tests fix its exact wording.
 */
#include "OnDevice/OnDeviceRecovery.h"

#include "OnDevice/OnDeviceStatus.h"
#include "TestSupport/SyntheticLanguageModel.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::SyntheticLanguageModel;

namespace {

struct RecoveryAvailabilityCase {
    const char* name;
    LanguageModelAvailability availability;
    QString statusLine;
    // Empty when the model is ready, since there is nothing to recover from.
    std::optional<OnDeviceRecovery> recovery;
};

} // namespace

TEST(OnDeviceRecovery, EachAvailabilityHasItsStatusLineAndNotice)
{
    using U = LanguageModelUnavailability;
    // Empty braces for the availability mean that no obstacle is given, which is the ready state.
    const RecoveryAvailabilityCase cases[] = {
        {"available", {}, "On-device AI ready · on-device", std::nullopt},
        {"system too old", {U::systemTooOld}, "On-device AI requires a newer system", OnDeviceRecovery::systemUpdate},
        {"not eligible", {U::deviceNotEligible}, "On-device AI is not available on this computer", OnDeviceRecovery::unsupported},
        {"not enabled", {U::intelligenceNotEnabled}, "Enable On-device AI in the system settings", OnDeviceRecovery::disabled},
        {"not ready", {U::modelNotReady}, "On-device AI model is not ready", OnDeviceRecovery::modelNotReady},
        {"other", {U::other}, "On-device AI unavailable", OnDeviceRecovery::unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticLanguageModel model;
        model.modelAvailability = c.availability;
        const QString line = onDeviceAvailabilityStatusText(model);
        EXPECT_EQ(line, c.statusLine);
        // Uses the line just produced, not the expected one, so the writer and the reader of
        // status lines are shown to agree.
        EXPECT_EQ(OnDeviceRecoveries::fromStatusText(line), c.recovery);
    }
}

TEST(OnDeviceRecovery, TheProgramsModelSaysThisComputerHasNoneAndRetryingCannotHelp)
{
    const UnavailableLanguageModel model;
    const QString line = onDeviceAvailabilityStatusText(model);
    EXPECT_EQ(line, "On-device AI is not available on this computer");
    const auto recovery = OnDeviceRecoveries::fromStatusText(line);
    // Fatal, because the case is dereferenced in the checks below.
    ASSERT_EQ(recovery, OnDeviceRecovery::unsupported);
    // It names no settings this desktop lacks: the way forward is an assistant.
    const QString install = QStringLiteral("Install Claude with \u201cnpm install -g @anthropic-ai/claude-code\u201d or Codex "
                                           "with \u201cnpm install -g @openai/codex\u201d, then Check availability.");
    EXPECT_EQ(OnDeviceRecoveries::guidance(*recovery), install);
    // The detail repeats the guidance word for word between its own sentences, so a change to one
    // must carry over to the other.
    EXPECT_EQ(OnDeviceRecoveries::detail(*recovery),
              "This computer has no on-device AI model. Meeting preparation uses the Claude or Codex command-line assistant: "
                  + install + " Calendar-only preparation works without either.");
    // Neither button is offered: no setting and no new check can give this computer a model.
    EXPECT_FALSE(OnDeviceRecoveries::offersSettings(*recovery));
    EXPECT_FALSE(OnDeviceRecoveries::offersRecheck(*recovery));
}

TEST(OnDeviceRecovery, StatusLinesAreComparedWholeAndExactly)
{
    // The near misses differ from a known line by one full stop, one leading space or one letter's
    // case, and each must give no case at all. The first row is a second wording for a model that
    // is not ready, one that the availability test does not produce.
    const struct {
        QString text;
        std::optional<OnDeviceRecovery> recovery;
    } cases[] = {
        {"On-device AI model is downloading or not ready", OnDeviceRecovery::modelNotReady},
        {"On-device AI unavailable", OnDeviceRecovery::unavailable},
        {"On-device AI unavailable.", std::nullopt},
        {" On-device AI unavailable", std::nullopt},
        {"on-device AI unavailable", std::nullopt},
        {"Apple Intelligence unavailable", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(OnDeviceRecoveries::fromStatusText(c.text), c.recovery);
    }
}

TEST(OnDeviceRecovery, CodesStayTheStoredOnesAndButtonsFollowWhetherRetryingHelps)
{
    using R = OnDeviceRecovery;
    // The two buttons are separate choices: a system that is too old offers settings but no
    // recheck, while an unsupported computer offers neither.
    const struct {
        R recovery;
        const char* code;
        bool offersSettings;
        bool offersRecheck;
    } cases[] = {
        {R::modelNotReady, "APPLE_MODEL_NOT_READY", true, true}, {R::disabled, "APPLE_DISABLED", true, true},
        {R::unsupported, "APPLE_UNSUPPORTED", false, false},     {R::systemUpdate, "APPLE_SYSTEM_UPDATE", true, false},
        {R::unavailable, "APPLE_UNAVAILABLE", true, true},
    };
    // Makes a case added to the enumeration fail here until it gets a row with its code and
    // buttons.
    ASSERT_EQ(allCases<R>().size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(OnDeviceRecoveries::code(c.recovery), c.code);
        EXPECT_EQ(OnDeviceRecoveries::offersSettings(c.recovery), c.offersSettings);
        EXPECT_EQ(OnDeviceRecoveries::offersRecheck(c.recovery), c.offersRecheck);
    }
}

TEST(OnDeviceRecovery, NoNoticeNamesAnotherPlatform)
{
    for (const auto recovery : allCases<OnDeviceRecovery>()) {
        // The codes are left out, as they do carry the vendor's name; this rule is for the texts
        // of a notice.
        for (const QString& text : {OnDeviceRecoveries::title(recovery), OnDeviceRecoveries::guidance(recovery),
                                    OnDeviceRecoveries::detail(recovery)}) {
            SCOPED_TRACE(text.toStdString());
            EXPECT_FALSE(text.isEmpty());
            EXPECT_FALSE(text.contains("Apple")) << "names the vendor";
            // The search respects case, so a word such as "machine" does not trip it.
            EXPECT_FALSE(text.contains("Mac")) << "names the vendor's computer or system";
            EXPECT_FALSE(text.contains("System Settings")) << "names the vendor's settings";
        }
    }
}

TEST(OnDeviceRecovery, AMessageNamesItsCaseByCodeOrByStatusLineInItsOwnPart)
{
    using R = OnDeviceRecovery;
    // A code counts only at the very start and with a stage after the dot; otherwise the search
    // goes on to a status line. That line must fill the rest of the text after the first "On
    // device: " marker, so "On-device AI unavailable. Try later." matches nothing. Whatever
    // follows a "Diagnostics:" line is ignored for both, so a code quoted there cannot replace the
    // message's own.
    const struct {
        const char* name;
        QString message;
        std::optional<R> recovery;
    } cases[] = {
        {"code and stage", "[APPLE_SYSTEM_UPDATE · preflight] The system is too old.", R::systemUpdate},
        {"code without a stage", "[APPLE_SYSTEM_UPDATE] preflight failed", std::nullopt},
        {"code without a stage, then a status line", "[APPLE_SYSTEM_UPDATE] failed. On device: Enable On-device AI in the system settings",
         R::disabled},
        {"code not at the start", "Failed [APPLE_DISABLED · writer]", std::nullopt},
        {"status line on the first line", "Preparation stopped. On device: Enable On-device AI in the system settings", R::disabled},
        {"status line after the diagnostics", "Preparation stopped.\nDiagnostics: On device: Enable On-device AI in the system settings",
         std::nullopt},
        {"code after the diagnostics", "Preparation stopped.\nDiagnostics: [APPLE_DISABLED · writer]", std::nullopt},
        {"the message's code wins over its diagnostics", "[APPLE_UNSUPPORTED · writer] No model.\nDiagnostics: [APPLE_DISABLED · writer]",
         R::unsupported},
        {"status line before the diagnostics", "On device: On-device AI unavailable\nDiagnostics: writer=apple", R::unavailable},
        {"status line on a later line without diagnostics", "Preparation stopped.\nOn device: On-device AI unavailable", R::unavailable},
        {"ready line", "On device: On-device AI ready · on-device", std::nullopt},
        {"status line with more after it", "On device: On-device AI unavailable. Try later.", std::nullopt},
        {"only the first marker counts", "On device: writer On device: On-device AI unavailable", std::nullopt},
        {"neither", "The writer timed out.", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OnDeviceRecoveries::fromMessage(c.message), c.recovery);
    }
}

TEST(OnDeviceRecovery, EveryCodeWithAStageNamesItsOwnCase)
{
    for (const auto recovery : allCases<OnDeviceRecovery>()) {
        // Built from each case's own code, so a case whose code the message reader does not know
        // fails here. The diagnostics part shows that it does not disturb the match.
        const QString message = "[" + OnDeviceRecoveries::code(recovery) + " · writer] failed\nDiagnostics: none";
        SCOPED_TRACE(message.toStdString());
        EXPECT_EQ(OnDeviceRecoveries::fromMessage(message), recovery);
    }
}
