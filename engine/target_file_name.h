// The target name of a file-operation export: the caller's target text with
// the source file's variables filled in (their text made valid for a name),
// a bare name placed into the source's folder and its folders created. What
// the caller wrote is kept exactly.
#pragma once

#include <string>
#include <vector>

namespace pvl::engine {

// The folders made for one target. Those still empty when this goes (the
// call wrote nothing into them) are removed again, innermost first: a failed
// call leaves no trace of its target.
class TargetFolders {
 public:
  TargetFolders() = default;
  ~TargetFolders();
  TargetFolders(const TargetFolders&) = delete;
  TargetFolders& operator=(const TargetFolders&) = delete;

  std::vector<std::string>& made() { return made_; }

 private:
  std::vector<std::string> made_;  // outermost first
};

}  // namespace pvl::engine

// `target` is read and replaced. A source given as an address (http://,
// https://, file://) leaves the target as the variables made it.
void ComposeTargetFileName(const std::string& source, const std::string& options, std::string& target);
// The same, noting in `folders` each folder it made for the target.
void ComposeTargetFileName(const std::string& source, const std::string& options, std::string& target,
                           pvl::engine::TargetFolders& folders);
