#pragma once

#include <QWidget>

class QComboBox;
class QLabel;

namespace tarnwick {

class BriefFeature;
struct BriefConfiguration;

// "Preferred assistant": automatic ordering or one writer first, and under it
// in automatic mode a line on who comes first and who follows. Live, it edits
// the feature's configuration; in draft mode it edits a configuration its
// host owns and touches nothing else until the host applies it.
class AssistantPreferencePicker final : public QWidget {
    Q_OBJECT

public:
    // Live: each choice is stored in the feature's configuration.
    explicit AssistantPreferencePicker(BriefFeature& feature, QWidget* parent = nullptr);
    // Draft: each choice edits `draft`, which the host owns and keeps alive
    // as long as the picker; `draftChanged` follows every edit.
    AssistantPreferencePicker(BriefFeature& feature, BriefConfiguration& draft, QWidget* parent = nullptr);

    QComboBox& comboBox() { return *m_picker; }
    // The picker's own title; a host with a title of its own hides it.
    void setLabelHidden(bool hidden);

    // Shows the working configuration again: its choice and its summary.
    void refresh();

Q_SIGNALS:
    void draftChanged();

private:
    AssistantPreferencePicker(BriefFeature& feature, BriefConfiguration* draft, QWidget* parent);
    const BriefConfiguration& working() const;
    void choose(const QString& tag);

    BriefFeature& m_feature;
    BriefConfiguration* const m_draft; // none: live
    QLabel* m_label = nullptr;
    QComboBox* m_picker = nullptr;
    QLabel* m_summary = nullptr;
};

} // namespace tarnwick
