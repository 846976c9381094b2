// Writing the archive's log lines.
#include "archive/archive_log.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace morvane::archive {

namespace {

// systemd sets JOURNAL_STREAM to the device and inode of the stream it reads.
bool WritesToJournal(std::FILE* out) {
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat info {};
    if (stream == nullptr || ::fstat(fileno(out), &info) != 0)
        return false;
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) == stream;
}

}  // namespace

ArchiveLog::ArchiveLog(std::FILE* out) : out_(out), dated_(!WritesToJournal(out)) {}

void ArchiveLog::Event(std::string_view text) {
    if (dated_) {
        char stamp[32];
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
        std::fputs(stamp, out_);
    }
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

}  // namespace morvane::archive
