// Older backups of a data file kept under numbered names, and renames that never replace.
#pragma once

#include <optional>
#include <string>

namespace morvane {

// Renames `from` to `to` unless something already has the name `to`: then nothing moves and
// the result is EEXIST. Returns 0 or the failure's errno.
int RenameWithoutReplacing(const std::string& from, const std::string& to);

// The numbered name NAME.BAK.n of a backup NAME.BAK.
std::string NumberedBackupPath(const std::string& backup, unsigned long number);

// The highest n among the files NAME.BAK.n beside `backup`; 0 when there is none.
unsigned long HighestBackupNumber(const std::string& backup);

// When a regular file has the name `backup`, moves it to the next numbered name, one above the
// highest there is, so that no backup is ever replaced. When that fails, returns why as a French
// clause for the operator's message ("la copie précédente « ... » n'a pas pu être renommée en
// « ... » (...)"); the file is then where it was.
std::optional<std::string> MoveOlderBackupAside(const std::string& backup);

}  // namespace morvane
