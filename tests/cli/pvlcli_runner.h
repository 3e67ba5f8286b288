// Runs the built console program as a process, in a folder of the test's
// own, with a chosen engine library beside it, and captures what it prints.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace pvl::test {

struct CliRun {
  int exit_code = -1;
  std::string output;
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
  std::string calls_file() const { return dir_.file("calls.txt"); }
  std::string calls() const { return ReadFileBytes(calls_file()); }
  const TempDir& dir() const { return dir_; }

  CliRun Run(const std::vector<std::string>& args, std::vector<std::string> env = {},
             const std::string& input = "") const {
    std::vector<std::string> argv = {bin() + "/pvlcli"};
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("TMPDIR=" + tmp());
    env.push_back("PICTAVEL_REGISTRY_DIR=" + registry());
    env.push_back("FAKE_QLPVL_CALLS=" + calls_file());
    env.push_back("LD_LIBRARY_PATH=");
    env.push_back("PATH=/usr/bin:/bin");

    int out_pipe[2], in_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(in_pipe) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out_pipe[1], 1);
      dup2(in_pipe[0], 0);
      close(out_pipe[0]);
      close(in_pipe[1]);
      if (chdir(work().c_str()) != 0) _exit(127);
      std::vector<char*> cargv, cenv;
      for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
      for (auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
      cargv.push_back(nullptr);
      cenv.push_back(nullptr);
      execve(cargv[0], cargv.data(), cenv.data());
      _exit(127);
    }
    close(out_pipe[1]);
    close(in_pipe[0]);
    if (!input.empty()) (void)!write(in_pipe[1], input.data(), input.size());
    close(in_pipe[1]);
    CliRun run;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out_pipe[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<size_t>(n));
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

 private:
  TempDir dir_;
};

}  // namespace pvl::test
