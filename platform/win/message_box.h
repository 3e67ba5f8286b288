// The error box: one line "<title>: <text>" on standard error, never waiting
// for anyone; line ends become blanks and other control characters escapes.
// Tests capture it with MessageBoxCapture.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pvl::win {

// Returns 1, the answer "OK" that a box with one button gives.
int ShowMessageBox(std::string_view title, std::string_view text);

// While a hook is set, boxes go to it instead of standard error. Returns the
// previous hook.
using MessageBoxHook = std::function<void(std::string_view title, std::string_view text)>;
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// Collects the boxes of its lifetime as (title, text).
class MessageBoxCapture {
 public:
  MessageBoxCapture() {
    previous_ = SetMessageBoxHook(
        [this](std::string_view title, std::string_view text) { boxes_.emplace_back(title, text); });
  }
  ~MessageBoxCapture() { SetMessageBoxHook(std::move(previous_)); }
  MessageBoxCapture(const MessageBoxCapture&) = delete;
  MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;
  const std::vector<std::pair<std::string, std::string>>& boxes() const { return boxes_; }

 private:
  std::vector<std::pair<std::string, std::string>> boxes_;
  MessageBoxHook previous_;
};

}  // namespace pvl::win
