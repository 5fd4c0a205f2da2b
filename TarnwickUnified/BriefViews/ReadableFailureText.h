#pragma once

#include <QString>

class QLabel;

namespace tarnwick {

// Shows a message that may carry a failure's codes ("[CLI_EXIT · process] …
// Diagnostics: exit=1") on `label`: the label, and so what a screen reader
// speaks, reads the sentence alone; the codes stay in its tooltip for
// whoever reports the failure. A message without codes is shown as it is.
void showReadableFailure(QLabel& label, const QString& message);

} // namespace tarnwick
