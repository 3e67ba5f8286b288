/*
 * Turns COM VARIANT values into display text, turns UTF-8 into BSTRs, and formats the thread's
 * last error. VariantToText reads the value only for plain scalar types. It uses CurrencyText for
 * currency and DateText for dates, and falls back to TypeName for every other type and for arrays
 * and references. AnsiToBstr and GetLastErrorText are independent helpers over the platform's
 * conversion and error-message calls.
 */
#include "common/variant_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/number_text.h"
#include "platform/win/code_page.h"
#include "platform/win/last_error.h"

namespace {

// Names of the VARTYPE base types; a type not listed gives an empty string, so VariantToText then
// returns empty text.
const char* TypeName(VARTYPE type) {
  switch (type) {
    case VT_EMPTY: return "VT_EMPTY";
    case VT_NULL: return "VT_NULL";
    case VT_I2: return "VT_I2";
    case VT_I4: return "VT_I4";
    case VT_R4: return "VT_R4";
    case VT_R8: return "VT_R8";
    case VT_CY: return "VT_CY";
    case VT_DATE: return "VT_DATE";
    case VT_BSTR: return "VT_BSTR";
    case VT_BOOL: return "VT_BOOL";
    case VT_UI1: return "VT_UI1";
    case VT_DISPATCH: return "VT_DISPATCH";
    case VT_ERROR: return "VT_ERROR";
    case VT_VARIANT: return "VT_VARIANT";
    case VT_UNKNOWN: return "VT_UNKNOWN";
    case VT_I1: return "VT_I1";
    case VT_UI2: return "VT_UI2";
    case VT_UI4: return "VT_UI4";
    case VT_I8: return "VT_I8";
    case VT_UI8: return "VT_UI8";
    case VT_INT: return "VT_INT";
    case VT_UINT: return "VT_UINT";
    case VT_VOID: return "VT_VOID";
    case VT_HRESULT: return "VT_HRESULT";
    case VT_PTR: return "VT_PTR";
    case VT_SAFEARRAY: return "VT_SAFEARRAY";
    case VT_CARRAY: return "VT_CARRAY";
    case VT_USERDEFINED: return "VT_USERDEFINED";
    case VT_LPSTR: return "VT_LPSTR";
    case VT_LPWSTR: return "VT_LPWSTR";
    case VT_FILETIME: return "VT_FILETIME";
    case VT_BLOB: return "VT_BLOB";
    case VT_STREAM: return "VT_STREAM";
    case VT_STORAGE: return "VT_STORAGE";
    case VT_STREAMED_OBJECT: return "VT_STREAMED_OBJECT";
    case VT_STORED_OBJECT: return "VT_STORED_OBJECT";
    case VT_BLOB_OBJECT: return "VT_BLOB_OBJECT";
    case VT_CF: return "VT_CF";
    case VT_CLSID: return "VT_CLSID";
    default: return "";
  }
}

// Currency as a plain decimal number: up to four decimals, no trailing zeros.
std::string CurrencyText(CY cy) {
  bool negative = cy.int64 < 0;
  // Negating in unsigned arithmetic keeps the most negative value from overflowing, which a signed
  // negation would do.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(cy.int64) : static_cast<uint64_t>(cy.int64);
  // The stored integer is the amount times 10000: for -12345 the magnitude is 12345, the whole
  // part 1 and the text so far "-1".
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  unsigned fraction = static_cast<unsigned>(magnitude % 10000);
  if (fraction != 0) {
    char dec[8];
    // The fraction is padded to four digits before trimming, so its leading zeros stay: 500 gives
    // ".0500" and then ".05", while 5000 gives ".5".
    std::snprintf(dec, sizeof dec, ".%04u", fraction);
    std::string d(dec);
    while (d.back() == '0') d.pop_back();
    text += d;
  }
  return text;
}

// Days since 1899-12-30 as "%m %d %y"; empty outside the years 100 to 9999.
std::string DateText(DATE date) {
  // Non-finite values such as NaN are rejected before the truncation, since converting them to an
  // integer would be undefined.
  if (!std::isfinite(date) || date < -657434.0 || date >= 2958466.0) return {};
  // The whole part counts days; for negative dates the fraction still runs
  // forward from midnight, so the day is the whole part itself.
  int64_t days = static_cast<int64_t>(std::trunc(date));
  // Civil date from a day count (days since 1970-01-01), Howard Hinnant's method.
  int64_t z = days - 25569 + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // The count runs from March, so January and February fall in the year after y. Traced for date
  // 0: z is 693899, era 4, doe 109511, yoe 299, y 1899, doy 304, mp 9, d 30 and m 12, giving "12
  // 30 99".
  if (m <= 2) ++y;
  char text[16];
  std::snprintf(text, sizeof text, "%02d %02d %02d", static_cast<int>(m), static_cast<int>(d),
                static_cast<int>(y % 100));
  return text;
}

}  // namespace

std::string VariantToText(const VARIANT& value) {
  // The low bits give the base type; VT_ARRAY and VT_BYREF are flags on top of it.
  const VARTYPE base = value.vt & VT_TYPEMASK;
  const bool is_array = (value.vt & VT_ARRAY) != 0;
  const bool is_ref = (value.vt & VT_BYREF) != 0;
  std::string text;
  // An array or reference holds a pointer, not a value of the base type:
  // reading it as one would show garbage or follow a wild pointer.
  if (!is_array && !is_ref) {
    switch (base) {
      case VT_EMPTY:
      case VT_NULL: text = "NULL"; break;
      case VT_I2: FormatString(text, "%hd", value.iVal); break;
      case VT_I4: FormatString(text, "%d", value.lVal); break;
      // %e gives six decimals in exponent form, so 1.5 shows as "1.500000e+00".
      case VT_R4: FormatString(text, "%e", static_cast<double>(value.fltVal)); break;
      case VT_R8: FormatString(text, "%e", value.dblVal); break;
      case VT_CY: text = CurrencyText(value.cyVal); break;
      case VT_DATE: text = DateText(value.date); break;
      case VT_BSTR: text = pvl::win::Utf16ToUtf8(pvl::win::BstrView(value.bstrVal)); break;
      // Any nonzero VARIANT_BOOL counts as TRUE.
      case VT_BOOL: text = value.boolVal ? "TRUE" : "FALSE"; break;
      // A byte shows as two hex digits, so 10 gives "0x0A".
      case VT_UI1: FormatString(text, "0x%02hX", static_cast<unsigned short>(value.bVal)); break;
      default: text = TypeName(base); break;
    }
  }
  // text is still empty here because the switch was skipped; both flags together give, for
  // example, "Array of Pointer to VT_I4".
  if (is_array) text = "Array of ";
  if (is_ref) text += "Pointer to ";
  if (is_array || is_ref) text += TypeName(base);
  return text;
}

BSTR AnsiToBstr(const char* text) {
  // Null input gives null without allocating anything.
  if (!text) return nullptr;
  std::u16string wide = pvl::win::Utf8ToUtf16(text);
  // The length is the count of UTF-16 units after conversion, not the byte count of the input.
  return SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
}

std::string GetLastErrorText() {
  uint32_t code = pvl::win::GetLastError();
  // A code of 0 means no error, so no message is looked up.
  if (code == 0) return {};
  std::string text;
  FormatString(text, "%u: %s", code, pvl::win::ErrorMessageText(code).c_str());
  return text;
}
