#pragma once

#include <QTextDocument>
#include <QUrl>
#include <QVariant>

namespace tarnwick {

// The text document of a brief. It loads no resource of any kind: brief text
// comes from an assistant or a shared file, and an image or style sheet it
// names (say "file:///etc/passwd") must never make the program read a file
// or the network. Main thread.
class BriefTextDocument : public QTextDocument {
    Q_OBJECT
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

} // namespace tarnwick
