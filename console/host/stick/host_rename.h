// Renaming on the host without ever replacing an entry, on file systems with or without
// RENAME_NOREPLACE.
#pragma once

#include <filesystem>

namespace host {

// The host's means of renaming that a test may take away: RENAME_NOREPLACE, as FAT through FUSE
// and network file systems lack it, and hard links too, as FAT lacks them.
enum class RenameMeans { kAll, kWithoutNoReplace, kWithoutNoReplaceOrLinks };

// Renames `from` to `to` unless an entry is named `to`; returns 0 or the errno value (EEXIST when
// `to` is taken). `means` limits what is tried, for tests; the host's own lacks are found anyway.
int RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                           RenameMeans means);

}  // namespace host
