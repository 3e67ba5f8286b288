/*
 * Keeps each thread's last kit error and turns error codes into English text. SetLastError writes
 * a thread_local value that IS40_GetLastError reads back on the same thread. ErrorText looks the
 * code up in a fixed table and falls back to a numbered message.
 */
#include "platform/imaging/kit_error.h"

#include <cstdio>

namespace pvl::imaging {

namespace {
// Because the value is thread_local, a kit operation on one thread cannot overwrite the error
// another thread is about to read. It starts at kErrOk.
thread_local int32_t t_lastError = kErrOk;

// Returns null for codes with no text, including the gaps 8, 33 and 34, so that ErrorText builds
// its fallback for them.
const char* KnownText(uint32_t code) {
  switch (code) {
    case 0: return "no err";
    case 1: return "out of memory";
    case 2: return "error on file open";
    case 3: return "error on file read";
    case 4: return "error on file write";
    case 5: return "bad user param";
    case 6: return "bad BMP file";
    case 7: return "some RLE variations are not supported";
    case 9: return "bad JPG file";
    case 10: return "error with device context";
    case 11: return "problem with a GetDIBits call";
    case 12: return "bad GIF file";
    case 13: return "resource not found";
    case 14: return "callback returned FALSE - operation aborted";
    case 15: return "bad PNG file";
    case 16: return "internal PNG lib behavior - contact smaller animals s.w.";
    case 17: return "misc unexpected behavior error - contact smaller animals s.w.";
    case 18: return "trouble creating a font object";
    case 19: return "misc internal TIFF error";
    case 20: return "invalid TIFF file";
    case 21: return "this will not read TIFF-LZW images";
    case 22: return "invalid PCX image";
    case 23: return "a call to the fn CreateCompatibleBitmap failed";
    case 24: return "end of an image while using single-line de/compression";
    case 25: return "error during a call to GetDIBits";
    case 26: return "device does not support an operation required by this function";
    case 27: return "invalid windows metafile";
    case 28: return "the image was not of the required bit-depth";
    case 29: return "a call to BitBlt failed.";
    case 30: return "output buffer is too small for this operation";
    case 31: return "not enough room in the output palette to store the colors from this image";
    case 32: return "bad TGA File";
    case 35: return "a call to the fn CreateDIBitmap failed";
    case 36: return "LZW de/compression is not permitted";
    default: return nullptr;
  }
}
}  // namespace

void SetLastError(int32_t code) { t_lastError = code; }

std::string ErrorText(uint32_t code) {
  if (const char* text = KnownText(code)) return text;
  char buffer[32];
  // Example: code 8 gives "Error #8!". The 32 bytes hold the longest uint32_t number with room to
  // spare.
  std::snprintf(buffer, sizeof buffer, "Error #%u!", code);
  return buffer;
}

}  // namespace pvl::imaging

// Reads only the calling thread's value; a thread that never set an error gets 0.
int32_t IS40_GetLastError() { return pvl::imaging::t_lastError; }
