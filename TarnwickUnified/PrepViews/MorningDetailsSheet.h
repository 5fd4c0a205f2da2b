#pragma once

#include <QDialog>
#include <QPointer>

#include <optional>

class QLabel;

namespace tarnwick {

class MorningBriefFeature;
class MorningTextButton;

// The whole failure message and the technical details of the last failed
// preparation, selectable, with a way to copy both. Done, Escape and the
// window's close all end it alike.
class MorningDetailsSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 440;

    // `feature` may be none (a model without the real controller): the texts
    // are then empty.
    MorningDetailsSheet(MorningBriefFeature* feature, QWidget* parent);

    QLabel& message() const { return *m_message; }
    QLabel& details() const { return *m_details; }
    MorningTextButton& copyButton() const { return *m_copy; }
    MorningTextButton& doneButton() const { return *m_done; }

    // Message, a line feed and the details (nothing after the line feed
    // without details), read at the moment of the press.
    static QString copiedText(const QString& message, const std::optional<QString>& details);

private:
    void present();
    void copy();

    QPointer<MorningBriefFeature> m_feature;
    QLabel* m_message = nullptr;
    QLabel* m_details = nullptr;
    MorningTextButton* m_copy = nullptr;
    MorningTextButton* m_done = nullptr;
};

} // namespace tarnwick
