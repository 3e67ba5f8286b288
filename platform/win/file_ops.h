// Whole-file operations with the system's result convention: 0 on success,
// 1 on failure with the error's message text in `message` (the thread's last
// error is set as well). A target that is replaced is never removed before
// its replacement exists: the new bytes go to an unnamed file in its folder
// (pending_file.h), which then takes its place in one step.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace pvl::win {

int ReadFileBytes(const std::string& path, std::string& bytes, std::string& message);

// Opens with `flags` (file.h; 0 means create + write), appends at the end of
// the file (so kFileModeNoTruncate appends) and writes the bytes as given.
int WriteFileBytes(const std::string& path, std::string_view bytes, uint32_t flags,
                   std::string& message);

// Replaces (or creates) the file's whole content safely: temporary name
// beside it, then rename. An existing file keeps its mode, owner and group,
// a link at the path is written through, and a file with other hard links,
// a device, FIFO or socket, or a file the caller may not write is refused
// (pending_file.h).
int ReplaceFileBytes(const std::string& path, std::string_view bytes, std::string& message);
// The same for bytes that are a changed copy of the file `from`: a new file
// takes from's permission bits less the creation mask, as CopyFile gives
// them.
int ReplaceFileBytesAsCopyOf(const std::string& path, std::string_view bytes, const std::string& from,
                             std::string& message);
// The same with the content given as consecutive pieces, written one after
// the other (nothing joins them in memory first).
int ReplaceFilePieces(const std::string& path, std::initializer_list<std::string_view> pieces,
                      std::string& message);

// Copies a regular file's bytes in constant memory; a device, FIFO or
// socket is refused (kErrorNotRegularFile). A new target gets the source's
// permission bits less the creation mask; an existing one is replaced as
// ReplaceFileBytes replaces it. With fail_if_exists an existing target
// makes it fail (checked atomically).
int CopyFile(const std::string& from, const std::string& to, bool fail_if_exists,
             std::string& message);
// The copy a move across file systems makes: the target's name takes the
// copy, whatever regular file or link was there (a file with other names
// too), and the copy keeps the source's owner and group where the process
// may set them, its mode and its times, as a renamed file would.
int CopyFileAsMoved(const std::string& from, const std::string& to, bool fail_if_exists, std::string& message);

// Renames; across file systems it copies and then deletes the source.
int MoveFile(const std::string& from, const std::string& to, bool replace_existing,
             std::string& message);

int DeleteFile(const std::string& path, std::string& message);

// Makes the folder entry that names `path` durable (a new name or a
// rename). Best effort: a folder that cannot be synced (some file systems
// refuse) loses at most the name in a crash.
void SyncFolderOf(const std::string& path);

// Size in bytes; empty when the file cannot be examined.
std::optional<uint64_t> FileSize(const std::string& path);

}  // namespace pvl::win
