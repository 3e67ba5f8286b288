#include "common/variant_text.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/win/last_error.h"

namespace {

VARIANT Make(VARTYPE vt) {
  VARIANT v;
  v.vt = vt;
  return v;
}

TEST(VariantToText, ValuesAndTypeNames) {
  VARIANT v = Make(VT_EMPTY);
  EXPECT_EQ(VariantToText(v), "NULL");
  v = Make(VT_I2);
  v.iVal = -7;
  EXPECT_EQ(VariantToText(v), "-7");
  v = Make(VT_I4);
  v.lVal = 123456;
  EXPECT_EQ(VariantToText(v), "123456");
  v = Make(VT_R8);
  v.dblVal = 1.5;
  EXPECT_EQ(VariantToText(v), "1.500000e+00");
  v = Make(VT_BOOL);
  v.boolVal = VARIANT_TRUE;
  EXPECT_EQ(VariantToText(v), "TRUE");
  v = Make(VT_UI1);
  v.bVal = 10;
  EXPECT_EQ(VariantToText(v), "0x0A");
  v = Make(VT_CY);
  v.cyVal.int64 = -123450;
  EXPECT_EQ(VariantToText(v), "-12.345");
  v = Make(VT_DATE);
  v.date = 45366.75;  // 2024-03-15 18:00
  EXPECT_EQ(VariantToText(v), "03 15 24");
  v = Make(VT_DATE);
  v.date = 0;
  EXPECT_EQ(VariantToText(v), "12 30 99");
  v = Make(VT_BSTR);
  v.bstrVal = AnsiToBstr("gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(SysStringLen(v.bstrVal), 4u);
  EXPECT_EQ(VariantToText(v), "gr\xC3\xBC\xC3\x9F");
  SysFreeString(v.bstrVal);
  EXPECT_EQ(VariantToText(Make(VT_DISPATCH)), "VT_DISPATCH");
  EXPECT_EQ(VariantToText(Make(VT_CLSID)), "VT_CLSID");
  EXPECT_EQ(VariantToText(Make(99)), "");
}

TEST(VariantToText, ArraysAndReferencesNeverReadTheirPointer) {
  VARIANT v = Make(VT_ARRAY | VT_I4);
  EXPECT_EQ(VariantToText(v), "Array of VT_I4");
  v = Make(VT_BYREF | VT_BSTR);
  v.byref = reinterpret_cast<void*>(0x10);  // would crash if read as a string
  EXPECT_EQ(VariantToText(v), "Pointer to VT_BSTR");
  v = Make(VT_ARRAY | VT_BYREF | VT_VARIANT);
  EXPECT_EQ(VariantToText(v), "Array of Pointer to VT_VARIANT");
}

TEST(LastErrorText, NumberAndMessage) {
  pvl::win::SetLastError(0);
  EXPECT_EQ(GetLastErrorText(), "");
  pvl::win::SetLastError(ENOENT);
  EXPECT_EQ(GetLastErrorText(), "2: No such file or directory");
  pvl::win::SetLastError(0);
  EXPECT_EQ(AnsiToBstr(nullptr), nullptr);
}

}  // namespace
