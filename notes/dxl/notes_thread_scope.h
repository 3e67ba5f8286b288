// Brackets one DXL operation with the per-thread Notes initialisation, unless
// the caller has done it; each step is undone only when it succeeded.
#pragma once

#include "platform/notes/notes_api.h"

namespace pvl::dxl {

class NotesThreadScope {
 public:
  explicit NotesThreadScope(bool callerInitialised) {
    if (callerInitialised) return;
    first_ = NotesInitExtended(0, nullptr) == 0;
    second_ = NotesInitThread() == 0;
  }
  ~NotesThreadScope() {
    if (second_) NotesTermThread();
    if (first_) NotesTerm();
  }
  NotesThreadScope(const NotesThreadScope&) = delete;
  NotesThreadScope& operator=(const NotesThreadScope&) = delete;

 private:
  bool first_ = false;
  bool second_ = false;
};

}  // namespace pvl::dxl
