// The calling thread's last error, as the system's code reads it after a
// failed platform call. Codes are errno values; 0 means "no error".
#pragma once

#include <cstdint>
#include <string>

namespace pvl::win {

void SetLastError(uint32_t code);
uint32_t GetLastError();

// Stores the current errno as the last error and returns it.
uint32_t SetLastErrorFromErrno();

// The system's message text of an error code ("No such file or directory").
std::string ErrorMessageText(uint32_t code);

}  // namespace pvl::win
