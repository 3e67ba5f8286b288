#include "platform/win/message_box.h"

#include <cstdio>
#include <mutex>
#include <string>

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
  // One write, so that the line is not interleaved with other output.
  std::string line;
  line.reserve(title.size() + text.size() + 3);
  line.append(title).append(": ").append(text);
  // A box may hold several lines; on the terminal it stays one.
  for (size_t i = title.size() + 2; i < line.size(); ++i) {
    if (line[i] == '\r' || line[i] == '\n') line[i] = ' ';
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 1;
}

}  // namespace pvl::win
