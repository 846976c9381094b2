// Option reading shared by the programs: splitting, configuration files, where each option came
// from.
#include "common/option_reading.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "common/system_reason.h"

namespace morvane {
namespace {

// `message` speaks of --name itself, not of a longer option that starts alike.
bool Names(const std::string& message, std::string_view name) {
    const std::string option = "--" + std::string(name);
    // The search goes on after a longer option: for "port", a hit inside "--port-x" is passed over
    // and a later "--port" still counts.
    for (auto at = message.find(option); at != std::string::npos;
         at = message.find(option, at + 1)) {
        const std::size_t end = at + option.size();
        if (end == message.size() ||
            (message[end] != '-' && !std::isalnum(static_cast<unsigned char>(message[end]))))
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::pair<std::string, std::optional<std::string>>> SplitOption(
    const std::string& arg) {
    // A bare "--" has no name after the dashes and is no option.
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0)
        return std::nullopt;
    const auto equals = arg.find('=');
    if (equals == std::string::npos)
        return std::pair{arg.substr(2), std::optional<std::string>()};
    // Only the first '=' splits: "--a=b=c" gives "a" and "b=c". "--a=" gives an empty value, which
    // is not the same as the nullopt of "--a".
    return std::pair{arg.substr(2, equals - 2), std::optional(arg.substr(equals + 1))};
}

std::string PlacedInFiles(const std::string& message, const OptionOrigins& origins) {
    std::map<std::string, std::vector<int>> linesByFile;
    for (const auto& [name, origin] : origins) {
        if (!origin.file.empty() && Names(message, name))
            linesByFile[origin.file].push_back(origin.line);
    }
    std::string places;
    for (auto& [file, lines] : linesByFile) {
        // The origins come in the order of option names, so the lines must be sorted before they
        // are listed. Each list holds at least one line, since an entry is made only when a line
        // is pushed; lines[0] relies on it.
        std::sort(lines.begin(), lines.end());
        places += (places.empty() ? "" : " ; ") + file +
                  (lines.size() > 1 ? ", lignes " : ", ligne ") + std::to_string(lines[0]);
        for (std::size_t i = 1; i < lines.size(); ++i)
            places += (i + 1 == lines.size() ? " et " : ", ") + std::to_string(lines[i]);
    }
    return places.empty() ? message : places + " : " + message;
}

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // The '\r' is dropped at the end only, so that files with CRLF line ends read like the others.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::string LineError(std::string_view fileName, int line, std::string_view what) {
    return std::string(fileName) + ", ligne " + std::to_string(line) + " : " + std::string(what);
}

ConfigArguments ConfigError(std::string message) {
    ConfigArguments failed;
    failed.error = std::move(message);
    return failed;
}

// A '#' after a blank starts a comment, as on a line of its own; one inside a word (a path
// such as /data/banc#2) stays.
std::string_view WithoutTrailingComment(std::string_view line) {
    // The first '#' that follows a blank cuts the line: "a = b#2 # note" becomes "a = b#2".
    for (std::size_t at = line.find('#'); at != std::string_view::npos;
         at = line.find('#', at + 1)) {
        if (at > 0 && (line[at - 1] == ' ' || line[at - 1] == '\t'))
            return Trim(line.substr(0, at));
    }
    return line;
}

}  // namespace

ConfigArguments ArgumentsFromConfig(std::string_view text, std::string_view fileName,
                                    const IsOptionName& isOption) {
    ConfigArguments result;
    int lineNumber = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank and comment lines are skipped, so that the number in a message is
        // the one an editor shows.
        ++lineNumber;
        if (line.empty() || line.front() == '#')
            continue;
        // The comment goes before '=' is looked for, so "nom # a = b" is refused instead of being
        // split inside its comment.
        line = WithoutTrailingComment(line);
        // A NUL would cut the value short wherever it is handed on as a C string.
        if (line.find('\0') != std::string_view::npos)
            return ConfigError(LineError(fileName, lineNumber, "octet nul dans la ligne"));
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            return ConfigError(LineError(fileName, lineNumber, "« nom = valeur » attendu"));
        const std::string name(Trim(line.substr(0, equals)));
        if (!isOption(name))
            return ConfigError(LineError(fileName, lineNumber, "option inconnue « " + name + " »"));
        // Name and value go in as two arguments, the value even when empty or when it holds
        // further '=' signs. Two equal origins follow, which keeps `origins` in step with `args`.
        result.args.push_back("--" + name);
        result.args.emplace_back(Trim(line.substr(equals + 1)));
        result.origins.insert(result.origins.end(), 2,
                              ArgumentOrigin{std::string(fileName), lineNumber});
    }
    return result;
}

ConfigArguments ExpandConfigFiles(const std::vector<std::string>& args, const FileReader& readFile,
                                  const IsOptionName& isOption) {
    ConfigArguments result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::optional<std::string> path;
        if (args[i] == "--config") {
            if (i + 1 == args.size())
                return ConfigError("--config : valeur manquante");
            // Takes the next argument as the path whatever it looks like, and moves past it so
            // that it is not copied as an argument of its own.
            path = args[++i];
        } else if (args[i].rfind("--config=", 0) == 0) {
            path = args[i].substr(9);
        }
        if (!path) {
            result.args.push_back(args[i]);
            // An empty origin stands for the command line; PlacedInFiles names no place for it.
            result.origins.emplace_back();
            continue;
        }
        // Cleared first, so that a reader failing without setting errno does not get the reason of
        // an older error; then the message ends after the path.
        errno = 0;
        const auto text = readFile(*path);
        if (!text) {
            // Saved before the message is built, since the allocations made there may change
            // errno.
            const int error = errno;
            return ConfigError("--config : impossible de lire « " + *path + " »" +
                               (error != 0 ? " : " + FrenchReason(error) : ""));
        }
        ConfigArguments file = ArgumentsFromConfig(*text, *path, isOption);
        // The failed result is handed on as it is: the error alone, without the arguments gathered
        // so far.
        if (!file.error.empty())
            return file;
        // The file's options take the place of --config, so their order relative to the arguments
        // before and after it is kept. They are not looked through for another --config.
        result.args.insert(result.args.end(), file.args.begin(), file.args.end());
        result.origins.insert(result.origins.end(), file.origins.begin(), file.origins.end());
    }
    return result;
}

}  // namespace morvane
