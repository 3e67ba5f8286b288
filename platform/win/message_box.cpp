#include "platform/win/message_box.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/win/terminal_text.h"

namespace pvl::win {
namespace {

std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}

MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

}  // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard lock(HookMutex());
  return std::exchange(Hook(), std::move(hook));
}

int ShowMessageBox(std::string_view title, std::string_view text) {
  {
    std::lock_guard lock(HookMutex());
    if (Hook()) {
      Hook()(title, text);
      return 1;
    }
  }
  // A box may hold several lines; on the terminal it stays one.
  std::string body(text);
  std::replace_if(body.begin(), body.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  // One write, so that the line is not interleaved with other output. The
  // text names files, and a name's control characters would drive the
  // terminal.
  std::string line = EscapeControlCharacters(title) + ": " + EscapeControlCharacters(body) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 1;
}

}  // namespace pvl::win
