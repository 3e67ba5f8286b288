// Error codes of the imaging kit and its per-thread last error.
//
// Every kit operation leaves its outcome in the calling thread's last error,
// which the image object reads after its kit calls. The codes are also the
// image object's own results, so their numbers never change.
#pragma once

#include <cstdint>
#include <string>

namespace pvl::imaging {

enum KitError : int32_t {
  kErrOk = 0,
  kErrOutOfMemory = 1,
  kErrFileOpen = 2,
  kErrFileRead = 3,
  kErrFileWrite = 4,
  kErrBadParam = 5,
  kErrBadBMP = 6,
  kErrRLEUnsupported = 7,
  kErrBadJPG = 9,
  kErrDeviceContext = 10,
  kErrGetDIBits = 11,
  kErrBadGIF = 12,
  kErrResourceNotFound = 13,
  kErrAborted = 14,
  kErrBadPNG = 15,
  kErrPNGInternal = 16,
  kErrUnexpected = 17,
  kErrFont = 18,
  kErrTIFFInternal = 19,
  kErrBadTIFF = 20,
  kErrTIFFLZW = 21,
  kErrBadPCX = 22,
  kErrCreateCompatibleBitmap = 23,
  kErrEndOfImage = 24,
  kErrGetDIBitsCall = 25,
  kErrDeviceUnsupported = 26,
  kErrBadWMF = 27,
  kErrBitDepth = 28,
  kErrBitBlt = 29,
  kErrBufferTooSmall = 30,
  kErrPaletteFull = 31,
  kErrBadTGA = 32,
  kErrCreateDIBitmap = 35,
  kErrLZWNotPermitted = 36,
};

// Sets the calling thread's last error; every kit operation calls it once it
// knows its outcome (kErrOk on success).
void SetLastError(int32_t code);

// English text of a kit error code; unknown codes give "Error #<code>!".
std::string ErrorText(uint32_t code);

}  // namespace pvl::imaging

// The last error of the calling thread's kit operations (0 = none).
int32_t IS40_GetLastError();
