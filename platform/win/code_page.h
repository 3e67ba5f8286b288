// Text in code pages. The system's 8-bit charset ("ANSI", code page 0) is
// UTF-8; wide text is UTF-16 in char16_t. Explicit code pages go through
// iconv: at least 1250-1258, 28591-28605 (ISO-8859-x), 65001 (UTF-8),
// 1200/1201 (UTF-16 LE/BE), 20127 (US-ASCII) and the OEM pages iconv knows
// as CPnnn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pvl::win {

inline constexpr uint32_t kCodePageAnsi = 0;  // the system charset: UTF-8
inline constexpr uint32_t kCodePageUtf16LE = 1200;
inline constexpr uint32_t kCodePageUtf16BE = 1201;
inline constexpr uint32_t kCodePageWindows1252 = 1252;
inline constexpr uint32_t kCodePageLatin1 = 28591;
inline constexpr uint32_t kCodePageUtf8 = 65001;

// The iconv name of a code page, or empty when it has none.
std::optional<std::string> IconvNameOfCodePage(uint32_t code_page);
bool IsCodePageSupported(uint32_t code_page);

// How input that cannot be decoded or encoded is handled: kStrict fails the
// call; kReplace puts U+FFFD (decoding) or '?' (encoding) in its place, as
// the system's conversions do without an error flag.
enum class ConversionErrors { kStrict, kReplace };

// Bytes in one code page to bytes in another (UTF-16 pages give and take
// bytes in their byte order). Empty optional on an unsupported page or, in
// strict mode, on input that does not convert.
std::optional<std::string> ConvertCodePage(std::string_view bytes, uint32_t from, uint32_t to,
                                           ConversionErrors errors = ConversionErrors::kReplace);

std::optional<std::u16string> MultiByteToWide(uint32_t code_page, std::string_view bytes,
                                              ConversionErrors errors = ConversionErrors::kReplace);
std::optional<std::string> WideToMultiByte(uint32_t code_page, std::u16string_view text,
                                           ConversionErrors errors = ConversionErrors::kReplace);

// UTF-8 and UTF-16 directly (no iconv); malformed input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
bool IsValidUtf8(std::string_view text);
// The length of the well-formed UTF-8 sequence at text[at] (1 for an ASCII
// byte); 0 when a malformed one starts there.
size_t Utf8SequenceLength(std::string_view text, size_t at);

}  // namespace pvl::win
