// Expansion of the strftime fields of a data file name.
#include "recording/output_name.h"

#include <ctime>
#include <vector>

namespace morvane {
namespace {

// Longer results than this are no file name anyway (NAME_MAX is 255 bytes).
constexpr std::size_t MaxExpandedName = 4096;

// Gives the index just after the last slash: 6 for "/data/a.txt", 0 without a folder.
std::size_t NameStart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

bool HasTimeFields(const std::string& pattern) {
    return pattern.find('%') != std::string::npos;
}

std::string ExpandOutputName(const std::string& pattern,
                             std::chrono::system_clock::time_point time) {
    if (!HasTimeFields(pattern))
        return pattern;
    // Fields are filled in local time, so a name with the day in it changes at local midnight.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    std::vector<char> name(256);
    for (;;) {
        const std::size_t length = std::strftime(name.data(), name.size(), pattern.c_str(), &local);
        // strftime returns 0 both for a buffer too small and for an empty result, so the buffer
        // doubles from 256 up to MaxExpandedName before 0 is taken as the answer.
        if (length > 0 || name.size() >= MaxExpandedName)
            return std::string(name.data(), length);
        name.resize(name.size() * 2);
    }
}

std::optional<std::string> OutputPatternProblem(const std::string& pattern) {
    if (!HasTimeFields(pattern))
        return std::nullopt;
    const std::size_t nameStart = NameStart(pattern);
    // The first percent sign is enough to test: when it lies in the name, the folder part has no
    // field and expansion copies it unchanged.
    if (pattern.find('%') < nameStart)
        return "les champs de date (%Y, %m, %d...) ne sont permis que dans le nom du fichier, "
               "pas dans celui du dossier";
    const std::string name =
        ExpandOutputName(pattern, std::chrono::system_clock::now()).substr(nameStart);
    // A field may expand to nothing, as %p does in some locales.
    if (name.empty())
        return "le nom du fichier ne donne aucun caractère une fois les champs de date remplis";
    // Such a slash would turn the start of the name into a folder.
    if (name.find('/') != std::string::npos)
        return "un champ de date écrit un « / » (%D, %x...) : préférez %Y-%m-%d";
    return std::nullopt;
}

}  // namespace morvane
