/*
 * Holds each thread's kit state and starts or resets it. Initialize resets the state once per
 * thread and does nothing again until Shutdown, which also frees the thread's kept large block and
 * clears its last error.
 */
#include "platform/imaging/kit_init.h"

#include "platform/imaging/kit_error.h"
#include "platform/imaging/kit_memory.h"
#include "platform/imaging/kit_state.h"

namespace pvl::imaging {
ThreadState& State() {
  thread_local ThreadState state;
  return state;
}
}  // namespace pvl::imaging

void IS40_Initialize() {
  auto& state = pvl::imaging::State();
  if (state.initialized) return;
  state = pvl::imaging::ThreadState{};
  state.initialized = true;
}

void IS40_Shutdown() {
  pvl::imaging::ReleaseBlockCache();
  pvl::imaging::State() = pvl::imaging::ThreadState{};
  pvl::imaging::SetLastError(pvl::imaging::kErrOk);
}

bool IS40_IsInitialized() { return pvl::imaging::State().initialized; }
