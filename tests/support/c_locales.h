// The C library's data for the locales whose data-file texts are tested, compiled into the build
// folder (tests/CMakeLists.txt) so that no test depends on the locales a machine has generated.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace morvane::testing {

// Whether `name` (fr_CH) is among the compiled locales.
inline bool HasTestLocale(const std::string& name) {
    return std::filesystem::exists(std::filesystem::path(MORVANE_TEST_LOCPATH) / (name + ".UTF-8") /
                                   "LC_TIME");
}

// Points the C library at the compiled locales, before any test asks it for one: a locale it
// failed to find is remembered as missing.
inline const bool kTestLocalesInUse = ::setenv("LOCPATH", MORVANE_TEST_LOCPATH, 1) == 0;

}  // namespace morvane::testing
