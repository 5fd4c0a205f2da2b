#pragma once

#include "MeetingDetailViews/StyledText.h"

#include <QTextCharFormat>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

namespace tarnwick {

// The text document that shows a rendered description. It holds runs only,
// and it loads no resources of any kind: an image or style sheet named by
// invitation markup (say "file:///etc/passwd") must never make the program
// read a file or the network. Main thread.
class DescriptionDocument : public QTextDocument {
    Q_OBJECT
public:
    using QTextDocument::QTextDocument;

    // Replaces the content with these runs, in order.
    void setStyledText(const StyledText& text);

    // How one run looks: intents as weight, slant, fixed pitch and strike-out;
    // a link as an anchor in the link colour.
    static QTextCharFormat charFormat(const StyledRun& run);

    // Opens a description link in the desktop's browser, only when it is a
    // safe https link; anything else is ignored. Never through a shell.
    static bool openLink(const QUrl& link);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

} // namespace tarnwick
