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

// The name a target text becomes for a source, without creating anything:
// the source's variables filled in, a bare name placed beside a source that
// names its folder. A target whose file name is the source's own is that
// file's name, not a pattern. Lets a caller know every target of a run
// before the first file is touched.
std::string ComposedTargetName(const std::string& source, const std::string& options, std::string target);

}  // namespace pvl::engine

// `target` is read and replaced by ComposedTargetName's answer, and the
// folders it needs are created. A source given as an address (http://,
// https://, file://) leaves the target as the variables made it.
void ComposeTargetFileName(const std::string& source, const std::string& options, std::string& target);
// The same, noting in `folders` each folder it made for the target.
void ComposeTargetFileName(const std::string& source, const std::string& options, std::string& target,
                           pvl::engine::TargetFolders& folders);
