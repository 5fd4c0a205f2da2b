#pragma once

#include "MeetingBriefs/BriefWriter.h"

#include <QWidget>

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarnwick {

class BriefFeature;
class MorningModelRow;

// The models the morning brief runs Claude and Codex with: per assistant the
// runtime default or a custom model ID, applied explicitly and stored in the
// brief configuration. Meeting briefs and the preferred assistant are not
// affected.
class MorningModelSettings final : public QWidget {
    Q_OBJECT

public:
    explicit MorningModelSettings(BriefFeature& feature, QWidget* parent = nullptr);
    ~MorningModelSettings() override;

    // Reads the stored IDs and the reviewed profiles' models again; a row's
    // mode and typed text stay until the view is shown again.
    void refresh();

    // The row of `claude` or `codex`.
    MorningModelRow& row(BriefWriter writer);

protected:
    // Each showing starts from the stored IDs: a stored ID opens in custom
    // mode in its field, a custom mode with nothing applied is dropped.
    void showEvent(QShowEvent* event) override;

private:
    std::array<MorningModelRow*, 2> m_rows{};
};

// One assistant's model: a picker of the two modes, the default's note, the
// ID field with "Apply" and the warning of an ID that cannot be used.
class MorningModelRow final : public QWidget {
    Q_OBJECT

public:
    MorningModelRow(BriefFeature& feature, BriefWriter writer, QWidget* parent = nullptr);

    // Custom mode exactly when an ID is stored, with that ID in the field.
    void rebuildFromStored();
    void refresh();
    // "Apply" and Return: the trimmed text is stored when it is a valid ID.
    void apply();
    // The picker's choice; the runtime default erases the stored ID at once.
    void setCustom(bool custom);

    QComboBox& picker() { return *m_picker; }
    QLabel& defaultNote() { return *m_note; }
    QLineEdit& field() { return *m_field; }
    QPushButton& applyButton() { return *m_apply; }
    QLabel& warning() { return *m_warning; }
    QWidget& customRow() { return *m_customRow; }

private:
    const QString& storedID() const;
    void store(const QString& id);

    BriefFeature& m_feature;
    const BriefWriter m_writer;
    bool m_custom = false;

    QComboBox* m_picker = nullptr;
    QLabel* m_note = nullptr;
    QWidget* m_customRow = nullptr;
    QLineEdit* m_field = nullptr;
    QPushButton* m_apply = nullptr;
    QLabel* m_warning = nullptr;
};

} // namespace tarnwick
