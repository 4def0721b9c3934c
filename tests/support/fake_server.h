// A scriptable HTTP server on 127.0.0.1 for the network tests, served by the
// test daemon (tests/support/fakehttpd.cpp; see tests/README.md). Each
// FakeServer is a session of its own with its own port, so test programs
// running in parallel never see each other's requests. It acts as whatever
// the test scripts: a chat-completions provider, the Corvex service, a server
// that stalls or drops the connection.
//
// Every method throws std::runtime_error when the daemon cannot be reached;
// GoogleTest reports that as a failure of the test.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What the server does with one request.
struct Reply {
  enum class Mode {
    Normal,       // status line, headers, body (+ pad), Content-Length set unless given
    Endless,      // status line, headers, body, then filler bytes until the client hangs up
    Drop,         // close the connection without an answer
    Stall,        // never answer (until the client hangs up or the session ends)
    StallInBody,  // send headers and the body, but announce one byte more and never send it
  };
  int status = 200;
  std::string reason;  // "" → the usual phrase ("OK", "Too Many Requests", ...)
  HeaderList headers;
  std::string body;
  std::size_t pad = 0;  // filler bytes ('a') sent after body
  int delay_ms = 0;     // wait before answering
  Mode mode = Mode::Normal;

  static Reply Json(int status, std::string body) {
    Reply r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = std::move(body);
    return r;
  }
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path with query, as sent: "/v1/chat/completions?x=1"
  HeaderList headers;
  std::string body;
  // The first header of that name (case-insensitive), or "".
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

class FakeServer {
 public:
  // Opens a new session (server port) on the daemon named by the address file
  // in the environment variable NIMBRA_FAKEHTTP_ADDR.
  FakeServer();
  ~FakeServer();  // ends the session: its server and proxy stop
  // Ends the session now: connections in flight are cut, later ones refused.
  // Nothing else may be called afterwards.
  void Close();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT" (no trailing slash).
  std::string BaseURL() const;

  // Queues a reply for requests whose path (without query) is exactly `path`;
  // "*" queues it for any path. Exact paths go first, then "*", then the
  // default reply (404 until SetDefault).
  void Script(const std::string& path, const Reply& reply);
  void SetDefault(const Reply& reply);
  // Drops the scripts, the default and the recorded requests.
  void Reset();
  // Every request received so far, in arrival order.
  std::vector<RecordedRequest> Requests();
  // Waits until at least n requests have arrived; false after `timeout`.
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Starts a forward HTTP proxy (tinyproxy) for this session and returns its
  // URL "http://127.0.0.2:PORT" (another loopback address than the server's,
  // see tests/README.md). Requests it forwards carry a "Via" header naming
  // tinyproxy. Stopped with the session.
  std::string StartProxy();

 private:
  struct Conn;
  std::string Call(const std::string& line);
  std::unique_ptr<Conn> conn_;
  int port_ = 0;
};

// The path of the daemon's address file as this program must open it (under
// Wine a Unix path is reached through drive Z:), or "" when not set.
std::string FakeHttpAddressFile();

}  // namespace testsupport
