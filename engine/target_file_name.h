// The target name of a file-operation export: the caller's target text with
// the source file's variables filled in (their text made valid for a name),
// a bare name placed into the source's folder and its folders created. What
// the caller wrote is kept exactly.
#pragma once

#include <string>

// `target` is read and replaced. A source given as an address (http://,
// https://, file://) leaves the target as the variables made it.
void ComposeTargetFileName(const std::string& source, const std::string& options, std::string& target);
