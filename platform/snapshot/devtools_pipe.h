// A browser process driven over the DevTools protocol on a pipe: the browser
// reads commands from its descriptor 3 and writes answers and events to
// descriptor 4, each a JSON text ended by a NUL byte.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pvl::snapshot {

class DevToolsPipe {
 public:
  using Clock = std::chrono::steady_clock;

  DevToolsPipe() = default;
  ~DevToolsPipe();  // always ends the browser
  DevToolsPipe(const DevToolsPipe&) = delete;
  DevToolsPipe& operator=(const DevToolsPipe&) = delete;

  // Starts the browser with a fresh private profile in its own process
  // group. False when it cannot be started.
  bool Start(const std::string& browser);

  // Sends a command (to the page session when sessionId is given) and waits
  // for its answer until the deadline; events that arrive meanwhile are
  // queued. Empty when the time runs out or the browser went away.
  std::optional<nlohmann::json> Call(const std::string& method, const nlohmann::json& params,
                                     const std::string& sessionId, Clock::time_point deadline);
  // Sends a command without waiting for the answer: the command's id, or -1
  // when it could not be sent.
  int64_t Send(const std::string& method, const nlohmann::json& params, const std::string& sessionId);
  // The next message - queued events first, then whatever arrives (events
  // and answers) - waiting until the deadline.
  std::optional<nlohmann::json> NextMessage(Clock::time_point deadline);

  // Closes the browser: asked politely first, then the whole process group
  // is killed; the profile folder is removed.
  void End();

 private:
  bool ReadMessage(Clock::time_point deadline, nlohmann::json& message);

  pid_t pid_ = -1;
  int toBrowser_ = -1;
  int fromBrowser_ = -1;
  std::string profile_;
  std::string pending_;
  std::deque<nlohmann::json> events_;
  int64_t nextId_ = 1;
};

}  // namespace pvl::snapshot
