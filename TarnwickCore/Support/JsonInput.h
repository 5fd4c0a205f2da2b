#pragma once

// Plain standard C++: the hook process includes this and must not load Qt.

#include <string_view>

namespace tarnwick::json {

// nlohmann's reader ends the text at the first NUL byte and skips a leading
// UTF-8 byte-order mark. JSON text holds neither, and "{...}" NUL "{...}"
// would otherwise read as its first object alone, so such bytes are refused
// before they reach the reader.
constexpr bool hasBytesOutsideJson(std::string_view text)
{
    return text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF");
}

} // namespace tarnwick::json
