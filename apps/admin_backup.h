#pragma once
// orvexa-admin's backup, restore and upgrade of a whole root: what a practice
// would lose, in one .tar.zst with a manifest and SHA-256 checksums.

#include <filesystem>
#include <functional>
#include <string>

#include "platform/files.h"

namespace orvexa::admin {

// The version this program writes into the roots it lays out.
std::string program_version();

// The version file of a root: where it lies, and what it says ("" when there
// is none: an installation from before versions were recorded).
std::filesystem::path version_file(const std::filesystem::path& root);
std::string installed_version(const std::filesystem::path& root);
bool write_version(const std::filesystem::path& root, std::string& why);

// -1, 0, 1 as dotted version `a` is older than, the same as, newer than `b`.
int compare_versions(const std::string& a, const std::string& b);

// Writes the backup of the root `files` works on into `out`. Returns the exit
// status; messages go to standard error.
int backup(const Files& files, const std::filesystem::path& out, bool with_backups);

// Restores `archive` into the empty root of `files`, after every checksum was
// found right; `lay_out` then makes the links and scripts of each edition
// named in the archive (by its edition name), and returns false when it failed.
int restore(const Files& files, const std::filesystem::path& archive,
            const std::function<bool(const std::string& edition)>& lay_out);

// Brings an installation of an older version up to this program's, backing
// it up first and saying what was done. 0 when nothing was needed or all went
// well; 1 when it could not be done (a newer installation included).
int migrate(const Files& files);

}  // namespace orvexa::admin
