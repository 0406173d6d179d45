#include "platform/http_session.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/network/curl_library.h"
#include "platform/ui_services.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bytes kept in memory ahead of the reader before the transfer is paused.
constexpr std::size_t kMaxBuffered = 4u << 20;
constexpr int kPollMs = 50;

bool StartsWithNoCase(const char* s, std::size_t n, const char* prefix)
{
  const std::size_t m = std::strlen(prefix);
  if (n < m)
    return false;
  for (std::size_t i = 0; i < m; ++i) {
    char a = s[i];
    if (a >= 'A' && a <= 'Z')
      a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i])
      return false;
  }
  return true;
}

// A header's value without the blanks around it and its line end, lower-case.
std::string HeaderValueLower(const char* s, std::size_t n)
{
  std::string v;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c == '\r' || c == '\n')
      break;
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    v += c;
  }
  const std::size_t first = v.find_first_not_of(" \t");
  const std::size_t last = v.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : v.substr(first, last - first + 1);
}

// Whether a redirect's Location (lower-case) stays on https: an absolute
// address of that scheme, or one relative to the address it came from
// ("/path", "//host/path", "name"), which keeps its scheme.
bool LeadsToHttps(const std::string& location)
{
  const std::size_t colon = location.find(':');
  if (colon == std::string::npos || location.find_first_of("/?#") < colon)
    return true;
  return location.compare(0, colon, "https") == 0;
}

// The first byte of a Content-Range value "bytes N-M/T" (lower-case); -1
// when it is not of that form.
std::int64_t RangeStart(const std::string& value)
{
  const std::string unit = "bytes ";
  if (value.compare(0, unit.size(), unit) != 0)
    return -1;
  std::size_t i = unit.size();
  while (i < value.size() && value[i] == ' ')
    ++i;
  std::int64_t start = 0;
  const std::size_t first = i;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    if (start > (INT64_MAX - 9) / 10)
      return -1;
    start = start * 10 + (value[i] - '0');
  }
  return i > first && i < value.size() && value[i] == '-' ? start : -1;
}

} // namespace

struct HttpStream::Impl {
  const CurlApi* curl = nullptr;  // set together with the handles
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;  // kept alive for the transfer
  bool isHttp = false;
  bool httpsOnly = false;        // the request began on https: so must every redirect
  bool redirectRefused = false;  // a redirect to another scheme ended it

  std::string pending;  // received, not yet read
  std::size_t pendingPos = 0;
  bool paused = false;
  bool finalHeader = false;  // the header of the final (not redirected) answer is in
  bool sawLocation = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  bool timedOut = false;
  bool stopped = false;
  bool connected = false;
  std::function<bool()> stop;
  std::string contentEncoding;
  std::int64_t contentRangeStart = -1;
  int headerLines = 0;
  std::size_t headerBytes = 0;
  bool headerTooLarge = false;
  std::string error;

  Clock::time_point lastActivity;
  curl_off_t lastDown = 0, lastUp = 0;
  long receiveMs = 60000;
  long sendMs = 60000;

  ~Impl()
  {
    if (multi && easy)
      curl->multi_remove_handle(multi, easy);
    if (easy)
      curl->easy_cleanup(easy);
    if (multi)
      curl->multi_cleanup(multi);
    if (headers)
      curl->slist_free_all(headers);
  }

  static size_t OnWrite(char* data, size_t size, size_t count, void* user)
  {
    auto* self = static_cast<Impl*>(user);
    const size_t n = size * count;
    if (self->pending.size() - self->pendingPos >= kMaxBuffered) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->pending.append(data, n);
    self->lastActivity = Clock::now();
    return n;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user)
  {
    auto* self = static_cast<Impl*>(user);
    const size_t n = size * count;
    self->lastActivity = Clock::now();
    if (!self->isHttp)
      return n;
    if (StartsWithNoCase(data, n, "http/")) {
      self->sawLocation = false;
      self->contentEncoding.clear();
      self->contentRangeStart = -1;
      self->headerLines = 0;
      self->headerBytes = 0;
    }
    // Each answer's header is bounded: one of thousands of lines is no
    // server's answer, and libcurl would otherwise take up to its own far
    // larger limit before failing with a reason nobody could act on.
    self->headerBytes += n;
    if (++self->headerLines > kMaxHeaderLines || self->headerBytes > kMaxHeaderBytes) {
      self->headerTooLarge = true;
      return 0;
    }
    if (StartsWithNoCase(data, n, "content-encoding:")) {
      self->contentEncoding = HeaderValueLower(data + 17, n - 17);
    } else if (StartsWithNoCase(data, n, "content-range:")) {
      self->contentRangeStart = RangeStart(HeaderValueLower(data + 14, n - 14));
    } else if (StartsWithNoCase(data, n, "location:")) {
      self->sawLocation = true;
      if (self->httpsOnly && self->IsRedirect() && !LeadsToHttps(HeaderValueLower(data + 9, n - 9))) {
        self->redirectRefused = true;
        return 0;
      }
    } else if ((n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n')) {
      long code = 0;
      self->curl->easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
      const bool interim = code < 200;
      const bool redirected = code >= 300 && code < 400 && self->sawLocation;
      if (!interim && !redirected)
        self->finalHeader = true;
    }
    return n;
  }

  bool IsRedirect() const
  {
    long code = 0;
    curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return code >= 300 && code < 400;
  }

  static int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
  {
    auto* self = static_cast<Impl*>(user);
    if (down != self->lastDown || up != self->lastUp) {
      self->lastDown = down;
      self->lastUp = up;
      self->lastActivity = Clock::now();
    }
    return 0;
  }

  // The longest silence allowed once connected: until the first byte of the
  // answer the request and the wait for the answer both count.
  long SilenceLimitMs() const
  {
    if (finalHeader || !pending.empty() || lastDown > 0)
      return receiveMs;
    return sendMs + receiveMs;
  }

  // One round of the transfer: perform, collect the end, wait a little.
  void Step()
  {
    if (stop && stop()) {
      done = true;
      stopped = true;
      result = CURLE_ABORTED_BY_CALLBACK;
      return;
    }
    int running = 0;
    curl->multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl->multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        done = true;
        result = msg->data.result;
      }
    }
    if (done)
      return;
    if (!connected) {
      // libcurl's connect time-out covers the way to the server.
      curl_off_t connectUs = 0;
      curl->easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectUs);
      if (connectUs <= 0) {
        curl->multi_poll(multi, nullptr, 0, kPollMs, nullptr);
        return;
      }
      connected = true;
      lastActivity = Clock::now();
    }
    const auto silent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastActivity).count();
    if (silent > SilenceLimitMs()) {
      done = true;
      timedOut = true;
      result = CURLE_OPERATION_TIMEDOUT;
      return;
    }
    curl->multi_poll(multi, nullptr, 0, kPollMs, nullptr);
  }

  void SetErrorFromResult()
  {
    if (stopped)
      error = "stopped by the caller";
    else if (redirectRefused)
      error = "a redirect from https to another scheme was refused";
    else if (headerTooLarge)
      error = "the answer's header is too large";
    else if (timedOut)
      error = "time-out: no answer";
    else
      error = curl->easy_strerror(result);
  }
};

HttpStream::HttpStream() : m_impl(std::make_unique<Impl>()) {}

HttpStream::~HttpStream() = default;

bool HttpStream::Open(const HttpRequest& request)
{
  m_impl = std::make_unique<Impl>();
  Impl& s = *m_impl;
  const CurlApi* api = Curl(&s.error);
  if (!api) {
    // The caller's own "could not connect" follows; this says why.
    Ui().ShowMessage("", s.error, MsgIcon::Error, MsgButtons::Ok);
    return false;
  }
  const CurlApi& curl = *api;
  s.httpsOnly = StartsWithNoCase(request.url.data(), request.url.size(), "https://");
  s.isHttp = s.httpsOnly || StartsWithNoCase(request.url.data(), request.url.size(), "http://");
  s.receiveMs = request.timeouts.receiveMs;
  s.sendMs = request.timeouts.sendMs;
  s.stop = request.stop;

  s.curl = api;
  s.easy = curl.easy_init();
  s.multi = curl.multi_init();
  if (!s.easy || !s.multi) {
    s.error = "libcurl could not be initialised";
    return false;
  }
  CURL* e = s.easy;
  curl.easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl.easy_setopt(e, CURLOPT_USERAGENT, "Tessarune");
  curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,ftp,ftps");
  // A request begun on https is followed only to https: whoever answered a
  // plain-http leg could hand over any file, and the body would go out in clear.
  curl.easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, s.httpsOnly ? "https" : "http,https");
  // Certificates are checked against the system's authorities, or those of
  // the bundle the environment names as OpenSSL's own tools read it.
  if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle)
    curl.easy_setopt(e, CURLOPT_CAINFO, bundle);
  curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, request.timeouts.connectMs);
  curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
  curl.easy_setopt(e, CURLOPT_WRITEDATA, &s);
  curl.easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
  curl.easy_setopt(e, CURLOPT_HEADERDATA, &s);
  curl.easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl.easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
  curl.easy_setopt(e, CURLOPT_XFERINFODATA, &s);
  // Bytes as sent: no content decoding, no local cache (libcurl keeps none).
  for (const std::string& h : request.headers)
    s.headers = curl.slist_append(s.headers, h.c_str());
  if (!request.body.empty()) {
    s.body = request.body;
    curl.easy_setopt(e, CURLOPT_POSTFIELDS, s.body.data());
    curl.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.body.size()));
    // A redirect (the service moved, http sent on to https) carries the body
    // on: libcurl drops it on a 301, 302 or 303, and the request would arrive
    // without what it asks for.
    curl.easy_setopt(e, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    // A small body goes out at once, without waiting for "100 Continue".
    s.headers = curl.slist_append(s.headers, "Expect:");
  }
  if (!request.method.empty())
    curl.easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (s.headers)
    curl.easy_setopt(e, CURLOPT_HTTPHEADER, s.headers);

  curl.multi_add_handle(s.multi, e);
  s.lastActivity = Clock::now();
  while (!s.done && !s.finalHeader && s.pending.empty())
    s.Step();

  // libcurl's own refusal of the scheme, should a Location escape the check above.
  if (s.done && s.httpsOnly && s.result == CURLE_UNSUPPORTED_PROTOCOL && s.IsRedirect())
    s.redirectRefused = true;
  if (s.done && s.result != CURLE_OK && (Status() == 0 || s.redirectRefused)) {
    s.SetErrorFromResult();
    return false;
  }
  return true;
}

bool HttpStream::IsHttp() const
{
  return m_impl->isHttp;
}

int HttpStream::Status() const
{
  if (!m_impl->easy || !m_impl->isHttp)
    return 0;
  long code = 0;
  m_impl->curl->easy_getinfo(m_impl->easy, CURLINFO_RESPONSE_CODE, &code);
  return static_cast<int>(code);
}

std::int64_t HttpStream::ContentLength() const
{
  if (!m_impl->easy)
    return -1;
  curl_off_t len = -1;
  if (m_impl->curl->easy_getinfo(m_impl->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) != CURLE_OK)
    return -1;
  return len < 0 ? -1 : static_cast<std::int64_t>(len);
}

bool HttpStream::ReadBody(std::string& body)
{
  const std::size_t before = body.size();
  char chunk[65536];
  for (long n; (n = Read(chunk, sizeof chunk)) != 0;) {
    if (n < 0)
      return false;
    body.append(chunk, static_cast<std::size_t>(n));
  }
  const std::int64_t announced = ContentLength();
  return announced < 0 || static_cast<std::int64_t>(body.size() - before) >= announced;
}

long HttpStream::Read(char* buffer, std::size_t size)
{
  Impl& s = *m_impl;
  if (!s.easy)
    return -1;
  while (s.pendingPos == s.pending.size()) {
    s.pending.clear();
    s.pendingPos = 0;
    if (s.paused) {
      s.paused = false;
      s.lastActivity = Clock::now();
      s.curl->easy_pause(s.easy, CURLPAUSE_CONT);
      continue;
    }
    if (s.done) {
      if (s.result == CURLE_OK)
        return 0;
      s.SetErrorFromResult();
      return -1;
    }
    s.Step();
  }
  const std::size_t n = std::min(size, s.pending.size() - s.pendingPos);
  std::memcpy(buffer, s.pending.data() + s.pendingPos, n);
  s.pendingPos += n;
  if (s.pendingPos > kMaxBuffered) {
    s.pending.erase(0, s.pendingPos);
    s.pendingPos = 0;
  }
  return static_cast<long>(n);
}

const std::string& HttpStream::LastError() const
{
  return m_impl->error;
}

bool HttpStream::Stopped() const
{
  return m_impl->stopped;
}

bool HttpStream::RedirectRefused() const
{
  return m_impl->redirectRefused;
}

bool HttpStream::TimedOut() const
{
  return m_impl->timedOut;
}

const std::string& HttpStream::ContentEncoding() const
{
  return m_impl->contentEncoding;
}

std::int64_t HttpStream::ContentRangeStart() const
{
  return m_impl->contentRangeStart;
}

bool HttpStream::HeaderTooLarge() const
{
  return m_impl->headerTooLarge;
}
