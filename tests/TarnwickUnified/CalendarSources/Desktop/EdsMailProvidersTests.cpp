#include "CalendarSources/Desktop/EdsMailProviders.h"

#include "CalendarSources/Desktop/EdsSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace tarnwick {
namespace {

// What a process sees after the call, the environment its children get, and
// the first source made, which is when the library registers its providers.
int mailProvidersAfterASource(const char* userValue)
{
    if (userValue)
        ::setenv("EDS_CAMEL_PROVIDER_DIR", userValue, 1);
    else
        ::unsetenv("EDS_CAMEL_PROVIDER_DIR");
    EdsMailProviders::leaveUnloaded();
    const char* now = std::getenv("EDS_CAMEL_PROVIDER_DIR");
    if (userValue ? (!now || std::strcmp(now, userValue) != 0) : now != nullptr) {
        std::fprintf(stderr, "the environment was not restored\n");
        return 2;
    }
    eds::ErrorSlot error;
    const auto source = eds::adopt(e_source_new(nullptr, nullptr, error.out()));
    if (!source) {
        std::fprintf(stderr, "no source: %s\n", qPrintable(error.message()));
        return 3;
    }
    // Listing them loads every provider the library knows of.
    g_list_free(camel_provider_list(TRUE));
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("camel-providers/") != std::string::npos) {
            std::fprintf(stderr, "loaded: %s\n", line.c_str());
            return 4;
        }
    }
    return 0;
}

// Each case in a process of its own: the library scans for providers once.
TEST(EdsMailProviders, ASourceMadeAfterwardsLoadsNoMailProviderAndTheEnvironmentIsTheUsers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(mailProvidersAfterASource(nullptr)), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(mailProvidersAfterASource("/opt/mail/providers")), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tarnwick
