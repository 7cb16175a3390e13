#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Files only the bridge's own user may read: the trace folder and its files
// hold customers' names, phones and addresses. Modes 0700/0600 here; on
// Windows an access list that names this user alone, which the folder's files
// inherit.
namespace os {

// Makes `folder` and any missing level above it, each only this user's.
std::error_code make_private_folders(const std::filesystem::path& folder);

// Makes the one folder `folder` (its parent exists) only this user's; an
// existing one of this user's, made by an earlier version, is closed to
// others too. Returns 0, or the error number when it could not be made.
int make_private_folder(const std::filesystem::path& folder);

// Closes an existing folder of this user's to everyone else.
void restrict_private_folder(const std::filesystem::path& folder);

// Whether `folder` is an existing folder.
bool is_folder(const std::filesystem::path& folder);

// Writes `bytes` to `path` in one write (appending, or replacing the
// file's content), the file only this user's. Returns 0 or the error number.
int write_private_file(const std::string& path, bool append, std::string_view bytes);

// Makes a new file in `folder`, writes a byte, and removes it again: whether
// the folder takes new files. Returns 0 or the error number.
int probe_new_file(const std::filesystem::path& folder);

// Removes the regular files (never links) in `folder` last written before
// `limit` (seconds since 1970); returns how many went.
int remove_files_older_than(const std::filesystem::path& folder, std::int64_t limit);

// Whether this user may make files in `folder` (an existing one).
bool may_write_in(const std::filesystem::path& folder);

// The system's text for an error number these functions returned.
std::string error_text(int error);

}  // namespace os
