/*
 * Keeps one error code per thread and turns codes into message texts. The program's own codes
 * above the errno range get fixed texts, and every other code goes to strerror_r.
 */
#include "platform/win/last_error.h"

#include <cerrno>
#include <cstring>

namespace pvl::win {
namespace {
// thread_local gives each thread its own value, so one thread's failure never overwrites another's
// code.
thread_local uint32_t t_last_error = 0;
}

void SetLastError(uint32_t code) { t_last_error = code; }

uint32_t GetLastError() { return t_last_error; }

uint32_t SetLastErrorFromErrno() {
  t_last_error = static_cast<uint32_t>(errno);
  return t_last_error;
}

std::string ErrorMessageText(uint32_t code) {
  switch (code) {
    case kErrorHardLinkedTarget:
      return "The file has other hard links, which replacing it would split from it; it was left unchanged "
             "(write to another name, or remove the other links first)";
    case kErrorNotRegularFile:
      return "Not a regular file (a device, FIFO or socket cannot be copied as an image file)";
    case kErrorNotRegularTarget:
      return "Not a regular file (a device, FIFO or socket is not replaced by an image file); it was left unchanged";
    case kErrorSameFile:
      return "Source and target are the same file";
    case kErrorDanglingLinkTarget:
      return "Not writing through a dangling symbolic link (it leads to no file); it was left unchanged";
    default:
      break;
  }
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in buffer.
  const char* text = ::strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  // The text is copied into a std::string before return, since it may point into the local buffer.
  return text ? std::string(text) : std::string();
}

}  // namespace pvl::win
