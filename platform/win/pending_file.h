// A new file written in the folder of the file it is meant to become, under
// no name at all, and given its name only when it is complete. A process
// killed while writing leaves nothing behind: the kernel frees an unnamed
// file with its last descriptor. Where the file system cannot make unnamed
// files, a hidden sibling name stands in, removed on every way out but a
// kill; an unnamed file also holds a hidden name for the moment between its
// link and its rename. What a killed writer left under such a name is
// removed by the next writer of the same target (RemoveDeadPendingFiles
// does the same for a reader that wants the folder clean).
//
// An existing file at the target's name is replaced as a user expects of
// an edit: a symbolic link is written through to the file it names (one
// that names no file is refused, as `cp` refuses it), the new
// file keeps the old one's mode (and its owner and group where the process
// may set them), and a file with other hard links is refused rather than
// split from them. A move replaces the name instead (ReplaceMode::kName).
// Either way a target that is not a regular file, or that the caller may
// not write, is refused (MayReplaceTarget).
#pragma once

#include <sys/types.h>

#include <string>

namespace pvl::win {

// Removes the hidden sibling names of the target's pending files whose
// writers are gone (a process killed between naming a file and renaming it
// into place leaves one). A live writer's are kept: it holds a lock on its
// file for as long as it has one.
void RemoveDeadPendingFiles(const std::string& target);

// For tests: a function a commit that replaces its target calls, with the
// target, between giving the file its hidden sibling name and renaming it
// into place; null for none.
void SetSiblingNamedHook(void (*hook)(const std::string& target));

class PendingFile {
 public:
  enum class ReplaceMode {
    kFile,  // the file the name reaches, kept as described above
    kName,  // the name alone: whatever is there gives way, as with rename()
  };

  PendingFile() = default;
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the file for `target`, with exactly the permission bits `mode`
  // when it is a new file. False with errno set when no file could be made
  // (kErrorHardLinkedTarget for a target with other hard links,
  // kErrorNotRegularTarget, kErrorDanglingLinkTarget or EACCES for a target
  // that may not be replaced).
  bool Open(const std::string& target, mode_t mode, ReplaceMode replace = ReplaceMode::kFile);

  // The name the file will be given: the target, or with kFile the file a
  // symbolic link at the target leads to.
  const std::string& destination() const { return target_; }

  // The descriptor to write through (-1 when not open); it stays owned here.
  int fd() const { return fd_; }
  // True when the file has no name until it is committed.
  bool unnamed() const { return named_.empty(); }

  // Gives the written file the target's name and closes it: an existing
  // target is replaced in one step, or, with failIfExists, left alone and
  // the commit fails with EEXIST. False with errno set on failure; the
  // written file is then gone.
  bool Commit(bool failIfExists);

  // Drops the written file.
  void Discard();

 private:
  // Links the unnamed file under `name`; false with errno on failure.
  bool LinkAs(const std::string& name) const;

  int fd_ = -1;
  std::string target_;  // where the file goes: the target, its links followed
  std::string named_;  // the stand-in sibling's name, when one is used
};

}  // namespace pvl::win
