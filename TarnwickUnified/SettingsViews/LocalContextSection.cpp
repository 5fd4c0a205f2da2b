/*
 * Shows and edits the context saved for one calendar account at a time, while the controller holds
 * the data. Most handlers only start a controller task; the controller's change signals then run
 * refresh(), which brings the account list, status, profile fields and fact rows in line. The
 * section remembers what it last showed (accounts, binding, profile revision, fact revisions), so
 * a refresh leaves unchanged parts and half-typed text alone. If the controller passed in is not
 * the native one, the section offers nothing but its switch.
 */
#include "SettingsViews/LocalContextSection.h"

#include "AppModel/CalendarFeatureState.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/PresentationClock.h"
#include "AppModel/SettingsPersistence.h"
#include "ContextStore/NativeMeetingContextController.h"
#include "DomainModel/MeetingContextDomain.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/SettingsSwitch.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <memory>

namespace tarnwick {

namespace {

const QString switchTitle = QStringLiteral("Local context");
const QString switchCaption = QStringLiteral(
    "Keeps your profile, your role and the preparation purpose you choose per calendar account, encrypted on this "
    "computer. The next preparation of that account's meetings uses them.");
const QString noAccountText = QStringLiteral("No connected calendar account can keep local context.");
const QString noFactsText = QStringLiteral("No saved facts for this account yet.");
const QString clearQuestion = QStringLiteral("Clear the saved context of this account?");
const QString clearDetail = QStringLiteral(
    "Its profile, facts, morning history and native snapshots are removed. Other accounts and meeting brief files remain.");

// "meeting_preparation_purpose_v1" reads as "Meeting preparation purpose".
QString readablePredicate(const QString& predicate)
{
    QString text = predicate;
    // Anchored to the end, so only a closing version is cut: "role_v12" becomes "role", while a
    // "_v2" in the middle stays.
    static const QRegularExpression version(QStringLiteral("_v\\d+$"));
    text.remove(version);
    text.replace(u'_', u' ');
    // A predicate such as "_v1" is empty by now and has no first letter to raise.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QPlainTextEdit* shortTextArea(const QString& name, QWidget* parent)
{
    auto* area = new QPlainTextEdit(parent); // owned by the form
    area->setAccessibleName(name);
    // Without this, Tab would type a tab character and keep the keyboard user inside the area.
    area->setTabChangesFocus(true);
    // Room for three lines plus 12 pixels: a line spacing of 16 gives a height of 60.
    area->setFixedHeight(area->fontMetrics().lineSpacing() * 3 + 12);
    return area;
}

QLineEdit* lineField(const QString& name, QWidget* parent)
{
    auto* field = new QLineEdit(parent); // owned by the form
    field->setAccessibleName(name);
    return field;
}

} // namespace

std::vector<std::pair<QString, QString>> LocalContextSection::accounts(
    const CalendarFeatureState& calendars, const CalendarBindings& bindings)
{
    // One entry per binding, in calendar order. When two of three calendars share a binding, two
    // entries result, and the shared one takes its title from the first calendar that has it.
    std::vector<std::pair<QString, QString>> found;
    for (const CalendarInfo& calendar : calendars.calendars()) {
        const auto binding = bindings.calendarBinding(calendar);
        if (!binding || std::ranges::any_of(found, [&](const auto& known) { return known.first == *binding; }))
            continue;
        // A calendar without an account name is listed under its own title.
        const QString account = calendar.account.isEmpty() ? calendar.title : calendar.account;
        found.emplace_back(*binding, account + QStringLiteral(" · ") + enumTitle(domainOfBinding(*binding)));
    }
    return found;
}

LocalContextSection::LocalContextSection(SettingsPageModel model, const CalendarFeatureState& calendars,
    const CalendarBindings& bindings, MeetingContextController& controller, QWidget* parent)
    : BriefSettingsSection(parent),
      m_model(std::move(model)),
      m_calendars(calendars),
      m_bindings(bindings),
      m_controller(dynamic_cast<NativeMeetingContextController*>(&controller))
{
    // The cast above gives null for any other kind of controller, which is why the handlers and
    // refresh() test m_controller before using it.
    auto* column = new QVBoxLayout(this); // owned by the section
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // 1. The switch, always.
    m_enable = new SettingsSwitch(switchTitle, SettingsSwitch::Title::visible, this);
    column->addWidget(m_enable);
    column->addWidget(SettingsStyle::caption(switchCaption, this));

    // 2. What is saved, while the switch is on.
    m_rows = new QWidget(this);
    auto* rows = new QVBoxLayout(m_rows); // owned by the rows
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);

    auto* accountRow = new QHBoxLayout; // owned by the rows' layout
    auto* accountLabel = SettingsStyle::body(QStringLiteral("Calendar account"), m_rows);
    m_account = new QComboBox(m_rows);
    m_account->setAccessibleName(QStringLiteral("Calendar account"));
    accountLabel->setBuddy(m_account);
    accountRow->addWidget(accountLabel);
    accountRow->addWidget(m_account, 1);
    rows->addLayout(accountRow);

    m_status = SettingsStyle::selectableCaption(QString(), m_rows);
    m_status->setObjectName(QStringLiteral("localContextStatus"));
    rows->addWidget(m_status);

    // The profile.
    rows->addWidget(SettingsStyle::body(QStringLiteral("About you"), m_rows));
    auto* form = new QFormLayout; // owned by the rows' layout
    m_name = lineField(QStringLiteral("Name"), m_rows);
    m_role = lineField(QStringLiteral("Role"), m_rows);
    m_organization = lineField(QStringLiteral("Organization"), m_rows);
    m_responsibilities = shortTextArea(QStringLiteral("Responsibilities"), m_rows);
    m_preference = shortTextArea(QStringLiteral("How you like to prepare"), m_rows);
    form->addRow(QStringLiteral("Name"), m_name);
    form->addRow(QStringLiteral("Role"), m_role);
    form->addRow(QStringLiteral("Organization"), m_organization);
    form->addRow(QStringLiteral("Responsibilities"), m_responsibilities);
    form->addRow(QStringLiteral("How you like to prepare"), m_preference);
    rows->addLayout(form);
    m_saveProfile = new QPushButton(QStringLiteral("Save profile"), m_rows);
    rows->addWidget(m_saveProfile, 0, Qt::AlignLeft);

    // The facts, one row each.
    rows->addWidget(SettingsStyle::body(QStringLiteral("Saved facts"), m_rows));
    m_facts = new QWidget(m_rows);
    m_factRows = new QVBoxLayout(m_facts); // owned by the facts
    m_factRows->setContentsMargins(0, 0, 0, 0);
    m_factRows->setSpacing(6);
    rows->addWidget(m_facts);

    auto* actions = new QHBoxLayout; // owned by the rows' layout
    m_clear = new QPushButton(QStringLiteral("Clear saved context…"), m_rows);
    m_reset = new QPushButton(QStringLiteral("Reset saved context"), m_rows);
    actions->addWidget(m_clear);
    actions->addWidget(m_reset);
    actions->addStretch(1);
    rows->addLayout(actions);
    column->addWidget(m_rows);

    connect(m_enable, &QCheckBox::toggled, this, &LocalContextSection::setEnabled);
    // activated comes only from a choice by the user. currentIndexChanged would also fire when
    // refresh() sets the index and would start a reload from there.
    connect(m_account, &QComboBox::activated, this, &LocalContextSection::chooseAccount);
    connect(m_saveProfile, &QPushButton::clicked, this, &LocalContextSection::saveProfile);
    connect(m_clear, &QPushButton::clicked, this, &LocalContextSection::clearAccount);
    connect(m_reset, &QPushButton::clicked, this, &LocalContextSection::resetStore);
    if (m_controller) {
        // One loop can connect these signals only because their signatures match; a signal with
        // other parameters needs a connect of its own.
        for (auto changed : {&NativeMeetingContextController::knowledgeChanged, &NativeMeetingContextController::messageChanged,
                 &NativeMeetingContextController::busyChanged, &NativeMeetingContextController::writableChanged})
            connect(m_controller, changed, this, &LocalContextSection::refresh);
    }
    // Needs all the widgets above. It also starts loading the first account when the controller
    // holds none of those listed.
    refresh();
}

void LocalContextSection::setEnabled(bool on)
{
    // Changes one field in a copy of the current settings and writes the whole back, so the other
    // settings keep their values.
    Settings settings = m_model.settings.settings();
    settings.localMeetingContextEnabled = on;
    m_model.settings.setSettings(settings);
    // Called by hand, because the section listens to the controller's signals and not to the
    // settings.
    refresh();
}

void LocalContextSection::chooseAccount(int index)
{
    // An index without an item gives an empty binding, and nothing is loaded.
    const QString binding = m_account->itemData(index).toString();
    // The empty continuation is deliberate here and in the other handlers: results reach the
    // section through the controller's signals, not through the task.
    if (m_controller && !binding.isEmpty())
        QCoro::connect(m_controller->reload(binding, m_model.clock.currentDate()), m_controller.data(), [] {});
}

void LocalContextSection::saveProfile()
{
    if (!m_controller)
        return;
    // Starts from the saved profile, so whatever has no field in the form, such as the revision,
    // goes along unchanged.
    MeetingContextProfile profile = m_controller->knowledge().profile;
    profile.name = m_name->text();
    profile.role = m_role->text();
    profile.organization = m_organization->text();
    profile.responsibilities = m_responsibilities->toPlainText();
    profile.prepPreference = m_preference->toPlainText();
    QCoro::connect(m_controller->saveProfile(std::move(profile), m_controller->binding()), m_controller.data(), [] {});
}

void LocalContextSection::removeFact(const QUuid& id)
{
    if (m_controller)
        QCoro::connect(m_controller->removeFact(id, m_controller->binding()), m_controller.data(), [] {});
}

void LocalContextSection::clearAccount()
{
    if (!m_controller)
        return;
    // Asked without blocking the event loop, and only for the account shown when asked.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Clear saved context"), clearQuestion,
        QMessageBox::NoButton, this); // owned by the section until it closes
    box->setInformativeText(clearDetail);
    QPushButton* confirm = box->addButton(QStringLiteral("Clear"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Copied now, as the controller may hold another account by the time the user answers: asked
    // for A, the box clears A even if B is shown by then.
    const QString binding = m_controller->binding();
    connect(box, &QMessageBox::finished, this, [this, box, confirm, binding] {
        // Compares the button itself, because the result code of a custom button carries no usable
        // meaning. The controller is tested again since the answer comes later. The box still
        // exists here; Qt deletes it only afterwards.
        if (box->clickedButton() == confirm && m_controller)
            QCoro::connect(m_controller->clear(binding), m_controller.data(), [] {});
    });
    box->open();
}

void LocalContextSection::resetStore()
{
    if (m_controller)
        QCoro::connect(m_controller->resetStore(m_controller->binding(), m_model.clock.currentDate()), m_controller.data(), [] {});
}

void LocalContextSection::refresh()
{
    // Runs after each connected controller signal, so it must bear being repeated. It stops early
    // when the switch is off, when a first load is started and when the held account is not
    // listed; the steps after each stop rely on it.
    const bool on = m_model.settings.settings().localMeetingContextEnabled;
    m_enable->setCheckedQuietly(on);
    m_rows->setVisible(on && m_controller);
    if (!on || !m_controller)
        return;

    // The accounts, and the one the controller holds; none held yet: the first.
    const auto choices = accounts(m_calendars, m_bindings);
    // The list is refilled only when it differs, since clearing it also drops the current choice.
    // The index is set again just below.
    if (choices != m_shownAccounts) {
        m_account->clear();
        for (const auto& [binding, title] : choices)
            m_account->addItem(title, binding);
        m_shownAccounts = choices;
    }
    // With A and B listed and B held by the controller, the distance from the start is 1, which is
    // also B's index in the box.
    const auto held = std::ranges::find_if(choices, [&](const auto& choice) { return choice.first == m_controller->binding(); });
    if (held != choices.end())
        m_account->setCurrentIndex(int(held - choices.begin()));
    else if (!choices.empty() && !m_controller->busy()) {
        // Not reached while the controller is busy, so signals sent during a load do not start
        // another one. Nothing further is filled in now; the signals of this load bring refresh()
        // back.
        QCoro::connect(m_controller->reload(choices.front().first, m_model.clock.currentDate()), m_controller.data(), [] {});
        return;
    }

    // False when no account is listed, or when the controller is busy and holds none of those
    // listed. The fields are then disabled but keep their text.
    const bool ready = held != choices.end();
    const bool editable = ready && m_controller->writable() && !m_controller->busy();
    const QString status = choices.empty() ? noAccountText : m_controller->message();
    // Setting a label's text can drop what the user has selected in it, so equal text is left
    // alone.
    if (m_status->text() != status)
        m_status->setText(status);
    for (QWidget* field : std::initializer_list<QWidget*>{m_name, m_role, m_organization, m_responsibilities, m_preference, m_saveProfile})
        field->setEnabled(editable);
    // Clearing needs a listed account and an idle controller, but unlike editing it does not need
    // writable().
    m_clear->setEnabled(ready && !m_controller->busy());
    m_reset->setVisible(ready && m_controller->storeRefused());
    m_reset->setEnabled(!m_controller->busy());
    if (!ready)
        return;
    // Compared before the next line overwrites the old binding; the other way round, a change of
    // account would never be noticed.
    const bool anotherAccount = m_shownBinding != m_controller->binding();
    m_shownBinding = m_controller->binding();
    showProfile(anotherAccount);
    rebuildFacts(anotherAccount);
}

void LocalContextSection::showProfile(bool anotherAccount)
{
    // Filled again only when another account or a new revision arrives, so typing is never overwritten.
    const MeetingContextProfile& profile = m_controller->knowledge().profile;
    // The revision alone is not enough, as two accounts might carry equal ones. A busy or message
    // signal with the same account and revision ends here and leaves the typed text as it is.
    if (!anotherAccount && m_shownProfile == profile.revision)
        return;
    m_name->setText(profile.name);
    m_role->setText(profile.role);
    m_organization->setText(profile.organization);
    m_responsibilities->setPlainText(profile.responsibilities);
    m_preference->setPlainText(profile.prepPreference);
    m_shownProfile = profile.revision;
}

void LocalContextSection::rebuildFacts(bool anotherAccount)
{
    // These point into the controller's facts, so they are used only within this call and never
    // stored.
    std::vector<const MeetingContextFact*> active;
    for (const MeetingContextFact& fact : m_controller->knowledge().facts)
        if (fact.status == MeetingContextFactStatus::active)
            active.push_back(&fact);
    // Revisions are compared, not ids: a fact that keeps its id but gets a new revision has its
    // row rebuilt. The order counts too.
    std::vector<QUuid> ids;
    for (const MeetingContextFact* fact : active)
        ids.push_back(fact->revision);
    if (!anotherAccount && ids == m_shownFacts) {
        // The same facts keep their rows, but the controller may have become busy or read-only, so
        // the buttons are updated. The search reaches into the rows, where the buttons sit.
        for (QPushButton* remove : m_facts->findChildren<QPushButton*>())
            remove->setEnabled(m_controller->writable() && !m_controller->busy());
        return;
    }
    m_shownFacts = ids;

    // takeAt() hands over the layout item and returns null once the layout is empty, which ends
    // the loop. Freeing the item does not free its widget.
    while (std::unique_ptr<QLayoutItem> item{m_factRows->takeAt(0)}) {
        // Deleted later, because a rebuild may be running inside the click of a Remove button in
        // one of these rows.
        if (QWidget* row = item->widget())
            row->deleteLater();
    }
    if (active.empty()) {
        // The note sits in the same layout as the rows, so the next rebuild takes it away like any
        // row.
        m_factRows->addWidget(SettingsStyle::caption(noFactsText, m_facts));
        return;
    }
    for (const MeetingContextFact* fact : active) {
        auto* row = new QWidget(m_facts); // owned by the facts
        auto* line = new QHBoxLayout(row); // owned by the row
        line->setContentsMargins(0, 0, 0, 0);
        // The value "Product lead" with the predicate "role_v1" shows as "Product lead · Role".
        const QString text = fact->value + QStringLiteral(" · ") + readablePredicate(fact->predicate);
        line->addWidget(SettingsStyle::caption(text, row), 1);
        auto* remove = new QPushButton(QStringLiteral("Remove"), row);
        // All these buttons read "Remove", so the value tells them apart for a screen reader.
        remove->setAccessibleName(QStringLiteral("Remove ") + fact->value);
        remove->setEnabled(m_controller->writable() && !m_controller->busy());
        // The id is copied into the handler, since the fact pointer may no longer be valid when
        // the button is clicked.
        connect(remove, &QPushButton::clicked, this, [this, id = fact->id] { removeFact(id); });
        line->addWidget(remove);
        m_factRows->addWidget(row);
    }
}

} // namespace tarnwick
