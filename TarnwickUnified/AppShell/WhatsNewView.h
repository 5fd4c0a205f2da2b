#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

namespace tarnwick {

// The release notes of this version: a heading, the version, one bulleted,
// selectable line per note in a scroll area, and "Done" as the default
// button.
class WhatsNewView final : public QWidget {
    Q_OBJECT

public:
    WhatsNewView(QString version, QStringList notes, std::function<void()> dismiss, QWidget* parent = nullptr);
};

} // namespace tarnwick
