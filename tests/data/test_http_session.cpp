// The transport under every download (HttpStream on libcurl) against
// loopback servers whose answers each test writes out byte by byte: what it
// reports of an answer, and how a stop, a slow connection, an oversized
// header, a refused redirect or a missing libcurl ends a transfer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/http_session.h"
#include "platform/network/curl_library.h"
#include "platform/ui_services.h"
#include "tests/common/test_data.h"
#include "tests/data/test_http_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Time-outs that only a fault reaches, on a loaded machine too.
constexpr HttpTimeouts kPatient{30000, 30000, 30000};

// Answers each connection on 127.0.0.1 with a function of the test, on a
// thread of its own, given the request's path.
class ScriptedServer {
public:
  class Connection {
  public:
    Connection(ScriptedServer& server, int fd) : m_server(server), m_fd(fd) {}
    // The path of the HTTP request that came in.
    std::string Path() const
    {
      std::string request;
      while (request.size() < 4 || request.compare(request.size() - 4, 4, "\r\n\r\n") != 0) {
        const std::string line = ReadLine();
        if (line.empty())
          break;
        request += line;
      }
      const std::size_t from = request.find(' ') + 1;
      return request.substr(from, request.find(' ', from) - from);
    }
    // One line of what the client sends, with its line end; "" at its end.
    std::string ReadLine() const
    {
      std::string line;
      char c = 0;
      while (line.empty() || line.back() != '\n') {
        if (recv(m_fd, &c, 1, 0) != 1)
          return "";
        line += c;
      }
      return line;
    }
    void Send(const std::string& bytes) const
    {
      for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
          return;
        sent += static_cast<std::size_t>(n);
      }
    }
    // The answer is complete: the client sees the connection's end.
    void Finish() const { shutdown(m_fd, SHUT_WR); }
    // Waits ms, less when the server closes; false then.
    bool Pause(int ms) const { return m_server.Pause(ms); }

  private:
    ScriptedServer& m_server;
    int m_fd;
  };
  using Answer = std::function<void(const Connection&)>;

  explicit ScriptedServer(Answer answer) : m_answer(std::move(answer))
  {
    // The loopback server must be reached directly, whatever proxy the
    // environment names.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    m_listen = Listen(m_port);
    if (m_listen < 0)
      return;
    m_acceptor = std::thread([this] {
      for (;;) {
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
          return;
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.emplace_back([this, fd] {
          m_answer(Connection(*this, fd));
          close(fd);
        });
      }
    });
  }

  // A socket listening on 127.0.0.1 at a free port, taking up to backlog
  // connections ahead of their accept; -1 when none can be had.
  static int Listen(int& port, int backlog = 16)
  {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (fd >= 0)
        close(fd);
      return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
  }
  ~ScriptedServer()
  {
    m_closing = true;
    if (m_listen >= 0)
      shutdown(m_listen, SHUT_RDWR);
    if (m_acceptor.joinable())
      m_acceptor.join();
    for (std::thread& t : m_connections)
      t.join();
    if (m_listen >= 0)
      close(m_listen);
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  bool Running() const { return m_port > 0; }
  // "http://127.0.0.1:<port>" (or another scheme) followed by path.
  std::string Url(const std::string& path, const std::string& scheme = "http") const
  {
    return scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
  }

  // Slept in short steps rather than waited on a condition: a timed wait
  // reads the program's monotonic clock, which the fast-clock tests leave ahead.
  bool Pause(int ms)
  {
    for (int slept = 0; slept < ms && !m_closing; slept += 5)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !m_closing;
  }

private:
  Answer m_answer;
  int m_listen = -1;
  int m_port = 0;
  std::thread m_acceptor;
  std::vector<std::thread> m_connections;
  std::mutex m_mutex;
  std::atomic<bool> m_closing{false};
};

// A port on 127.0.0.1 where nothing listens: a connection there is refused.
int ClosedPort()
{
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// A stream that has no answer says so in every figure: no status, no length,
// nothing to read; an address that refuses the connection opens none, and
// that of another scheme than http has no status either.
TEST(HttpSession, NoAnswerHasNoFigures)
{
  const HttpStream unopened;
  EXPECT_EQ(unopened.Status(), 0);
  EXPECT_EQ(unopened.ContentLength(), -1);
  EXPECT_EQ(unopened.ContentRangeStart(), -1);
  HttpStream never;
  char byte = 0;
  EXPECT_EQ(never.Read(&byte, 1), -1);

  for (const char* scheme : {"http", "ftp"}) {
    SCOPED_TRACE(scheme);
    HttpRequest request;
    request.url = std::string(scheme) + "://127.0.0.1:" + std::to_string(ClosedPort()) + "/file";
    request.timeouts = kPatient;
    HttpStream refused;
    EXPECT_FALSE(refused.Open(request));
    EXPECT_FALSE(refused.LastError().empty());
    EXPECT_EQ(refused.Status(), 0);
    EXPECT_FALSE(refused.TimedOut());
  }
}

// The announced length is the Content-Length as sent (nought too), -1 when
// the answer names none; ReadBody takes the body to its end, however short,
// and fails one that ends before its announced length.
TEST(HttpSession, AnnouncedLengthAndBodyAsSent)
{
  struct Case {
    const char* name;
    const char* answer;
    std::int64_t length;
    bool whole;
    const char* body;
  };
  const Case cases[] = {
      {"one byte", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", 1, true, "x"},
      {"empty", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0, true, ""},
      {"unannounced", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nend of text", -1, true, "end of text"},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nabc", 5000, false, "abc"},
  };
  ScriptedServer server([&cases](const ScriptedServer::Connection& c) {
    c.Send(cases[std::atoi(c.Path().c_str() + 1)].answer);
    c.Finish();
  });
  ASSERT_TRUE(server.Running());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    HttpRequest request;
    request.url = server.Url("/" + std::to_string(i));
    request.timeouts = kPatient;
    HttpStream http;
    ASSERT_TRUE(http.Open(request)) << http.LastError();
    EXPECT_EQ(http.Status(), 200);
    EXPECT_EQ(http.ContentLength(), cases[i].length);
    std::string body = "kept:";
    EXPECT_EQ(http.ReadBody(body), cases[i].whole);
    ASSERT_EQ(body, std::string("kept:") + cases[i].body);
  }
}

// A stop asked for while the last bytes are on their way ends the transfer
// as stopped: none of them is handed over, and it never counts as complete.
TEST(HttpSession, StopEndsTheTransferAsTheLastBytesArrive)
{
  std::atomic<bool> release{false}, sent{false};
  ScriptedServer server([&](const ScriptedServer::Connection& c) {
    c.Path();
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n");
    while (!release && c.Pause(10)) {
    }
    c.Send("last");
    c.Finish();
    sent = true;
  });
  ASSERT_TRUE(server.Running());
  bool opened = false;
  HttpRequest request;
  request.url = server.Url("/body");
  request.timeouts = kPatient;
  // Pressed once the header is in, at the moment the body has reached this side.
  request.stop = [&] {
    if (!opened)
      return false;
    release = true;
    while (!sent)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return true;
  };
  HttpStream http;
  ASSERT_TRUE(http.Open(request)) << http.LastError();
  opened = true;
  char buffer[16];
  EXPECT_EQ(http.Read(buffer, sizeof buffer), -1);
  EXPECT_TRUE(http.Stopped());
  EXPECT_EQ(http.LastError(), "stopped by the caller");
}

// The way to the server is bounded by the connect time-out alone: a server
// slow to take the connection (its queue full, so that the first attempt goes
// unanswered) is reached within it, though the send and receive time-outs
// together are far shorter.
TEST(HttpSession, ConnectingIsBoundedByTheConnectTimeOutAlone)
{
  int port = 0;
  const int listening = ScriptedServer::Listen(port, 0);
  ASSERT_GE(listening, 0);
  // Fills the queue of one.
  const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::thread server([listening] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    close(accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
    const int fd = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      return;
    char request[4096];
    recv(fd, request, sizeof request, 0);
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nlate";
    send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    close(fd);
  });
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/late";
  request.timeouts = {20000, 200, 200};
  const auto start = Clock::now();
  HttpStream http;
  const bool opened = http.Open(request);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Ends the server's wait for a connection that a failed attempt never made.
  shutdown(listening, SHUT_RDWR);
  server.join();
  close(filler);
  close(listening);
  ASSERT_TRUE(opened) << http.LastError();
  EXPECT_FALSE(http.TimedOut());
  EXPECT_EQ(http.Status(), 200);
  // The connection was indeed slow to come: longer than the 400 ms of silence allowed after it.
  EXPECT_GT(seconds, 0.6);
}

// An answer whose header runs far beyond any server's (2000 lines, well
// within libcurl's own limits) is ended there: the transfer fails with that
// reason and nothing of its body is handed over.
TEST(HttpSession, HeaderBeyondAnyServersEndsTheTransfer)
{
  ScriptedServer server([](const ScriptedServer::Connection& c) {
    c.Path();
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    for (int i = 0; i < 2000; ++i)
      answer += "X-Filler-" + std::to_string(i) + ": v\r\n";
    c.Send(answer + "\r\nok");
    c.Finish();
  });
  ASSERT_TRUE(server.Running());
  HttpRequest request;
  request.url = server.Url("/padded");
  request.timeouts = kPatient;
  HttpStream http;
  http.Open(request);
  char chunk[16];
  EXPECT_EQ(http.Read(chunk, sizeof chunk), -1);
  EXPECT_TRUE(http.HeaderTooLarge());
  EXPECT_EQ(http.LastError(), "the answer's header is too large");
}

// An https server (the loopback certificate) that answers its one request
// with the bytes given, then holds the connection open without a word more.
class SilentTlsServer {
public:
  explicit SilentTlsServer(const std::string& answer)
  {
    static const char* const kScript =
        "import socket, ssl, sys, time\n"
        "context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
        "context.load_cert_chain(sys.argv[1], sys.argv[2])\n"
        "listening = socket.create_server(('127.0.0.1', 0))\n"
        "print('PORT %d' % listening.getsockname()[1], flush=True)\n"
        "client = context.wrap_socket(listening.accept()[0], server_side=True)\n"
        "request = b''\n"
        "while b'\\r\\n\\r\\n' not in request:\n"
        "    request += client.recv(4096)\n"
        "client.sendall(sys.argv[3].encode())\n"
        "time.sleep(600)\n";
    const std::string certificate = LoopbackCertificate();
    const std::string key = certificate.substr(0, certificate.rfind('.')) + ".key";
    int fds[2];
    if (pipe(fds) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const char* argv[] = {"python3", "-c", kScript, certificate.c_str(), key.c_str(), answer.c_str(), nullptr};
    if (posix_spawnp(&m_pid, "python3", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // The whole line: the server may write its end apart, and must find the pipe open.
    FILE* in = fdopen(fds[0], "r");
    char line[64] = {};
    if (m_pid > 0 && in && std::fgets(line, sizeof line, in) && std::string(line).rfind("PORT ", 0) == 0)
      m_port = std::atoi(line + 5);
    if (in)
      std::fclose(in);
    else
      close(fds[0]);
  }
  ~SilentTlsServer()
  {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  SilentTlsServer(const SilentTlsServer&) = delete;
  SilentTlsServer& operator=(const SilentTlsServer&) = delete;
  std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(m_port) + path; }
  bool Running() const { return m_port > 0; }

private:
  pid_t m_pid = -1;
  int m_port = 0;
};

// A redirect from https to plain http is refused as soon as its Location is
// read: the refusal does not wait for the rest of an answer that never comes.
TEST(HttpSession, RedirectToHttpIsRefusedAtItsLocation)
{
  const TrustLoopbackCertificate trust;
  SilentTlsServer server("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:9/elsewhere\r\nContent-Length: 1000\r\n\r\n");
  ASSERT_TRUE(server.Running()) << "python3 did not start the server";
  HttpRequest request;
  request.url = server.Url("/moved");
  request.timeouts = kPatient;
  // A fault would wait the minute of the time-outs; the test gives up well before.
  const auto start = Clock::now();
  request.stop = [start] { return Clock::now() - start > std::chrono::seconds(15); };
  HttpStream http;
  EXPECT_FALSE(http.Open(request));
  EXPECT_TRUE(http.RedirectRefused());
  EXPECT_FALSE(http.Stopped());
  EXPECT_EQ(http.LastError(), "a redirect from https to another scheme was refused");
}

// Run in a process of its own, where libcurl cannot be loaded.
void OpenWithoutLibcurl()
{
  HeadlessUiServices ui;
  const ScopedUi scoped(ui);
  HttpRequest request;
  request.url = "http://127.0.0.1:9/file";
  HttpStream http;
  const bool opened = http.Open(request);
  const bool told = ui.m_messages.size() == 1 && ui.m_messages[0].text == http.LastError();
  std::exit(!opened && !http.LastError().empty() && told ? 0 : 2);
}

// Where libcurl cannot be loaded (here a file of its name that is no
// library), a request fails with the reason, which the user is shown too,
// and the program goes on.
TEST(HttpSession, RequestWithoutLibcurlFailsWithTheReason)
{
  const std::string folder = MakeTempDir("no_libcurl");
  ASSERT_TRUE(WriteBytesFile(folder + "/" + kCurlSoname, ""));
  const char* before = std::getenv("LD_LIBRARY_PATH");
  const std::string saved = before ? before : "";
  setenv("LD_LIBRARY_PATH", folder.c_str(), 1);
  // A new process, which reads the library path as it starts.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(OpenWithoutLibcurl(), ::testing::ExitedWithCode(0), "");
  if (before)
    setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
  else
    unsetenv("LD_LIBRARY_PATH");
}

} // namespace
