/*
 * Turns a keystroke macro into a list of key-down and key-up inputs and hands the whole list to
 * one process-wide sink. SendKeys builds a fresh MacroReader for each call. The reader walks the
 * macro once, maps each character to a virtual key through VkKeyScan and each virtual key to a
 * scan code through MapVirtualKey, and tracks which modifiers are down and whether a '[' hold is
 * open. Only after the whole macro has been read is the sink called, under the mutex that
 * SetKeyInputSink also takes.
 */
#include "common/send_keys.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/text_helpers.h"

namespace {

// Virtual key numbers of the three modifiers and of Enter, used by the macro codes and by
// VkKeyScan's newline case.
constexpr uint16_t kShift = 16, kCtrl = 17, kAlt = 18, kEnter = 13;

struct NamedKey {
  const char* name;
  uint16_t virtualKey;
};

// Names are upper-case because EqualNoCase upper-cases only the macro side; several aliases share
// one key, such as BACKSPACE, BKSP and BS.
constexpr NamedKey kNamedKeys[] = {
    {"BACKSPACE", 8}, {"BKSP", 8},    {"BS", 8},       {"BREAK", 3},    {"CAPS", 20},
    {"DELETE", 46},   {"DOWN", 40},   {"END", 35},     {"ENTER", 13},   {"ESCAPE", 27},
    {"HELP", 47},     {"HOME", 36},   {"INSERT", 45},  {"LEFT", 37},    {"NUMLOCK", 144},
    {"PGDN", 34},     {"PGUP", 33},   {"PRTSCR", 44},  {"RIGHT", 39},   {"SCROLL", 145},
    {"TAB", 9},       {"UP", 38},
};

// Guards g_sink. SendKeys holds it while the sink runs, so a sink that calls SetKeyInputSink or
// SendKeys would lock it again on the same thread.
std::mutex g_sinkMutex;
KeyInputSink g_sink;

bool EqualNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (pvl::ToUpperAscii(a[i]) != b[i]) return false;
  }
  return true;
}

// -1 for a name the table lacks; 0 for PAUSE.
int NamedVirtualKey(const std::string& name) {
  for (const NamedKey& key : kNamedKeys)
    if (EqualNoCase(name, key.name)) return key.virtualKey;
  if (EqualNoCase(name, "PAUSE")) return 0;
  // F1 to F24 map to 112 to 135: "F5" gives atoi 5 and so 116. Only an upper-case F is checked,
  // and atoi reads the leading digits, so "F5X" also gives 116, while "FOO" (atoi 0) and "F25"
  // give -1.
  if (name.size() >= 2 && name[0] == 'F') {
    const int n = std::atoi(name.c_str() + 1);
    if (n >= 1 && n <= 24) return 111 + n;
  }
  return -1;
}

class MacroReader {
 public:
  void Press(uint16_t vk) { inputs_.push_back({vk, MapVirtualKey(vk), false}); }
  void Release(uint16_t vk) { inputs_.push_back({vk, MapVirtualKey(vk), true}); }

  void Remember(uint16_t modifier) {
    Press(modifier);
    if (modifier == kShift) shift_ = true;
    if (modifier == kCtrl) ctrl_ = true;
    if (modifier == kAlt) alt_ = true;
  }
  // Releases in the fixed order Shift, Ctrl, Alt, whatever order they were pressed in.
  void ReleaseRemembered() {
    if (shift_) Release(kShift);
    if (ctrl_) Release(kCtrl);
    if (alt_) Release(kAlt);
    shift_ = ctrl_ = alt_ = false;
  }
  // Outside a hold the remembered modifiers go up right after the key: "+a" gives Shift down, A
  // down, A up, Shift up.
  void Key(uint16_t vk) {
    Press(vk);
    Release(vk);
    if (!holding_) ReleaseRemembered();
  }

  void Read(const std::string& macro) {
    for (size_t i = 0; i < macro.size(); ++i) {
      const char c = macro[i];
      // Because '+', '^', '%', '[', ']', '~' and '{' are codes here, those characters are never
      // typed as themselves.
      switch (c) {
        case '+': Remember(kShift); break;
        case '^': Remember(kCtrl); break;
        case '%': Remember(kAlt); break;
        case '[': holding_ = true; break;
        case ']':
          holding_ = false;
          ReleaseRemembered();
          break;
        case '~': Key(kEnter); break;
        // i jumps to the '}' so the loop goes on after it; "{}" gives an empty name and no key.
        case '{': {
          const size_t close = macro.find('}', i + 1);
          if (close == std::string::npos) return;  // no key for an unclosed name
          ReadNamedKey(macro.substr(i + 1, close - i - 1));
          i = close;
          break;
        }
        default: {
          const int16_t scan = VkKeyScan(c);
          if (scan == -1) break;
          // Inside a hold the character's own shift state is not applied, so only modifiers
          // written in the macro are down: "[A]" sends A without Shift.
          if (!holding_) {
            if (scan & 0x100) Remember(kShift);
            else if (scan & 0x200) Remember(kCtrl);
            else if (scan & 0x400) Remember(kAlt);
          }
          Key(static_cast<uint16_t>(scan & 0xFF));
        }
      }
    }
  }

  const std::vector<KeyInput>& inputs() const { return inputs_; }

 private:
  void ReadNamedKey(const std::string& inside) {
    const size_t blank = inside.find(' ');
    const std::string name = inside.substr(0, blank);
    // Text after the first blank is the count, and without a blank it is 0. "{LEFT 3}" gives LEFT
    // and 3, so key 37 goes down and up three times.
    long count = blank == std::string::npos ? 0 : std::atol(inside.c_str() + blank + 1);
    if (name.empty()) return;
    const int vk = NamedVirtualKey(name);
    if (vk < 0) return;
    if (vk == 0) {  // PAUSE: without a count nothing is waited
      // SendKeys hands over the inputs only after Read returns, so this wait delays the whole
      // batch rather than separating keys.
      if (count > 0) std::this_thread::sleep_for(std::chrono::milliseconds(count));
      return;
    }
    // A missing, zero or negative count sends the key once.
    if (count < 1) count = 1;
    for (long n = 0; n < count; ++n) Key(static_cast<uint16_t>(vk));
  }

  std::vector<KeyInput> inputs_;
  bool holding_ = false;
  bool shift_ = false, ctrl_ = false, alt_ = false;
};

}  // namespace

KeyInputSink SetKeyInputSink(KeyInputSink sink) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  std::swap(g_sink, sink);
  return sink;
}

int SendKeys(const std::string& macro) {
  MacroReader reader;
  reader.Read(macro);
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  // An empty input list, as from an empty macro, is never passed to the sink.
  if (g_sink && !reader.inputs().empty()) g_sink(reader.inputs());
  return 0;
}

int16_t VkKeyScan(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<int16_t>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<int16_t>(0x100 | c);
  if (c >= '0' && c <= '9') return c;
  static constexpr const char* kShiftedDigits = ")!@#$%^&*(";
  // The index in the string is the digit: '!' is at 1, giving 0x100 | '1'. The '\0' check is
  // needed because strchr also finds the terminator.
  if (const char* p = std::strchr(kShiftedDigits, c); p != nullptr && c != '\0')
    return static_cast<int16_t>(0x100 | ('0' + (p - kShiftedDigits)));
  struct Punct {
    char plain, shifted;
    uint16_t vk;
  };
  // Each row pairs a character with its Shift counterpart on the same key; the shifted one gets
  // the 0x100 Shift flag.
  static constexpr Punct kPunct[] = {{';', ':', 0xBA}, {'=', '+', 0xBB}, {',', '<', 0xBC}, {'-', '_', 0xBD},
                                     {'.', '>', 0xBE}, {'/', '?', 0xBF}, {'`', '~', 0xC0}, {'[', '{', 0xDB},
                                     {'\\', '|', 0xDC}, {']', '}', 0xDD}, {'\'', '"', 0xDE}};
  for (const Punct& p : kPunct) {
    if (c == p.plain) return static_cast<int16_t>(p.vk);
    if (c == p.shifted) return static_cast<int16_t>(0x100 | p.vk);
  }
  if (c == ' ') return 0x20;
  if (c == '\t') return 9;
  if (c == '\n' || c == '\r') return kEnter;
  if (c == '\b') return 8;
  if (c == 27) return 27;
  return -1;
}

uint16_t MapVirtualKey(uint16_t vk) {
  // Set-1 scan codes of a US keyboard.
  static constexpr char kLetterRows[] = "QWERTYUIOP\0\0\0\0ASDFGHJKL\0\0\0\0\0ZXCVBNM";
  if (vk >= 'A' && vk <= 'Z') {
    // The index in the row string is the scan code less 0x10: 'Q' at 0 gives 0x10, 'A' at 14 gives
    // 0x1E. The zero bytes never match, since vk is at least 'A' here.
    for (size_t i = 0; i < sizeof kLetterRows; ++i)
      if (kLetterRows[i] == static_cast<char>(vk)) return static_cast<uint16_t>(0x10 + i);
  }
  // '1' gives 0x02 and '9' gives 0x0A; '0' follows the row at 0x0B.
  if (vk >= '1' && vk <= '9') return static_cast<uint16_t>(0x02 + vk - '1');
  if (vk == '0') return 0x0B;
  // F1 at 112 gives 0x3B. F11 and F12 are handled separately, and F13 to F24 fall to the default
  // 0.
  if (vk >= 112 && vk <= 121) return static_cast<uint16_t>(0x3B + vk - 112);  // F1-F10
  if (vk == 122) return 0x57;
  if (vk == 123) return 0x58;
  switch (vk) {
    case 8: return 0x0E;
    case 9: return 0x0F;
    case 13: return 0x1C;
    case 16: return 0x2A;
    case 17: return 0x1D;
    case 18: return 0x38;
    case 20: return 0x3A;
    case 27: return 0x01;
    case 32: return 0x39;
    case 33: return 0x49;
    case 34: return 0x51;
    case 35: return 0x4F;
    case 36: return 0x47;
    case 37: return 0x4B;
    case 38: return 0x48;
    case 39: return 0x4D;
    case 40: return 0x50;
    case 44: return 0x37;
    case 45: return 0x52;
    case 46: return 0x53;
    case 144: return 0x45;
    case 145: return 0x46;
    case 0xBA: return 0x27;
    case 0xBB: return 0x0D;
    case 0xBC: return 0x33;
    case 0xBD: return 0x0C;
    case 0xBE: return 0x34;
    case 0xBF: return 0x35;
    case 0xC0: return 0x29;
    case 0xDB: return 0x1A;
    case 0xDC: return 0x2B;
    case 0xDD: return 0x1B;
    case 0xDE: return 0x28;
    default: return 0;
  }
}
