/*
 * Starts programs from an argument vector of the program followed by arguments that
 * pvl::win::SplitCommandLine split, so no shell ever parses a command. It also names threads
 * through pthread or a thread's comm file under /proc, reads resource bytes as text up to the
 * first zero byte, and binds exported functions with dlopen and dlsym. Length limits are checked
 * before anything is split. Failures set the last error to an errno value.
 */
#include "common/process_helpers.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "common/text_helpers.h"
#include "platform/win/last_error.h"
#include "platform/win/process.h"
#include "platform/win/resource.h"

namespace {

// The program becomes argv[0], so the caller's arguments start at index 1.
std::vector<std::string> ArgumentVector(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv;
  argv.reserve(arguments.size() + 1);
  argv.push_back(program);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

std::vector<std::string> SplitArguments(const std::string& arguments) {
  // The splitter reads its first argument as a program name (no backslash
  // rules); a blank in front makes every argument an ordinary one.
  std::vector<std::string> pieces = pvl::win::SplitCommandLine(" x " + arguments);
  // Drops the "x" placeholder: " x a b" splits into {x, a, b} and leaves {a, b}.
  if (!pieces.empty()) pieces.erase(pieces.begin());
  return pieces;
}

// The lengths must match too: "STRINGS" against "STRING" stops at index 6 with 6 != 7 and gives
// false.
bool EqualNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (pvl::ToUpperAscii(a[i]) != pvl::ToUpperAscii(b[i])) return false;
  }
  return i == a.size() && b[i] == '\0';
}

}  // namespace

int RunProgramAndWait(bool wait, const std::string& program, const std::string& arguments) {
  // The 1 counts the blank that joins program and arguments: a 200-byte program with 56 bytes of
  // arguments totals 257 and is refused.
  if (program.size() + 1 + arguments.size() > kProgramCommandLineLimit) {
    pvl::win::SetLastError(E2BIG);
    return 1;
  }
  pvl::win::ProcessOptions options;
  options.wait = wait;
  // Only whether the process started is reported; even with `wait` its exit code is not returned.
  return pvl::win::RunProcess(ArgumentVector(program, SplitArguments(arguments)), options).started() ? 0 : 1;
}

bool RunProgram(const std::string& commandLine) {
  std::vector<std::string> argv = pvl::win::SplitCommandLine(commandLine);
  if (argv.empty()) {
    pvl::win::SetLastError(ENOENT);
    return false;
  }
  pvl::win::ProcessOptions options;
  options.wait = false;
  return pvl::win::RunProcess(argv, options).started();
}

uint32_t RunShellCommand(const std::string& command, const std::string& arguments) {
  if (command.size() + 1 + arguments.size() > kShellCommandLineLimit) {
    pvl::win::SetLastError(E2BIG);
    return kCommandNotStarted | E2BIG;
  }
  return RunShellCommand(command, SplitArguments(arguments));
}

uint32_t RunShellCommand(const std::string& command, const std::vector<std::string>& arguments) {
  // The command's own output belongs to no console here: it is dropped, as a
  // hidden console window would have kept it from the user.
  pvl::win::ProcessOptions options;
  options.silence_output = true;
  const pvl::win::ProcessResult r = pvl::win::RunProcess(ArgumentVector(command, arguments), options);
  // Masking the flag out of the error keeps the system error in the low bits and the flag as the
  // only high bit.
  if (!r.started()) return kCommandNotStarted | (r.error & ~kCommandNotStarted);
  if (r.state == pvl::win::ProcessResult::State::kRunning) return 0;  // exit status unreadable
  return static_cast<uint32_t>(r.exit_code);
}

void RaiseThreadNameException(uint32_t threadId, const std::string& name) {
  const std::string cut = name.substr(0, 15);
  // The cut keeps the name within 15 bytes plus its terminating zero, the Linux limit for thread
  // names.
  if (threadId == 0 || threadId == 0xFFFFFFFFu || threadId == static_cast<uint32_t>(::gettid())) {
    pthread_setname_np(pthread_self(), cut.c_str());
    return;
  }
  // An id that is no thread of this process leaves the file unopened, so nothing is written.
  std::ofstream comm("/proc/self/task/" + std::to_string(threadId) + "/comm");
  if (comm) comm << cut;
}

std::string LoadStringFromModule(const void* /*module*/, uint32_t stringId) {
  auto bytes = pvl::win::FindResource(pvl::win::kResourceTypeString, stringId);
  if (!bytes) return std::string();
  // Without a zero byte, find gives npos and substr keeps the whole resource.
  return std::string(bytes->substr(0, bytes->find('\0')));
}

std::string LoadResourceText(uint32_t id, const std::string& typeName, const void* module) {
  // "STRING" in any case is routed to the string resource type rather than being looked up by its
  // name.
  if (EqualNoCase(typeName, "STRING")) return LoadStringFromModule(module, id);
  auto bytes = pvl::win::FindResource(typeName, id);
  if (!bytes) return std::string();
  return std::string(bytes->substr(0, bytes->find('\0')));
}

bool BindDllFunctions(void*& module, const std::string& dllName,
                      const std::vector<std::pair<void**, const char*>>& functions) {
  module = ::dlopen(dllName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    pvl::win::SetLastError(ENOENT);
    return false;
  }
  for (const auto& [pointer, name] : functions) {
    *pointer = ::dlsym(module, name);
    if (*pointer == nullptr) {
      pvl::win::SetLastError(ENOENT);
      return false;
    }
  }
  return true;
}
