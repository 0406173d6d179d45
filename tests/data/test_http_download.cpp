#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "data/download_check.h"
#include "data/gzip_line_reader.h"
#include "data/http_download.h"
#include "data/planetary_download.h"
#include "platform/files.h"
#include "platform/ui_services.h"
#include "tests/common/test_data.h"
#include "tests/data/fast_clock.h"
#include "tests/data/sync_failure.h"
#include "tests/data/test_http_server.h"

namespace fs = std::filesystem;

namespace {

std::string Pattern(size_t n)
{
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>(i % 256);
  return s;
}

constexpr size_t kMiB = 1048576;

// A catalogue of exactly size bytes (at least a few kilobytes): the header
// block of the real file, its separator, then catalogue lines (1 Ceres);
// the first header line is padded to reach the size.
std::string Catalogue(size_t size)
{
  const std::string line =
      "00001    3.4   0.15 K205V 162.68631   73.73161   80.28698   10.58862  0.0775571  0.21406009   2.7676569  0 "
      "MPO492748  6751 115 1801-2019 0.60 M-v 30h Williams   0000      (1) Ceres              20190915\r\n";
  std::string rest = "\r\nDes'n     H     G   Epoch     M        Peri.      Node       Incl.       e\r\n" +
                     std::string(160, '-') + "\r\n";
  const std::string title = "MINOR PLANET CENTER ORBIT DATABASE (MPCORB)";
  while (title.size() + rest.size() + line.size() + 2 <= size)
    rest += line;
  return title + std::string(size - title.size() - rest.size() - 2, ' ') + "\r\n" + rest;
}

// A catalogue of at least size bytes whose lines after the first come in
// groups of catalogue lines, then one line of another kind; the title is
// padded so that the head the check reads (its first 65536 bytes) ends with
// such a line and one letter, whose line feed is the first byte beyond it.
std::string CatalogueWithOddLines(size_t size, int catalogueLinesPerGroup)
{
  const std::string line =
      "00001    3.4   0.15 K205V 162.68631   73.73161   80.28698   10.58862  0.0775571  0.21406009   2.7676569  0 "
      "MPO492748  6751 115 1801-2019 0.60 M-v 30h Williams   0000      (1) Ceres              20190915\r\n";
  const std::string odd = "NOT A CATALOGUE LINE\r\n";
  std::string body = line;
  size_t headEnd = 0;  // the end of the last odd line that leaves room for the title
  while (body.size() < size) {
    for (int i = 0; i < catalogueLinesPerGroup; ++i)
      body += line;
    body += odd;
    if (body.size() + 100 <= 65536)
      headEnd = body.size();
  }
  body += line;  // a catalogue ends with one of its lines
  body.insert(headEnd, "x\n");
  const std::string title = "MINOR PLANET CENTER ORBIT DATABASE (MPCORB)";
  return title + std::string(65535 - headEnd - title.size() - 2, ' ') + "\r\n" + body;
}

// A catalogue of at least size bytes whose head (its first 65536 bytes, the
// title padded) holds a first catalogue line and after it lines complete
// lines, the last of them of another kind (odd), then the start of the next line.
std::string CatalogueWithOneOddLine(size_t size, int lines, const std::string& odd = "NOT A CATALOGUE LINE\r\n")
{
  const std::string sample = Catalogue(1000);
  const std::string line = sample.substr(sample.rfind('\n', sample.size() - 3) + 1);
  std::string head = line;
  for (int i = 1; i < lines; ++i)
    head += line;
  head += odd;
  std::string rest;
  while (head.size() + rest.size() < size)
    rest += line;
  const std::string title = "MINOR PLANET CENTER ORBIT DATABASE (MPCORB)";
  return title + std::string(65536 - 100 - title.size() - 2 - head.size(), ' ') + "\r\n" + head + rest;
}

// Lines of 80 seeded random letters and digits: text that gzip cannot shrink
// much, so that a compressed file passes the 1 MiB floor.
std::string NoisyLines(size_t size)
{
  std::mt19937 random(7);
  const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text;
  while (text.size() < size) {
    for (int i = 0; i < 80; ++i)
      text += alphabet[random() % 36];
    text += "\n";
  }
  return text;
}

// Lines of the 80-column observation layout with seeded random designations,
// times and places, so that a compressed file passes the 1 MiB floor.
std::string ObservationLines(size_t size)
{
  std::mt19937 random(11);
  std::string text;
  char line[96];
  while (text.size() < size) {
    unsigned r[6];
    for (unsigned& v : r)
      v = static_cast<unsigned>(random());
    std::snprintf(line, sizeof line,
                  "     %07u  C%04u %02u %08.5f %02u %02u %05.2f %c%02u %02u %04.1f          %04.1f V      G96\n",
                  r[0] % 10000000, 2000 + r[1] % 25, 1 + r[1] / 25 % 12, 1 + r[2] % 28 + r[3] % 100000 / 1e5,
                  r[4] % 24, r[4] / 24 % 60, r[5] % 6000 / 100.0, r[5] / 6000 % 2 ? '+' : '-', r[3] / 100000 % 90,
                  r[2] / 28 % 60, r[0] / 10000000 % 600 / 10.0, 15 + r[1] / 300 % 100 / 10.0);
    text += line;
  }
  return text;
}

// The files beside target whose names start with target's: work files a
// download left.
std::vector<std::string> WorkFilesBeside(const std::string& target)
{
  const fs::path t(target);
  const std::string prefix = t.filename().string() + ".";
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(t.parent_path()))
    if (e.path().filename().string().rfind(prefix, 0) == 0)
      left.push_back(e.path().string());
  return left;
}

// from gzipped into to by Python's gzip (the server's python3), time stamp 0.
bool GzipFile(const std::string& from, const std::string& to)
{
  const std::string command = "python3 -c \"import gzip,sys; open(sys.argv[2],'wb').write(gzip.compress("
                              "open(sys.argv[1],'rb').read(), mtime=0))\" '" +
                              from + "' '" + to + "'";
  return std::system(command.c_str()) == 0;
}

// While it lives, no file this process writes grows beyond the given size, as
// on a disk that takes no more: a write past it fails (EFBIG, no signal).
class ScopedFileSizeLimit {
public:
  explicit ScopedFileSizeLimit(rlim_t bytes) : m_handler(std::signal(SIGXFSZ, SIG_IGN))
  {
    getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ScopedFileSizeLimit()
  {
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_handler);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
  rlimit m_old{};
  void (*m_handler)(int);
};

class HttpTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    m_dir = MakeTempDir("http");
    m_server = std::make_unique<LocalHttpServer>(m_dir);
    ASSERT_TRUE(m_server->Running()) << "python3 test server did not start";
    m_target = m_dir + "catalogue.dat";
    ASSERT_TRUE(WriteBytesFile(m_target, "old catalogue"));
    for (size_t size : {size_t(2200000), size_t(1100000), kMiB, kMiB - 1})
      ASSERT_TRUE(WriteBytesFile(m_dir + "cat" + std::to_string(size), Catalogue(size)));
    ASSERT_TRUE(WriteBytesFile(m_dir + "page.xml", "<?xml version=\"1.0\"?>\n<body>" + std::string(1500000, 'x') + "\n"));
    for (int group : {19, 17})
      ASSERT_TRUE(WriteBytesFile(m_dir + "odd" + std::to_string(group), CatalogueWithOddLines(1100000, group)));
    ASSERT_TRUE(WriteBytesFile(m_dir + "odd18of19", CatalogueWithOneOddLine(1100000, 19)));
  }
  void TearDown() override
  {
    m_server.reset();
    fs::remove_all(m_dir);
  }
  std::string Target() const
  {
    return Read(m_target);
  }
  static std::string Read(const std::string& path)
  {
    std::string bytes;
    ReadWholeFile(path, bytes);
    return bytes;
  }

  std::string m_dir;
  std::string m_target;
  std::unique_ptr<LocalHttpServer> m_server;
};

// The old target stays byte for byte and the work file goes unless what came
// proves to be the whole file asked for; the message names the cause.
TEST_F(HttpTest, DownloadReplacesTargetOnlyWhenComplete)
{
  const std::string kept = "\r\n元のファイルはそのまま残してあります。";
  const std::string incomplete =
      "test.dat の受信が完了しませんでした。\r\n回線の状態とディスクの空き容量を確認してください。" + kept;
  const std::string html = "test.dat の代わりにウェブページ(HTML)が届きました。\r\n取得元URLが正しいか確認してください。" + kept;
  const std::string notCatalogue =
      "届いた内容は test.dat の形式ではありません(軌道要素の行が見つかりません)。\r\n取得元URLが正しいか確認してください。" + kept;
  const std::string notWhole =
      "test.dat が最後まで届いたか確かめられませんでした(大きさの通知がなく、最後の行が欠けています)。\r\n"
      "回線の状態を確認して、もう一度受信してください。" + kept;
  const std::string brokenGzip =
      "届いた test.dat はgzipとして最後まで展開できませんでした。\r\ngzip形式のファイルではありません。" + kept;
  const std::string stalled =
      "test.dat の受信が途中で止まりました(2秒間、応答がありません)。\r\n回線の状態を確認してください。" + kept;
  const std::string cutInLine =
      "届いた test.dat は行の途中で終わっています(最後の行が欠けています)。\r\n"
      "回線の状態を確認して、もう一度受信してください。" + kept;
  const auto malformedAt = [&](const std::string& path) {
    return "test.dat を受信できませんでした。サーバーの応答の形式が正しくありません(応答ヘッダーが多すぎます)。\r\n" +
           m_server->Url(path) + kept;
  };
  const std::string manyHeaders = "/deliver?file=cat2200000&headers=10000";
  const std::string tooManyLines = "/deliver?file=cat1100000&headers=495";
  const std::string tooManyBytes = "/deliver?file=cat1100000&headerbytes=65537";
  const std::string stall = std::string("&then=stall&ms=") + kStallMs;
  // A second and a millisecond without a byte: the message counts the started second whole.
  const HttpTimeouts stallAfter{30000, 1001, 30000};
  // A last line of 4095 bytes whose line feed ends the file: with it, it fills
  // the 4096 bytes of the end the check reads, so where it begins does not
  // show, though from its second byte on it reads as a catalogue line.
  const std::string catalogue = Catalogue(1100000);
  const size_t lastLine = catalogue.rfind('\n', catalogue.size() - 2) + 1;
  std::string longLast = "X" + catalogue.substr(lastLine, catalogue.size() - lastLine - 2);
  longLast.resize(4095, ' ');
  ASSERT_TRUE(WriteBytesFile(m_dir + "longlast", catalogue + longLast + "\n"));
  // A last line of the 180 characters a catalogue line needs at least, ended
  // by a line feed alone.
  const std::string shortLast = catalogue + longLast.substr(1, 180) + "\n";
  ASSERT_TRUE(WriteBytesFile(m_dir + "shortlast", shortLast));
  ASSERT_TRUE(WriteBytesFile(m_dir + "status_203.txt", Catalogue(1100000)));
  // The odd line a single letter ended by a line feed alone: the last byte
  // before the head's last line feed is a line of its own.
  ASSERT_TRUE(WriteBytesFile(m_dir + "odd18of19lf", CatalogueWithOneOddLine(1100000, 19, "x\n")));
  // A page that begins with a line of text and names its markup in capitals.
  std::string upper = "Service temporarily unavailable\r\n<HTML><BODY>\r\n";
  while (upper.size() < 1100000)
    upper += "<P>PLEASE TRY AGAIN LATER.</P>\r\n";
  ASSERT_TRUE(WriteBytesFile(m_dir + "upper.html", upper + "</BODY></HTML>\r\n"));
  struct Case {
    const char* name;
    std::string path;
    std::string error;  // "" when the download succeeds
    std::string body;   // the target's bytes on success
    bool stalls = false;  // the server falls silent on purpose
    bool syncFails = false;  // the disk does not take the received bytes
    bool diskFills = false;  // the disk takes no more than 1 MiB
  };
  const std::vector<Case> cases = {
      {"with length", "/files/cat2200000", "", Catalogue(2200000)},
      {"without length", "/deliver?file=cat1100000&cl=0", "", Catalogue(1100000)},
      {"exactly 1 MiB", "/files/cat1048576", "", Catalogue(kMiB)},
      {"complete but below 1 MiB", "/files/cat1048575", incomplete, ""},
      {"body cut short", "/deliver?file=cat2200000&cut=1500000", incomplete, ""},
      {"server falls silent", "/deliver?file=cat2200000&cut=1500000" + stall, stalled, "", true},
      // The server stops reading at the announced length: only the cut line shows it.
      {"length shorter than the body", "/deliver?file=cat2200000&declared=1500000", cutInLine, ""},
      {"a last line that fills the end read", "/files/longlast", cutInLine, ""},
      {"a last line of 180 characters and a line feed", "/files/shortlast", "", shortLast},
      {"thousands of header lines", manyHeaders, malformedAt(manyHeaders), ""},
      {"a few hundred header lines", "/deliver?file=cat1100000&headers=400", "", Catalogue(1100000)},
      // The server's own lines beside the fillers: the status line, Server, Date,
      // Content-Type and Content-Length, and the blank line that ends them.
      {"500 header lines", "/deliver?file=cat1100000&headers=494", "", Catalogue(1100000)},
      {"501 header lines", tooManyLines, malformedAt(tooManyLines), ""},
      {"a header of 65536 bytes", "/deliver?file=cat1100000&headerbytes=65536", "", Catalogue(1100000)},
      {"a header of 65537 bytes", tooManyBytes, malformedAt(tooManyBytes), ""},
      {"error status", "/status/404", "取得できませんでした(応答コード 404)。\r\n" + m_server->Url("/status/404"), ""},
      // 200 alone is taken: another success code brings no file asked for, even with a catalogue's bytes.
      {"status 203 with a catalogue", "/status/203", "取得できませんでした(応答コード 203)。\r\n" + m_server->Url("/status/203"),
       ""},
      {"redirect followed", "/redirect?to=/files/cat1100000", "", Catalogue(1100000)},
      {"error page with status 200", "/deliver?html=1500000", html, ""},
      {"a page of markup without an html element", "/files/page.xml", html, ""},
      {"an html element in capitals after a line of text", "/files/upper.html", html, ""},
      {"noise", "/deliver?random=2000000", notCatalogue, ""},
      // Of the head's lines after the first catalogue line 95 % catalogue lines, 17 in 18 and 18 in 19.
      {"19 catalogue lines in 20", "/files/odd19", "", CatalogueWithOddLines(1100000, 19)},
      {"17 catalogue lines in 18", "/files/odd17", notCatalogue, ""},
      {"18 catalogue lines in 19", "/files/odd18of19", notCatalogue, ""},
      {"18 catalogue lines in 19, the odd one a letter alone", "/files/odd18of19lf", notCatalogue, ""},
      {"noise said to be gzip", "/deliver?random=2000000&enc=gzip", brokenGzip, ""},
      {"128 MiB of line feeds said to be gzip", "/deliver?bomb=128&unit=lf&enc=gzip",
       "届いた test.dat は展開すると元の32倍を超えます(本物のファイルではありえない圧縮率です)。\r\n"
       "取得元URLが正しいか確認してください。" + kept,
       ""},
      {"cut inside a line, no length", "/deliver?file=cat2200000&cl=0&cut=1500000", notWhole, ""},
      {"stall inside a line, no length", "/deliver?file=cat2200000&cl=0&cut=1500000" + stall, stalled, "", true},
      {"whole, but the disk does not take it", "/files/cat2200000", incomplete, "", false, true},
      // The download ends where the disk filled, not when the rest has come.
      {"the disk fills, then the server falls silent", "/deliver?file=cat2200000&cut=1500000" + stall, incomplete, "",
       true, false, true},
  };
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytesFile(m_target, "old catalogue"));
    std::string error = "stale";
    std::optional<ScopedSyncFailure> syncFailure;
    if (c.syncFails)
      syncFailure.emplace();
    std::optional<ScopedFileSizeLimit> fileSizeLimit;
    if (c.diskFills)
      fileSizeLimit.emplace(kMiB);
    const int r = CTessaruneLib::DownloadToFile(m_server->Url(c.path), m_target, "test.dat", nullptr, nullptr,
                                                &error, c.stalls ? &stallAfter : &kPatientTimeouts);
    syncFailure.reset();
    fileSizeLimit.reset();
    EXPECT_EQ(r, c.error.empty() ? 1 : 0);
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(WorkFilesBeside(m_target).empty());
    EXPECT_EQ(Target(), c.error.empty() ? c.body : "old catalogue");
  }
}

// A ".gz" target (the ITF file) is taken only when the stream inflates to its
// end with a good CRC-32 and length, into lines of the observation layout,
// and packs no tighter than text can: a bomb is given up within megabytes.
TEST_F(HttpTest, CompressedDownloadMustInflateToItsEnd)
{
  const std::string observations = ObservationLines(4000000);
  ASSERT_TRUE(WriteBytesFile(m_dir + "itf.txt", observations));
  ASSERT_TRUE(GzipFile(m_dir + "itf.txt", m_dir + "itf.txt.gz"));
  ASSERT_TRUE(WriteBytesFile(m_dir + "noise.txt", NoisyLines(2500000)));
  ASSERT_TRUE(GzipFile(m_dir + "noise.txt", m_dir + "noise.txt.gz"));
  ASSERT_TRUE(WriteBytesFile(m_dir + "page.html", "<html><body>" + NoisyLines(2500000) + "</body></html>\n"));
  ASSERT_TRUE(GzipFile(m_dir + "page.html", m_dir + "page.html.gz"));
  // Lines of another kind among the observations: 16 allowed at any share,
  // beyond them one in 20.
  const auto withOdd = [&](int lead, int every) {
    std::string text;
    for (int i = 0; i < lead; ++i)
      text += "COMMENT\n";
    int n = 0;
    for (size_t at = 0, lf; (lf = observations.find('\n', at)) != std::string::npos; at = lf + 1) {
      text += observations.substr(at, lf + 1 - at);
      if (every > 0 && ++n % (every - 1) == 0)
        text += "COMMENT\n";
    }
    return text;
  };
  // 17 of its lines ahead of the rest, each with the columns given set:
  // the second lines of satellite observations ('s' in column 15, no sign in
  // 45), or dates with a letter where a digit begins.
  const auto with17 = [&](std::initializer_list<std::pair<size_t, char>> columns) {
    std::string lead;
    for (size_t at = 0; lead.size() < 17 * 81; at += 81) {
      std::string line = observations.substr(at, 81);
      for (const auto& [column, c] : columns)
        line[column - 1] = c;
      lead += line;
    }
    return lead + observations;
  };
  // 16 long lines of random letters: every line of another kind, though no
  // more of them than may be.
  std::string long16;
  for (const char c : NoisyLines(2500000))
    if (c != '\n')
      long16 += long16.size() % 150001 == 150000 ? '\n' : c;
  long16.resize(16 * 150001);
  const std::pair<const char*, std::string> oddFiles[] = {
      {"long16", long16}, {"lead16", withOdd(16, 0)}, {"lead17", withOdd(17, 0)}, {"every20", withOdd(0, 20)}, {"every19", withOdd(0, 19)},
      {"satellite", with17({{15, 's'}, {45, ' '}})}, {"year", with17({{16, 'Y'}})}, {"month", with17({{21, 'M'}})},
      {"day", with17({{24, 'D'}})}};
  for (const auto& [name, text] : oddFiles)
    ASSERT_TRUE(WriteBytesFile(m_dir + name, text) && GzipFile(m_dir + name, m_dir + name + ".gz"));
  const std::string gz = Read(m_dir + "itf.txt.gz");
  ASSERT_GT(gz.size(), kMiB);
  const size_t cut = gz.size() - 1000;
  const std::string kept = "\r\n元のファイルはそのまま残してあります。";
  const std::string broken = "届いた itf.txt.gz はgzipとして最後まで展開できませんでした。\r\n";
  const std::string notLines =
      "届いた itf.txt.gz の中身は80桁の観測の行ではありません。\r\n取得元URLが正しいか確認してください。" + kept;
  struct Case {
    const char* name;
    std::string path;
    std::string error;
    const char* file = "itf.txt.gz";  // what a success brings
  };
  const std::vector<Case> cases = {
      {"whole, with length", "/files/itf.txt.gz", ""},
      {"16 lines of another kind first", "/files/lead16.gz", "", "lead16.gz"},
      {"17 lines of another kind first", "/files/lead17.gz", notLines},
      {"one line in 20 of another kind", "/files/every20.gz", "", "every20.gz"},
      {"one line in 19 of another kind", "/files/every19.gz", notLines},
      {"17 second lines of satellite observations first", "/files/satellite.gz", "", "satellite.gz"},
      {"17 lines with a letter in the year first", "/files/year.gz", notLines},
      {"17 lines with a letter in the month first", "/files/month.gz", notLines},
      {"17 lines with a letter in the day first", "/files/day.gz", notLines},
      {"whole, without length", "/deliver?file=itf.txt.gz&cl=0", ""},
      {"cut short, without length", "/deliver?file=itf.txt.gz&cl=0&cut=" + std::to_string(cut),
       broken + "gzipの中身が壊れています(展開できませんでした)。" + kept},
      {"noise", "/deliver?random=2000000&cl=0", broken + "gzip形式のファイルではありません。" + kept},
      {"a web page, compressed", "/files/page.html.gz",
       "itf.txt.gz の代わりにウェブページ(HTML)が圧縮されて届きました。\r\n取得元URLが正しいか確認してください。" + kept},
      {"lines of random letters, compressed", "/files/noise.txt.gz", notLines},
      {"16 long lines of random letters, compressed", "/files/long16.gz", notLines},
      {"128 MiB of line feeds", "/deliver?bomb=128&unit=lf", notLines},
      {"128 MiB of one observation line", "/deliver?bomb=128&unit=obs",
       "届いた itf.txt.gz は展開すると元の32倍を超えます(本物のファイルではありえない圧縮率です)。\r\n"
       "取得元URLが正しいか確認してください。" + kept},
  };
  const std::string target = m_dir + "data.txt.gz";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytesFile(target, "old itf"));
    std::string error;
    EXPECT_EQ(CTessaruneLib::DownloadToFile(m_server->Url(c.path), target, "itf.txt.gz", nullptr, nullptr, &error,
                                            &kPatientTimeouts),
              c.error.empty() ? 1 : 0);
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(Read(target) == (c.error.empty() ? Read(m_dir + c.file) : "old itf"));
    EXPECT_TRUE(WorkFilesBeside(target).empty());
  }
}

// The target's name ending in ".gz", in any case, is what calls for the check
// of compressed observation lines; a name that only ends in "gz" is a catalogue.
TEST_F(HttpTest, TargetNameChoosesTheCheck)
{
  ASSERT_TRUE(WriteBytesFile(m_dir + "itf.txt", ObservationLines(4000000)));
  ASSERT_TRUE(GzipFile(m_dir + "itf.txt", m_dir + "itf.txt.gz"));
  struct Case {
    const char* target;  // in the test's folder, which the test makes the current one
    const char* file;    // served and expected to be taken whole
  };
  const Case cases[] = {
      {"itf.txt.gz", "itf.txt.gz"},
      {"ITF.TXT.GZ", "itf.txt.gz"},
      {".gz", "itf.txt.gz"},
      {"catalogue.tgz", "cat1100000"},
      {"catalogue_gz", "cat1100000"},
  };
  const fs::path before = fs::current_path();
  fs::current_path(m_dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::string error;
    EXPECT_EQ(CTessaruneLib::DownloadToFile(m_server->Url(std::string("/files/") + c.file), c.target, "test.dat",
                                            nullptr, nullptr, &error, &kPatientTimeouts),
              1);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(Read(c.target) == Read(c.file));
  }
  fs::current_path(before);
}

// The answer's header is read as HTTP has it: the name in any case, the value
// in any case and without the blanks around it, a blank after the colon or
// none; a name that only ends like the one sought is another header. Noise
// said to be gzip is refused as broken gzip, noise as it stands as no
// catalogue, so the message tells whether the encoding was taken.
TEST_F(HttpTest, HeaderIsReadAsHttpHasIt)
{
  const std::string kept = "\r\n元のファイルはそのまま残してあります。";
  const std::string gzip = "届いた test.dat はgzipとして最後まで展開できませんでした。\r\ngzip形式のファイルではありません。" + kept;
  const std::string plain =
      "届いた内容は test.dat の形式ではありません(軌道要素の行が見つかりません)。\r\n取得元URLが正しいか確認してください。" + kept;
  const std::pair<const char*, std::string> cases[] = {
      {"Content-Encoding: gzip", gzip},
      {"content-encoding:GZIP", gzip},
      {"CONTENT-ENCODING: \t x-gzip \t ", gzip},
      {"Content-Encoding: identity", plain},
      {"Xontent-Encoding: gzip", plain},
  };
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  for (const auto& [line, message] : cases) {
    SCOPED_TRACE(line);
    std::string error;
    const std::string url = m_server->Url("/deliver?random=2000000&" + LocalHttpServer::HeaderLine(line));
    EXPECT_EQ(CTessaruneLib::DownloadToFile(url, m_target, "test.dat", nullptr, nullptr, &error, &kPatientTimeouts), 0);
    EXPECT_EQ(error, message);
    EXPECT_EQ(Target(), "old catalogue");
  }
}

// Where a resumed answer says its bytes begin (its Content-Range "bytes N-M/T"):
// N in any number of digits that fits, whatever the unit's case and the blanks
// after it; -1 for another unit, a range without its first byte or its dash,
// and a first byte beyond 64 bits, which is no file's.
TEST_F(HttpTest, ContentRangeStartIsTheFirstByteOrNone)
{
  const std::pair<const char*, std::int64_t> cases[] = {
      {"Content-Range: bytes 1000000-1999999/2000000", 1000000},
      {"content-range:BYTES   0-9/10", 0},
      {"Content-Range: bytes 90-99/100", 90},
      {"Content-Range: bytes 9223372036854775799-9223372036854775800/9223372036854775801", 9223372036854775799},
      {"Content-Range: bytes 92233720368547758070-92233720368547758079/92233720368547758080", -1},
      {"Content-Range: items 100-199/200", -1},
      {"Content-Range: bytes */200", -1},
      {"Content-Range: bytes 100", -1},
      {"Content-Range: bytes -100/200", -1},
      {"X-Content-Range: bytes 100-199/200", -1},
  };
  for (const auto& [line, start] : cases) {
    SCOPED_TRACE(line);
    HttpRequest request;
    request.url = m_server->Url("/deliver?random=100&" + LocalHttpServer::HeaderLine(line));
    request.timeouts = kPatientTimeouts;
    HttpStream http;
    ASSERT_TRUE(http.Open(request)) << http.LastError();
    EXPECT_EQ(http.ContentRangeStart(), start);
  }
}

TEST_F(HttpTest, DownloadShowsProgressAndPumpsEvents)
{
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  ASSERT_TRUE(WriteBytesFile(m_dir + "cat2097152", Catalogue(2097152)));
  struct Case {
    const char* name;
    std::string path;
    int lastPercent;
    const char* textStart;
    int result = 1;
    std::vector<int> every = {};  // every position, where the server paces the reads
  };
  const Case cases[] = {
      {"with length", "/files/cat2097152", 100, "p.dat を受信中… 2.0 / 2.0 MB   "},
      {"without length", "/deliver?file=cat2097152&cl=0", 0, "p.dat を受信中… 2.0 MB   "},
      // Refused as far too short, but its one announced byte came whole.
      {"a length of one byte", "/bytes?size=1", 100, "p.dat を受信中… 0.0 / 0.0 MB   ", 0},
      // The share is cut down to a whole percent: 2 of 3 bytes are 66, not 67.
      {"three bytes one at a time", "/trickle?size=3&chunk=1&ms=50", 100, "p.dat を受信中… 0.0 / 0.0 MB   ", 0,
       {0, 33, 66, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> positions;
    std::string text;
    DownloadProgress progress{[&](int p) { positions.push_back(p); }, [&](const std::string& t) { text = t; }};
    ui.m_pumps = 0;
    ASSERT_EQ(CTessaruneLib::DownloadToFile(m_server->Url(c.path), m_target, "p.dat", &progress), c.result);
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.front(), 0);
    EXPECT_EQ(positions.back(), c.lastPercent);
    if (!c.every.empty()) {
      EXPECT_EQ(positions, c.every);
    }
    EXPECT_EQ(text.rfind(c.textStart, 0), 0u) << text;
    EXPECT_NE(text.find("MB/秒"), std::string::npos);
    EXPECT_GT(ui.m_pumps, 0);
  }
}

// The progress text's figures: megabytes of 1048576 bytes to one decimal
// (1.75 is a tie, rounded to even), the rate once more than half a second
// has passed, the total whenever a length was announced.
TEST(TransferProgress, TextAtItsEdges)
{
  struct Case {
    std::int64_t received, expected;
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {1835008, 1835008, 1.0, "p.dat を受信中… 1.8 / 1.8 MB   1.8 MB/秒"},
      {1048576, 0, 0.5, "p.dat を受信中… 1.0 MB   0.0 MB/秒"},
      {1048576, 0, 0.55, "p.dat を受信中… 1.0 MB   1.8 MB/秒"},
      {0, 1, 0.0, "p.dat を受信中… 0.0 / 0.0 MB   0.0 MB/秒"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TransferProgressText("p.dat", c.received, c.expected, c.seconds), c.text)
        << c.received << " of " << c.expected << " in " << c.seconds << " s";
}

// The seconds a text fetch's messages name: a time-out's started second
// counts whole (1.001 s is "2秒"), and the size bound in whole megabytes.
TEST(TextFetchMessages, NameTheTimeOutsInSeconds)
{
  struct Case {
    TextFetchEnd end;
    HttpTimeouts timeouts;
    std::size_t maxBytes;
    const char* text;
  };
  const Case cases[] = {
      {TextFetchEnd::Stalled, DownloadTimeouts(), kMpcTextLimit, "一覧の受信が途中で止まりました(60秒間、応答がありません)。"},
      {TextFetchEnd::Stalled, {30000, 1001, 30000}, kMpcTextLimit, "一覧の受信が途中で止まりました(2秒間、応答がありません)。"},
      {TextFetchEnd::OverTime, DownloadTimeouts(), kMpcTextLimit, "一覧の受信が600秒たっても終わらないため、打ち切りました。"},
      {TextFetchEnd::OverTime, {30000, 60000, 60000, 1001}, kMpcTextLimit,
       "一覧の受信が2秒たっても終わらないため、打ち切りました。"},
      {TextFetchEnd::TooLarge, DownloadTimeouts(), kMpcTextLimit, "一覧が大きすぎます(16 MBを超えました)。受信を打ち切りました。"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TextFetchMessage({c.end, 200}, "一覧", c.timeouts, c.maxBytes), c.text);
}

TEST_F(HttpTest, CancelStopsAndKeepsTarget)
{
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  int cancel = 0;
  DownloadProgress progress{[&](int p) {
                              if (p > 0)
                                cancel = 1;
                            },
                            nullptr};
  std::string error;
  EXPECT_EQ(CTessaruneLib::DownloadToFile(m_server->Url("/bytes?size=3000000"), m_target, "c.dat", &progress,
                                          &cancel, &error),
            0);
  EXPECT_EQ(error, "中止しました。");
  EXPECT_EQ(Target(), "old catalogue");
  EXPECT_TRUE(WorkFilesBeside(m_target).empty());
}

// The 中止 button arrives as a window event: a UI whose pump sets the abort
// flag once the transfer has waited a moment.
class PressAbortUi : public HeadlessUiServices {
public:
  bool PumpOneEvent() override
  {
    if (m_started == std::chrono::steady_clock::time_point{})
      m_started = std::chrono::steady_clock::now();
    if (std::chrono::steady_clock::now() - m_started > std::chrono::milliseconds(300) && !m_pressedAt) {
      m_pressedAt = 1;
      m_pressed = std::chrono::steady_clock::now();
      if (m_flag)
        *m_flag = 1;
      if (m_atomicFlag)
        m_atomicFlag->store(1);
    }
    return HeadlessUiServices::PumpOneEvent();
  }
  int* m_flag = nullptr;
  std::atomic<int>* m_atomicFlag = nullptr;
  int m_pressedAt = 0;
  std::chrono::steady_clock::time_point m_started{}, m_pressed{};
};

// 中止 ends the download within a second whatever the server does: with or
// without a length, a drip of one byte per 200 ms, a silent server (its
// time-out far off), before or after the answer's header; and with the
// plain or the atomic flag (the ITF search hands over its atomic one).
TEST_F(HttpTest, AbortEndsEveryTransferWithinASecond)
{
  // Bounded, so that a download deaf to 中止 fails the test in seconds: the
  // drips send their last 15 bytes in three seconds.
  const std::string dripFrom = "&cut=" + std::to_string(2200000 - 15) + "&then=drip&ms=200";
  const std::string paths[] = {
      "/deliver?file=cat2200000" + dripFrom,
      "/deliver?file=cat2200000&cl=0" + dripFrom,
      "/deliver?file=cat2200000&cl=0&cut=100000&then=stall&ms=5000",
      "/slow?ms=5000",
  };
  const HttpTimeouts patient{2000, 30000, 30000};
  for (const std::string& path : paths) {
    for (bool atomic : {false, true}) {
      SCOPED_TRACE(path + (atomic ? " atomic" : " int"));
      PressAbortUi ui;
      ScopedUi scoped(ui);
      int flag = 0;
      std::atomic<int> atomicFlag{0};
      ui.m_flag = &flag;
      ui.m_atomicFlag = &atomicFlag;
      std::string error;
      const std::string url = m_server->Url(path);
      const int r = atomic ? CTessaruneLib::DownloadToFile(url, m_target, "c.dat", nullptr, atomicFlag, &error, &patient)
                           : CTessaruneLib::DownloadToFile(url, m_target, "c.dat", nullptr, &flag, &error, &patient);
      const auto after = std::chrono::steady_clock::now() - ui.m_pressed;
      EXPECT_EQ(r, 0);
      ASSERT_EQ(ui.m_pressedAt, 1);
      EXPECT_LT(after, std::chrono::seconds(1));
      EXPECT_EQ(error, "中止しました。");
      EXPECT_EQ(Target(), "old catalogue");
      EXPECT_TRUE(WorkFilesBeside(m_target).empty());
    }
  }
}

// Sets a flag once the received file has all its bytes on disk, that is
// while the file is checked (中止 when the flag is the download's), and
// counts the window events pumped after it, one a step of the check.
class FlagWhenReceivedUi : public HeadlessUiServices {
public:
  FlagWhenReceivedUi(std::string target, std::uintmax_t bytes, int& flag)
      : m_target(std::move(target)), m_bytes(bytes), m_flag(flag)
  {
  }
  bool PumpOneEvent() override
  {
    if (m_flag) {
      ++m_pumpsAfter;
    } else {
      for (const std::string& work : WorkFilesBeside(m_target)) {
        std::error_code error;
        if (fs::file_size(work, error) == m_bytes)
          m_flag = 1;
      }
    }
    return HeadlessUiServices::PumpOneEvent();
  }
  std::string m_target;
  std::uintmax_t m_bytes;
  int& m_flag;
  int m_pumpsAfter = 0;
};

// 中止 during the check of a received compressed file ends the check at its
// next step: it does not inflate the rest first.
TEST_F(HttpTest, AbortDuringTheCheckEndsIt)
{
  ASSERT_TRUE(WriteBytesFile(m_dir + "itf.txt", ObservationLines(4000000)));
  ASSERT_TRUE(GzipFile(m_dir + "itf.txt", m_dir + "itf.txt.gz"));
  const std::string target = m_dir + "data.txt.gz";
  int flag = 0;
  FlagWhenReceivedUi ui(target, fs::file_size(m_dir + "itf.txt.gz"), flag);
  ScopedUi scoped(ui);
  std::string error;
  EXPECT_EQ(CTessaruneLib::DownloadToFile(m_server->Url("/files/itf.txt.gz"), target, "itf.txt.gz", nullptr, &flag,
                                          &error, &kPatientTimeouts),
            0);
  EXPECT_EQ(error, "中止しました。");
  EXPECT_EQ(flag, 1);
  EXPECT_LE(ui.m_pumpsAfter, 1);
  EXPECT_FALSE(fs::exists(target));
}

// A check that its stop ended says so and refuses nothing itself, not even
// what it would refuse when left to its end (a stream of one line of another
// kind): the download's own words for a stop follow.
TEST_F(HttpTest, StoppedCheckRefusesNothing)
{
  ASSERT_TRUE(WriteBytesFile(m_dir + "comment.txt", "COMMENT\n"));
  ASSERT_TRUE(GzipFile(m_dir + "comment.txt", m_dir + "comment.txt.gz"));
  ReceivedFileFacts facts;
  facts.displayName = "itf.txt.gz";
  facts.gzip = true;
  facts.catalogue = false;
  facts.observationLines = true;
  bool stopped = false;
  EXPECT_EQ(CheckReceivedFile(m_dir + "comment.txt.gz", facts, [] { return true; }, &stopped), "");
  EXPECT_TRUE(stopped);
  EXPECT_EQ(CheckReceivedFile(m_dir + "comment.txt.gz", facts, [] { return false; }, &stopped),
            "届いた itf.txt.gz の中身は80桁の観測の行ではありません。\r\n取得元URLが正しいか確認してください。\r\n"
            "元のファイルはそのまま残してあります。");
  EXPECT_FALSE(stopped);
}

// A compressed file that packs tighter than text can is given up where its
// ratio is passed: a bomb of 512 MiB takes no more steps of the check than
// one of 128 MiB.
TEST_F(HttpTest, BombIsGivenUpWhereItsRatioIsPassed)
{
  int steps[2] = {};
  for (const int mebibytes : {128, 512}) {
    const std::string url = m_server->Url("/deliver?bomb=" + std::to_string(mebibytes) + "&unit=obs");
    std::string served;
    ASSERT_EQ(FetchText(url, kPatientTimeouts, 64u << 20, "bomb", nullptr, served).end, TextFetchEnd::Ok);
    const std::string target = m_dir + "data.txt.gz";
    int received = 0;
    FlagWhenReceivedUi ui(target, served.size(), received);
    ScopedUi scoped(ui);
    std::string error;
    EXPECT_EQ(CTessaruneLib::DownloadToFile(url, target, "itf.txt.gz", nullptr, nullptr, &error, &kPatientTimeouts), 0);
    EXPECT_EQ(error.rfind("届いた itf.txt.gz は展開すると元の32倍を超えます", 0), 0u) << error;
    EXPECT_EQ(received, 1);
    steps[mebibytes == 512] = ui.m_pumpsAfter;
  }
  EXPECT_LE(steps[1], steps[0]);
}

// A work file that cannot be made beside the target (its folder is gone)
// fails the download with its own message: nothing was received.
TEST_F(HttpTest, WorkFileThatCannotBeMadeFailsTheDownload)
{
  const std::string target = m_dir + "gone/catalogue.dat";
  std::string error;
  EXPECT_EQ(CTessaruneLib::DownloadToFile(m_server->Url("/files/cat1100000"), target, "test.dat", nullptr, nullptr,
                                          &error, &kPatientTimeouts),
            0);
  EXPECT_EQ(error, "作業用ファイルを作成できませんでした。\r\n" + target);
  EXPECT_FALSE(fs::exists(m_dir + "gone"));
}

TEST_F(HttpTest, FailedRenameKeepsBothFiles)
{
  // A target that cannot be replaced (a folder that is not empty) stays as it
  // was, and the received bytes stay in the work file.
  const std::string target = m_dir + "busy";
  ASSERT_TRUE(CreateFolder(target));
  ASSERT_TRUE(WriteBytesFile(target + "/keep", "x"));
  std::string error;
  EXPECT_EQ(CTessaruneLib::DownloadToFile(m_server->Url("/files/cat1100000"), target, "r.dat", nullptr, nullptr,
                                          &error),
            0);
  const std::string head = "受信は終わりましたが、ファイル名を変更できませんでした。\r\n受信内容は次の名前で残っています。\r\n";
  ASSERT_EQ(error.rfind(head, 0), 0u) << error;
  const std::string work = error.substr(head.size());
  EXPECT_EQ(WorkFilesBeside(target), std::vector<std::string>{work});
  EXPECT_TRUE(FileExists(target + "/keep"));
  EXPECT_EQ(Read(work), Catalogue(1100000));
}

// A work file that a killed download left goes at the next start of that
// download, whatever the answer then: a whole file, an error status or none.
TEST_F(HttpTest, LeftOverWorkFileGoesAtTheNextStartAndUnreachableHostFails)
{
  // The name of a temporary whose writer died (no lock holds it).
  const std::string part = m_target + ".tmpAbC123";
  const std::string leftOver(3000000, 'z');
  ASSERT_TRUE(WriteBytesFile(part, leftOver));
  ASSERT_EQ(CTessaruneLib::DownloadToFile(m_server->Url("/files/cat1048576"), m_target, "w.dat"), 1);
  EXPECT_EQ(Target(), Catalogue(kMiB));
  EXPECT_FALSE(FileExists(part));

  ASSERT_TRUE(WriteBytesFile(part, leftOver));
  EXPECT_EQ(CTessaruneLib::DownloadToFile(m_server->Url("/status/404"), m_target, "w.dat"), 0);
  EXPECT_FALSE(FileExists(part));

  // A port nobody listens on: the server's own port once it is gone.
  const std::string url = m_server->Url("/bytes?size=10");
  m_server.reset();
  ASSERT_TRUE(WriteBytesFile(part, leftOver));
  std::string error;
  EXPECT_EQ(CTessaruneLib::DownloadToFile(url, m_target, "w.dat", nullptr, nullptr, &error), 0);
  EXPECT_EQ(error, "接続できませんでした。\r\n" + url);
  EXPECT_EQ(Target(), Catalogue(kMiB));
  EXPECT_FALSE(FileExists(part));
}

// Two instances bring one catalogue at once: the first to end takes its own
// file, never the other's partial one, and the other's start leaves the first
// one's work file alone. B begins while A drips its last bytes, stops once its
// first megabyte (ending on a whole line) is in, and is stopped after A ends.
TEST_F(HttpTest, TwoDownloadsOfOneTargetEachRenameTheirOwnFile)
{
  const std::string whole = Catalogue(2200000);
  const size_t aDrip = whole.size() - 20;
  const size_t bHalf = whole.find("\r\n", 1100000) + 2;
  const auto download = [&](const std::string& path, const std::atomic<int>& stop) {
    return CTessaruneLib::DownloadToFile(m_server->Url(path), m_target, "c.dat", nullptr, stop, nullptr,
                                         &kPatientTimeouts);
  };
  static std::atomic<int> s_stopB{0};
  const auto child = [&](const std::string& path) {
    const pid_t pid = fork();
    if (pid == 0) {
      std::signal(SIGUSR1, [](int) { s_stopB = 1; });
      _exit(download(path, s_stopB));
    }
    return pid;
  };
  // Until a file beside the target has a size that fits.
  const auto waitForWorkFile = [&](const std::function<bool(std::uintmax_t)>& fits) {
    for (int i = 0; i < 3000; ++i) {
      for (const std::string& f : WorkFilesBeside(m_target))
        if (std::error_code e; fits(fs::file_size(f, e)) && !e)
          return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  const pid_t a = child("/deliver?file=cat2200000&then=drip&ms=200&cut=" + std::to_string(aDrip));
  // The writers' streams may hold back their last few kilobytes.
  ASSERT_TRUE(waitForWorkFile([&](std::uintmax_t size) { return size + 65536 >= aDrip; }));
  const pid_t b = child("/deliver?file=cat2200000&then=stall&ms=60000&cut=" + std::to_string(bHalf));
  EXPECT_TRUE(waitForWorkFile([&](std::uintmax_t size) { return size <= bHalf && size + 65536 >= bHalf; }));
  int status = 0;
  ASSERT_EQ(waitpid(a, &status, 0), a);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  kill(b, SIGUSR1);
  ASSERT_EQ(waitpid(b, &status, 0), b);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string target = Target();
  EXPECT_TRUE(target == whole) << target.size() << " bytes of " << whole.size();
  EXPECT_TRUE(WorkFilesBeside(m_target).empty());
}

// A port on 127.0.0.1 that takes no further connection: its queue holds one,
// which is taken, so a new connection's first packet goes unanswered.
class FullListener {
public:
  FullListener()
  {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&a), n) != 0 || listen(m_listener, 0) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &n) != 0 ||
        connect(m_queued, reinterpret_cast<sockaddr*>(&a), n) != 0)
      return;
    m_port = ntohs(a.sin_port);
  }
  ~FullListener()
  {
    close(m_queued);
    close(m_listener);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  int Port() const { return m_port; }

private:
  int m_listener = socket(AF_INET, SOCK_STREAM, 0);
  int m_queued = socket(AF_INET, SOCK_STREAM, 0);
  int m_port = 0;
};

// The time-outs the callers leave to the download and the text fetch (the
// catalogues, the NEOCP pages) and those of the planetary file's dialog, each
// crossed by a server that falls silent, on a clock 200 times as fast: 30 s
// to connect, the request and the answer's first byte 60 s + 60 s together,
// 60 s of silence once the answer has begun (counted from the last bytes
// shown, which may come a poll after they did), its header alone (ended by
// CR LF or by line feeds alone) already a beginning, and 10 minutes for a text
// transfer nobody can stop (the drip never falls silent that long). An error
// status is told as soon as its header is in, whatever follows.
TEST_F(HttpTest, OwnTimeOutsEndSilentTransfers)
{
  // To the millisecond as set: the crossings below tell them apart only to a poll's length.
  const HttpTimeouts own = DownloadTimeouts();
  EXPECT_EQ((std::vector<long>{own.connectMs, own.receiveMs, own.sendMs, own.unattendedMs}),
            (std::vector<long>{30000, 60000, 60000, 600000}));
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  FullListener full;
  ASSERT_GT(full.Port(), 0);
  ASSERT_TRUE(WriteBytesFile(m_dir + "list.txt", std::string(5000, 'x')));
  const std::string noConnection = "http://127.0.0.1:" + std::to_string(full.Port()) + "/files/cat2200000";
  const std::string noAnswer = m_server->Url("/slow?ms=" + std::string(kStallMs));
  const std::string silentBody =
      m_server->Url("/deliver?file=cat2200000&cut=1500000&then=stall&ms=" + std::string(kStallMs));
  const std::string headerThenSilence = "/deliver?file=cat2200000&cut=0&then=stall&ms=" + std::string(kStallMs);
  const std::string errorThenSilence =
      m_server->Url(headerThenSilence + "&code=400&" + LocalHttpServer::HeaderLine("Location: /files/cat2200000"));
  // The silence is counted from the last bytes shown (from the start when none came).
  std::chrono::steady_clock::time_point lastBytes;
  const auto bytesCame = [&](const auto&) { lastBytes = std::chrono::steady_clock::now(); };
  const DownloadProgress progress{nullptr, bytesCame};
  const auto download = [&](const std::string& url) {
    std::string error;
    CTessaruneLib::DownloadToFile(url, m_target, "t.dat", &progress, nullptr, &error);
    return error;
  };
  const auto text = [&](const std::string& path, bool shown) {
    std::string out, error;
    TransferControl control;
    control.progress = shown ? &progress : nullptr;
    HttpGetText(m_server->Url(path), out, &error, nullptr, &control);
    return error;
  };
  const auto de441 = [&](const std::string& url) {
    PlanetaryDownloadHost host;
    host.freeSpace = [](const std::string&, std::uint64_t&) { return false; };
    host.setProgress = bytesCame;
    ui.m_messages.clear();
    ReceiveDe441(url, m_dir + "de441.bin", host);
    return ui.m_messages.empty() ? std::string() : ui.m_messages.back().text;
  };
  // The planetary dialog's FTP transfer (DE406) read through to its end or failure.
  const auto ftp = [&](const std::string& url) {
    HttpRequest request;
    request.url = url;
    request.timeouts = PlanetaryDownloadHost().timeouts;
    HttpStream stream;
    if (!stream.Open(request))
      return "no connection: " + stream.LastError();
    char buffer[65536];
    long got = 0;
    while ((got = stream.Read(buffer, sizeof buffer)) > 0)
      bytesCame(got);
    return got == 0 ? std::string("whole") : stream.LastError();
  };
  struct Case {
    const char* name;
    std::function<std::string()> run;
    std::string error;
    double fromSeconds, beforeSeconds;  // on the fast clock
    int factor = 50;
  };
  const std::vector<Case> cases = {
      {"catalogue, no connection", [&] { return download(noConnection); },
       "接続できませんでした。\r\n" + noConnection, 30, 55},
      {"catalogue, no answer", [&] { return download(noAnswer); }, "接続できませんでした。\r\n" + noAnswer, 120, 175},
      {"catalogue, silent body", [&] { return download(silentBody); },
       "t.dat の受信が途中で止まりました(60秒間、応答がありません)。\r\n回線の状態を確認してください。\r\n"
       "元のファイルはそのまま残してあります。",
       50, 100},
      {"catalogue, header then silence", [&] { return download(m_server->Url(headerThenSilence)); },
       "t.dat の受信が途中で止まりました(60秒間、応答がありません)。\r\n回線の状態を確認してください。\r\n"
       "元のファイルはそのまま残してあります。",
       50, 100},
      {"catalogue, header in line feeds then silence",
       [&] { return download(m_server->Url(headerThenSilence + "&lf=1")); },
       "t.dat の受信が途中で止まりました(60秒間、応答がありません)。\r\n回線の状態を確認してください。\r\n"
       "元のファイルはそのまま残してあります。",
       50, 100},
      {"catalogue, error status with a Location then silence", [&] { return download(errorThenSilence); },
       "取得できませんでした(応答コード 400)。\r\n" + errorThenSilence, 0, 10},
      {"NEOCP page, header then silence", [&] { return text(headerThenSilence, false); },
       "NEOCPの一覧の受信が途中で止まりました(60秒間、応答がありません)。", 50, 100},
      {"NEOCP page, silent body", [&] { return text("/stall?size=100&declared=9000&ms=" + std::string(kStallMs), true); },
       "NEOCPの一覧の受信が途中で止まりました(60秒間、応答がありません)。", 50, 100},
      {"NEOCP page, dripping", [&] { return text("/deliver?file=list.txt&cl=0&cut=10&then=drip&ms=20", false); },
       "NEOCPの一覧の受信が600秒たっても終わらないため、打ち切りました。", 600, 900, 200},
      {"planetary file, no connection", [&] { return de441(noConnection); }, "JPLサーバーに接続できませんでした。", 30,
       55},
      {"planetary file by FTP, silent body",
       [&] { return ftp(m_server->FtpUrl("/stall/" + std::string(kStallMs) + "/1500000/cat2200000")); },
       "time-out: no answer", 50, 100},
      {"planetary file, silent body", [&] { return de441(silentBody); },
       "JPLサーバーからの受信が途中で切れました。もう一度[DE441受信]を押すと続きから再開します。", 50, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedFastClock fast(c.factor);
    lastBytes = std::chrono::steady_clock::now();
    EXPECT_EQ(c.run(), c.error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - lastBytes).count();
    EXPECT_GE(seconds, c.fromSeconds);
    EXPECT_LT(seconds, c.beforeSeconds);
  }
  EXPECT_EQ(Target(), "old catalogue");
}

TEST_F(HttpTest, TextFetch)
{
  ASSERT_TRUE(WriteBytesFile(m_dir + "neocp.json", "[{\"Temp_Desig\": \"A\"}]\r\n"));
  ASSERT_TRUE(WriteBytesFile(m_dir + "status_500.txt", Pattern(kMiB + 1)));
  // The wait for the answer's first byte is the send and the receive time-outs together.
  const HttpTimeouts noAnswer{30000, 1000, 1000};
  // A transfer nobody can stop bounded to a millisecond.
  const HttpTimeouts aMillisecond{30000, 30000, 30000, 1};
  const std::string stall = std::string("&ms=") + kStallMs;
  struct Case {
    const char* name;
    std::string path;
    int result;
    std::string body;
    std::string error;
    const HttpTimeouts* timeouts = &kPatientTimeouts;
  };
  const std::vector<Case> cases = {
      {"with length", "/files/neocp.json", 1, "[{\"Temp_Desig\": \"A\"}]\r\n", ""},
      {"without length", "/bytes?size=300&cl=0", 1, Pattern(300), ""},
      // Ten redirects are followed, of any 3xx code that names where to; an eleventh is not.
      {"ten redirects", "/redirect?hops=10&to=/files/neocp.json", 1, "[{\"Temp_Desig\": \"A\"}]\r\n", ""},
      {"eleven redirects", "/redirect?hops=11&to=/files/neocp.json", 0, "",
       "NEOCPの一覧を取得できませんでした(応答コード 302)。"},
      {"redirect of code 300", "/redirect?code=300&to=/files/neocp.json", 1, "[{\"Temp_Desig\": \"A\"}]\r\n", ""},
      {"empty body", "/bytes?size=0", 0, "", "NEOCPの一覧が空でした。"},
      {"not found", "/files/none.json", 0, "", "NEOCPの一覧を取得できませんでした(応答コード 404)。"},
      {"server error page", "/status/503", 0, "", "NEOCPの一覧を取得できませんでした(応答コード 503)。"},
      {"another success code", "/status/203", 0, "", "NEOCPの一覧を取得できませんでした(応答コード 203)。"},
      // The status is told first, whatever the size of the page that came with it.
      {"an error page beyond the limit", "/status/500", 0, "", "NEOCPの一覧を取得できませんでした(応答コード 500)。"},
      {"body cut short", "/short?size=5000&declared=9000", 0, "", "NEOCPの一覧の受信が途中で切れました。"},
      {"silent body", "/stall?size=100&declared=9000" + stall, 0, "",
       "NEOCPの一覧の受信が途中で止まりました(2秒間、応答がありません)。", &kStallTimeouts},
      {"no answer in time", "/slow?" + stall.substr(1), 0, "",
       "MPCに接続できませんでした。ネットワークの状態を確認してください。", &noAnswer},
      {"announced beyond the limit", "/bytes?size=1048577", 0, "",
       "NEOCPの一覧が大きすぎます(1 MBを超えました)。受信を打ち切りました。"},
      {"sent beyond the limit", "/bytes?size=3000000&cl=0", 0, "",
       "NEOCPの一覧が大きすぎます(1 MBを超えました)。受信を打ち切りました。"},
      {"exactly the limit", "/bytes?size=1048576&cl=0", 1, Pattern(kMiB), ""},
      {"announced exactly the limit", "/bytes?size=1048576", 1, Pattern(kMiB), ""},
      {"over its bound", "/slow?" + stall.substr(1), 0, "", "NEOCPの一覧の受信が1秒たっても終わらないため、打ち切りました。",
       &aMillisecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "stale", error = "stale";
    EXPECT_EQ(HttpGetText(m_server->Url(c.path), out, &error, c.timeouts, nullptr, kMiB), c.result);
    EXPECT_EQ(out, c.body);
    EXPECT_EQ(error, c.error);
  }
}

// A text fetch's progress names the announced total, even of one byte, and
// none when no length came.
TEST_F(HttpTest, TextFetchShowsTheAnnouncedTotal)
{
  const std::pair<const char*, const char*> cases[] = {
      {"/bytes?size=1", "NEOCPの一覧 を受信中… 0.0 / 0.0 MB   "},
      {"/bytes?size=1&cl=0", "NEOCPの一覧 を受信中… 0.0 MB   "},
  };
  for (const auto& [path, start] : cases) {
    SCOPED_TRACE(path);
    std::string text, out;
    const DownloadProgress progress{nullptr, [&](const std::string& t) { text = t; }};
    TransferControl control;
    control.progress = &progress;
    EXPECT_EQ(HttpGetText(m_server->Url(path), out, nullptr, &kPatientTimeouts, &control), 1);
    EXPECT_EQ(text.rfind(start, 0), 0u) << text;
  }
}

// A text fetch shows its progress and stops at once when asked, even while
// the server is silent, with its stall time-out far off.
TEST_F(HttpTest, TextFetchShowsProgressAndStops)
{
  std::string text;
  DownloadProgress progress{nullptr, [&](const std::string& t) { text = t; }};
  StopOnceShown user(text);
  TransferControl control;
  control.progress = &progress;
  control.stop = user.Function();
  const HttpTimeouts patient{30000, 30000, 30000};
  ASSERT_TRUE(WriteBytesFile(m_dir + "list.txt", std::string(2000, 'x')));
  std::string out, error;
  EXPECT_EQ(HttpGetText(m_server->Url("/deliver?file=list.txt&cl=0&cut=1000&then=stall&ms=" + std::string(kStallMs)),
                        out, &error, &patient, &control),
            0);
  ASSERT_TRUE(user.Asked()) << "never asked to stop with the progress shown";
  EXPECT_LT(StopOnceShown::Clock::now() - *user.Asked(), std::chrono::seconds(5));
  EXPECT_EQ(error, "中止しました。");
  EXPECT_EQ(out, "");
  EXPECT_EQ(text.rfind("NEOCPの一覧 を受信中… 0.0 MB   ", 0), 0u) << text;
}

// The windows' stop serves their events (the 中止 button's among them) at
// each poll and stops only once the button has set its flag: left alone, the
// list comes whole; pressed while the server is silent, the fetch ends at
// once, also where the bound of a transfer nobody stops applies beside it (a
// scan's fetch, the bound far off).
TEST_F(HttpTest, WindowStopFollowsTheAbortButton)
{
  const std::string list(2000, 'x');
  ASSERT_TRUE(WriteBytesFile(m_dir + "list.txt", list));
  const std::string silent = "/deliver?file=list.txt&cl=0&cut=1000&then=stall&ms=" + std::string(kStallMs);
  const HttpTimeouts boundFarOff{30000, 30000, 30000, 600000};
  struct Case {
    const char* name;
    std::string path;
    bool pressed, bounded;
    int result;
    std::string body, error;
  };
  const Case cases[] = {
      {"left alone", "/files/list.txt", false, false, 1, list, ""},
      {"pressed while the server is silent", silent, true, false, 0, "", "中止しました。"},
      {"pressed while the server is silent, bounded", silent, true, true, 0, "", "中止しました。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PressAbortUi ui;
    ScopedUi scoped(ui);
    int flag = 0;
    if (c.pressed)
      ui.m_flag = &flag;
    TransferControl control;
    control.stop = PumpingStop(&flag);
    control.bounded = c.bounded;
    std::string out, error;
    EXPECT_EQ(HttpGetText(m_server->Url(c.path), out, &error, &boundFarOff, &control), c.result);
    EXPECT_EQ(out, c.body);
    EXPECT_EQ(error, c.error);
    EXPECT_GT(ui.m_pumps, 0);
    if (c.pressed) {
      ASSERT_EQ(ui.m_pressedAt, 1);
      EXPECT_LT(std::chrono::steady_clock::now() - ui.m_pressed, std::chrono::seconds(1));
    }
  }
}

} // namespace
