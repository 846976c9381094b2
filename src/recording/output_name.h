// Data file names that follow the clock: strftime fields in the name (banc1-%Y-%m-%d.txt) give a
// new file whenever the expanded name changes.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace morvane {

// Whether `pattern` holds strftime fields ('%' anywhere).
bool HasTimeFields(const std::string& pattern);

// `pattern` with its fields filled in for `time` in local time; `pattern` itself when it holds
// none.
std::string ExpandOutputName(const std::string& pattern,
                             std::chrono::system_clock::time_point time);

// Why `pattern` cannot name data files (French, for the operator), or nullopt: fields only in
// the file's own name, none that writes a '/', and never an empty name.
std::optional<std::string> OutputPatternProblem(const std::string& pattern);

}  // namespace morvane
