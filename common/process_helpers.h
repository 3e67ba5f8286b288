// Running programs, naming threads, resource texts and binding a shared
// object's functions by name.
//
// Programs run through posix_spawn with an argument vector; no shell ever
// sees a command. A command given as one text is split into arguments by
// the Windows command-line rules first.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The longest command lines the runners accept (the program's and the
// interpreter's buffers); longer ones are refused as not started.
inline constexpr size_t kProgramCommandLineLimit = 256;
inline constexpr size_t kShellCommandLineLimit = 4095;

// The result of RunShellCommand for a command that could not be started:
// this flag with the system's error number in the low bits. Exit codes are
// 0-255 (128 + n for a program ended by signal n), so the two never meet.
inline constexpr uint32_t kCommandNotStarted = 0x80000000u;
inline bool CommandWasNotStarted(uint32_t result) { return (result & kCommandNotStarted) != 0; }

// Starts "program arguments"; with `wait`, waits for its end. 0 when the
// process started, 1 when not (the last error tells why).
int RunProgramAndWait(bool wait, const std::string& program, const std::string& arguments);

// Starts the command line and returns at once; false when it could not start.
bool RunProgram(const std::string& commandLine);

// Runs the command with the arguments (one text, split by the Windows rules)
// and waits for its end: its exit code, or kCommandNotStarted | errno.
uint32_t RunShellCommand(const std::string& command, const std::string& arguments);
// The same with the arguments already separated: each reaches the program
// exactly as given, whatever blanks or quotes it holds.
uint32_t RunShellCommand(const std::string& command, const std::vector<std::string>& arguments);

// Names a thread (as a debugger and `ps -L` show it). threadId 0 or
// 0xFFFFFFFF names the calling thread; other ids name that thread of this
// process. Names longer than the system keeps (15 bytes) are cut; failures
// are silent.
void RaiseThreadNameException(uint32_t threadId, const std::string& name);

// Strings are resources of type "STRING" numbered by their id. The module is
// kept for the record: resources of every binary in the process are found.
std::string LoadStringFromModule(const void* module, uint32_t stringId);

// The resource as text up to its size or its first zero byte; type names
// "HTML", "DATA", "STRING" or any other name, without regard to case. A
// resource that is not found gives an empty text.
std::string LoadResourceText(uint32_t id, const std::string& typeName, const void* module);

// Loads the shared object by name and binds each function pointer to the
// exported name. False when the object cannot be loaded (module stays null)
// or at the first missing name; the object then stays loaded and module
// keeps its handle.
bool BindDllFunctions(void*& module, const std::string& dllName,
                      const std::vector<std::pair<void**, const char*>>& functions);
