// Broker options: the address, the topic prefix, the user, the password file and the authority.
#include "mqtt/broker_options.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/system_reason.h"
#include "common/unique_fd.h"

namespace morvane {
namespace {

// Turns broker options given as text into the settings of an MQTT connection. SetBrokerOption
// checks one value at a time and can be called in any order; CheckBrokerOptions then judges the
// combination and settles the port, so it must come after the last of them. LoadBrokerFiles reads
// what the file options name, and MqttSettingsOf joins the options and the password. Checks answer
// with a French message to show the user, or nothing when all is well.
constexpr auto Invalid = InvalidOptionValue;

std::optional<int> ParsePort(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The conversion stops at the first character that is no digit, so "1883x" is caught by the
    // end pointer and "-1" by the range. Zero is refused too, which leaves it free to mean "no
    // port given".
    if (text.empty() || ec != std::errc() || ptr != end || value < 1 || value > 65535)
        return std::nullopt;
    return value;
}

// HOST, HOST:PORT, [IPv6] or [IPv6]:PORT.
std::optional<std::string> SetAddress(BrokerOptions& o, const std::string& value) {
    const auto invalid = [&] { return Invalid("mqtt", value, "HÔTE ou HÔTE:PORT"); };
    std::string host = value;
    std::string_view portText;
    bool portGiven = false;
    // "[::1]:8883" has its bracket closed at index 4: the host is "::1", the rest ":8883" and the
    // port text "8883". Anything but a colon after the bracket is refused.
    if (!value.empty() && value.front() == '[') {
        const auto close = value.find(']');
        if (close == std::string::npos)
            return invalid();
        host = value.substr(1, close - 1);
        const std::string_view rest = std::string_view(value).substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return invalid();
        portGiven = !rest.empty();
        if (portGiven)
            portText = rest.substr(1);
    } else if (const auto colon = value.rfind(':'); colon != std::string::npos) {
        host = value.substr(0, colon);
        portText = std::string_view(value).substr(colon + 1);
        // Kept apart from the text so that "host:" is refused for its empty port instead of
        // passing for a host without one.
        portGiven = true;
    }
    // An IPv6 address without brackets is ambiguous: "::1" was split at its last colon into host
    // ":" and port "1", and the colon left in the host gives it away.
    if (host.empty() || (host.find(':') != std::string::npos && value.front() != '['))
        return invalid();
    int port = 0;  // the default is chosen once the authority file is known
    if (portGiven) {
        const auto parsed = ParsePort(portText);
        if (!parsed)
            return invalid();
        port = *parsed;
    }
    // Written only once everything has passed, so a refused value leaves the options as they were.
    o.Host = host;
    o.Port = port;
    return std::nullopt;
}

// The broker refuses a topic that is not UTF-8 (it would drop the connection at the first
// message), and a prefix with a wildcard or an empty level names topics nobody means.
std::optional<std::string> SetTopic(BrokerOptions& o, const std::string& value) {
    std::string topic = value;
    // "labo/banc1//" becomes "labo/banc1"; a value made of slashes alone ends up empty and is
    // refused below.
    while (!topic.empty() && topic.back() == '/')
        topic.pop_back();
    // The length is tested first, which also keeps the cast to int in range. This message does not
    // quote the value, as it may hold bytes that are not valid text.
    if (topic.size() > MaxTopicPrefixBytes ||
        mosquitto_validate_utf8(topic.data(), static_cast<int>(topic.size())) != MOSQ_ERR_SUCCESS)
        return "--topic : le préfixe doit être un texte UTF-8 valide, sans caractère de contrôle, "
               "d'au plus " +
               std::to_string(MaxTopicPrefixBytes) + " octets";
    if (topic.empty() || topic.find_first_of("+#") != std::string::npos || topic.front() == '/' ||
        topic.find("//") != std::string::npos)
        return Invalid("topic", value, "préfixe des sujets MQTT, sans + ni # ni niveau vide");
    o.Topic = topic;
    return std::nullopt;
}

std::optional<std::string> SetNonEmpty(std::string& field, std::string_view option,
                                       const std::string& value, std::string_view expected) {
    if (value.empty())
        return Invalid(option, value, expected);
    field = value;
    return std::nullopt;
}

// The first line of the password file, without its line end.
std::optional<std::string> ReadPassword(const std::string& path, std::string& error) {
    const auto text = ReadTextFile(path);
    if (!text) {
        error = "--mqtt-password-file : impossible de lire " + Quoted(path) + " : " +
                FrenchReason(errno);
        return std::nullopt;
    }
    // Without a line feed, find gives npos and the whole text is taken. Only a carriage return is
    // stripped after that: spaces belong to the password.
    std::string password = text->substr(0, text->find('\n'));
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.empty()) {
        error = "--mqtt-password-file : la première ligne de " + Quoted(path) + " est vide";
        return std::nullopt;
    }
    return password;
}

// Gives 0 for a file that cannot be opened as for one without certificates. Reading stops at the
// first certificate that cannot be decoded; those before it still count.
int CountCertificates(const std::string& path) {
    BIO* file = BIO_new_file(path.c_str(), "r");
    if (file == nullptr)
        return 0;
    int count = 0;
    while (X509* certificate = PEM_read_bio_X509_AUX(file, nullptr, nullptr, nullptr)) {
        X509_free(certificate);
        ++count;
    }
    BIO_free(file);
    ERR_clear_error();  // the end of the file reads as an error
    return count;
}

// A file with no certificate would be taken now and fail every connection later.
std::optional<std::string> CheckAuthorityFile(const std::string& path) {
    // Cleared first, so that a failure that sets no errno is reported without a stale reason.
    errno = 0;
    if (!ReadTextFile(path)) {
        // Saved before the message is built, since the allocations and calls that follow may
        // change errno.
        const int error = errno;
        return "--mqtt-cafile : impossible de lire " + Quoted(path) +
               (error != 0 ? " : " + FrenchReason(error) : "");
    }
    if (CountCertificates(path) == 0)
        return "--mqtt-cafile : " + Quoted(path) +
               " ne contient aucun certificat au format PEM (-----BEGIN CERTIFICATE-----)";
    return std::nullopt;
}

}  // namespace

std::string InvalidOptionValue(std::string_view option, std::string_view value,
                               std::string_view expected) {
    return "--" + std::string(option) + " : valeur non valide « " + std::string(value) + " » (" +
           std::string(expected) + ")";
}

// On failure errno holds the reason, which the callers put in their messages.
std::optional<std::string> ReadTextFile(const std::string& path) {
    // Opened without waiting and looked at before reading: a named pipe with no writer would
    // hold the start for ever, and a folder reads as an empty file.
    struct stat info {};
    const UniqueFd fd = OpenWithoutWaiting(path, info);
    if (!fd.Valid())
        return std::nullopt;
    if (!S_ISREG(info.st_mode)) {
        // The open succeeded and left no error, so the reason is set by hand.
        errno = S_ISDIR(info.st_mode) ? EISDIR : NotARegularFile;
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        // A signal arriving during the read is no failure: the same read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // A failure midway drops what was already read: the caller gets the whole file or nothing.
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// A name added to this list needs its branch in SetBrokerOption as well, or it is recognised here
// and then reported there as unknown.
bool IsBrokerOption(std::string_view name) {
    return std::find(std::begin(BrokerOptionNames), std::end(BrokerOptionNames), name) !=
           std::end(BrokerOptionNames);
}

std::optional<std::string> SetBrokerOption(BrokerOptions& o, std::string_view name,
                                           const std::string& value) {
    if (name == "mqtt")
        return SetAddress(o, value);
    if (name == "topic")
        return SetTopic(o, value);
    if (name == "mqtt-user")
        return SetNonEmpty(o.User, name, value, "nom d'utilisateur auprès du courtier");
    if (name == "mqtt-password-file")
        return SetNonEmpty(o.PasswordFile, name, value, "fichier qui contient le mot de passe");
    if (name == "mqtt-cafile")
        return SetNonEmpty(o.CaFile, name, value, "certificat de l'autorité, au format PEM");
    return "option inconnue « --" + std::string(name) + " »";
}

std::optional<std::string> CheckBrokerOptions(BrokerOptions& o) {
    const bool broker = !o.Host.empty();
    if (broker && o.Topic.empty())
        return "--mqtt demande --topic : préfixe des sujets, par exemple labo/banc1";
    if (!broker && !o.Topic.empty())
        return "--topic demande --mqtt : adresse du courtier";
    if (!broker && (!o.User.empty() || !o.PasswordFile.empty() || !o.CaFile.empty()))
        return "--mqtt-user, --mqtt-password-file et --mqtt-cafile demandent --mqtt";
    if (!o.PasswordFile.empty() && o.User.empty())
        return "--mqtt-password-file demande --mqtt-user";
    // The port waits until now because --mqtt may come before --mqtt-cafile. One given explicitly
    // is kept, with or without an authority.
    if (broker && o.Port == 0)
        o.Port = o.CaFile.empty() ? DefaultMqttPort : DefaultMqttTlsPort;
    return std::nullopt;
}

BrokerFiles LoadBrokerFiles(const BrokerOptions& options) {
    BrokerFiles files;
    // Checked before the password, so a bad authority file ends the loading with no secret read.
    if (!options.CaFile.empty()) {
        if (auto error = CheckAuthorityFile(options.CaFile)) {
            files.error = *error;
            return files;
        }
    }
    if (!options.PasswordFile.empty()) {
        // From here on the process holds a secret: no core dump may carry it, and no other
        // process of the same user may read its memory.
        ::prctl(PR_SET_DUMPABLE, 0);
        // ReadPassword writes its message straight into files.error; the caller tells failure by
        // that field, the password staying empty.
        const auto password = ReadPassword(options.PasswordFile, files.error);
        if (!password)
            return files;
        files.password = *password;
    }
    return files;
}

std::optional<std::string> PasswordFileWarning(const BrokerOptions& options) {
    struct stat info {};
    // A file that cannot be examined gives no warning here, as reading it reports the problem.
    // Only the "others" bit counts: mode 0644 warns, 0640 does not.
    if (options.PasswordFile.empty() || ::stat(options.PasswordFile.c_str(), &info) != 0 ||
        (info.st_mode & S_IROTH) == 0)
        return std::nullopt;
    return "attention : le fichier du mot de passe " + Quoted(options.PasswordFile) +
           " peut être lu par tous les utilisateurs (chmod o-r " + options.PasswordFile + ")";
}

// Copies the port as it stands, so CheckBrokerOptions must have replaced a 0 by the default
// before.
MqttSettings MqttSettingsOf(const BrokerOptions& options, std::string password) {
    MqttSettings settings;
    settings.Host = options.Host;
    settings.Port = options.Port;
    settings.TopicPrefix = options.Topic;
    settings.User = options.User;
    settings.Password = std::move(password);
    settings.CaFile = options.CaFile;
    return settings;
}

}  // namespace morvane
