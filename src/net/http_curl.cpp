// net::Client on libcurl (Linux). Each exchange runs on the caller's thread
// through a multi handle, so that the caller's context is looked at between
// short waits: cancellation ends the exchange within one wait slice, a
// deadline exactly when it passes.
#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "net/http.h"
#include "net/http_internal.h"

namespace net {

namespace {

using Clock = std::chrono::steady_clock;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "scheme://user:password@host" with the user name and password
// percent-encoded, so that any byte of them ("/", "?", "#", "@", " ") reaches
// libcurl, which decodes them again, as written. Each form of a credential
// that libcurl might quote in an error (decoded or encoded) goes to *secrets.
std::string WithUserinfo(CURL* e, const URL& u, std::vector<std::string>* secrets) {
  std::string out = u.scheme + "://";
  if (!u.has_user) return out + u.host;
  auto escape = [&](const std::string& s) {
    char* esc = curl_easy_escape(e, s.c_str(), static_cast<int>(s.size()));
    std::string r = esc ? esc : "";
    curl_free(esc);
    secrets->push_back(s);
    secrets->push_back(r);
    return r;
  };
  out += escape(u.user);
  if (u.has_password) out += ":" + escape(u.password);
  return out + "@" + u.host;
}

// text with each run of bytes that occurrences of the secrets cover written
// "xxxxx". Secrets shorter than 4 bytes are left alone: they would hit
// ordinary words of libcurl's messages.
std::string HideSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  return base::ReplaceSecretRuns(text, secrets, 4, [](std::string_view) { return std::string("xxxxx"); });
}

struct Exchange {
  Response* resp = nullptr;
  std::string body;
  bool truncated = false;  // the body reached kMaxBody and the rest was refused
  bool in_body = false;    // the final response's headers are complete
  bool location = false;   // the current response has a Location header
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response (after a redirect or an interim 1xx): start over.
    ex->resp->headers.clear();
    ex->in_body = false;
    ex->location = false;
    auto sp = line.find(' ');
    std::string_view rest = sp == std::string_view::npos ? std::string_view() : Trim(line.substr(sp + 1));
    int code = 0;
    std::size_t i = 0;
    while (i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9') code = code * 10 + (rest[i++] - '0');
    ex->resp->status = code;
    ex->resp->status_text = detail::StatusText(code, Trim(rest.substr(i)));
  } else if (Trim(line).empty()) {
    // A 1xx is followed by the real response, and a 3xx with a Location by
    // the response to the redirected request: neither is the final one, so a
    // failure after it is a transport failure, not a failed body read.
    const int status = ex->resp->status;
    ex->in_body = status >= 200 && !(status >= 300 && status < 400 && ex->location);
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string name(Trim(line.substr(0, colon)));
    ex->location |= name.size() == 8 && strncasecmp(name.c_str(), "location", 8) == 0;
    ex->resp->headers.emplace_back(std::move(name), std::string(Trim(line.substr(colon + 1))));
  }
  return size * n;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t len = size * n;
  const size_t room = kMaxBody - ex->body.size();
  if (len > room) {
    ex->body.append(data, room);
    ex->truncated = true;
    return CURL_WRITEFUNC_ERROR;  // stop: the rest is not downloaded
  }
  ex->body.append(data, len);
  return len;
}

class CurlClient : public Client {
 public:
  explicit CurlClient(Options opts) : opts_(std::move(opts)) { GlobalInit(); }

  ~CurlClient() override {
    for (auto& h : idle_) {
      curl_easy_cleanup(h.easy);
      curl_multi_cleanup(h.multi);
    }
  }

  base::Error Do(const base::Context& ctx, const Request& req, Response* resp) override {
    *resp = Response();
    if (auto err = ctx.Err()) return err;
    const auto give_up = Clock::now() + opts_.timeout;
    detail::Prepared p;
    if (auto err = detail::Prepare(opts_, req, &p)) return err;

    Handles h = Acquire();
    if (!h.easy || !h.multi) {
      Release(h);
      return detail::RequestError(p, "cannot create a libcurl handle");
    }
    CURL* e = h.easy;
    curl_easy_reset(e);
    Exchange ex;
    ex.resp = resp;
    char errbuf[CURL_ERROR_SIZE] = {0};

    std::vector<std::string> secrets;
    const std::string url = WithUserinfo(e, p.url, &secrets) + p.url.RequestTarget();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // The proxy is always chosen here ("" = none), never by libcurl from
    // the environment on its own.
    const std::string proxy = p.proxy ? WithUserinfo(e, *p.proxy, &secrets) : "";
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    // Certificate checks keep libcurl's defaults: peer and host verified.

    if (req.method == "GET" && !req.has_body) {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (req.method == "HEAD" && !req.has_body) {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      if (req.method == "POST" || req.has_body) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, req.body.data());
      }
      if (req.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }

    // The caller's headers; libcurl's own Accept, Expect and form
    // Content-Type are left out unless the caller sets them.
    curl_slist* list = nullptr;
    bool has_ua = false, has_ct = false, has_accept = false;
    for (const auto& [name, value] : req.headers) {
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      list = curl_slist_append(list, line.c_str());
      has_ua |= EqualFold(name, "User-Agent");
      has_ct |= EqualFold(name, "Content-Type");
      has_accept |= EqualFold(name, "Accept");
    }
    if (!has_ua) list = curl_slist_append(list, "User-Agent: nimbra");
    if (!has_ct) list = curl_slist_append(list, "Content-Type:");
    if (!has_accept) list = curl_slist_append(list, "Accept:");
    list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

    base::Error err = Run(ctx, give_up, h, &ex, p, errbuf, secrets);
    curl_slist_free_all(list);
    Release(h);
    if (err) {
      if (!ex.in_body) *resp = Response();
      resp->body.clear();
      return err;
    }
    resp->body = std::move(ex.body);
    return nullptr;
  }

 private:
  struct Handles {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
  };

  static bool EqualFold(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  }

  base::Error Run(const base::Context& ctx, Clock::time_point give_up, const Handles& h, Exchange* ex,
                  const detail::Prepared& p, const char* errbuf, const std::vector<std::string>& secrets) {
    curl_multi_add_handle(h.multi, h.easy);
    base::Error err;
    CURLcode result = CURLE_OK;
    bool finished = false;
    while (!finished) {
      int running = 0;
      CURLMcode mc = curl_multi_perform(h.multi, &running);
      if (mc != CURLM_OK) {
        err = detail::RequestError(p, curl_multi_strerror(mc));
        break;
      }
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(h.multi, &left)) {
        if (m->msg == CURLMSG_DONE) {
          result = m->data.result;
          finished = true;
        }
      }
      if (finished) break;
      Clock::time_point until;
      if ((err = detail::NextWait(ctx, give_up, p, &until))) break;
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      curl_multi_poll(h.multi, nullptr, 0, static_cast<int>(std::max<long long>(ms, 0)), nullptr);
    }
    // Removing an unfinished transfer closes its connection: nothing more is
    // read from it.
    curl_multi_remove_handle(h.multi, h.easy);
    if (err) return err;
    if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && ex->truncated)) return nullptr;
    // libcurl's own text may quote a URL it was given, credentials and all.
    return detail::RequestError(p, HideSecrets(errbuf[0] ? errbuf : curl_easy_strerror(result), secrets));
  }

  Handles Acquire() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!idle_.empty()) {
        Handles h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    return Handles{curl_multi_init(), curl_easy_init()};
  }

  // Keeps a few handle pairs, and with them their open connections, for the
  // next requests.
  void Release(Handles h) {
    if (h.easy && h.multi) {
      std::lock_guard<std::mutex> lock(mu_);
      if (idle_.size() < 4) {
        idle_.push_back(h);
        return;
      }
    }
    if (h.easy) curl_easy_cleanup(h.easy);
    if (h.multi) curl_multi_cleanup(h.multi);
  }

  const Options opts_;
  std::mutex mu_;
  std::vector<Handles> idle_;
};

}  // namespace

std::shared_ptr<Client> NewClient(const Options& opts) { return std::make_shared<CurlClient>(opts); }

}  // namespace net
