#pragma once

#include <QString>

#include <functional>

namespace tarnwick {

// The rendered width of a text in points. The tile view supplies one backed
// by its font; it must grow with the length of the text.
using TextMeasure = std::function<double(const QString&)>;

namespace TimelineLabelFitting {

// The label with its whitespace collapsed to single spaces when it fits the
// width; otherwise its longest fitting prefix, trimmed, with a closing ".".
// Empty when not even "." fits. Labels over 512 characters are always
// shortened.
QString fit(const QString& label, double width, const TextMeasure& measure);

} // namespace TimelineLabelFitting

} // namespace tarnwick
