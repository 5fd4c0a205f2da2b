#pragma once

#include <QAccessibleWidget>

namespace tarnwick {

class MeetingHoverPreviewView;

// The hover bubble as a screen reader sees it: a button named "Open meeting
// details" whose press (and the action of that name) opens the meetings'
// details, as a click does. A bubble that opens nothing offers no action.
class HoverPreviewAccessible final : public QAccessibleWidget {
public:
    static QString openAction() { return QStringLiteral("Open meeting details"); }

    explicit HoverPreviewAccessible(MeetingHoverPreviewView* view);

    // Registers the factory that gives every bubble this interface; once.
    static void install();

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    MeetingHoverPreviewView* view() const;
};

} // namespace tarnwick
