// Shared helpers of the LN classes' implementation.
#pragma once

#include "platform/notes/ln_base.h"

namespace pvl::notes {

// Returns the status, or throws it when the global switch says so.
inline LNSTATUS LnResult(STATUS status) {
  if (status != NOERROR && LNGetThrowAllErrorsGlobal()) throw static_cast<LNSTATUS>(status);
  return status;
}

std::string DefaultUserName();  // "CN=<login name>/O=local"

}  // namespace pvl::notes
