#pragma once

#include <QString>

#include <optional>

namespace tarnwick {

// The given name to greet the user with, taken from the account's full name;
// none when the name looks like an account label, an address or anything but
// a person's name.
std::optional<QString> firstName(const std::optional<QString>& fullName);

} // namespace tarnwick
