// A new file written in the folder of the file it is meant to become, under
// no name at all, and given its name only when it is complete. A process
// killed while writing leaves nothing behind: the kernel frees an unnamed
// file with its last descriptor. Where the file system cannot make unnamed
// files, a hidden sibling name stands in, removed on every way out but a
// kill.
#pragma once

#include <sys/types.h>

#include <string>

namespace pvl::win {

class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the file for `target` with exactly the permission bits `mode`.
  // False with errno set when no file could be made.
  bool Open(const std::string& target, mode_t mode);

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
  std::string target_;
  std::string named_;  // the stand-in sibling's name, when one is used
};

}  // namespace pvl::win
