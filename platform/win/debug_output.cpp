#include "platform/win/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace pvl::win {
namespace {

std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}

DebugOutputHook& Hook() {
  static DebugOutputHook hook;
  return hook;
}

}  // namespace

DebugOutputHook SetDebugOutputHook(DebugOutputHook hook) {
  std::lock_guard lock(HookMutex());
  return std::exchange(Hook(), std::move(hook));
}

void OutputDebugText(std::string_view text) {
  {
    std::lock_guard lock(HookMutex());
    if (Hook()) {
      Hook()(text);
      return;
    }
  }
  if (std::getenv("PICTAVEL_DEBUG_OUTPUT") == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace pvl::win
