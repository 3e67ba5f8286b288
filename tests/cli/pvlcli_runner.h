// Runs the built console program as a process, in a folder of the test's
// own, with a chosen engine library beside it, and captures what it prints.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace pvl::test {

// The engine the tests run pvlcli with, and the photo they start from.
inline const std::string kEngine = PVL_BIN_DIR "/libqlpvl.so";
inline const std::string kSample = PVL_SOURCE_DIR "/samples/sunset.jpg";  // 1600 x 1200

struct CliRun {
  int exit_code = -1;  // -1: killed, or stopped at the time limit
  std::string output;  // standard output
  std::string errors;  // standard error
};

// How a run differs from the plain one.
struct CliRunOptions {
  std::vector<std::string> env;
  std::string input;
  // Words before the program's path, the first of them run in its place
  // (a loader, say).
  std::vector<std::string> prefix;
  std::string argv0;  // the program's first argument; empty: its path
  std::string cwd;    // empty: the sandbox's work folder
  // Runs in the child before the program starts (in a new mount namespace
  // when it needs one); false ends the child with 126.
  std::function<bool()> in_child;
  int seconds = 120;  // a generous limit: a run past it counts as hung
};

class PvlcliSandbox {
 public:
  // `engine` is the library to place beside the program as libqlpvl.so
  // (empty: none).
  explicit PvlcliSandbox(const std::string& engine) {
    namespace fs = std::filesystem;
    fs::create_directories(bin());
    fs::create_directories(work());
    fs::copy_file(PVL_BIN_DIR "/pvlcli", bin() + "/pvlcli");
    fs::permissions(bin() + "/pvlcli", fs::perms::owner_all);
    if (!engine.empty()) fs::copy_file(engine, bin() + "/libqlpvl.so");
    fs::create_directories(tmp());
  }

  std::string bin() const { return dir_.file("bin"); }
  std::string work() const { return dir_.file("work"); }   // the current folder of a run
  std::string tmp() const { return dir_.file("tmp"); }     // the program's TMPDIR
  std::string registry() const { return dir_.file("registry"); }  // the program's registry store
  // The log file of -displaylog and -log: in a folder of the user's own
  // inside TMPDIR.
  std::string log_file() const { return tmp() + "/pictavel-" + std::to_string(geteuid()) + "/PVL_Log.txt"; }
  std::string calls_file() const { return dir_.file("calls.txt"); }
  // Creates the product key in the sandbox's registry store, as setup does
  // for a user: the real engine keeps its last error under it.
  bool CreateProductKey() const {
    return std::system(("PICTAVEL_REGISTRY_DIR=" + registry() + " " PVL_BIN_DIR
                        "/pvlreg add 'HKCU\\Software\\Quenlor\\Pictavel' >/dev/null")
                           .c_str()) == 0;
  }
  std::string calls() const { return ReadFileBytes(calls_file()); }
  const TempDir& dir() const { return dir_; }

  CliRun Run(const std::vector<std::string>& args, std::vector<std::string> env = {},
             const std::string& input = "") const {
    CliRunOptions options;
    options.env = std::move(env);
    options.input = input;
    return Run(args, options);
  }

  CliRun Run(const std::vector<std::string>& args, const CliRunOptions& options) const {
    return RunProgram(bin() + "/pvlcli", args, options);
  }

  // Runs `program` (a pvlcli placed elsewhere) the same way.
  CliRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                    const CliRunOptions& options) const {
    std::vector<std::string> argv = options.prefix;
    argv.push_back(options.argv0.empty() ? program : options.argv0);
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string path = options.prefix.empty() ? program : options.prefix[0];
    std::vector<std::string> env = options.env;
    env.push_back("TMPDIR=" + tmp());
    env.push_back("PICTAVEL_REGISTRY_DIR=" + registry());
    env.push_back("FAKE_QLPVL_CALLS=" + calls_file());
    env.push_back("LD_LIBRARY_PATH=");
    bool has_path = false;
    for (const auto& e : env) has_path = has_path || e.rfind("PATH=", 0) == 0;
    if (!has_path) env.push_back("PATH=/usr/bin:/bin");
    const std::string errors_file = dir_.file("stderr.txt");
    const std::string cwd = options.cwd.empty() ? work() : options.cwd;

    int out_pipe[2], in_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(in_pipe) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out_pipe[1], 1);
      dup2(in_pipe[0], 0);
      int err = open(errors_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) dup2(err, 2);
      close(out_pipe[0]);
      close(in_pipe[1]);
      if (chdir(cwd.c_str()) != 0) _exit(127);
      if (options.in_child && !options.in_child()) _exit(126);
      std::vector<char*> cargv, cenv;
      for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
      for (auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
      cargv.push_back(nullptr);
      cenv.push_back(nullptr);
      execve(path.c_str(), cargv.data(), cenv.data());
      _exit(127);
    }
    close(out_pipe[1]);
    close(in_pipe[0]);
    if (!options.input.empty()) (void)!write(in_pipe[1], options.input.data(), options.input.size());
    close(in_pipe[1]);
    CliRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
    bool hung = false;
    char buffer[4096];
    for (;;) {
      pollfd p{out_pipe[0], POLLIN, 0};
      if (poll(&p, 1, 500) > 0) {
        ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.output.append(buffer, static_cast<size_t>(n));
      } else if (std::chrono::steady_clock::now() > deadline) {
        hung = true;
        kill(pid, SIGKILL);
        break;
      }
    }
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = !hung && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = ReadFileBytes(errors_file);
    return run;
  }

 private:
  TempDir dir_;
};

}  // namespace pvl::test
