#pragma once
// Starts tests/data/servers/http_test_server.py on 127.0.0.1 for the life of
// the object. The server serves ROOT/<name> at /files/<name>; see the script
// for its other routes.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

#include "platform/http_session.h"

// Time-outs that only a fault reaches: on a loaded machine the loopback
// server may take seconds to start answering.
inline constexpr HttpTimeouts kPatientTimeouts{30000, 30000, 30000};
// For a server that falls silent on purpose, for far longer than this: two
// seconds without a byte once the body has begun.
inline constexpr HttpTimeouts kStallTimeouts{30000, 2000, 30000};
// What the server's deliberate silences last.
inline constexpr const char* kStallMs = "60000";

enum class Scheme { Http, Https };

class LocalHttpServer {
public:
  // With Https the server answers with LoopbackCertificate(), which the
  // program's requests trust once TrustLoopbackCertificate() has run.
  explicit LocalHttpServer(const std::string& rootDir, Scheme scheme = Scheme::Http);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  bool Running() const { return m_port > 0; }
  // "http://127.0.0.1:<port>" (or https) followed by path.
  std::string Url(const std::string& path) const;
  // "ftp://127.0.0.1:<port>" of the server's anonymous FTP side, followed by path.
  std::string FtpUrl(const std::string& path) const;
  // The query part ("header=...") that has the server add the header line
  // `line` as it stands.
  static std::string HeaderLine(const std::string& line);

private:
  pid_t m_pid = -1;
  int m_port = 0;
  int m_ftpPort = 0;
  Scheme m_scheme;
};

// The https server's self-signed certificate for 127.0.0.1.
std::string LoopbackCertificate();
// Makes the process's requests trust that certificate alone (SSL_CERT_FILE),
// as long as the object lives.
class TrustLoopbackCertificate {
public:
  TrustLoopbackCertificate();
  ~TrustLoopbackCertificate();
  TrustLoopbackCertificate(const TrustLoopbackCertificate&) = delete;
  TrustLoopbackCertificate& operator=(const TrustLoopbackCertificate&) = delete;

private:
  std::string m_saved;
  bool m_hadValue = false;
};

// A user who presses 中止 once the transfer's progress has shown and half a
// second has passed. A fixed moment would come before the first bytes when a
// loaded machine takes seconds to send them, and the progress would be unseen.
class StopOnceShown {
public:
  using Clock = std::chrono::steady_clock;
  explicit StopOnceShown(const std::string& progressText) : m_text(progressText) {}
  // For TransferControl::stop; the object must outlive the transfer.
  std::function<bool()> Function();
  // When the stop was first asked; empty while it never was.
  const std::optional<Clock::time_point>& Asked() const { return m_asked; }

private:
  const std::string& m_text;
  const Clock::time_point m_start = Clock::now();
  std::optional<Clock::time_point> m_asked;
};

// Writes bytes to a file; false when it cannot.
bool WriteBytesFile(const std::string& path, const std::string& bytes);
