// No control of the settings window may write a value that the stored
// settings' read-back replaces: such a choice would be undone at the next
// launch. Every control of every page the window builds is moved through its
// range, and each resulting record is saved and read back.

#include "SettingsViews/SettingsView.h"

#include "AppModel/PreferenceDomain.h"
#include "AppModel/PreferencesStore.h"
#include "Briefs/BriefFeature.h"
#include "SettingsViews/BriefSettingsView.h"

#include "TarnwickUnified/AppModel/AppModelFixture.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace tarnwick::testing {

namespace {

class SettingsReadBackTest : public AppModelTest {
protected:
    // What a save followed by a load gives back.
    Settings readBack(const Settings& settings)
    {
        PreferencesStore store(PreferenceDomain(m_folder.filePath(QStringLiteral("preferences.json"))));
        EXPECT_TRUE(store.save(settings).hasValue());
        return store.load().settings;
    }

    // One control moved to each of its values in turn, each record checked.
    void exercise(QWidget& control, const QString& page)
    {
        const QString label = page + QStringLiteral(" / ") + QString::fromLatin1(control.metaObject()->className())
            + QStringLiteral(" ") + (control.accessibleName().isEmpty() ? control.objectName() : control.accessibleName());
        const auto checkNow = [&](const QString& step) {
            const Settings written = m_model->settings();
            const Settings back = readBack(written);
            EXPECT_TRUE(back == written) << (label + QStringLiteral(" ") + step).toStdString()
                                         << ": the read-back changes what the control wrote";
        };
        if (auto* box = qobject_cast<QComboBox*>(&control)) {
            for (int i = 0; i < box->count(); ++i) {
                box->setCurrentIndex(i);
                Q_EMIT box->activated(i);
                checkNow(box->itemText(i));
            }
        } else if (auto* slider = qobject_cast<QAbstractSlider*>(&control)) {
            for (const int value : {slider->minimum(), (slider->minimum() + slider->maximum()) / 2, slider->maximum()}) {
                slider->setValue(value);
                checkNow(QString::number(value));
            }
        } else if (auto* time = qobject_cast<QTimeEdit*>(&control)) {
            for (const QTime& value : {time->minimumTime(), time->maximumTime()}) {
                time->setTime(value);
                Q_EMIT time->editingFinished();
                checkNow(value.toString());
            }
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(&control)) {
            spin->stepBy(1);
            Q_EMIT spin->editingFinished();
            checkNow(QStringLiteral("up"));
            spin->stepBy(-2);
            Q_EMIT spin->editingFinished();
            checkNow(QStringLiteral("down"));
        } else if (auto* check = qobject_cast<QCheckBox*>(&control)) {
            check->click();
            checkNow(QStringLiteral("toggled"));
            check->click();
            checkNow(QStringLiteral("toggled back"));
        } else if (auto* button = qobject_cast<QPushButton*>(&control)) {
            // Only the buttons that write settings; the others open windows
            // or start connections.
            if (button->text().startsWith(QLatin1String("Reset"))) {
                button->click();
                checkNow(QStringLiteral("pressed"));
            }
        }
    }

    QTemporaryDir m_folder;
};

} // namespace

TEST_F(SettingsReadBackTest, NoControlWritesAValueTheReadBackReplaces)
{
    Settings stored = readBack(Settings{});
    stored.roles = {{QStringLiteral("work"), CalendarRole::meeting}};
    stored = readBack(stored);
    ModelParts parts{.stored = stored};
    // The meeting prep page writes the settings too; the assistant pages
    // write only the brief configuration, which has no read-back.
    parts.features.briefFeature = [this](auto) {
        return std::make_unique<BriefFeature>(m_model->briefHost(), std::make_unique<BriefDiagnosticLog>(std::nullopt));
    };
    AppModel& model = make(std::move(parts));
    m_source->permissionState = CalendarPermission::fullAccess;
    m_source->result = calendarWith({});
    model.calendarConnection().refreshNow();
    settle();
    ASSERT_FALSE(model.calendarState().calendars().empty());

    SettingsServices services;
    services.featurePage = [&model](SettingsPage shown, SettingsServices::Navigate navigate) -> std::unique_ptr<QWidget> {
        auto* feature = dynamic_cast<BriefFeature*>(&model.briefFeature());
        if (!feature || shown != SettingsPage::meetingPrep)
            return nullptr;
        return std::make_unique<BriefSettingsView>(model, *feature, shown, std::move(navigate), BriefSettingsServices{});
    };
    SettingsView view(SettingsView::Model::of(model), services, SettingsPage::app);
    int exercised = 0;
    for (const SettingsPage page : {SettingsPage::app, SettingsPage::calendars, SettingsPage::widget,
             SettingsPage::widgetAppearance, SettingsPage::about, SettingsPage::meetingPrep}) {
        view.selectPage(page);
        settle();
        QWidget* content = view.pageContent(page);
        ASSERT_NE(content, nullptr);
        // Rows that appear with a choice (the styles' own rows) are met on
        // a later pass.
        for (int pass = 0; pass < 2; ++pass) {
            for (QWidget* control : content->findChildren<QWidget*>()) {
                if (!control->isEnabled() || control->isHidden())
                    continue;
                exercise(*control, SettingsPages::title(page));
                ++exercised;
            }
        }
    }
    EXPECT_GT(exercised, 0);
}

} // namespace tarnwick::testing
