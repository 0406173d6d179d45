/*
 * Downloads a URL to a file through a locked work file, and fetches small texts into memory.
 * Download opens an HttpStream, checks the status, creates the work file, streams the body in
 * through ReceiveBody, flushes and fsyncs it, runs CheckReceivedFile and renames it over the
 * target only when nothing refused it; every refusal removes the work file. Text fetches go
 * FetchRequestText, then ReceiveText, whose stop comes from TextTransferStop and which enforces
 * maxBytes and the announced length. Download dispatches window events after every chunk and,
 * through request.stop, while the server is awaited.
 */
#include "data/http_download.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "data/download_check.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"

namespace {

using Clock = std::chrono::steady_clock;

// The download buffer lives in a vector, so its allocation failure can be caught; the text chunk
// is a stack array.
constexpr std::size_t kDownloadChunk = 262144;
constexpr std::size_t kTextChunk = 8192;
// A catalogue smaller than this is an error page, not the file asked for.
constexpr std::int64_t kMinDownloadBytes = 1048576;

// A null pointer means the caller wants no text, and the assignment is skipped.
void SetText(std::string* s, std::string text)
{
  if (s)
    *s = std::move(text);
}

// PumpOneEvent is called until it returns false, so every waiting event is dispatched.
void PumpAllEvents()
{
  while (Ui().PumpOneEvent()) {
  }
}

double SecondsSince(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Only the characters of s are folded to lower case, so the suffix must be given in lower case:
// "x.GZ" matches ".gz", but a suffix ".GZ" never matches.
bool EndsWithNoCase(const std::string& s, const char* suffix)
{
  const std::string tail(suffix);
  if (s.size() < tail.size())
    return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = s[s.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i])
      return false;
  }
  return true;
}

std::string IncompleteMessage(const std::string& displayName)
{
  return FormatC("%s の受信が完了しませんでした。\r\n回線の状態とディスクの空き容量を確認してください。\r\n%s",
                 displayName.c_str(), kOldFileKept);
}

std::string StalledMessage(const std::string& displayName, const HttpTimeouts& timeouts)
{
  // Rounds the receive time-out up to whole seconds: 60000 ms gives 60, 60001 gives 61.
  return FormatC("%s の受信が途中で止まりました(%ld秒間、応答がありません)。\r\n回線の状態を確認してください。\r\n%s",
                 displayName.c_str(), (timeouts.receiveMs + 999) / 1000, kOldFileKept);
}

// An answer no real server gives (a header of thousands of lines): the
// line and the disk are not to blame.
std::string MalformedAnswerMessage(const std::string& displayName, const std::string& url)
{
  return FormatC("%s を受信できませんでした。サーバーの応答の形式が正しくありません(応答ヘッダーが多すぎます)。\r\n%s\r\n%s",
                 displayName.c_str(), url.c_str(), kOldFileKept);
}

// The descriptor that holds a work file's lock until the download ends
// (the stream writes through a copy of it).
struct HeldLock {
  // Takes the descriptor as its own; a negative value means none, and the destructor then closes
  // nothing.
  explicit HeldLock(int f) : fd(f) {}
  ~HeldLock()
  {
    if (fd >= 0)
      close(fd);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  const int fd;
};

// The body into the work file. 1 when it ended normally; 0 when the stream
// failed, a write fell short or the caller stopped it.
struct BodyResult {
  // ok starts true and is cleared by any failure; cancelled and stalled are set only together with
  // a cleared ok, and received counts bytes written to the file.
  bool ok = true;
  bool cancelled = false;
  bool stalled = false;
  std::int64_t received = 0;
};

BodyResult ReceiveBody(HttpStream& http, std::FILE* work, std::vector<char>& buffer, const std::string& displayName,
                       std::int64_t expected, const DownloadProgress* progress,
                       const std::function<bool()>& cancelled)
{
  BodyResult r;
  const bool showBar = progress && progress->setPosition;
  const bool showText = progress && progress->setText;
  const auto start = Clock::now();
  for (;;) {
    const long n = http.Read(buffer.data(), buffer.size());
    if (n < 0) {
      r.ok = false;
      // Tells a stop from a time-out so that Download can choose its message; neither set means
      // the connection was cut.
      r.cancelled = http.Stopped();
      r.stalled = http.TimedOut();
      break;
    }
    if (n == 0)
      break;
    if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), work) != static_cast<std::size_t>(n)) {
      r.ok = false;
      break;
    }
    r.received += n;
    // Percent of the announced length, in 64-bit arithmetic: 5 MiB of 20 MiB gives 25. Without a
    // known length the bar is left alone.
    if (expected > 0 && showBar)
      progress->setPosition(static_cast<int>(r.received * 100 / expected));
    if (showText)
      progress->setText(TransferProgressText(displayName, r.received, expected, SecondsSince(start)));
    PumpAllEvents();
    if (cancelled()) {
      r.cancelled = true;
      r.ok = false;
      break;
    }
  }
  return r;
}

int Download(const std::string& url, const std::string& targetPath, const std::string& displayName,
             const DownloadProgress* progress, const std::function<bool()>& cancelled, std::string* error,
             const HttpTimeouts* timeouts)
{
  // Cleared first, so a successful download leaves the error empty.
  SetText(error, {});
  // A work file left by a download that was killed holds bytes nobody can
  // vouch for: it goes at the next start, whatever the answer then. A live
  // download's (another instance's) stays: each has its own, locked until
  // its end, and renames only the file it wrote.
  RemoveStaleTemporaries(targetPath);
  HttpRequest request;
  request.url = url;
  request.timeouts = timeouts ? *timeouts : DownloadTimeouts();
  // A silent or dripping server must not hold the window or the 中止 button.
  request.stop = [&cancelled] {
    PumpAllEvents();
    return cancelled();
  };
  HttpStream http;
  const bool opened = http.Open(request);
  // Checked before opened so that these two causes get their own messages rather than the generic
  // connection failure.
  if (http.HeaderTooLarge()) {
    SetText(error, MalformedAnswerMessage(displayName, url));
    return 0;
  }
  if (http.RedirectRefused()) {
    SetText(error, FormatC("%s を受信できませんでした。%s\r\n%s\r\n%s", displayName.c_str(), kInsecureRedirectRefused,
                           url.c_str(), kOldFileKept));
    return 0;
  }
  if (!opened) {
    SetText(error, http.Stopped() ? std::string("中止しました。") : FormatC("接続できませんでした。\r\n%s", url.c_str()));
    return 0;
  }

  std::int64_t expected = 0;
  // Non-HTTP schemes have no status; expected stays 0 (length unknown), as it does for a zero or
  // negative Content-Length.
  if (http.IsHttp()) {
    const int status = http.Status();
    if (status != 200) {
      SetText(error, FormatC("取得できませんでした(応答コード %d)。\r\n%s", status, url.c_str()));
      return 0;
    }
    expected = http.ContentLength() > 0 ? http.ContentLength() : 0;
  }

  std::string workPath;
  // held keeps the locked descriptor open until Download returns, after the rename; the stream
  // writes through a duplicate, so fclose closes only the copy. A failed duplicate makes fdopen
  // return null.
  const HeldLock held(CreateHeldReplacement(targetPath, workPath));
  std::FILE* work = held.fd >= 0 ? fdopen(fcntl(held.fd, F_DUPFD_CLOEXEC, 0), "wb") : nullptr;
  if (!work) {
    // The work file is removed only when it was created.
    if (held.fd >= 0)
      std::remove(workPath.c_str());
    SetText(error, FormatC("作業用ファイルを作成できませんでした。\r\n%s", targetPath.c_str()));
    return 0;
  }
  std::vector<char> buffer;
  try {
    buffer.resize(kDownloadChunk);
  } catch (const std::bad_alloc&) {
    std::fclose(work);
    std::remove(workPath.c_str());
    SetText(error, "メモリーが足りません。");
    return 0;
  }

  if (progress && progress->setPosition)
    progress->setPosition(0);
  BodyResult body = ReceiveBody(http, work, buffer, displayName, expected, progress, cancelled);
  // The work file is only worth keeping when every byte reached the disk: a
  // disk that did not take them says so only at fsync, and the rename below
  // would put such a file in the old one's place.
  if (std::fflush(work) != 0 || (body.ok && fsync(fileno(work)) != 0))
    body.ok = false;
  if (std::fclose(work) != 0)
    body.ok = false;

  // Cancel wins over stall, stall over incompleteness. Even a complete body is refused below 1
  // MiB: 900 KB of an announced 900 KB is still an incomplete download.
  std::string refusal;
  if (body.cancelled)
    refusal = "中止しました。";
  else if (body.stalled)
    refusal = StalledMessage(displayName, request.timeouts);
  else if (!body.ok || body.received < kMinDownloadBytes || (expected > 0 && body.received < expected))
    refusal = IncompleteMessage(displayName);
  if (refusal.empty()) {
    ReceivedFileFacts facts;
    facts.displayName = displayName;
    // A ".gz" target is checked as observation lines, any other as a catalogue; the gzip check
    // also applies when the answer's encoding says gzip.
    const bool gzName = EndsWithNoCase(targetPath, ".gz");
    const std::string& encoding = http.ContentEncoding();
    facts.gzip = gzName || encoding == "gzip" || encoding == "x-gzip";
    facts.catalogue = !gzName;
    facts.observationLines = gzName;
    facts.lengthKnown = expected > 0;
    bool stopped = false;
    refusal = CheckReceivedFile(workPath, facts, request.stop, &stopped);
    // A stop during the check replaces whatever refusal the check returned.
    if (stopped)
      refusal = "中止しました。";
  }
  if (!refusal.empty()) {
    std::remove(workPath.c_str());
    SetText(error, refusal);
    return 0;
  }

  // Rename over the target: a failed rename leaves the old file in place.
  if (std::rename(workPath.c_str(), targetPath.c_str()) != 0) {
    // The work file is kept here and its path is given in the message.
    SetText(error, RenameFailedMessage(workPath));
    return 0;
  }
  return 1;
}

} // namespace

// A null flag never stops, but events are still dispatched on every call.
std::function<bool()> PumpingStop(const int* flag)
{
  return [flag] {
    PumpAllEvents();
    return flag && *flag != 0;
  };
}

HttpTimeouts DownloadTimeouts()
{
  // The last value, 600000 ms, is the 10 minutes after which a text fetch nobody can stop ends.
  return HttpTimeouts{30000, 60000, 60000, 600000};
}

std::string TransferProgressText(const std::string& displayName, std::int64_t received, std::int64_t expected,
                                 double seconds)
{
  const double megabytes = static_cast<double>(received) / 1048576.0;
  // The rate reads 0 for the first half second: 2 MB after 0.4 s shows 0.0 MB/秒, 2 MB after 4 s
  // shows 0.5.
  const double rate = seconds > 0.5 ? megabytes / seconds : 0.0;
  if (expected > 0)
    return FormatC("%s を受信中… %.1f / %.1f MB   %.1f MB/秒", displayName.c_str(), megabytes,
                   static_cast<double>(expected) / 1048576.0, rate);
  return FormatC("%s を受信中… %.1f MB   %.1f MB/秒", displayName.c_str(), megabytes, rate);
}

std::string RenameFailedMessage(const std::string& workPath)
{
  return FormatC("受信は終わりましたが、ファイル名を変更できませんでした。\r\n受信内容は次の名前で残っています。\r\n%s",
                 workPath.c_str());
}

namespace CTessaruneLib {

int DownloadToFile(const std::string& url, const std::string& targetPath, const std::string& displayName,
                   const DownloadProgress* progress, const int* cancelFlag, std::string* error,
                   const HttpTimeouts* timeouts)
{
  // The flag is read on every call; a null flag never cancels.
  return Download(url, targetPath, displayName, progress, [cancelFlag] { return cancelFlag && *cancelFlag != 0; },
                  error, timeouts);
}

int DownloadToFile(const std::string& url, const std::string& targetPath, const std::string& displayName,
                   const DownloadProgress* progress, const std::atomic<int>& cancelFlag, std::string* error,
                   const HttpTimeouts* timeouts)
{
  return Download(url, targetPath, displayName, progress, [&cancelFlag] { return cancelFlag.load() != 0; }, error,
                  timeouts);
}

} // namespace CTessaruneLib

namespace {

// The stop of a text transfer: the caller's, and the bound of a transfer
// nobody can stop (always without a stop; with one when it asks to be
// bounded), which sets overTime.
std::function<bool()> TextTransferStop(const HttpTimeouts& timeouts, const TransferControl* control, bool& overTime)
{
  std::function<bool()> stop = control && control->stop ? control->stop : nullptr;
  // The caller's stop (possibly null) is used unchanged when there is no unattended bound, or when
  // a stop exists and bounded is false; otherwise the deadline is added, counted from this call.
  if (timeouts.unattendedMs <= 0 || (stop && !control->bounded))
    return stop;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeouts.unattendedMs);
  return [stop, deadline, &overTime] {
    if (stop && stop())
      return true;
    // overTime is ReceiveText's local, captured by reference; it is set on each call and becomes
    // true once the deadline has passed.
    return overTime = Clock::now() >= deadline;
  };
}

TextFetchResult ReceiveText(const TextRequest& text, const TransferControl* control, std::string& out)
{
  TextFetchResult r;
  // A copy, so the stop set below does not alter the caller's request.
  HttpRequest request = text.http;
  const HttpTimeouts& timeouts = request.timeouts;
  const std::size_t maxBytes = text.maxBytes;
  const std::string& displayName = text.displayName;
  bool overTime = false;
  request.stop = TextTransferStop(timeouts, control, overTime);
  // A stop caused by the deadline reports OverTime, any other stop Stopped.
  const auto stoppedEnd = [&overTime] { return overTime ? TextFetchEnd::OverTime : TextFetchEnd::Stopped; };
  HttpStream http;
  if (!http.Open(request)) {
    r.end = http.RedirectRefused() ? TextFetchEnd::RedirectRefused
            : http.Stopped()       ? stoppedEnd()
                                   : TextFetchEnd::NoConnection;
    return r;
  }
  // Non-HTTP schemes and a status of 0 count as 200.
  r.status = 200;
  if (http.IsHttp() && http.Status() != 0)
    r.status = http.Status();
  if (r.status != 200 && !text.anyStatus) {
    r.end = TextFetchEnd::Status;
    return r;
  }
  const std::int64_t announced = http.ContentLength();
  // Refused before any body is read; an unknown (negative) length never exceeds maxBytes.
  if (announced > static_cast<std::int64_t>(maxBytes)) {
    r.end = TextFetchEnd::TooLarge;
    return r;
  }
  const DownloadProgress* progress = control ? control->progress : nullptr;
  const auto start = Clock::now();
  char chunk[kTextChunk];
  // r.end is tested before Read, so no chunk is read after the first failure; a zero-byte read
  // ends the body.
  for (long n; r.end == TextFetchEnd::Ok && (n = http.Read(chunk, sizeof chunk)) != 0;) {
    if (n < 0)
      r.end = http.Stopped() ? stoppedEnd() : http.TimedOut() ? TextFetchEnd::Stalled : TextFetchEnd::Cut;
    else if (out.size() + static_cast<std::size_t>(n) > maxBytes)
      r.end = TextFetchEnd::TooLarge;
    else
      out.append(chunk, static_cast<std::size_t>(n));
    if (r.end == TextFetchEnd::Ok && progress && progress->setText)
      progress->setText(TransferProgressText(displayName, static_cast<std::int64_t>(out.size()),
                                             announced > 0 ? announced : 0, SecondsSince(start)));
    // Asked after every chunk; the stream asks the same stop while the server is awaited.
    if (r.end == TextFetchEnd::Ok && request.stop && request.stop())
      r.end = stoppedEnd();
  }
  // Fewer bytes than announced is a cut transfer; an unknown length is not compared.
  if (r.end == TextFetchEnd::Ok && announced >= 0 && static_cast<std::int64_t>(out.size()) < announced)
    r.end = TextFetchEnd::Cut;
  return r;
}

} // namespace

TextFetchResult FetchText(const std::string& url, const HttpTimeouts& timeouts, std::size_t maxBytes,
                          const std::string& displayName, const TransferControl* control, std::string& out)
{
  TextRequest request;
  request.http.url = url;
  request.http.timeouts = timeouts;
  request.maxBytes = maxBytes;
  request.displayName = displayName;
  return FetchRequestText(request, control, out);
}

TextFetchResult FetchRequestText(const TextRequest& request, const TransferControl* control, std::string& out)
{
  // Emptied first and again on failure, so out holds either the whole body or nothing.
  out.clear();
  const TextFetchResult r = ReceiveText(request, control, out);
  if (r.end != TextFetchEnd::Ok)
    out.clear();
  // Called whatever the end, after out has its final content.
  if (control && control->ended)
    control->ended();
  return r;
}

std::string TextFetchMessage(const TextFetchResult& result, const std::string& subject, const HttpTimeouts& timeouts,
                             std::size_t maxBytes)
{
  const char* s = subject.c_str();
  switch (result.end) {
  case TextFetchEnd::Ok:
  case TextFetchEnd::NoConnection:
    return {};
  case TextFetchEnd::Status:
    return FormatC("%sを取得できませんでした(応答コード %d)。", s, result.status);
  case TextFetchEnd::Cut:
    return FormatC("%sの受信が途中で切れました。", s);
  case TextFetchEnd::Stalled:
    return FormatC("%sの受信が途中で止まりました(%ld秒間、応答がありません)。", s, (timeouts.receiveMs + 999) / 1000);
  case TextFetchEnd::TooLarge:
    // Whole MiB, rounded down: 16 MiB gives 16, 1.5 MiB gives 1.
    return FormatC("%sが大きすぎます(%zu MBを超えました)。受信を打ち切りました。", s, maxBytes >> 20);
  case TextFetchEnd::Stopped:
    return "中止しました。";
  case TextFetchEnd::OverTime:
    return FormatC("%sの受信が%ld秒たっても終わらないため、打ち切りました。", s, (timeouts.unattendedMs + 999) / 1000);
  case TextFetchEnd::RedirectRefused:
    return FormatC("%sを取得できませんでした。%s", s, kInsecureRedirectRefused);
  }
  // Reached only by a value outside the enumeration.
  return {};
}

int HttpGetText(const std::string& url, std::string& out, std::string* error, const HttpTimeouts* timeouts,
                const TransferControl* control, std::size_t maxBytes)
{
  SetText(error, {});
  const HttpTimeouts used = timeouts ? *timeouts : DownloadTimeouts();
  const TextFetchResult r = FetchText(url, used, maxBytes, "NEOCPの一覧", control, out);
  // A complete but empty body counts as failure, with its own message.
  if (r.end == TextFetchEnd::Ok && !out.empty())
    return 1;
  if (r.end == TextFetchEnd::NoConnection)
    SetText(error, "MPCに接続できませんでした。ネットワークの状態を確認してください。");
  else if (r.end == TextFetchEnd::Ok)
    SetText(error, "NEOCPの一覧が空でした。");
  else
    SetText(error, TextFetchMessage(r, "NEOCPの一覧", used, maxBytes));
  return 0;
}
