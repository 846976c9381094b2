// Checks of the files that the options name, so that a bad path is refused at the start.
#include "recorder/option_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/system_reason.h"
#include "recording/data_file_kind.h"
#include "recording/output_name.h"

namespace morvane {
namespace {

std::string Reason() {
    return FrenchReason(errno);
}

// A file already there is appended to only when it is a data file; anything else is someone
// else's and stays as it is.
std::optional<std::string> CheckExistingOutput(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return std::nullopt;
    const auto kind = DataFileKindAt(path);
    if (!kind && errno != EINVAL)
        return "--output : impossible de lire " + Quoted(path) + " : " + FrenchReason(errno);
    if (!kind || *kind == DataFileKind::Foreign)
        return "--output : " + Quoted(path) +
               " n'est pas un fichier de données de Morvane ; il n'a pas été modifié. Choisissez "
               "un autre nom de fichier.";
    return std::nullopt;
}

// The data file is opened later, and appended to: its folder must be there and writable now,
// and a file of that name must be a data file.
std::optional<std::string> CheckOutput(const std::string& pattern) {
    if (auto problem = OutputPatternProblem(pattern))
        return "--output : " + *problem;
    const std::string path = ExpandOutputName(pattern, std::chrono::system_clock::now());
    if (auto refusal = CheckExistingOutput(path))
        return refusal;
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
    const ConfigArguments expanded = ExpandConfigFiles(args, ReadTextFile, IsRecorderOption);
    if (!expanded.error.empty())
        return {std::nullopt, "", expanded.error};
    ParsedOptions parsed = ParseArguments(expanded.args, expanded.origins);
    if (!parsed.options)
        return {std::nullopt, "", parsed.error};
    if (parsed.options->Help)
        return {parsed.options, "", ""};
    if (auto error = CheckFiles(*parsed.options))
        return {std::nullopt, "", PlacedInFiles(*error, parsed.origins)};
    BrokerFiles broker = LoadBrokerFiles(parsed.options->Broker);
    if (!broker.error.empty())
        return {std::nullopt, "", PlacedInFiles(broker.error, parsed.origins)};
    return {parsed.options, std::move(broker.password), ""};
}

}  // namespace morvane
