#pragma once

#include <QString>

class QLabel;
class QWidget;

// Text from calendars, agents or the user shown in a widget. Qt reads a
// label's or a tooltip's text as HTML whenever it merely looks like HTML, and
// its document then loads the images it names, local files included, so a
// meeting title could read files or exhaust memory. Such text reaches Qt only
// through these functions.
namespace tarnwick::PlainText {

// A tooltip that shows `text` exactly as written, line breaks kept: escaped
// inside <qt>…</qt>, so Qt never reads it as markup.
QString toolTip(const QString& text);

// Sets `widget`'s tooltip to `text` as `toolTip` does, and its accessible
// description to `text` itself: without one, a screen reader is handed the
// tooltip's markup. A description set afterwards replaces it.
void setToolTip(QWidget& widget, const QString& text);
// The same with a description of its own: a tooltip that keeps a failure's
// codes for whoever reports it, while a screen reader hears `spoken`, the
// readable sentence.
void setToolTip(QWidget& widget, const QString& text, const QString& spoken);

// Sets `label`'s text as plain text, whatever it looks like.
void setText(QLabel& label, const QString& text);

// A button's or check box's text that shows `text` as written: Qt takes the
// letter after an "&" as the keyboard mnemonic and hides the "&", so each is
// doubled.
QString buttonText(QString text);

} // namespace tarnwick::PlainText
