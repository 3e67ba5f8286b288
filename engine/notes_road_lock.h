// One import on the Notes road at a time in a process: the DXL processor's
// shared state and the LN classes' throw switch belong to the whole process.
// Recursive, because the variants call ImportImage inside their own call.
#pragma once

#include <mutex>

namespace pvl::engine {

inline std::recursive_mutex& NotesRoadMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace pvl::engine
