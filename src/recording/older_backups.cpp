// Older backups moved to NAME.BAK.1, .2...: the oldest has the lowest number, nothing is replaced.
#include "recording/older_backups.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>

#include "common/system_reason.h"

namespace morvane {
namespace {

// More than any folder will hold; it only bounds the retries against another program taking
// the same numbers at the same moment.
constexpr int kNumberAttempts = 100;
// Numbers of up to nine digits: an unsigned long holds them on every system.
constexpr std::size_t kMaxDigits = 9;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The number after "NAME.BAK." in `entry`, or 0 when `entry` is not such a name.
unsigned long NumberIn(std::string_view entry, std::string_view prefix) {
    if (entry.size() <= prefix.size() || entry.substr(0, prefix.size()) != prefix)
        return 0;
    const std::string_view digits = entry.substr(prefix.size());
    if (digits.size() > kMaxDigits || digits.front() == '0')
        return 0;
    unsigned long number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    return number;
}

}  // namespace

int RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot refuse by itself: look first. Another program would have to
    // create the name in between for anything to be replaced.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string NumberedBackupPath(const std::string& backup, unsigned long number) {
    return backup + "." + std::to_string(number);
}

unsigned long HighestBackupNumber(const std::string& backup) {
    const auto slash = backup.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : backup.substr(0, slash + 1);
    const std::string prefix =
        (slash == std::string::npos ? backup : backup.substr(slash + 1)) + ".";
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    unsigned long highest = 0;
    if (!dir)
        return highest;
    while (const dirent* entry = ::readdir(dir.get())) {
        const unsigned long number = NumberIn(entry->d_name, prefix);
        if (number > highest)
            highest = number;
    }
    return highest;
}

// One rename per recording: the numbers already given are never touched, so a failure leaves
// every backup where it was.
std::optional<std::string> MoveOlderBackupAside(const std::string& backup) {
    struct stat info {};
    if (::lstat(backup.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    unsigned long number = HighestBackupNumber(backup) + 1;
    int error = EEXIST;
    for (int attempt = 0; attempt < kNumberAttempts && error == EEXIST; ++attempt, ++number)
        error = RenameWithoutReplacing(backup, NumberedBackupPath(backup, number));
    if (error == 0)
        return std::nullopt;
    return "la copie précédente " + Quoted(backup) + " n'a pas pu être renommée en " +
           Quoted(NumberedBackupPath(backup, number - 1)) + " (" + FrenchReason(error) + ")";
}

}  // namespace morvane
