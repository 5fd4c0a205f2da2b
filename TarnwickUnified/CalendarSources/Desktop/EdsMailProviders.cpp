#include "CalendarSources/Desktop/EdsMailProviders.h"

#include "CalendarSources/Desktop/EdsSupport.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace tarnwick::EdsMailProviders {

namespace {

constexpr const char* providerFolderVariable = "EDS_CAMEL_PROVIDER_DIR";
// A folder without provider lists ("*.urls") that only the system can write,
// so nothing can be planted for the library to load.
constexpr const char* noProviders = "/";

} // namespace

void leaveUnloaded()
{
    const char* set = std::getenv(providerFolderVariable);
    const std::optional<std::string> before = set ? std::optional<std::string>(set) : std::nullopt;
    ::setenv(providerFolderVariable, noProviders, 1);
    // The library scans its folder once per process; later lists find it done.
    camel_provider_init();
    if (before)
        ::setenv(providerFolderVariable, before->c_str(), 1);
    else
        ::unsetenv(providerFolderVariable);
}

} // namespace tarnwick::EdsMailProviders
