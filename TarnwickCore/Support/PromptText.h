#pragma once

#include <QString>

#include <optional>

namespace tarnwick::PromptText {

// Calendar text made fit for a model: script and style blocks and every tag
// replaced by one space, web links by "[link omitted]", lines that mention
// dial-in details, codes or passwords emptied, control and format characters
// other than tab and line feed removed, then cut to `limit` UTF-8 bytes at a
// character boundary. Runs in linear time on any input. The preparation
// request and the brief rules both clean invitation text with it.
QString clean(const QString& text, qsizetype limit);

// `clean`, with every "{{" and "}}" split by a space, within the same limit.
// Prompts are assembled from templates; calendar text that reaches one must
// stay text however a later step fills it in.
QString cleanInert(const QString& text, qsizetype limit);
// Every "{{" and "}}" split by a space ("{{{" becomes "{ { {").
QString inert(const QString& text);

// An e-mail address as stored when it looks like one and fits, else none:
// it reaches a model beside cleaned text and must not carry more.
std::optional<QString> cleanEmail(const std::optional<QString>& email);

} // namespace tarnwick::PromptText
