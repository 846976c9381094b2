// A data file opened for viewing: read once through a mapping, then lines read again with pread,
// and its growth, shortening, replacement or removal noticed while it is shown.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "common/unique_fd.h"
#include "recording/recording_reader.h"

namespace morvane::viewer {

class FileSource final : public ByteSource {
  public:
    explicit FileSource(int fd) : fd_(fd) {}
    std::string_view Read(std::uint64_t from, std::uint64_t to, std::string& buffer) override;

  private:
    int fd_;
};

enum class FileChange { None, Grew, Shrunk, Replaced, Gone };

class RecordingFile {
  public:
    // Opens and reads `path`; on failure returns the operator's message (French).
    std::optional<std::string> Open(const std::string& path, const ReadOptions& options = {});

    const Recording& Get() const { return recording_; }
    Recording& Get() { return recording_; }
    ByteSource& Source() { return source_; }
    const std::string& Path() const { return path_; }
    // Which file was opened, so that an export can refuse to land on it.
    dev_t Device() const { return device_; }
    ino_t Inode() const { return inode_; }

    // Looks at the file again: new whole lines are read. Once the file was shortened, replaced
    // or removed, the lines already read stay shown and nothing more is read.
    FileChange Poll();

  private:
    std::string path_;
    UniqueFd fd_;
    FileSource source_{-1};
    Recording recording_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool stopped_ = false;
};

// The operator's words for what the reading found: "3 lignes illisibles (première : ligne 12)",
// a torn last line, NUL bytes, lines dated before the line before them and the zone's changes
// of hour; empty when all is well. With `source`, the lines dated back are counted one by one
// where a block holds some of both.
std::string ReadingNotes(const Recording& recording, ByteSource* source = nullptr);
// Why a file shows nothing: empty, header alone, not a data file; empty when it shows lines.
std::string EmptyReason(const Recording& recording);

}  // namespace morvane::viewer
