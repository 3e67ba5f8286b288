// Status records posted to a window of the same process. There is no window
// system here: a "window" is any receiver object, and posting hands it the
// message number, the kind and the record, which the receiver then owns.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// The packed 190-byte record (little-endian) and the message text that
// travels with it. The text pointer field (offset 182) cannot hold a 64-bit
// address and stays zero; the receiver reads the text from `text`.
struct StatusRecord {
  static constexpr size_t kSize = 190;
  std::array<uint8_t, kSize> bytes{};
  std::string text;

  uint32_t Kind() const { return ReadU32(0); }
  uint32_t ValueA() const { return ReadU32(4); }
  uint32_t ValueB() const { return ReadU32(8); }
  std::string Tag() const { return ReadText(12, 10); }
  uint32_t Number() const { return ReadU32(22); }
  std::string SenderName() const { return ReadText(26, 64); }
  std::string Title() const { return ReadText(90, 64); }
  uint16_t TimeField(int index) const {  // year, month, weekday, day, h, m, s, ms
    return static_cast<uint16_t>(bytes[154 + 2 * index] | bytes[155 + 2 * index] << 8);
  }
  uint32_t ValueC() const { return ReadU32(170); }
  uint32_t ValueD() const { return ReadU32(174); }
  uint32_t ValueE() const { return ReadU32(178); }
  uint32_t TextLength() const { return ReadU32(186); }

  uint32_t ReadU32(size_t offset) const {
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
  }
  std::string ReadText(size_t offset, size_t size) const;
};

// A receiver of posted records.
class StatusWindow {
 public:
  virtual ~StatusWindow() = default;
  virtual void PostMessage(uint32_t message, uint32_t wParam, std::unique_ptr<StatusRecord> record) = 0;
};

class CStatusNotifier {
 public:
  void Set(const std::string& name, StatusWindow* window, uint32_t message);

  // Values C, D and E follow the ignored value, as callers pass them.
  void Post(const std::string& tag, uint32_t number, const std::string& title, uint32_t kind, uint32_t valueA,
            uint32_t valueB, uint32_t ignored, uint32_t valueC, uint32_t valueD, uint32_t valueE,
            const std::string& text);
  void PostFormatted(const std::string& tag, uint32_t number, const std::string& title, uint32_t kind,
                     uint32_t valueA, uint32_t valueB, uint32_t valueC, uint32_t valueD, uint32_t valueE,
                     const char* format, ...) __attribute__((format(printf, 11, 12)));
  // The format comes from the string table.
  void PostFromResource(const std::string& tag, uint32_t number, const std::string& title, uint32_t kind,
                        uint32_t valueA, uint32_t valueB, uint32_t valueC, uint32_t valueD, uint32_t valueE,
                        uint32_t stringId, ...);
  void PostText(const std::string& title, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The loaded string is the text itself, never a format.
  void PostResourceText(const std::string& title, uint32_t stringId);

 private:
  std::string m_name;
  StatusWindow* m_window = nullptr;
  uint32_t m_message = 0;
};
