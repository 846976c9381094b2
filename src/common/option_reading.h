// Reading a program's options: `--name=value` or `--name value`, and configuration files of
// `name = value` lines whose origin (file and line) follows each option into its messages.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane {

// Where an argument was written.
struct ArgumentOrigin {
    std::string file;  // empty: the command line
    int line = 0;
};
// Where each option (by its name without dashes) was last given.
using OptionOrigins = std::map<std::string, ArgumentOrigin>;

// `message` led by the files and lines of the options it names ("b.conf, ligne 3 : ..." or
// "b.conf, lignes 3 et 4 : ..."); unchanged for options from the command line.
std::string PlacedInFiles(const std::string& message, const OptionOrigins& origins);

// The options of a configuration file as arguments: one `name = value` a line, the option's
// long name without its dashes (one that `isOption` knows); blank lines and lines starting with '#'
// are skipped, and a
// '#' after a blank ends the line's value (a trailing comment). A
// message naming `fileName` and the line when a line is not of that form.
struct ConfigArguments {
    std::vector<std::string> args;
    std::string error;
    std::vector<ArgumentOrigin> origins;  // one per argument
};
using IsOptionName = std::function<bool(std::string_view name)>;
ConfigArguments ArgumentsFromConfig(std::string_view text, std::string_view fileName,
                                    const IsOptionName& isOption);

// Replaces each `--config FILE` (or `--config=FILE`) by the options that FILE holds, read
// with `readFile` (nullopt when it cannot be read). A configuration file cannot name another.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;
ConfigArguments ExpandConfigFiles(const std::vector<std::string>& args, const FileReader& readFile,
                                  const IsOptionName& isOption);

// Splits "--name=value" or "--name"; nullopt for an argument that is no option.
std::optional<std::pair<std::string, std::optional<std::string>>> SplitOption(
    const std::string& arg);

}  // namespace morvane
