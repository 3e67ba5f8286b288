// Profile (INI) files with the rules of the Windows private-profile calls.
//
// Rules kept:
//  - A file name without a '/' names a file in the profile folder
//    (ProfileDirectory), as Windows puts bare names in its own folder.
//  - Section and key names match without regard to case; the first section
//    and the first key of a name count. Names and values are trimmed of
//    blanks and tabs; "[ name ]" is the section "name".
//  - A value enclosed in matching double or single quotes is read without
//    them.
//  - A line without '=' is a key without a value (it is listed among the
//    section's lines and keys); a line whose first non-blank character is ';'
//    is a comment: never a key, never listed. Lines before the first section
//    belong to no section.
//  - A missing file, section or key reads as the default (an absent default
//    as ""), with trailing blanks of the default removed.
//  - Writing creates the file and the section when missing; a new key goes
//    after the last line of its section, a new section at the end of the
//    file. A null key deletes the section, a null value deletes the key.
//  - List results (section names, key names, section lines) are strings
//    each ended by a NUL, with one more NUL at the end; when the buffer is
//    too small the list is cut and the result is size - 2. A single value is
//    cut to size - 1 characters and always ends with a NUL.
//  - Lines end with CR LF; a file whose lines end with LF alone keeps that.
// Safe forms: a file is rewritten under a temporary name and renamed into
// place (a link is followed, so the file it names is replaced), writers of
// one folder take turns through a lock, and a name or value that would break
// the line structure (CR or LF anywhere, '=' in a key, ']' in a section name,
// a key starting with '[' or ';') is refused instead of written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pvl::win {

// The folder of profile files named without a folder: $PICTAVEL_WINDOWS_DIR
// when set, else $XDG_CONFIG_HOME/pictavel (~/.config/pictavel).
std::string ProfileDirectory();
// The file a profile name stands for.
std::string ResolveProfilePath(std::string_view fileName);

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* fileName);
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName);
// The section's lines "key=value" (or "key" for a key without a value).
uint32_t GetPrivateProfileSection(const char* section, char* buffer, uint32_t size,
                                  const char* fileName);
uint32_t GetPrivateProfileSectionNames(char* buffer, uint32_t size, const char* fileName);
// Replaces every line of the section with the given list of lines (a list
// of NUL-ended strings ended by one more NUL); null deletes the section.
bool WritePrivateProfileSection(const char* section, const char* lines, const char* fileName);

// The same rules on owned strings.
std::optional<std::string> ReadProfileValue(std::string_view fileName, std::string_view section,
                                            std::string_view key);
std::vector<std::string> ReadProfileSectionNames(std::string_view fileName);
std::vector<std::string> ReadProfileKeyNames(std::string_view fileName, std::string_view section);
std::vector<std::string> ReadProfileSectionLines(std::string_view fileName,
                                                 std::string_view section);

}  // namespace pvl::win
