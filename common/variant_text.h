// Texts of COM values and of the thread's last error.
#pragma once

#include <string>

#include "platform/win/bstr.h"
#include "platform/win/variant.h"

// The value as text ("NULL", numbers, "TRUE"/"FALSE", the string, dates as
// "%m %d %y"), or the type's name for types without a value text; arrays and
// references give "Array of " / "Pointer to " and the base type's name.
std::string VariantToText(const VARIANT& value);

// The UTF-8 text as a newly allocated BSTR (free it with SysFreeString);
// null when the text is null or the memory cannot be had.
BSTR AnsiToBstr(const char* text);

// "<number>: <message>" of the thread's last error, or "" when it is 0.
std::string GetLastErrorText();
