// The calling thread's last error, as the system's code reads it after a
// failed platform call. Codes are errno values; 0 means "no error".
#pragma once

#include <cstdint>
#include <string>

namespace pvl::win {

// Failures the system has no errno value for, numbered past every errno
// value; ErrorMessageText gives their texts.
enum : uint32_t {
  // A file with other hard links would be split from them by a replacement.
  kErrorHardLinkedTarget = 0x10001,
  // A device, FIFO or socket where a regular file is read.
  kErrorNotRegularFile = 0x10002,
  // A device, FIFO or socket (or a link to one) where a file is written.
  kErrorNotRegularTarget = 0x10003,
  // A move whose source and target name one file.
  kErrorSameFile = 0x10004,
  // A symbolic link that leads to nothing, where a file is written through
  // it.
  kErrorDanglingLinkTarget = 0x10005,
};

void SetLastError(uint32_t code);
uint32_t GetLastError();

// Stores the current errno as the last error and returns it.
uint32_t SetLastErrorFromErrno();

// The system's message text of an error code ("No such file or directory").
std::string ErrorMessageText(uint32_t code);

}  // namespace pvl::win
