#pragma once

#include <QString>

namespace tarnwick::PromptText {

// Calendar text made fit for a model: script and style blocks and every tag
// replaced by one space, web links by "[link omitted]", lines that mention
// dial-in details, codes or passwords emptied, control and format characters
// other than tab and line feed removed, then cut to `limit` UTF-8 bytes at a
// character boundary. Runs in linear time on any input. The preparation
// request and the brief rules both clean invitation text with it.
QString clean(const QString& text, qsizetype limit);

} // namespace tarnwick::PromptText
