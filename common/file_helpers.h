// Whole text files and byte buffers written and read with the system's file
// result: 0 on success, 1 on failure with the error's message text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Low 32 bits of the file's size; 0 when it cannot be opened or measured.
uint32_t GetFileSizeOf(const std::string& name);

// Writes the text at the end of the file opened with `flags` (0: create,
// text mode, write); in text mode line feeds are written as CR LF. With
// `make_valid` the path is repaired first (MakeValidPath); with
// `create_directory` its missing folders are created. A file that is created
// anew replaces an existing one only once the new content is complete.
int WriteTextFile(const std::string& path, const std::string& text, std::string& message,
                  uint32_t flags, bool make_valid, bool create_directory);

// The bytes with the flags as given (no default, no repair, no folders).
int WriteBufferFile(const std::string& path, const void* buffer, size_t length,
                    std::string& message, uint32_t flags);

// The file's lines joined by line feeds (CR LF read as LF), without a final
// line feed and without the empty lines before the first non-empty one.
int ReadTextFile(const std::string& path, std::string& text, std::string& message);

// Removes a work file when it is there. An empty path, a missing file or one
// that cannot be removed is no error: the caller has nothing left to do.
void RemoveFileQuietly(const std::string& path);
