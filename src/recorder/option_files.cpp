// Checks of the files that the options name, so that a bad path is refused at the start.
#include "recorder/option_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace morvane {
namespace {

std::string Quoted(const std::string& path) {
    return "« " + path + " »";
}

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
    ParsedOptions parsed = ParseArguments(expanded.args);
    if (!parsed.options)
        return {std::nullopt, "", parsed.error};
    if (parsed.options->Help)
        return {parsed.options, "", ""};
    if (auto error = CheckFiles(*parsed.options))
        return {std::nullopt, "", *error};
    std::string password;
    if (!parsed.options->MqttPasswordFile.empty()) {
        std::string error;
        const auto read = ReadPassword(parsed.options->MqttPasswordFile, error);
        if (!read)
            return {std::nullopt, "", error};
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
