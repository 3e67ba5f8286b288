/* Preloaded into a program under test: kills the process at the moment a
   finished file that holds a hidden ".pvllink-" name would be renamed onto
   its target, as a power cut or an OOM kill might. Every other rename goes
   through unchanged. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

__attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  if (strstr(from, ".pvllink-") != NULL) kill(getpid(), SIGKILL);
  return (int)syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to);
}
