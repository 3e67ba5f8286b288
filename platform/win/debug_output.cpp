/*
 * Sends each debug text to the hook when one is set, else, only when PICTAVEL_DEBUG_OUTPUT is set,
 * to standard error as one escaped, newline-ended line. The hook and its mutex are function-local
 * statics, built on first use.
 */
#include "platform/win/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "platform/win/terminal_text.h"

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
      // The hook runs with the mutex held, so it must not call back into these functions.
      Hook()(text);
      return;
    }
  }
  if (std::getenv("PICTAVEL_DEBUG_OUTPUT") == nullptr) return;
  // Debug texts carry file names; a name's control characters would drive
  // the terminal.
  std::string line = EscapeControlCharactersOfLine(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace pvl::win
