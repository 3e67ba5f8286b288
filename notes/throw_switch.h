// Switches the LN classes' throwing of failures for one scope and back.
#pragma once

#include "platform/notes/ln_base.h"

namespace pvl::notes {

class ThrowSwitch {
 public:
  explicit ThrowSwitch(bool throwAllErrors) : previous_(LNGetThrowAllErrorsGlobal()) {
    LNSetThrowAllErrorsGlobal(throwAllErrors);
  }
  ~ThrowSwitch() { LNSetThrowAllErrorsGlobal(previous_); }
  ThrowSwitch(const ThrowSwitch&) = delete;
  ThrowSwitch& operator=(const ThrowSwitch&) = delete;

 private:
  bool previous_;
};

}  // namespace pvl::notes
