// The target name of a file-operation export: the caller's target text with
// the source file's variables filled in, a bare name placed into the
// source's folder, the path made valid and its folders created.
#pragma once

#include <string>

// `target` is read and replaced. A source given as an address (http://,
// https://, file://) leaves the target as the variables made it.
void ComposeTargetFileName(const std::string& source, const std::string& options, std::string& target);
