// The temporary folder: $TMPDIR when it is set and names a folder, otherwise
// a private per-user folder /tmp/pictavel-<uid> (mode 0700). Fixed work-file
// names are safe there because no other user can reach the folder.
#pragma once

#include <optional>
#include <string>

namespace pvl::win {

// The folder without a trailing '/' (except for "/" itself). Empty optional
// when the private folder cannot be made or is not safe (a link, or owned by
// another user); the last error then says why.
std::optional<std::string> TempFolder();

// The private folder's path for this user, whether or not it exists.
std::string PrivateTempFolderPath();

// Makes the folder `dir` with mode 0700, or takes it when it is already
// there as a folder (not a link) of this user, closing it to others. Empty
// optional otherwise; the last error then says why.
std::optional<std::string> PrivateFolder(const std::string& dir);

}  // namespace pvl::win
