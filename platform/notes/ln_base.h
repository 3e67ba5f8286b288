// Foundations of the LN classes: statuses and the global throw switch, error
// texts, strings and universal IDs.
//
// Every LN operation returns an LNSTATUS (0 success). After
// LNSetThrowAllErrorsGlobal(true) a failing operation throws its status as an
// LNSTATUS (unsigned 32-bit) instead; callers catch (LNSTATUS).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/notes/notes_status.h"
#include "platform/notes/notes_types.h"

using LNSTATUS = uint32_t;
using LNINT = int32_t;
using LNBOOL = bool;
constexpr LNSTATUS LNNOERROR = 0;

// Process-wide; off by default.
void LNSetThrowAllErrorsGlobal(bool throwAllErrors);
bool LNGetThrowAllErrorsGlobal();
// Writes the text of status into buffer (at most bufferSize - 1 bytes and a
// NUL); returns the bytes written. flags is unused.
LNINT LNGetErrorMessageText(LNSTATUS status, char* buffer, LNINT bufferSize, LNINT flags = 0);

// A text (UTF-8 bytes). Stands in for the platform's own string class.
class LNString {
 public:
  LNString() = default;
  LNString(const char* text) : text_(text ? text : "") {}  // NOLINT: implicit like the original
  LNString(const char* text, LNINT length) : text_(text ? std::string(text, length) : std::string()) {}
  LNString(std::string text) : text_(std::move(text)) {}  // NOLINT
  LNString(std::string_view text) : text_(text) {}        // NOLINT

  LNSTATUS Assign(const char* text) { text_ = text ? text : ""; return LNNOERROR; }
  LNSTATUS Assign(const char* text, LNINT length) { text_.assign(text ? text : "", text ? length : 0); return LNNOERROR; }
  LNSTATUS Setup(const char* text) { return Assign(text); }
  LNSTATUS Setup(const char* text, LNINT length) { return Assign(text, length); }

  const char* GetBuf() const { return text_.c_str(); }
  const char* GetPlatformTextPtr() const { return text_.c_str(); }
  const char* GetTextPtr() const { return text_.c_str(); }
  LNINT GetBufLength() const { return static_cast<LNINT>(text_.size()); }
  LNINT GetByteLength() const { return static_cast<LNINT>(text_.size()); }
  LNINT GetCharacterCount() const;
  bool IsNull() const { return text_.empty(); }
  operator const char*() const { return text_.c_str(); }  // NOLINT

  const std::string& str() const { return text_; }
  std::string& str() { return text_; }

  LNString& operator+=(const LNString& other) { text_ += other.text_; return *this; }
  friend LNString operator+(const LNString& a, const LNString& b) { return LNString(a.text_ + b.text_); }
  friend bool operator==(const LNString& a, const LNString& b) { return a.text_ == b.text_; }
  friend bool operator==(const LNString& a, const char* b) { return a.text_ == (b ? b : ""); }

 private:
  std::string text_;
};

enum LNSTRINGCOMPAREFLAGS : LNINT {
  LNSTRINGCOMPAREFLAGS_CASE_SENSITIVE = 0,
  LNSTRINGCOMPAREFLAGS_CASE_INSENSITIVE = 1,
};
// <0, 0, >0 as a byte-wise comparison (ASCII letters folded when insensitive).
LNINT LNStringCompare(const LNString& a, const LNString& b,
                      LNSTRINGCOMPAREFLAGS flags = LNSTRINGCOMPAREFLAGS_CASE_SENSITIVE);

// A universal ID with its 32-digit text.
class LNUniversalID {
 public:
  LNUniversalID();
  LNUniversalID(const UNIVERSALNOTEID& unid);  // NOLINT
  // Parses 32 hexadecimal digits (either case); a bad text gives the zero ID.
  explicit LNUniversalID(const LNString& text);

  LNString GetText() const;  // "%08X%08X%08X%08X"
  const UNIVERSALNOTEID& GetUNID() const { return unid_; }
  UNIVERSALNOTEID* GetUNIDPtr() { return &unid_; }
  operator const UNIVERSALNOTEID&() const { return unid_; }  // NOLINT
  bool IsNull() const;

 private:
  UNIVERSALNOTEID unid_;
};
