// Placeholders "$(NAME)" in a text replaced by system values: line breaks,
// the temporary folder and the special folders, user and computer names,
// the processor, the local IP address, time stamps, persistent sequence
// counters kept in the registry, a date and time pattern, zero-padded
// sequence numbers and formatting functions applied to a variable's value.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/win/mfc_time.h"
#include "platform/win/registry_store.h"

// The key under HKEY_CURRENT_USER of the counters of
// ExpandVariablesWithCounters.
inline constexpr char kSequenceCountersKey[] = "SOFTWARE\\Quenlor\\Common\\Settings\\Counters";

// Replaces the placeholders; 0 for an empty text, otherwise 1, or with
// createFolders the folder creation's result (1 created or present, 0
// failed). A text that still holds "$(" after the folders is no path: it is
// then neither repaired nor are folders created. An empty counters key
// leaves sequence placeholders alone.
int ExpandVariables(std::string& text, bool makeValidPath, bool createFolders,
                    const std::string& countersKey);
// "#(" counts as "$("; the counters live under kSequenceCountersKey.
int ExpandVariablesWithCounters(std::string& text);
// "$(SEQNUM_FRMT_<digits>)" becomes the number padded to 1 to 9 digits
// (plain for other digit counts).
void ApplySequenceFormat(std::string& text, int digits, int32_t number);
// Replaces lead "(" name ")" by the value and each function form
// lead "(" name ":" FUNCTION ":" n [":" FUNCTION ":" n ...] ")" by the value
// passed through the functions: TRAILINGSPACES, LEADINGSPACES,
// TRAILINGPERIODS, LEADINGPERIODS, LEFT, RIGHT, XMLESCAPE.
std::string ApplyStringFunctions(const std::string& text, const std::string& variableName,
                                 const std::string& value, char leadCharacter);
// The text between prefix + function name + separator and the next ")";
// empty when either is missing.
std::string ExtractFunctionArgument(const std::string& text, const std::string& functionName,
                                    const std::string& prefix, const std::string& separator);
// The path ending with one separator ('/'); an empty path gives "/".
std::string WithTrailingBackslash(const std::string& path);
// Local time as 20240315T142501 (basic) or 2024-03-15T14.25.01.
std::string FormatNowStamp(bool basic);
std::string FormatTimeStamp(const CTime& time, bool basic);
// At most 4 bytes of the value, whatever its type; the default when the key
// or the value cannot be read.
uint32_t ReadRegistryDword(const std::string& keyPath, const std::string& valueName,
                           uint32_t defaultValue, HKEY root);
// Creates the key when needed and writes the number as REG_DWORD; failures
// are not reported.
void WriteRegistryDword(const std::string& keyPath, const std::string& valueName, uint32_t number,
                        HKEY root);

namespace pvl {
// The date and time pattern of "$(FORMATDATETIME:...)" filled from the
// calendar fields: WD, YD, YYYY, MM, M, DD, D, HH, H, NN, N, SS, S in this
// order.
std::string ApplyDateTimePattern(const std::string& pattern, const std::tm& time);
}  // namespace pvl
