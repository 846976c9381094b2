// Checks of the files that the options name, so that a bad path is refused at the start.
#include "recorder/option_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/system_reason.h"
#include "recording/data_file_kind.h"
#include "recording/output_name.h"

namespace morvane {
namespace {

std::string Reason() {
    return std::strerror(errno);
}

// The first line of the password file, without its line end.
std::optional<std::string> ReadPassword(const std::string& path, std::string& error) {
    const auto text = ReadTextFile(path);
    if (!text) {
        error = "--mqtt-password-file : impossible de lire " + Quoted(path) + " : " + Reason();
        return std::nullopt;
    }
    std::string password = text->substr(0, text->find('\n'));
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.empty()) {
        error = "--mqtt-password-file : la première ligne de " + Quoted(path) + " est vide";
        return std::nullopt;
    }
    return password;
}

std::optional<std::string> CheckReadable(const std::string& option, const std::string& path) {
    std::ifstream file(path);
    struct stat info {};
    if (!file || ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return option + " : impossible de lire " + Quoted(path);
    return std::nullopt;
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
    if (!options.MqttCaFile.empty())
        return CheckReadable("--mqtt-cafile", options.MqttCaFile);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadTextFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    return text.str();
}

LoadedOptions LoadOptions(const std::vector<std::string>& args) {
    const ConfigArguments expanded = ExpandConfigFiles(args, ReadTextFile);
    if (!expanded.error.empty())
        return {std::nullopt, "", expanded.error};
    ParsedOptions parsed = ParseArguments(expanded.args, expanded.origins);
    if (!parsed.options)
        return {std::nullopt, "", parsed.error};
    if (parsed.options->Help)
        return {parsed.options, "", ""};
    if (auto error = CheckFiles(*parsed.options))
        return {std::nullopt, "", PlacedInFiles(*error, parsed.origins)};
    std::string password;
    if (!parsed.options->MqttPasswordFile.empty()) {
        std::string error;
        const auto read = ReadPassword(parsed.options->MqttPasswordFile, error);
        if (!read)
            return {std::nullopt, "", PlacedInFiles(error, parsed.origins)};
        password = *read;
    }
    return {parsed.options, password, ""};
}

MqttSettings MqttSettingsOf(const RecorderOptions& options, std::string password) {
    MqttSettings settings;
    settings.Host = options.MqttHost;
    settings.Port = options.MqttPort;
    settings.TopicPrefix = options.Topic;
    settings.User = options.MqttUser;
    settings.Password = std::move(password);
    settings.CaFile = options.MqttCaFile;
    return settings;
}

}  // namespace morvane
