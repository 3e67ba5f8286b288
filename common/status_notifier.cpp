/*
 * Packs a status report into a fixed little-endian record and hands it, with its message text, to
 * the window set by Set. Post writes each value at its byte offset, copies the sender name kept by
 * Set and stamps the local time. The other posting methods only produce the text and fixed values,
 * then call Post. Until Set gives a window, each record is built and then dropped.
 */
#include "common/status_notifier.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/number_text.h"
#include "common/process_helpers.h"
#include "platform/win/local_time.h"

namespace {

// Least significant byte first: 0x01020304 is stored as 04 03 02 01.
void PutU32(StatusRecord& r, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) r.bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutU16(StatusRecord& r, size_t offset, uint16_t v) {
  r.bytes[offset] = static_cast<uint8_t>(v);
  r.bytes[offset + 1] = static_cast<uint8_t>(v >> 8);
}

// At most size - 1 bytes, so the field always ends in a zero.
void PutText(StatusRecord& r, size_t offset, size_t size, const std::string& text) {
  // The rest of the field stays zero because the record's bytes start zeroed; a 12-character tag
  // keeps its first 9.
  std::memcpy(r.bytes.data() + offset, text.data(), std::min(text.size(), size - 1));
}

// The 1024-byte buffer of a formatted message text.
std::string FormatBounded(const char* format, va_list args) {
  // vsnprintf cuts a longer text to 1023 characters and still ends the buffer with a zero.
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  return buffer;
}

}  // namespace

std::string StatusRecord::ReadText(size_t offset, size_t size) const {
  const char* start = reinterpret_cast<const char*>(bytes.data() + offset);
  // strnlen stops at the field's end, so a field without a zero byte is still read within its
  // size.
  return std::string(start, strnlen(start, size));
}

void CStatusNotifier::Set(const std::string& name, StatusWindow* window, uint32_t message) {
  m_name = name;
  m_window = window;
  m_message = message;
}

void CStatusNotifier::Post(const std::string& tag, uint32_t number, const std::string& title, uint32_t kind,
                           uint32_t valueA, uint32_t valueB, uint32_t /*ignored*/, uint32_t valueC,
                           uint32_t valueD, uint32_t valueE, const std::string& text) {
  auto record = std::make_unique<StatusRecord>();
  StatusRecord& r = *record;
  PutU32(r, 0, kind);
  PutU32(r, 4, valueA);
  PutU32(r, 8, valueB);
  PutText(r, 12, 10, tag);
  PutU32(r, 22, number);
  PutText(r, 26, 64, m_name);
  PutText(r, 90, 64, title);
  const pvl::win::SystemTime now = pvl::win::GetLocalTime();
  const uint16_t fields[8] = {now.year, now.month, now.day_of_week, now.day,
                              now.hour, now.minute, now.second, now.milliseconds};
  for (int i = 0; i < 8; ++i) PutU16(r, 154 + 2 * i, fields[i]);
  PutU32(r, 170, valueC);
  PutU32(r, 174, valueD);
  PutU32(r, 178, valueE);
  // The full text size is stored here, while the bytes at 182 are never written and stay zero.
  PutU32(r, 186, static_cast<uint32_t>(text.size()));
  r.text = text;
  // Ownership of the record moves to the window; with no window it is freed when Post returns.
  if (m_window != nullptr) m_window->PostMessage(m_message, kind, std::move(record));
}

void CStatusNotifier::PostFormatted(const std::string& tag, uint32_t number, const std::string& title,
                                    uint32_t kind, uint32_t valueA, uint32_t valueB, uint32_t valueC,
                                    uint32_t valueD, uint32_t valueE, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatBounded(format, args);
  va_end(args);
  // 0 fills the ignored slot, so valueC to valueE land at 170, 174 and 178.
  Post(tag, number, title, kind, valueA, valueB, 0, valueC, valueD, valueE, text);
}

void CStatusNotifier::PostFromResource(const std::string& tag, uint32_t number, const std::string& title,
                                       uint32_t kind, uint32_t valueA, uint32_t valueB, uint32_t valueC,
                                       uint32_t valueD, uint32_t valueE, uint32_t stringId, ...) {
  const std::string format = LoadStringFromModule(nullptr, stringId);
  va_list args;
  va_start(args, stringId);
  std::string text = FormatBounded(format.c_str(), args);
  va_end(args);
  Post(tag, number, title, kind, valueA, valueB, 0, valueC, valueD, valueE, text);
}

void CStatusNotifier::PostText(const std::string& title, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text;
  FormatStringV(text, format, args);
  va_end(args);
  // Posts with kind 1, valueC 1, an empty tag and zeros elsewhere; the text is formatted through
  // FormatStringV, not the 1024-byte buffer.
  Post("", 0, title, 1, 0, 0, 0, 1, 0, 0, text);
}

void CStatusNotifier::PostResourceText(const std::string& title, uint32_t stringId) {
  Post("", 0, title, 1, 0, 0, 0, 1, 0, 0, LoadStringFromModule(nullptr, stringId));
}
