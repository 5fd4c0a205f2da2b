#pragma once

// Plain standard C++: the hook process includes this and must not load Qt.

#include <cstddef>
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

// Copying, comparing, writing and decoding a parsed value recurse once per
// level, so a hostile document nested thousands deep would exhaust the stack.
// Nothing this program reads comes near this depth.
inline constexpr std::size_t maximumNesting = 256;

// Whether the arrays and objects of `text` nest deeper than `maximumNesting`,
// counting brackets outside strings. Malformed text is left to the reader.
constexpr bool nestsTooDeep(std::string_view text)
{
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maximumNesting)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

} // namespace tarnwick::json
