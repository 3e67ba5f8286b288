// Keystroke macros: "+", "^", "%" for Shift, Ctrl, Alt; "[" ... "]" to hold
// the modifiers over several keys; "~" for Enter; "{NAME count}" for named
// keys ("{PAUSE n}" waits n milliseconds while the macro is read). There is
// no window system to send to: the inputs go to a sink, which tests set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct KeyInput {
  uint16_t virtualKey = 0;
  uint16_t scanCode = 0;
  bool keyUp = false;
  bool operator==(const KeyInput&) const = default;
};

using KeyInputSink = std::function<void(const std::vector<KeyInput>&)>;

// Replaces the receiver of SendKeys' inputs (none by default: the inputs
// are dropped); returns the previous one.
KeyInputSink SetKeyInputSink(KeyInputSink sink);

// Reads the macro and sends its inputs at once; always 0. A name the key
// table lacks, or a "{" without its "}", gives no key and is skipped.
int SendKeys(const std::string& macro);

// The virtual key and shift state (1 Shift, 2 Ctrl, 4 Alt) of a character
// on a US keyboard; -1 when it has no key.
int16_t VkKeyScan(char c);
// The keyboard scan code of a virtual key (0 when it has none).
uint16_t MapVirtualKey(uint16_t virtualKey);
