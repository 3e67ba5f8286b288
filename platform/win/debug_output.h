// Debugger output: dropped (as with no debugger attached) unless the
// environment variable PICTAVEL_DEBUG_OUTPUT is set, then written to standard
// error with its control characters escaped. Tests capture it with
// DebugOutputCapture.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pvl::win {

void OutputDebugText(std::string_view text);

// While a hook is set, every text goes to it instead (whatever the
// environment says). Returns the previous hook.
using DebugOutputHook = std::function<void(std::string_view)>;
DebugOutputHook SetDebugOutputHook(DebugOutputHook hook);

// Collects the debug texts of its lifetime.
class DebugOutputCapture {
 public:
  DebugOutputCapture() {
    previous_ = SetDebugOutputHook([this](std::string_view t) { texts_.emplace_back(t); });
  }
  ~DebugOutputCapture() { SetDebugOutputHook(std::move(previous_)); }
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  std::vector<std::string> texts_;
  DebugOutputHook previous_;
};

}  // namespace pvl::win
