#pragma once

#include <QString>

#include <map>
#include <vector>

namespace tarnwick::BriefTemplate {

using Values = std::map<QString, QString>;
using Lists = std::map<QString, std::vector<Values>>;

// Fills a prompt template: {{name}} variables, {{#name}}…{{/name}} sections
// (shown when set, repeated per list item) and {{^name}}…{{/name}} inverted
// sections. One pass over the template: text that a value or a list item
// inserts is never read as template again, so calendar text holding "{{…}}"
// cannot expand other variables or sections. Sections nest at most 8 deep;
// deeper section tags stay as text.
QString render(const QString& text, const Values& values, const Lists& lists = {});

// The leading whole paragraphs (split at blank lines) that fit in
// `maxCharacters` user-perceived characters, each counted with its separator.
QString trimParagraphs(const QString& text, qsizetype maxCharacters);

} // namespace tarnwick::BriefTemplate
