/*
 * Runs a Python test server as a child process and builds loopback URLs for reaching it. The
 * constructor spawns the script with its stdout on a pipe. It reads one line of the form "PORT n",
 * which may also contain " FTP m", and keeps those ports. The destructor sends SIGTERM and reaps
 * the child. TrustLoopbackCertificate points SSL_CERT_FILE at the certificate the server uses and
 * restores the old setting when it is destroyed.
 */
#include "tests/data/test_http_server.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Builds the path from __FILE__. If that path holds no '/', rfind gives npos, the +1 wraps to 0,
// and the result is just "servers/".
std::string ServersFolder()
{
  const std::string here = __FILE__;
  return here.substr(0, here.rfind('/') + 1) + "servers/";
}

} // namespace

LocalHttpServer::LocalHttpServer(const std::string& rootDir, Scheme scheme) : m_scheme(scheme)
{
  int fds[2];
  if (pipe(fds) != 0)
    return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end, and the child closes its copy of the read
  // end.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const std::string script = ServersFolder() + "http_test_server.py";
  const std::string certificate = LoopbackCertificate();
  const std::string key = ServersFolder() + "loopback_tls.key";
  const bool tls = scheme == Scheme::Https;
  // For HTTP the certificate slot is nullptr, which ends argv there, so the script receives only
  // the root folder.
  const char* argv[] = {"python3", script.c_str(), rootDir.c_str(), tls ? certificate.c_str() : nullptr,
                        tls ? key.c_str() : nullptr, nullptr};
  // The loopback server must be reached directly, whatever proxy the
  // environment names.
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  // posix_spawnp searches PATH for python3. On failure m_pid is set to -1, so the destructor skips
  // kill and waitpid.
  if (posix_spawnp(&m_pid, "python3", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
    m_pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that a child which exits without printing gives end of file
  // instead of leaving fgets blocked.
  close(fds[1]);
  if (m_pid > 0) {
    FILE* in = fdopen(fds[0], "r");
    char line[64] = {};
    // For example, "PORT 8123 FTP 2121" gives m_port 8123 and m_ftpPort 2121, because atoi stops
    // at the space.
    if (in && std::fgets(line, sizeof line, in) && std::strncmp(line, "PORT ", 5) == 0) {
      m_port = std::atoi(line + 5);
      if (const char* ftp = std::strstr(line, " FTP "))
        m_ftpPort = std::atoi(ftp + 5);
    }
    // fclose also closes fds[0]. The descriptor is closed directly only when fdopen failed.
    if (in)
      std::fclose(in);
    else
      close(fds[0]);
  } else {
    close(fds[0]);
  }
}

LocalHttpServer::~LocalHttpServer()
{
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
}

std::string LocalHttpServer::Url(const std::string& path) const
{
  return (m_scheme == Scheme::Https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port) + path;
}

std::string LocalHttpServer::FtpUrl(const std::string& path) const
{
  return "ftp://127.0.0.1:" + std::to_string(m_ftpPort) + path;
}

std::string LocalHttpServer::HeaderLine(const std::string& line)
{
  std::string q = "header=";
  for (const char c : line) {
    // Percent-encodes every byte except letters, digits, '-', '.' and '_', so "X-A: 1" becomes
    // "header=X-A%3A%201". The hex buffer holds '%', two digits and the terminator.
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_') {
      q += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      q += hex;
    }
  }
  return q;
}

std::string LoopbackCertificate()
{
  return ServersFolder() + "loopback_tls.crt";
}

TrustLoopbackCertificate::TrustLoopbackCertificate()
{
  // Remembers whether a value existed, so the destructor can either restore it or unset the
  // variable.
  if (const char* value = std::getenv("SSL_CERT_FILE")) {
    m_saved = value;
    m_hadValue = true;
  }
  setenv("SSL_CERT_FILE", LoopbackCertificate().c_str(), 1);
}

TrustLoopbackCertificate::~TrustLoopbackCertificate()
{
  if (m_hadValue)
    setenv("SSL_CERT_FILE", m_saved.c_str(), 1);
  else
    unsetenv("SSL_CERT_FILE");
}

std::function<bool()> StopOnceShown::Function()
{
  // The lambda captures this, so the object must outlive the returned function. It returns true
  // from the first call that finds text present more than 500 ms after m_start, and keeps
  // returning true after that.
  return [this] {
    if (!m_asked && !m_text.empty() && Clock::now() - m_start > std::chrono::milliseconds(500))
      m_asked = Clock::now();
    return m_asked.has_value();
  };
}

bool WriteBytesFile(const std::string& path, const std::string& bytes)
{
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose runs even after a short write, and an error while closing also yields false.
  return std::fclose(f) == 0 && ok;
}
