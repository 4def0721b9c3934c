#include "support/fake_server.h"
#include "support/hex.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

using json = nlohmann::json;

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void CloseSocket(Socket s) { ::closesocket(s); }
void InitSockets() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  });
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void CloseSocket(Socket s) { ::close(s); }
void InitSockets() {}
#endif

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

json ReplyJson(const Reply& r) {
  static const char* modes[] = {"normal", "endless", "drop", "stall", "stall_in_body"};
  json h = json::array();
  for (const auto& [k, v] : r.headers) h.push_back({k, v});
  return {{"status", r.status},    {"reason", r.reason},     {"headers", h},
          {"body_hex", Hex(r.body)}, {"pad", r.pad},         {"delay_ms", r.delay_ms},
          {"mode", modes[static_cast<int>(r.mode)]}};
}

}  // namespace

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return v;
  }
  return "";
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return true;
  }
  return false;
}

std::string FakeHttpAddressFile() {
  const char* p = std::getenv("NIMBRA_FAKEHTTP_ADDR");
  if (!p || !*p) return "";
  std::string path = p;
#ifdef _WIN32
  // Wine maps the Unix root to drive Z:.
  if (path[0] == '/') path = "Z:" + path;
#endif
  return path;
}

struct FakeServer::Conn {
  Socket s = kNoSocket;
  std::mutex mu;
  std::string buf;
};

FakeServer::FakeServer() : conn_(std::make_unique<Conn>()) {
  InitSockets();
  const std::string file = FakeHttpAddressFile();
  if (file.empty()) {
    throw std::runtime_error(
        "NIMBRA_FAKEHTTP_ADDR is not set: run this test through ctest (fixture fakehttp), see tests/README.md");
  }
  std::ifstream f(file);
  std::string addr;
  std::getline(f, addr);
  auto colon = addr.rfind(':');
  if (!f || colon == std::string::npos) throw std::runtime_error("cannot read the test daemon's address from " + file);
  const int port = std::atoi(addr.c_str() + colon + 1);

  conn_->s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<unsigned short>(port));
  if (conn_->s == kNoSocket || ::connect(conn_->s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    throw std::runtime_error("cannot connect to the test daemon at " + addr);
  }
  int one = 1;
  ::setsockopt(conn_->s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  json r = json::parse(Call(json{{"op", "hello"}}.dump()));
  port_ = r.at("port").get<int>();
}

FakeServer::~FakeServer() { Close(); }

void FakeServer::Close() {
  if (!conn_) return;
  std::lock_guard<std::mutex> lock(conn_->mu);
  if (conn_->s != kNoSocket) CloseSocket(conn_->s);
  conn_->s = kNoSocket;
}

std::string FakeServer::Call(const std::string& line) {
  std::lock_guard<std::mutex> lock(conn_->mu);
  std::string out = line + "\n";
  for (std::size_t off = 0; off < out.size();) {
    int n = ::send(conn_->s, out.data() + off, static_cast<int>(out.size() - off), 0);
    if (n <= 0) throw std::runtime_error("test daemon: send failed");
    off += static_cast<std::size_t>(n);
  }
  for (;;) {
    auto nl = conn_->buf.find('\n');
    if (nl != std::string::npos) {
      std::string reply = conn_->buf.substr(0, nl);
      conn_->buf.erase(0, nl + 1);
      auto j = json::parse(reply);
      if (j.contains("error")) throw std::runtime_error("test daemon: " + j["error"].get<std::string>());
      return reply;
    }
    char tmp[65536];
    int n = ::recv(conn_->s, tmp, sizeof tmp, 0);
    if (n <= 0) throw std::runtime_error("test daemon: connection lost");
    conn_->buf.append(tmp, static_cast<std::size_t>(n));
  }
}

std::string FakeServer::BaseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeServer::Script(const std::string& path, const Reply& reply) {
  Call(json{{"op", "script"}, {"path", path}, {"reply", ReplyJson(reply)}}.dump());
}

void FakeServer::SetDefault(const Reply& reply) { Call(json{{"op", "default"}, {"reply", ReplyJson(reply)}}.dump()); }

void FakeServer::Reset() { Call(json{{"op", "reset"}}.dump()); }

std::vector<RecordedRequest> FakeServer::Requests() {
  json j = json::parse(Call(json{{"op", "requests"}}.dump()));
  std::vector<RecordedRequest> out;
  for (const auto& r : j.at("requests")) {
    RecordedRequest rr;
    rr.method = r.at("method").get<std::string>();
    rr.target = r.at("target").get<std::string>();
    for (const auto& h : r.at("headers")) rr.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
    rr.body = Unhex(r.at("body_hex").get<std::string>());
    out.push_back(std::move(rr));
  }
  return out;
}

bool FakeServer::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (Requests().size() >= n) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string FakeServer::StartProxy() {
  json j = json::parse(Call(json{{"op", "proxy"}}.dump()));
  return j.at("url").get<std::string>();
}

}  // namespace testsupport
