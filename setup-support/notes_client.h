// Finding and closing the Notes client of the current user. A client
// "window" is a process of this user whose command name is the client's
// (notes, notes2 or nlnotes); closing it sends SIGTERM and, when it is still
// running after a grace time, SIGKILL.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What FindNotesClientWindow saw: code 0 no client, 1 a client window of the
// usual kind, 2 a client in single-window mode (NOTES.INI [Notes]
// SDI_WINDOW begins with "1"); the processes are the client's.
struct NotesClientWindow {
  int32_t code = 0;
  std::vector<pid_t> processes;
};

NotesClientWindow FindNotesClientWindow();

namespace pvl::setup {

// How long a client asked to close may take before it is killed.
inline constexpr std::chrono::milliseconds kNotesCloseGraceTime{std::chrono::seconds(10)};

bool IsNotesClientCommand(std::string_view command);

// Processes under `procRoot` (a /proc tree) owned by `owner` whose command
// name is the client's, in the order the tree lists them.
std::vector<pid_t> FindNotesClientProcesses(const std::string& procRoot, uid_t owner);

// FindNotesClientWindow over the given tree, owner and NOTES.INI ("" for
// none).
NotesClientWindow FindNotesClientWindowIn(const std::string& procRoot, uid_t owner,
                                          const std::string& notesIni);

// Sends SIGTERM at once and returns without waiting; a detached watcher
// process sends SIGKILL when the client has not ended after `grace`. The
// process is held by a pidfd, so a process id reused in the meantime is
// never hit. Without pidfd support only SIGTERM is sent. False when the
// process could not be signalled.
bool CloseNotesClient(pid_t pid, std::chrono::milliseconds grace = kNotesCloseGraceTime);

}  // namespace pvl::setup
