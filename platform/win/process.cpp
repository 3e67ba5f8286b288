/*
 * Starts programs with posix_spawn or posix_spawnp and the current environment, then either waits
 * for the child and maps its wait status into a ProcessResult, or leaves a detached thread to reap
 * it. SplitCommandLine and QuoteCommandLineArgument convert between one Windows-style command text
 * and an argument list.
 */
#include "platform/win/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/win/last_error.h"

extern char** environ;

namespace pvl::win {
namespace {

ProcessResult FromWaitStatus(ProcessResult r, int status) {
  if (WIFEXITED(status)) {
    r.state = ProcessResult::State::kExited;
    r.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.state = ProcessResult::State::kSignalled;
    // Shells report a death by signal as 128 plus its number, so SIGKILL (9) gives 137.
    r.exit_code = 128 + WTERMSIG(status);
  }
  return r;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty() || argv[0].empty()) {
    result.error = ENOENT;
    SetLastError(result.error);
    return result;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.silence_output) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  int rc = options.search_path
               ? ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
               : ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // posix_spawn returns its error rather than setting errno.
    result.error = static_cast<uint32_t>(rc);
    SetLastError(result.error);
    return result;
  }
  result.pid = pid;
  result.state = ProcessResult::State::kRunning;
  if (!options.wait) {
    // A child nobody waits for stays a zombie after it ends; the detached thread waits for it,
    // retrying when a signal interrupts the wait.
    std::thread([pid] {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return result;
  }
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // Any wait failure other than EINTR records errno as the error but leaves the state kRunning.
  if (waited < 0) {
    result.error = SetLastErrorFromErrno();
    return result;
  }
  return FromWaitStatus(result, status);
}

std::vector<std::string> SplitCommandLine(std::string_view s) {
  std::vector<std::string> args;
  size_t i = 0;
  auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  while (i < s.size() && is_blank(s[i])) ++i;
  if (i >= s.size()) return args;

  // The program name: no escapes, quotes only delimit.
  std::string program;
  bool quoted = false;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && is_blank(c)) {
      break;
    } else {
      program += c;
    }
    ++i;
  }
  args.push_back(std::move(program));

  for (;;) {
    while (i < s.size() && is_blank(s[i])) ++i;
    if (i >= s.size()) break;
    std::string arg;
    bool in_quotes = false;
    while (i < s.size()) {
      char c = s[i];
      // Three backslashes then a quote give one backslash and a literal quote; two give one
      // backslash and leave the quote to open or close a quoted stretch; backslashes before any
      // other character stay as they are.
      if (c == '\\') {
        size_t n = 0;
        while (i < s.size() && s[i] == '\\') ++n, ++i;
        if (i < s.size() && s[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2 == 1) {
            arg += '"';
            ++i;
          }
          // With an even count the quote is handled by the next round.
        } else {
          arg.append(n, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes, two quotes in a row give one literal quote and keep the stretch open.
        if (in_quotes && i + 1 < s.size() && s[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        in_quotes = !in_quotes;
        ++i;
        continue;
      }
      if (!in_quotes && is_blank(c)) break;
      arg += c;
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::string QuoteCommandLineArgument(std::string_view a) {
  // Text with no blank, tab or quote needs no quoting; empty text still becomes a pair of quotes
  // so that it stays an argument.
  if (!a.empty() && a.find_first_of(" \t\"") == std::string_view::npos) return std::string(a);
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are doubled and one more escapes the quote, so one backslash
      // then a quote becomes three backslashes and a quote; trailing backslashes are doubled too,
      // since the closing quote follows them.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

}  // namespace pvl::win
