// Texts of the framework's error display: the application's title and the full-stop rule.
#pragma once

#include <string>
#include <string_view>

namespace morvane {

// The program file's name up to its first dot, first letter capital and the rest lower case:
// "morvane" and "MORVANE.EXE" both give "Morvane".
std::string ApplicationTitle(std::string_view programFileName);

// A full stop is added when the message's last character sorts after '.' (letters and digits
// do; ')', '!' and '.' do not).
std::string WithFullStop(std::string message);

}  // namespace morvane
