// Checks of the files that the options name, so that a bad path is refused at the start.
#include "recorder/option_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morvane {
namespace {

std::string Quoted(const std::string& path) {
    return "« " + path + " »";
}

std::string Reason() {
    return std::strerror(errno);
}

// The data file is created later, after a backup of any file of that name: its folder must be
// there and writable now.
std::optional<std::string> CheckOutput(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return "--output : " + Quoted(path) + " est un dossier";
    const auto slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return "--output : le dossier " + Quoted(folder) + " n'existe pas";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "--output : impossible d'écrire dans le dossier " + Quoted(folder) + " : " +
               Reason();
    return std::nullopt;
}

std::optional<std::string> CheckFiles(const RecorderOptions& options) {
    if (!options.OutputPath.empty()) {
        if (auto error = CheckOutput(options.OutputPath))
            return error;
    }
    return std::nullopt;
}

}  // namespace

LoadedOptions LoadOptions(const std::vector<std::string>& args) {
    const ConfigArguments expanded = ExpandConfigFiles(args, ReadTextFile);
    if (!expanded.error.empty())
        return {std::nullopt, "", expanded.error};
    ParsedOptions parsed = ParseArguments(expanded.args);
    if (!parsed.options)
        return {std::nullopt, "", parsed.error};
    if (parsed.options->Help)
        return {parsed.options, "", ""};
    if (auto error = CheckFiles(*parsed.options))
        return {std::nullopt, "", *error};
    BrokerFiles broker = LoadBrokerFiles(parsed.options->Broker);
    if (!broker.error.empty())
        return {std::nullopt, "", broker.error};
    return {parsed.options, std::move(broker.password), ""};
}

}  // namespace morvane
