// Texts of the framework's error display.
#include "common/app_texts.h"

#include <cctype>

namespace morvane {

std::string ApplicationTitle(std::string_view programFileName) {
    const auto slash = programFileName.find_last_of('/');
    if (slash != std::string_view::npos)
        programFileName.remove_prefix(slash + 1);
    // Without a dot, find gives npos and the whole name is kept; a name starting with a dot gives
    // an empty title.
    std::string title(programFileName.substr(0, programFileName.find('.')));
    for (std::size_t i = 0; i < title.size(); ++i) {
        const auto c = static_cast<unsigned char>(title[i]);
        title[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
    }
    return title;
}

std::string WithFullStop(std::string message) {
    // Compared as unsigned, the bytes of an accented UTF-8 letter sort after '.', so a message
    // ending in "é" gets its stop.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message += '.';
    return message;
}

}  // namespace morvane
