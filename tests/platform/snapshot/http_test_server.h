// A small HTTP server on 127.0.0.1 for the snapshot tests: it records every
// request it gets (method, path, headers, body) and answers each with the
// reply its handler makes. One thread per connection, each answer closes its
// connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pvl::test {

// The request as Serve recorded it. Serve lower-cases header names when it stores them, so Header
// finds a header only when asked by its lower-case name; an absent header gives an empty string.
struct HttpRequest {
  std::string method, path, body;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// What a handler returns. Serve always sends the reason phrase "X", a text/html Content-Type, a
// Content-Length computed from body, and Connection: close, whatever the handler puts here.
struct HttpReply {
  int status = 200;
  std::string body;
  // Inserted verbatim between Content-Type and Content-Length, so each line needs its own trailing
  // CRLF or the head of the reply runs together.
  std::string extraHeaders;  // "Name: value\r\n" lines
  // Slept in 20 ms steps, so the wait rounds up to a multiple of 20: 50 gives sleeps at 0, 20 and
  // 40, which is 60 ms in all. Each step checks stopping_, so destruction cuts a long hold short.
  int holdMilliseconds = 0;  // wait this long before answering
};

class HttpTestServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  // sin_port stays zero from the value-initialised address, so bind lets the kernel pick a free
  // loopback port; getsockname then reads back the chosen one into port_. The acceptor starts
  // last, once listener_ and port_ hold their values.
  explicit HttpTestServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  // stopping_ is set before the listener is shut, so the accept4 that fails as a result makes
  // AcceptLoop return rather than retry. The acceptor is joined before workers_ is walked, so no
  // new worker is added during that walk.
  ~HttpTestServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::thread& t : workers_) t.join();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Returns a copy taken under the lock, in the order workers recorded requests, which need not be
  // the order the connections arrived in.
  std::vector<HttpRequest> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  // Each accepted connection gets its own thread, kept in workers_ until the destructor joins it.
  // An accept failure outside shutdown is simply retried.
  void AcceptLoop() {
    while (!stopping_) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (stopping_) return;
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      workers_.emplace_back([this, client] { Serve(client); });
    }
  }

  // Reads up to the blank line, parses the request line and headers, then reads the body up to
  // Content-Length. The request is recorded before the handler runs, so a test can see it while
  // the reply is still held.
  void Serve(int client) {
    // Only against a client that connects and never sends; a slow one on a
    // busy machine must still be heard.
    timeval limit{60, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string data;
    char buffer[4096];
    size_t headerEnd;
    // data may already hold part of the body past the blank line; that part becomes the start of
    // body.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      // A client that closes or times out before finishing its headers is dropped without being
      // recorded.
      if (n <= 0) {
        ::close(client);
        return;
      }
      data.append(buffer, static_cast<size_t>(n));
    }
    HttpRequest request;
    // For "GET /a HTTP/1.1", method is "GET", pathStart is 4 and path is "/a".
    const std::string head = data.substr(0, headerEnd);
    size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    request.method = first.substr(0, first.find(' '));
    const size_t pathStart = first.find(' ') + 1;
    request.path = first.substr(pathStart, first.find(' ', pathStart) - pathStart);
    // lineEnd is npos when the head is only the request line, so no header is parsed.
    while (lineEnd != std::string::npos) {
      const size_t next = head.find("\r\n", lineEnd + 2);
      const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
      const size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Leading spaces after the colon are dropped. A repeated header name keeps only its last
        // value.
        request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      }
      lineEnd = next;
    }
    request.body = data.substr(headerEnd + 4);
    // A missing Content-Length parses as 0, so the body is only what arrived with the head. Extra
    // bytes beyond the length are kept, not trimmed.
    const size_t wanted = std::strtoul(request.Header("content-length").c_str(), nullptr, 10);
    while (request.body.size() < wanted) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.body.append(buffer, static_cast<size_t>(n));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    // Called outside the lock and from one thread per connection, so the handler may run on
    // several threads at once.
    const HttpReply reply = handler_(request);
    for (int waited = 0; waited < reply.holdMilliseconds && !stopping_; waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string answer = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: text/html\r\n" +
                         reply.extraHeaders + "Content-Length: " + std::to_string(reply.body.size()) +
                         "\r\nConnection: close\r\n\r\n" + reply.body;
    ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::shutdown(client, SHUT_WR);
    ::close(client);
  }

  Handler handler_;
  int listener_ = -1;
  uint16_t port_ = 0;
  // Written by the destructor while the acceptor and workers read it.
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  // mutable so the const Requests can lock it; it guards workers_ and requests_.
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<HttpRequest> requests_;
};

}  // namespace pvl::test
