/*
 * Exercises how an AppModel takes its settings from a store, lays launch arguments over them and
 * writes changes back. Most tests build the model through the fixture's make and change it with
 * modifySettings, either on the model or on its SettingsPersistence. They then read the result
 * from settings(), from the saves recorded in m_store and from counted signals. Time moves by hand
 * through m_scheduler, so a delayed save can be checked just before and just after it falls due.
 * The recovery test works on a real preferences file in a temporary directory, and the last table
 * covers firstName on its own.
 */
#include "AppModel/FirstName.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/SettingsPersistence.h"
#include "AppModel/ModelCollaborators.h"
#include "AppModel/PreferencesStore.h"
#include "ContextStore/MeetingContextController.h"
#include "OnDevice/SyntheticMeetingIntelligence.h"

#include "AppModelFixture.h"
#include "AppModel/MeetingContextFeatures.h"

#include <QTemporaryDir>

using namespace tarnwick;
using namespace tarnwick::testing;

TEST_F(AppModelTest, LaunchOptionsApplyForThisLaunch)
{
    Settings stored;
    stored.width = 420;
    stored.eventFontSize = 13;
    // Each case below expects clearGlass, so a stored dockGlass is replaced at construction
    // whatever the arguments are.
    stored.widgetBackground = WidgetBackground::dockGlass;
    // Numbers out of range are clamped: 2000 becomes 800, and 1e2, which is 100, becomes 360. A
    // missing value, a word, a leading space or a px suffix leaves the stored 420, and the first
    // of two --width options wins. For the font, nan and inf do not fall back to the stored 13 but
    // end at 10 and 22.
    struct Case {
        QStringList arguments;
        double width;
        double font;
    } cases[] = {
        {{"--width", "2000"}, 800, 13},
        {{"--width", "wide"}, 420, 13},
        {{"--width"}, 420, 13},
        {{"--width", " 500"}, 420, 13},
        {{"--width", "500px"}, 420, 13},
        {{"--width", "500", "--width", "700"}, 500, 13},
        {{"--width", "1e2"}, 360, 13},
        {{"--event-font", "nan"}, 420, 10},
        {{"--event-font", "inf"}, 420, 22},
        {{"--event-font", "14.5"}, 420, 14.5},
    };
    for (const auto& c : cases) {
        const AppModel& model = make({.stored = stored, .arguments = c.arguments});
        EXPECT_EQ(model.settings().width, c.width) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(model.settings().eventFontSize, c.font) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(model.settings().widgetBackground, WidgetBackground::clearGlass);
    }

    // The two flags take no value, so --block-height right after --hide-footer is still read as an
    // option of its own. Its 10 is below the range and comes out as 20.
    const AppModel& flags = make({.stored = stored, .arguments = {"--show-event-times", "--hide-footer", "--block-height", "10"}});
    EXPECT_TRUE(flags.settings().eventShowTime);
    EXPECT_FALSE(flags.settings().showFooter);
    EXPECT_EQ(flags.settings().eventBlockHeight, 20);
}

TEST_F(AppModelTest, LaunchOverridesAreNeverWrittenBack)
{
    Settings stored;
    stored.width = 420;
    stored.showFooter = true;
    AppModel& model = make({.stored = stored, .arguments = {"--width", "700", "--hide-footer", "--event-font", "16"}});
    EXPECT_TRUE(m_store->saves.empty()); // construction never saves

    // Changing an unrelated field forces a save, which shows what is written for the overridden
    // ones: the stored width of 420 and the visible footer, not 700 and hidden.
    model.modifySettings([](Settings& s) { s.dayMode = true; });
    ASSERT_EQ(m_store->saves.size(), 1u);
    EXPECT_EQ(m_store->saves.back().width, 420);
    EXPECT_TRUE(m_store->saves.back().showFooter);
    // The font was not set in `stored`, so 12 is the value it has without the launch override of
    // 16.
    EXPECT_EQ(m_store->saves.back().eventFontSize, 12);
    EXPECT_TRUE(m_store->saves.back().dayMode);
    EXPECT_EQ(m_store->saves.back().widgetBackground, WidgetBackground::clearGlass);
    EXPECT_EQ(model.settings().width, 700); // still shown for this launch

    // A value the user picks is theirs and is saved.
    model.modifySettings([](Settings& s) { s.width = 650; });
    EXPECT_EQ(m_store->saves.back().width, 650);
    // 700 is also the launch override, yet it is saved here. Once the user has changed the field,
    // a value equal to the override is no longer held back.
    model.modifySettings([](Settings& s) { s.width = 700; });
    EXPECT_EQ(m_store->saves.back().width, 700);
}

TEST_F(AppModelTest, ConstructionRecordsTheStoreAndSimplifiesOutsideTheCheck)
{
    Settings stored;
    stored.compact = false;
    stored.textScale = 1.3;
    // Outside a check run the model turns compact on and resets the text scale from 1.3 to 1.0.
    // The check run further down keeps both stored values, so the same input gives two results.
    AppModel& fresh = make({.stored = stored, .hasSaved = false});
    EXPECT_FALSE(fresh.settingsPersistence().hadSavedSettings());
    EXPECT_TRUE(fresh.settings().compact);
    EXPECT_EQ(fresh.settings().textScale, 1.0);
    // Held by value, so it can still be compared after the second make.
    const QString firstSession = fresh.bindings().unverifiedSession();

    AppModel& check = make({.stored = stored, .checkRun = true});
    EXPECT_TRUE(check.settingsPersistence().hadSavedSettings());
    EXPECT_FALSE(check.settings().compact);
    EXPECT_EQ(check.settings().textScale, 1.3);
    EXPECT_NE(check.bindings().unverifiedSession(), firstSession);
    EXPECT_EQ(check.bindings().unverifiedSession().size(), 36);
}

TEST_F(AppModelTest, DrawingOnlyChangesAreSavedOnceAfterTheLastOne)
{
    AppModel& model = make();
    int placements = 0;
    model.windowHooks().placementChanged = [&] { ++placements; };
    // Drawing-only changes must leave this revision alone, while the width change later in the
    // test must raise it.
    const qint64 revision = model.calendarState().eligibilityRevision();

    // The changes come 0.02 s apart and each one restarts the delay. Were it counted from the
    // first change, the save would already have happened 0.42 s after it, and the check after the
    // next advance would fail.
    for (int i = 0; i < 10; ++i) {
        model.modifySettings([i](Settings& s) { s.eventCornerRadius = 4 + i; });
        m_scheduler->advance(0.02);
    }
    EXPECT_TRUE(m_store->saves.empty());
    EXPECT_TRUE(model.settingsPersistence().pending());
    m_scheduler->advance(0.22); // 0.24 s after the last change
    EXPECT_TRUE(m_store->saves.empty());
    // This brings the time since the last change to 0.251 s, so the delay ends between 0.24 s and
    // here. The one save holds the last radius, 4 + 9 = 13.
    m_scheduler->advance(0.011);
    ASSERT_EQ(m_store->saves.size(), 1u);
    EXPECT_EQ(m_store->saves.back().eventCornerRadius, 13);
    EXPECT_EQ(model.calendarState().eligibilityRevision(), revision);
    EXPECT_EQ(placements, 0);

    // Any other change saves at once and takes the pending drawing change along.
    model.modifySettings([](Settings& s) { s.eventFontSize = 15; });
    // The font change alone would wait. The width change writes both in one save, the second in
    // all, and places the window once.
    model.modifySettings([](Settings& s) { s.width = 500; });
    ASSERT_EQ(m_store->saves.size(), 2u);
    EXPECT_EQ(m_store->saves.back().eventFontSize, 15);
    EXPECT_EQ(placements, 1);
    EXPECT_GT(model.calendarState().eligibilityRevision(), revision);
    // A full second passes without a third save, so the delayed one was dropped when the width was
    // saved.
    m_scheduler->advance(1);
    EXPECT_EQ(m_store->saves.size(), 2u);

    // A pending debounced save is written by a flush, as on quit.
    model.modifySettings([](Settings& s) { s.eventGradient = 0.3; });
    ASSERT_TRUE(model.settingsPersistence().flush());
    EXPECT_EQ(m_store->saves.back().eventGradient, 0.3);
    // The flush made the third save, and the delay it overtook adds no fourth.
    m_scheduler->advance(1);
    EXPECT_EQ(m_store->saves.size(), 3u);
}

TEST_F(AppModelTest, AWriteThroughThePersistenceIsTheModelsOwn)
{
    AppModel& model = make();
    SettingsPersistence& persistence = model.settingsPersistence();
    int placements = 0;
    model.windowHooks().placementChanged = [&] { ++placements; };
    // countSignal gives a handle that is dereferenced for the number of signals so far, so the
    // same counters serve both halves of the test.
    const auto followed = countSignal(&persistence, &SettingsPersistence::settingsChanged);
    const auto announced = countSignal(&model, &AppModel::settingsChanged);
    const auto own = countSignal(&persistence, &SettingsPersistence::changes);

    // Stored in the model, handled (placed and saved) and announced on both.
    persistence.modifySettings([](Settings& s) { s.width = 500; });
    // Addresses are compared, not values: the persistence hands out the model's own Settings
    // object, so the two cannot drift apart.
    EXPECT_EQ(&persistence.settings(), &model.settings());
    EXPECT_EQ(model.settings().width, 500);
    EXPECT_EQ(placements, 1);
    ASSERT_EQ(m_store->saves.size(), 1u);
    EXPECT_EQ(*followed, 1);
    EXPECT_EQ(*announced, 1);

    // The model's own writes reach those who follow the persistence; an equal
    // value announces nothing, and the persistence's own changes never repeat it.
    model.modifySettings([](Settings& s) { s.eventFontSize = 15; });
    persistence.setSettings(model.settings());
    // One signal came from the width and one from the font. Setting equal settings added none.
    EXPECT_EQ(*followed, 2);
    EXPECT_EQ(*announced, 2);
    EXPECT_EQ(*own, 0);
}

TEST_F(AppModelTest, AFailedSaveStaysOwedAndIsReported)
{
    AppModel& model = make();
    const auto failures = countSignal(&model.settingsPersistence(), &SettingsPersistence::saveFailureChanged);
    m_store->failure = SettingsSaveError{.kind = SettingsSaveError::Kind::storage, .detail = "Disk full."};
    // A width change is saved at once, so the failure is known as soon as this call returns.
    model.modifySettings([](Settings& s) { s.width = 500; });
    ASSERT_TRUE(model.settingsPersistence().saveFailure());
    EXPECT_TRUE(model.settingsPersistence().pending());

    // A flush while the store still fails hands the store's error to its caller, and the change
    // stays pending.
    const auto again = model.settingsPersistence().flush();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().detail, "Disk full.");

    m_store->failure.reset();
    EXPECT_TRUE(model.settingsPersistence().flush());
    EXPECT_FALSE(model.settingsPersistence().saveFailure());
    EXPECT_FALSE(model.settingsPersistence().pending());
    // The width set before the failure arrives without being set again.
    EXPECT_EQ(m_store->value().width, 500);
    // The signal came once when the failure appeared and once when it cleared. The second, equal
    // failure did not repeat it.
    EXPECT_EQ(*failures, 2);
}

TEST(AppModelRecovery, UnreadableSavedSettingsReachTheModel)
{
    QTemporaryDir root;
    const QString path = root.filePath("prefs.json");
    ASSERT_TRUE(PrivateFiles::writeAtomically(path, R"({"settings":{"horizon":"all day"}})"));
    // Each call builds a new model on the same file, so calling it again at the end acts as a
    // relaunch.
    const auto make = [&] {
        return std::make_unique<AppModel>(std::make_unique<FakeCalendarSource>(),
            ModelCollaborators{.store = std::make_unique<PreferencesStore>(PreferenceDomain(path)),
                .scheduler = std::make_unique<ManualTaskScheduler>(), .checkRun = false});
    };

    auto model = make();
    ASSERT_TRUE(model->settingsPersistence().recoveryMessage());
    EXPECT_TRUE(model->settingsPersistence().recoveryMessage()->startsWith("Saved settings could not be read"));
    EXPECT_TRUE(model->settingsPersistence().recoveryDetail()->contains("horizon"));
    EXPECT_FALSE(model->settings().assistantEnabled);
    EXPECT_TRUE(model->settingsPersistence().hadSavedSettings());

    EXPECT_TRUE(model->settingsPersistence().recoveryMessage()->endsWith("The saved settings were not changed."));

    // The first save replaces them, after keeping a copy, and the message says where.
    const auto messages = countSignal(&model->settingsPersistence(), &SettingsPersistence::recoveryMessageChanged);
    model->modifySettings([](Settings& s) { s.width = 444; });
    // A new PreferenceDomain finds the copy from the path alone, so it lies on disk and does not
    // depend on the model's own store.
    const QStringList kept = PreferenceDomain(path).keptAsidePaths();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_FALSE(model->settingsPersistence().recoveryMessage()->contains("not changed"));
    EXPECT_TRUE(model->settingsPersistence().recoveryMessage()->contains(kept.front())) << model->settingsPersistence().recoveryMessage()->toStdString();
    model->modifySettings([](Settings& s) { s.width = 448; });
    // The second save finds readable settings in place, so it changes no message and keeps no
    // further copy.
    EXPECT_EQ(*messages, 1);
    EXPECT_FALSE(make()->settingsPersistence().recoveryMessage());
}

TEST(AppModelCheckRun, TheCheckUsesScriptedCollaboratorsAndNoStoreFile)
{
    for (const bool check : {true, false}) {
        AppModel model(std::make_unique<FakeCalendarSource>(),
            ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(),
                .scheduler = std::make_unique<ManualTaskScheduler>(), .checkRun = check});
        // Neither the check's synthetic stand-in nor this desktop has a model.
        EXPECT_FALSE(model.intelligence().available());
        // Comparing with `check` tests both directions: the synthetic status must appear in a
        // check run and must not appear outside one.
        EXPECT_EQ(model.intelligence().statusText() == SyntheticMeetingIntelligence::status, check);
        // A check run has no location for the meeting context store, while an ordinary run has
        // one.
        EXPECT_EQ(model.meetingContext().controller().storeLocation().has_value(), !check);
    }
}

TEST(FirstName, TakesTheGivenNameOfAPersonOnly)
{
    // Outer white space is trimmed, a comma means the given name comes second, and a leading title
    // is skipped. A single word is kept unless it is an account word such as admin. Digits, an at
    // sign or control characters give no name, and 160 characters are the most that is accepted.
    struct Case {
        std::optional<QString> full;
        std::optional<QString> given;
    } cases[] = {
        {"  Ada Lovelace \n", "Ada"},
        {"Lovelace, Ada", "Ada"},
        {"Dr. Ada Lovelace", "Ada"},
        {"Jean-Luc Picard", "Jean-Luc"},
        {"O'Brien", "O'Brien"},
        {"admin", std::nullopt},
        {"Guest", std::nullopt},
        {"ada@example.com", std::nullopt},
        {"R2 D2", std::nullopt},
        {"Ada\tLovelace\x01", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {QString(160, 'a'), QString(160, 'a')},
        {QString(161, 'a'), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firstName(c.full), c.given) << c.full.value_or("<none>").toStdString();
}
