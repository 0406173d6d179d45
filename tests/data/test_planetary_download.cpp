// The planetary-file download: the DE406 join and byte swap on parts cut from
// a real big-endian DE file, DE406 over FTP and DE441 over HTTP with resume,
// both against servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "astro/jpl_eph.h"
#include "data/http_download.h"
#include "data/planetary_download.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
#include "tests/data/fast_clock.h"
#include "tests/data/sync_failure.h"
#include "tests/data/test_http_server.h"
#include "tests/data/test_planetary_download_servers.h"

namespace {

// --- Helpers ------------------------------------------------------------------------

std::string Bytes(const std::string& path)
{
  std::string bytes;
  return ReadWholeFile(path, bytes) ? bytes : std::string();
}

bool Exists(const std::string& path)
{
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// A host that records what the dialog would show and can cancel after a
// number of pumps once the transfer runs.
struct RecordingHost {
  PlanetaryDownloadHost host;
  std::vector<std::string> statuses;
  std::vector<std::string> events;
  double lastPercent = -1;
  std::vector<double> percents;
  int cancel = 0;
  int cancelAfterPumps = -1;
  int transferPumps = 0;
  bool transferring = false;

  RecordingHost()
  {
    host.setStatus = [this](const std::string& t) { statuses.push_back(t); };
    host.setProgress = [this](double p) {
      lastPercent = p;
      percents.push_back(p);
    };
    host.pump = [this] {
      if (transferring && cancelAfterPumps >= 0 && ++transferPumps >= cancelAfterPumps)
        cancel = 1;
    };
    host.beginRun = [this] { events.push_back("begin"); };
    host.transferStarted = [this] {
      events.push_back("transfer");
      transferring = true;
    };
    host.joinStarted = [this] { events.push_back("join"); };
    host.endRun = [this](PlanetaryRunResult) { events.push_back("end"); };
    host.cancelFlag = &cancel;
    host.timeouts = kPatientTimeouts;
  }
  std::string LastStatus() const { return statuses.empty() ? "" : statuses.back(); }
};

// A run's status lines of the transfer, each with the share the bar showed
// just before it. 100 s pass on the wall clock once the transfer has started.
struct ShownShares {
  explicit ShownShares(RecordingHost& h) : wall(1000000)
  {
    h.host.transferStarted = [this] { wall.Set(1000100); };
    h.host.setStatus = [this, &h](const std::string& t) {
      if (t.find("受信中...") != std::string::npos)
        lines.emplace_back(h.lastPercent, t);
    };
  }
  ScopedWallClock wall;
  std::vector<std::pair<double, std::string>> lines;
};

// The time left after 100 s with the share f of the transfer done, as the
// dialog words it: 100 / f * (1 - f) seconds in whole minutes and the whole
// seconds beyond them.
std::string TimeLeft(double f)
{
  const double left = 100 / f * (1 - f);
  const int minutes = static_cast<int>(std::floor(left / 60));
  return FormatC("残り%d分%d秒", minutes, static_cast<int>(std::floor(left)) - 60 * minutes);
}

std::vector<std::string> Texts(const HeadlessUiServices& ui)
{
  std::vector<std::string> out;
  for (const auto& m : ui.m_messages)
    out.push_back(m.text);
  return out;
}

// Writes are refused beyond limit bytes per file while the object lives.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t limit)
  {
    getrlimit(RLIMIT_FSIZE, &m_saved);
    m_oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit lim = m_saved;
    lim.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit()
  {
    setrlimit(RLIMIT_FSIZE, &m_saved);
    signal(SIGXFSZ, m_oldHandler);
  }

private:
  rlimit m_saved{};
  sighandler_t m_oldHandler;
};

// --- DE406 parts cut from a big-endian DE file -----------------------------------------

constexpr double kJdStart = 2451536.5;  // span of unxp2000p2040.405
constexpr double kJdEnd = 2466160.5;
constexpr double kDaysPerRecord = 32;
constexpr size_t kRecordBytes = 1018 * 8;

void PutBigEndianDouble(std::string& bytes, size_t offset, double value)
{
  unsigned char raw[8];
  std::memcpy(raw, &value, 8);
  for (int k = 0; k < 8; ++k)
    bytes[offset + k] = static_cast<char>(raw[7 - k]);
}

// The parts' names on JPL's server: "unx", m or p for the sign of the first
// year of the part's 300 years (-3000 to 2700), that year in four digits.
std::string PartName(int i)
{
  const int year = -3000 + 300 * i;
  return FormatC("unx%c%04d.406", year < 0 ? 'm' : 'p', std::abs(year));
}

// Cuts the file into the 20 parts in folder, under their names on the server, each with its own header
// records and span and, except the last, one record of overlap with the next.
// The days written in the titles may be moved back by titleShift (the
// header's numbers stay), and written from the field's first byte
// (character 18 of the line) in place of after blanks as JPL writes them.
void CutIntoParts(const std::string& whole, const std::string& folder, double titleShift = 0, bool flush = false)
{
  const size_t records = (whole.size() / kRecordBytes) - 2;
  const std::string header = whole.substr(0, 2 * kRecordBytes);
  for (int i = 0; i < kDe406PartCount; ++i) {
    const size_t first = records * i / kDe406PartCount;
    const size_t next = records * (i + 1) / kDe406PartCount;
    const size_t last = std::min(records, next + 1);  // overlap as in JPL's parts
    const double start = kJdStart + first * kDaysPerRecord;
    const double end = i + 1 == kDe406PartCount ? kJdEnd : kJdStart + last * kDaysPerRecord;
    std::string part = header;
    if (flush) {
      part.replace(102, 10, FormatC("%-10.1f", start - titleShift));
      part.replace(186, 10, FormatC("%-10.1f", end - titleShift));
    } else {
      part.replace(101, 11, FormatC("%11.1f", start - titleShift));
      part.replace(185, 11, FormatC("%11.1f", end - titleShift));
    }
    PutBigEndianDouble(part, 2652, start);
    PutBigEndianDouble(part, 2660, end);
    part += whole.substr((2 + first) * kRecordBytes, (last - first) * kRecordBytes);
    ASSERT_TRUE(WriteFileAtomic(folder + PartName(i), part));
  }
}

// Positions of a few bodies through the process's reader.
std::vector<double> SamplePositions()
{
  std::vector<double> out;
  for (double jd : {kJdStart + 0.3, 2455000.25, 2460000.5, kJdEnd - 0.7}) {
    for (int body : {kJplMercury, kJplEarth, kJplMoon, kJplPluto}) {
      double pos[3] = {};
      EXPECT_EQ(JplPosition(jd, body, kJplSun, pos), 0);
      out.insert(out.end(), pos, pos + 3);
    }
  }
  return out;
}

TEST(De406Parts, JoinRebuildsTheFileAndTheConversionIsReadLikeTheOriginal)
{
  TSR_REQUIRE_DATA(unx, "de/unxp2000p2040.405");
  TSR_REQUIRE_DATA(lnx, "de/lnxp2000p2040.405");
  const std::string whole = Bytes(unx);
  const std::string dir = MakeTempDir("de406join");
  CutIntoParts(whole, dir);

  HeadlessUiServices ui;
  ScopedUi scope(ui);
  ASSERT_EQ(JoinDe406Parts(dir), 0);
  EXPECT_TRUE(ui.m_messages.empty());
  // Part 0's header with the last part's final epoch, the records without overlap.
  EXPECT_TRUE(Bytes(dir + "de406.unx") == whole);

  ASSERT_EQ(ConvertDe406ToLittleEndian(dir + "de406.unx", dir + "de406.win"), 0);
  EXPECT_FALSE(Exists(dir + "de406.win.tmp"));
  const std::string converted = Bytes(dir + "de406.win");
  ASSERT_EQ(converted.size(), whole.size());
  // The header numbers and every data word agree with JPL's own little-endian file.
  const std::string reference = Bytes(lnx);
  EXPECT_TRUE(converted.compare(0, 2856, reference, 0, 2856) == 0);
  EXPECT_TRUE(converted.compare(2 * kRecordBytes, std::string::npos, reference, 2 * kRecordBytes) == 0);

  JplReaderScope reader(dir + "de406.win");
  ASSERT_TRUE(g_pJplEph->IsOpen());
  EXPECT_EQ(g_dJplStart, kJdStart);
  EXPECT_EQ(g_dJplEnd, kJdEnd);
  EXPECT_FALSE(JplCurrentHeader().bigEndian);
  const std::vector<double> fromConverted = SamplePositions();
  reader.Reopen(unx);
  ASSERT_TRUE(g_pJplEph->IsOpen());
  EXPECT_EQ(SamplePositions(), fromConverted);
}

// The titles' days of DE406's parts run from six digits (JD 625360.5) to
// seven: the records of each part are counted from their difference all the
// same, whether a day stands after blanks or from the field's first byte
// (bytes 102 and 186). Here the first parts' days have six digits and the
// later ones seven.
TEST(De406Parts, JoinCountsRecordsAcrossTheTitlesDigits)
{
  TSR_REQUIRE_DATA(unx, "de/unxp2000p2040.405");
  const std::string whole = Bytes(unx);
  HeadlessUiServices ui;
  ScopedUi scope(ui);
  for (const bool flush : {false, true}) {
    SCOPED_TRACE(flush ? "days from the field's first byte" : "days after blanks");
    const std::string dir = MakeTempDir("de406digits");
    CutIntoParts(whole, dir, 1460000, flush);
    ASSERT_EQ(JoinDe406Parts(dir), 0);
    const std::string joined = Bytes(dir + "de406.unx");
    ASSERT_EQ(joined.size(), whole.size());
    EXPECT_TRUE(joined.compare(252, std::string::npos, whole, 252) == 0);
    EXPECT_EQ(joined.substr(185, 11), flush ? " 1006160.5 " : "  1006160.5");
  }
}

// The parts cut into a new folder, with the last part's path and bytes for
// a test to change.
struct CutParts {
  CutParts(const std::string& whole, const std::string& tag) : dir(MakeTempDir(tag))
  {
    CutIntoParts(whole, dir);
    lastPath = dir + g_aszDe406Parts[kDe406PartCount - 1];
    last = Bytes(lastPath);
  }
  std::string dir, lastPath, last;
};

// A part whose days add no record (here the last, its final day its start
// day) gives none: the join ends with the records before it.
TEST(De406Parts, JoinTakesAPartOfNoRecords)
{
  TSR_REQUIRE_DATA(unx, "de/unxp2000p2040.405");
  const std::string whole = Bytes(unx);
  CutParts parts(whole, "de406empty");
  parts.last.replace(185, 11, parts.last.substr(101, 11));
  ASSERT_TRUE(WriteFileAtomic(parts.lastPath, parts.last));
  HeadlessUiServices ui;
  ScopedUi scope(ui);
  ASSERT_EQ(JoinDe406Parts(parts.dir), 0);
  const size_t records = whole.size() / kRecordBytes - 2;
  const size_t before = records * (kDe406PartCount - 1) / kDe406PartCount;
  EXPECT_EQ(Bytes(parts.dir + "de406.unx").size(), (2 + before) * kRecordBytes);
}

// The joined header records are part 0's but for the final epoch, which the
// last part gives: its title line 3 (bytes 168 to 251) and its double at
// bytes 2660 to 2667. Here the last part's first record differs from part
// 0's at every byte the join does not read.
TEST(De406Parts, JoinTakesOnlyTheFinalEpochFromTheLastPart)
{
  TSR_REQUIRE_DATA(unx, "de/unxp2000p2040.405");
  const std::string whole = Bytes(unx);
  CutParts parts(whole, "de406epoch");
  std::string& last = parts.last;
  for (size_t b = 0; b < kRecordBytes; ++b) {
    const bool read = (b >= 101 && b < 112) || (b >= 185 && b < 196) || (b >= 2660 && b < 2668);
    if (!read)
      last[b] = static_cast<char>(last[b] ^ 1);
  }
  ASSERT_TRUE(WriteFileAtomic(parts.lastPath, last));
  HeadlessUiServices ui;
  ScopedUi scope(ui);
  ASSERT_EQ(JoinDe406Parts(parts.dir), 0);
  std::string expected = whole;
  expected.replace(168, 84, last, 168, 84);
  EXPECT_TRUE(Bytes(parts.dir + "de406.unx") == expected);
  EXPECT_EQ(expected.compare(2660, 8, last, 2660, 8), 0);
}

// The conversion's table at the places the real file holds zeros, which
// read alike reversed: the rest of record 1 is copied, the 400th constant
// value reversed and the words after it copied. Each place holds a mark.
TEST(De406Parts, ConversionReversesTheConstantValuesAndCopiesTheRest)
{
  TSR_REQUIRE_DATA(unx, "de/unxp2000p2040.405");
  const std::pair<size_t, std::string> places[] = {
      {kJplHeaderBytes, "ABCDEFGH"},
      {kRecordBytes + 399 * 8, "HGFEDCBA"},
      {kRecordBytes + 400 * 8, "ABCDEFGH"},
  };
  std::string marked = Bytes(unx);
  for (const auto& [offset, converted] : places)
    marked.replace(offset, 8, "ABCDEFGH");
  const std::string dir = MakeTempDir("de406marks");
  ASSERT_TRUE(WriteFileAtomic(dir + "de406.unx", marked));
  ASSERT_EQ(ConvertDe406ToLittleEndian(dir + "de406.unx", dir + "de406.win"), 0);
  const std::string out = Bytes(dir + "de406.win");
  for (const auto& [offset, converted] : places)
    EXPECT_EQ(out.substr(offset, 8), converted) << "byte " << offset;

  // A header that counts more constants (here 5000) than record 2 holds
  // words: every word of the record is reversed, and no word past it.
  std::string many = Bytes(unx);
  many.replace(2676, 4, std::string("\0\0\x13\x88", 4));
  ASSERT_TRUE(WriteFileAtomic(dir + "many.unx", many));
  ASSERT_EQ(ConvertDe406ToLittleEndian(dir + "many.unx", dir + "many.win"), 0);
  std::string reversed = many.substr(kRecordBytes, kRecordBytes);
  for (size_t w = 0; w < reversed.size(); w += 8)
    std::reverse(&reversed[w], &reversed[w] + 8);
  const std::string manyOut = Bytes(dir + "many.win");
  ASSERT_EQ(manyOut.size(), many.size());
  EXPECT_TRUE(manyOut.compare(kRecordBytes, kRecordBytes, reversed) == 0);
  // The header's numbers and the data are JPL's little-endian ones, the count aside.
  TSR_REQUIRE_DATA(lnx, "de/lnxp2000p2040.405");
  std::string reference = Bytes(lnx);
  reference.replace(2676, 4, std::string("\x88\x13\0\0", 4));
  EXPECT_TRUE(manyOut.compare(0, 2856, reference, 0, 2856) == 0);
  EXPECT_TRUE(manyOut.compare(2 * kRecordBytes, std::string::npos, reference, 2 * kRecordBytes) == 0);
}

TEST(De406Parts, JoinRefusesMissingOrShortParts)
{
  TSR_REQUIRE_DATA(unx, "de/unxp2000p2040.405");
  const std::string whole = Bytes(unx);
  HeadlessUiServices ui;
  ScopedUi scope(ui);

  const std::string dir = MakeTempDir("de406missing");
  CutIntoParts(whole, dir);
  std::remove((dir + "unxp0300.406").c_str());
  EXPECT_EQ(JoinDe406Parts(dir), -1);
  EXPECT_EQ(Texts(ui), std::vector<std::string>{dir + "unxp0300.406 がありません。DE406の結合処理を中止します。"});
  EXPECT_FALSE(Exists(dir + "de406.unx"));

  // Records missing at its end, or all but its header's first 2856 bytes.
  for (const bool headerOnly : {false, true}) {
    ui.m_messages.clear();
    const std::string shortDir = MakeTempDir("de406short");
    CutIntoParts(whole, shortDir);
    const std::string part = Bytes(shortDir + "unxm0900.406");
    WriteFileAtomic(shortDir + "unxm0900.406",
                    part.substr(0, headerOnly ? kJplHeaderBytes : part.size() - 2 * kRecordBytes));
    EXPECT_EQ(JoinDe406Parts(shortDir), -1);
    EXPECT_EQ(Texts(ui),
              std::vector<std::string>{shortDir + "unxm0900.406 のデータが足りません。DE406の結合処理を中止します。"});
    EXPECT_FALSE(Exists(shortDir + "de406.unx"));
  }

  // Part 0's header gives the records' layout: with its numbers zeroed it is
  // no DE file, though its title's days and the later parts are sound; a
  // record span below a whole day is none either, and a span of one day asks
  // more records than the part holds.
  const std::string notDe = " はDE406のデータではありません。DE406の結合処理を中止します。";
  const std::string tooFew = " のデータが足りません。DE406の結合処理を中止します。";
  const std::pair<double, std::string> spans[] = {{0, notDe}, {0.5, notDe}, {1, tooFew}};
  for (const auto& [span, message] : spans) {
    SCOPED_TRACE(span);
    ui.m_messages.clear();
    const std::string spanDir = MakeTempDir("de406span");
    CutIntoParts(whole, spanDir);
    const std::string first = spanDir + g_aszDe406Parts[0];
    std::string bytes = Bytes(first);
    if (span == 0)
      bytes.replace(2652, 204, std::string(204, '\0'));
    else
      PutBigEndianDouble(bytes, 2668, span);
    WriteFileAtomic(first, bytes);
    EXPECT_EQ(JoinDe406Parts(spanDir), -1);
    EXPECT_EQ(Texts(ui), std::vector<std::string>{first + message});
    EXPECT_FALSE(Exists(spanDir + "de406.unx"));
  }

  // A start day of more digits than any integer holds: 2^64 + the true day,
  // which digits read modulo 2^64 would take for the true day; and the first
  // of the numbers taken for no day, 10^15.
  for (const std::string day : {"18446744073712003152.5", "1000000000000000.5"}) {
    ui.m_messages.clear();
    const std::string digitsDir = MakeTempDir("de406digits");
    CutIntoParts(whole, digitsDir);
    const std::string first = digitsDir + g_aszDe406Parts[0];
    WriteFileAtomic(first, Bytes(first).replace(102, day.size(), day));
    EXPECT_EQ(JoinDe406Parts(digitsDir), -1);
    EXPECT_EQ(Texts(ui), std::vector<std::string>{first + " はDE406のデータではありません。DE406の結合処理を中止します。"});
    EXPECT_FALSE(Exists(digitsDir + "de406.unx"));
  }

  // A final day left blank to the title's end (byte 251) is no day, though
  // the bytes after the title hold digits: the last part's records are not
  // counted up to them.
  ui.m_messages.clear();
  const std::string blankDir = MakeTempDir("de406blank");
  CutIntoParts(whole, blankDir);
  const std::string last = blankDir + g_aszDe406Parts[kDe406PartCount - 1];
  WriteFileAtomic(last, Bytes(last).replace(185, 77, std::string(67, ' ') + FormatC("%-10.1f", kJdEnd)));
  EXPECT_EQ(JoinDe406Parts(blankDir), -1);
  EXPECT_EQ(Texts(ui), std::vector<std::string>{last + " のデータが足りません。DE406の結合処理を中止します。"});
}

TEST(De406Parts, FailedWritesLeaveNoFile)
{
  TSR_REQUIRE_DATA(unx, "de/unxp2000p2040.405");
  const std::string dir = MakeTempDir("de406full");
  CutIntoParts(Bytes(unx), dir);
  HeadlessUiServices ui;
  ScopedUi scope(ui);
  {
    FileSizeLimit limit(1000000);
    EXPECT_EQ(JoinDe406Parts(dir), -1);
  }
  EXPECT_EQ(Texts(ui), std::vector<std::string>{dir + "de406.unx が作成できませんでした。ディスク容量が不足している可能性があります。"});
  EXPECT_FALSE(Exists(dir + "de406.unx"));

  {
    FileSizeLimit limit(1000000);
    EXPECT_NE(ConvertDe406ToLittleEndian(unx, dir + "de406.win"), 0);
  }
  EXPECT_FALSE(Exists(dir + "de406.win"));
  EXPECT_FALSE(Exists(dir + "de406.win.tmp"));
  // Every byte written, but the disk did not take them.
  {
    ScopedSyncFailure failing;
    EXPECT_NE(ConvertDe406ToLittleEndian(unx, dir + "de406.win"), 0);
  }
  EXPECT_FALSE(Exists(dir + "de406.win"));
  EXPECT_FALSE(Exists(dir + "de406.win.tmp"));

  // A little-endian file is not converted again.
  TSR_REQUIRE_DATA(lnx, "de/lnxp2000p2040.405");
  EXPECT_NE(ConvertDe406ToLittleEndian(lnx, dir + "de406.win"), 0);
  EXPECT_NE(ConvertDe406ToLittleEndian(dir + "absent.unx", dir + "de406.win"), 0);
  EXPECT_FALSE(Exists(dir + "de406.win"));
}

// --- DE406 over FTP -------------------------------------------------------------------

class De406Ftp : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (access("/usr/bin/python3", X_OK) != 0)
      GTEST_SKIP() << "no system python3 for the FTP server";
    const std::string unx = TestDataPath("de/unxp2000p2040.405");
    if (unx.empty() || !TestDataFileExists(unx))
      GTEST_SKIP() << "reference data not found: de/unxp2000p2040.405";
    m_root = MakeTempDir("de406ftp");
    const std::string remote = m_root + "pub/eph/export/unix/";
    ASSERT_TRUE(CreateFolder(m_root + "pub") && CreateFolder(m_root + "pub/eph") &&
                CreateFolder(m_root + "pub/eph/export") && CreateFolder(remote));
    CutIntoParts(Bytes(unx), remote);
    m_data = MakeTempDir("de406data");
    m_target = m_data + "eph/de406.win";
    ASSERT_TRUE(CreateFolder(m_data + "eph"));
    m_server = std::make_unique<ScriptServer>("/usr/bin/python3", "ftp_test_server.py", m_root);
    if (m_server->Port() <= 0)
      GTEST_SKIP() << "the FTP server did not start (python3-pyftpdlib missing?)";
  }

  std::string Server() const { return "127.0.0.1:" + std::to_string(m_server->Port()); }
  PlanetaryRunResult Run(RecordingHost& h, const std::string& folder = "pub/eph/export/unix/")
  {
    return ReceiveDe406(Server(), folder, m_data, m_target, h.host);
  }
  bool AnyPartLeft() const
  {
    for (int i = 0; i < kDe406PartCount; ++i)
      if (Exists(m_data + g_aszDe406Parts[i]))
        return true;
    return false;
  }

  std::string m_root, m_data, m_target;
  std::unique_ptr<ScriptServer> m_server;
};

TEST_F(De406Ftp, FetchesJoinsAndConverts)
{
  HeadlessUiServices ui;
  ScopedUi scope(ui);
  RecordingHost h;
  ASSERT_EQ(Run(h), PlanetaryRunResult::Succeeded);
  EXPECT_EQ(Texts(ui), std::vector<std::string>{"正常に受信しました。"});
  EXPECT_EQ(h.LastStatus(), "正常に受信しました。[閉じる]ボタンを押してください。");
  EXPECT_EQ(h.events, (std::vector<std::string>{"begin", "transfer", "join", "end"}));
  EXPECT_FALSE(AnyPartLeft());
  EXPECT_FALSE(Exists(m_data + "de406.unx"));
  // Every part arrived whole, however the network cut the reads.
  JplReaderScope reader(m_target);
  ASSERT_TRUE(g_pJplEph->IsOpen());
  EXPECT_EQ(g_dJplEnd, kJdEnd);
  EXPECT_EQ(DeFileBytesFromHeader(m_target), static_cast<long long>(Bytes(m_target).size()));
  // The header numbers and every data word are those of JPL's own little-endian file.
  const std::string converted = Bytes(m_target), reference = Bytes(TestDataPath("de/lnxp2000p2040.405"));
  ASSERT_EQ(converted.size(), reference.size());
  EXPECT_TRUE(converted.compare(0, 2856, reference, 0, 2856) == 0);
  EXPECT_TRUE(converted.compare(2 * kRecordBytes, std::string::npos, reference, 2 * kRecordBytes) == 0);
  bool sawProgress = false;
  for (const std::string& s : h.statuses)
    sawProgress = sawProgress || s.find("KB / 199,769KB 受信中...    残り") != std::string::npos;
  EXPECT_TRUE(sawProgress);

  // A second press finds the target.
  ui.m_messages.clear();
  RecordingHost again;
  EXPECT_EQ(Run(again), PlanetaryRunResult::Refused);
  EXPECT_EQ(Texts(ui), std::vector<std::string>{"すでにDE406惑星データ[de406.win]があります。"});
  EXPECT_TRUE(again.events.empty());
}

// Each chunk's share is of the 199,769,024 bytes of all parts, its count in
// kilobytes of 1000.
TEST_F(De406Ftp, EachChunkShowsItsShareOfAllPartsAndTheTimeLeft)
{
  HeadlessUiServices ui;
  ScopedUi scope(ui);
  RecordingHost h;
  ShownShares shown(h);
  ASSERT_EQ(Run(h), PlanetaryRunResult::Succeeded);
  ASSERT_GT(shown.lines.size(), 20u);
  for (const auto& [percent, text] : shown.lines) {
    const unsigned long count = std::lround(percent / 100 * 199769024);
    EXPECT_EQ(text, FormatC("%luKB / 199,769KB 受信中...    %s", count / 1000,
                            TimeLeft(static_cast<double>(count) / 199769024).c_str()));
  }
  // The bar at each part's start too shows the bytes so far, never going back,
  // up to all the parts' bytes.
  for (size_t i = 0; i < h.percents.size(); ++i) {
    const double count = std::round(h.percents[i] / 100 * 199769024);
    EXPECT_EQ(h.percents[i], 100 * (count / 199769024)) << i;
    EXPECT_GE(h.percents[i], i > 0 ? h.percents[i - 1] : 0.0) << i;
  }
  double served = 0;
  for (int i = 0; i < kDe406PartCount; ++i)
    served += static_cast<double>(Bytes(m_root + "pub/eph/export/unix/" + PartName(i)).size());
  EXPECT_EQ(h.lastPercent, 100 * (served / 199769024));
}

// A text fetched over FTP (a list's address of that scheme) has no HTTP
// status: it counts as status 200.
TEST_F(De406Ftp, TextOverFtpCountsAsStatus200)
{
  const std::string path = "pub/eph/export/unix/unxp2700.406";
  std::string out;
  const TextFetchResult r = FetchText("ftp://ftp:@" + Server() + "/" + path, kPatientTimeouts, 16u << 20, "p", nullptr, out);
  EXPECT_EQ(r.end, TextFetchEnd::Ok);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(out == Bytes(m_root + path));
}

// A download over FTP has no announced length: the bar stays at its start
// and the text names no total, however many bytes come.
TEST_F(De406Ftp, DownloadOverFtpShowsNoShare)
{
  HeadlessUiServices ui;
  ScopedUi scope(ui);
  std::vector<int> positions;
  std::string text, error;
  const DownloadProgress progress{[&](int p) { positions.push_back(p); }, [&](const std::string& t) { text = t; }};
  CTessaruneLib::DownloadToFile("ftp://ftp:@" + Server() + "/pub/eph/export/unix/unxp2700.406", m_data + "p.dat", "p.dat",
                                &progress, nullptr, &error, &kPatientTimeouts);
  EXPECT_EQ(positions, std::vector<int>{0});
  EXPECT_EQ(text.rfind("p.dat を受信中… ", 0), 0u) << text;
  EXPECT_EQ(text.find(" / "), std::string::npos) << text;
}

// The server's listings are read to their end however the reads fall: here
// the root's listing is 4097 bytes, so that after a read of 4096 bytes the
// last one brings a single byte.
TEST_F(De406Ftp, ListingWhoseLastReadIsOneByteIsReadToItsEnd)
{
  const std::string root = "ftp://ftp:@" + Server() + "/";
  const auto listingBytes = [&root] {
    std::string listing;
    return FetchText(root, kPatientTimeouts, 1u << 20, "ls", nullptr, listing).end == TextFetchEnd::Ok ? listing.size()
                                                                                                    : size_t(0);
  };
  const size_t bare = listingBytes();
  ASSERT_GT(bare, 0u);
  ASSERT_TRUE(WriteFileAtomic(m_root + std::string(100, 'a'), ""));
  const size_t line = listingBytes() - bare - 100;  // a file's line besides its name
  size_t total = bare + line + 100;
  char letter = 'b';
  const auto add = [&](size_t name) {
    ASSERT_TRUE(WriteFileAtomic(m_root + std::string(name, letter++), ""));
    total += line + name;
  };
  while (4097 - total > 2 * line + 300)
    add(200);
  if (4097 - total > line + 200)
    add(100);
  ASSERT_GT(4097 - total, line);
  add(4097 - total - line);
  ASSERT_EQ(listingBytes(), 4097u);

  HeadlessUiServices ui;
  ScopedUi scope(ui);
  RecordingHost h;
  EXPECT_EQ(Run(h), PlanetaryRunResult::Succeeded);
  EXPECT_EQ(Texts(ui), std::vector<std::string>{"正常に受信しました。"});
}

TEST_F(De406Ftp, FailuresEndTheRunWithTheirMessage)
{
  HeadlessUiServices ui;
  ScopedUi scope(ui);

  RecordingHost badFolder;
  EXPECT_EQ(Run(badFolder, "pub/eph/none/"), PlanetaryRunResult::Failed);
  EXPECT_EQ(Texts(ui), std::vector<std::string>{"ディレクトリの移動に失敗しました。"});
  EXPECT_EQ(badFolder.LastStatus(), "受信に失敗しました。");
  EXPECT_EQ(badFolder.events, (std::vector<std::string>{"begin", "end"}));

  ui.m_messages.clear();
  std::remove((m_root + "pub/eph/export/unix/unxp0300.406").c_str());
  RecordingHost missing;
  EXPECT_EQ(Run(missing), PlanetaryRunResult::Failed);
  EXPECT_EQ(Texts(ui), std::vector<std::string>{"FTPサーバーに unxp0300.406 が存在しません。"});
  EXPECT_TRUE(Exists(m_data + "unxp0000.406"));  // fetched parts stay until a join
  EXPECT_FALSE(Exists(m_target));

  ui.m_messages.clear();
  RecordingHost refused;
  EXPECT_EQ(ReceiveDe406("127.0.0.1:1", "pub/", m_data, m_target, refused.host), PlanetaryRunResult::Failed);
  EXPECT_EQ(Texts(ui), std::vector<std::string>{"FTPサーバーに接続できませんでした。"});
}

// A part that fails (its file's name taken by a folder, its size refused,
// its bytes not taken by the disk at fsync, the server gone in the middle of
// it) ends the run at that part with its message: no later part is fetched,
// nothing joined.
TEST_F(De406Ftp, APartThatFailsEndsTheRunThere)
{
  const std::string first = m_data + g_aszDe406Parts[0];
  const std::string writeError = "受信中にDE406惑星データへの書き込みエラーが発生しました。";
  enum class Fault { Folder, SizeLimit, SyncFails, ServerGone };
  struct Case {
    Fault fault;
    const char* name;
    std::string message;
  };
  const Case cases[] = {
      {Fault::Folder, "name taken by a folder", first + " が作成できませんでした。"},
      {Fault::SizeLimit, "size refused", writeError},
      {Fault::SyncFails, "sync fails", writeError},
      {Fault::ServerGone, "server gone", "FTPサーバーからの unxm3000.406 の受信が途中で切れました。"},
  };
  for (const auto& [fault, name, message] : cases) {
    SCOPED_TRACE(name);
    HeadlessUiServices ui;
    ScopedUi scope(ui);
    RecordingHost h;
    if (fault == Fault::Folder) {
      ASSERT_TRUE(CreateFolder(first));
    }
    if (fault == Fault::ServerGone) {
      // A first part far longer than the loopback's buffers, so that the
      // server is still sending it when it stops after the first chunk.
      const std::string served = m_root + "pub/eph/export/unix/" + PartName(0);
      ASSERT_EQ(truncate(served.c_str(), 64 << 20), 0);
      h.host.pump = [this, &h] {
        if (h.transferring && ++h.transferPumps == 2)
          m_server.reset();
      };
    }
    {
      std::optional<FileSizeLimit> limit;
      std::optional<ScopedSyncFailure> failing;
      if (fault == Fault::SizeLimit)
        limit.emplace(100000);
      if (fault == Fault::SyncFails)
        failing.emplace();
      EXPECT_EQ(Run(h), PlanetaryRunResult::Failed);
    }
    EXPECT_EQ(Texts(ui), std::vector<std::string>{message});
    EXPECT_EQ(h.LastStatus(), "受信に失敗しました。");
    EXPECT_EQ(h.events, (std::vector<std::string>{"begin", "transfer", "end"}));
    EXPECT_FALSE(Exists(m_data + g_aszDe406Parts[1]));
    EXPECT_FALSE(Exists(m_target));
    std::remove(first.c_str());
  }
}

// A part that is no DE data (the server's file damaged) fails the join, and
// the run ends there: a joined file an earlier run left before its
// conversion is not converted in the new one's place.
TEST_F(De406Ftp, AFailedJoinEndsTheRunBeforeTheConversion)
{
  ASSERT_TRUE(WriteFileAtomic(m_root + "pub/eph/export/unix/unxm1500.406", "no DE data"));
  ASSERT_TRUE(WriteFileAtomic(m_data + "de406.unx", Bytes(TestDataPath("de/unxp2000p2040.405"))));
  HeadlessUiServices ui;
  ScopedUi scope(ui);
  RecordingHost h;
  EXPECT_EQ(Run(h), PlanetaryRunResult::Failed);
  EXPECT_EQ(Texts(ui), std::vector<std::string>{m_data + "unxm1500.406 はDE406のデータではありません。DE406の結合処理を中止します。"});
  EXPECT_EQ(h.LastStatus(), "受信に失敗しました。");
  EXPECT_EQ(h.events, (std::vector<std::string>{"begin", "transfer", "join", "end"}));
  EXPECT_FALSE(AnyPartLeft());
  EXPECT_FALSE(Exists(m_target));
}

TEST_F(De406Ftp, SecondPressCancelsAfterTheCurrentChunk)
{
  HeadlessUiServices ui;
  ScopedUi scope(ui);
  RecordingHost h;
  h.cancelAfterPumps = 3;
  EXPECT_EQ(Run(h), PlanetaryRunResult::Cancelled);
  EXPECT_EQ(Texts(ui), std::vector<std::string>{"中止操作により終了しました。"});
  EXPECT_EQ(h.LastStatus(), "中止操作により終了しました。");
  EXPECT_FALSE(Exists(m_target));
}

// --- DE441 over HTTP with resume ----------------------------------------------------

class De441Http : public ::testing::Test {
protected:
  void SetUp() override
  {
    const std::string source = TestDataPath("de/lnxp2000p2040.405");
    if (source.empty() || !TestDataFileExists(source))
      GTEST_SKIP() << "reference data not found: de/lnxp2000p2040.405";
    m_whole = Bytes(source);
    m_root = MakeTempDir("de441root");
    ASSERT_TRUE(WriteFileAtomic(m_root + "de441.bin", m_whole));
    m_eph = MakeTempDir("de441eph");
    m_target = m_eph + "de441.bin";
    m_part = m_target + ".part";
    m_server = std::make_unique<ScriptServer>("python3", "range_http_server.py", m_root);
    ASSERT_GT(m_server->Port(), 0);
  }

  std::string Url(const std::string& query = "") const
  {
    return "http://127.0.0.1:" + std::to_string(m_server->Port()) + "/de441.bin" + query;
  }
  PlanetaryRunResult Run(RecordingHost& h, const std::string& query = "")
  {
    return ReceiveDe441(Url(query), m_target, h.host);
  }
  // The Range headers the server saw since the last call.
  std::vector<std::string> Ranges()
  {
    std::vector<std::string> out;
    std::string log = Bytes(m_root + "ranges.log");
    std::remove((m_root + "ranges.log").c_str());
    size_t start = 0;
    for (size_t lf; (lf = log.find('\n', start)) != std::string::npos; start = lf + 1)
      out.push_back(log.substr(start, lf - start));
    return out;
  }

  std::string m_whole, m_root, m_eph, m_target, m_part;
  std::unique_ptr<ScriptServer> m_server;
};

TEST_F(De441Http, FreshDownloadIsRenamedWhenComplete)
{
  HeadlessUiServices ui;
  ScopedUi scope(ui);
  RecordingHost h;
  ASSERT_EQ(Run(h), PlanetaryRunResult::Succeeded);
  EXPECT_EQ(Texts(ui), std::vector<std::string>{"正常に受信しました。次回起動時からDE441が使用されます。"});
  EXPECT_EQ(h.LastStatus(), "正常に受信しました。[閉じる]ボタンを押してください。");
  EXPECT_EQ(h.events, (std::vector<std::string>{"begin", "transfer", "end"}));
  EXPECT_TRUE(Bytes(m_target) == m_whole);
  EXPECT_FALSE(Exists(m_part));
  EXPECT_EQ(Ranges(), std::vector<std::string>{"-"});
  ASSERT_FALSE(h.percents.empty());
  EXPECT_EQ(h.percents.front(), 0.0);  // nothing received before the first chunk
  EXPECT_DOUBLE_EQ(h.lastPercent, 100.0);
  EXPECT_NE(std::find(h.statuses.begin(), h.statuses.end(), "3MB / 3MB 受信中...    残り0分0秒"), h.statuses.end());

  ui.m_messages.clear();
  RecordingHost again;
  EXPECT_EQ(Run(again), PlanetaryRunResult::Refused);
  EXPECT_EQ(Texts(ui), std::vector<std::string>{"すでにDE441惑星データがあります。"});
}

TEST_F(De441Http, ResumesFromThePartialFile)
{
  struct Case {
    const char* name;
    const char* query;
    std::string partial;
    std::vector<std::string> ranges;
  };
  const size_t half = 1234567;
  const Case cases[] = {
      {"206 appends", "", m_whole.substr(0, half), {"bytes=1234567-"}},
      {"206 appends to a part of one byte", "", m_whole.substr(0, 1), {"bytes=1-"}},
      {"200 starts the file over", "?norange=1", std::string(half, 'x'), {"bytes=1234567-"}},
      {"206 without a length: the header decides", "?nolength=1", m_whole.substr(0, half), {"bytes=1234567-"}},
      {"416 on a complete file finishes it", "", m_whole, {"bytes=" + std::to_string(m_whole.size()) + "-"}},
      {"416 on a longer file starts over once", "", m_whole + "junk",
       {"bytes=" + std::to_string(m_whole.size() + 4) + "-", "-"}},
      // A 206 that does not continue the partial file is never appended.
      {"206 with the whole file starts over", "?lie=0", m_whole.substr(0, half), {"bytes=1234567-", "-"}},
      {"206 with the whole file after one byte starts over", "?lie=0", m_whole.substr(0, 1), {"bytes=1-", "-"}},
      {"206 from a later byte starts over", "?lie=2000000", m_whole.substr(0, half), {"bytes=1234567-", "-"}},
      {"206 without its range starts over", "?lie=none", m_whole.substr(0, half), {"bytes=1234567-", "-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(m_target.c_str());
    Ranges();
    ASSERT_TRUE(WriteFileAtomic(m_part, c.partial));
    HeadlessUiServices ui;
    ScopedUi scope(ui);
    RecordingHost h;
    EXPECT_EQ(Run(h, c.query), PlanetaryRunResult::Succeeded);
    EXPECT_EQ(Texts(ui), std::vector<std::string>{"正常に受信しました。次回起動時からDE441が使用されます。"});
    EXPECT_TRUE(Bytes(m_target) == m_whole);
    EXPECT_FALSE(Exists(m_part));
    EXPECT_EQ(Ranges(), c.ranges);
    // A 206 that continues the part shows the whole file's share from the
    // part's end on: the first chunk of at most 32000 bytes after it.
    if (c.ranges.size() == 1 && c.partial.size() == half && c.query == std::string()) {
      ASSERT_GE(h.percents.size(), 2u);
      const double total = static_cast<double>(m_whole.size());
      EXPECT_GT(h.percents[1], 100.0 * half / total);
      EXPECT_LE(h.percents[1], 100.0 * (half + 32000) / total);
    }
  }
}

// Each chunk shows the whole file's share received and megabytes of
// 1000000 bytes; the time left is reckoned on this transfer's share of the
// length announced (after a resume, the bytes since the part's end). With no
// length announced nothing is shown.
TEST_F(De441Http, EachChunkShowsItsShareAndTheTimeLeft)
{
  struct Case {
    const char* name;
    const char* query;
    size_t partial;
  };
  const double total = static_cast<double>(m_whole.size());
  const Case cases[] = {{"fresh", "", 0},
                        {"resumed", "", 1234567},
                        {"resumed with one byte left", "", m_whole.size() - 1},
                        {"no length announced", "?nolength=1", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(m_target.c_str());
    std::remove(m_part.c_str());
    if (c.partial > 0) {
      ASSERT_TRUE(WriteFileAtomic(m_part, m_whole.substr(0, c.partial)));
    }
    HeadlessUiServices ui;
    ScopedUi scope(ui);
    RecordingHost h;
    ShownShares shown(h);
    ASSERT_EQ(Run(h, c.query), PlanetaryRunResult::Succeeded);
    if (*c.query) {
      EXPECT_TRUE(shown.lines.empty());
      continue;
    }
    ASSERT_FALSE(shown.lines.empty());
    for (const auto& [percent, text] : shown.lines) {
      const unsigned long long position = std::llround(percent / 100 * total);
      const double f = static_cast<double>(position - c.partial) / (total - static_cast<double>(c.partial));
      EXPECT_EQ(text, FormatC("%lluMB / %lluMB 受信中...    %s", position / 1000000,
                              static_cast<unsigned long long>(m_whole.size()) / 1000000, TimeLeft(f).c_str()));
    }
    EXPECT_EQ(shown.lines.back().second, "3MB / 3MB 受信中...    残り0分0秒");
  }
}

// At the real file's size the megabytes are of 1000000 bytes: the last byte
// of 2,600,000,500 shows "2600MB / 2600MB" (both files sparse).
TEST_F(De441Http, MegabytesAtTheRealFilesSize)
{
  const off_t size = 2600000500;
  const std::string served = m_root + "de441.bin";
  ASSERT_EQ(truncate(served.c_str(), size), 0);
  ASSERT_TRUE(WriteFileAtomic(m_part, m_whole));
  ASSERT_EQ(truncate(m_part.c_str(), size - 1), 0);
  HeadlessUiServices ui;
  ScopedUi scope(ui);
  RecordingHost h;
  h.host.freeSpace = [](const std::string&, std::uint64_t&) { return false; };
  ShownShares shown(h);
  EXPECT_EQ(Run(h), PlanetaryRunResult::Succeeded);
  EXPECT_EQ(shown.lines.size(), 1u);
  EXPECT_EQ(shown.lines.empty() ? "" : shown.lines.back().second, "2600MB / 2600MB 受信中...    残り0分0秒");
  std::remove(m_target.c_str());
  std::remove(served.c_str());
}

TEST_F(De441Http, IncompleteTransfersKeepThePartialFileForTheNextPress)
{
  const size_t cut = 1000000;
  struct Case {
    const char* name;
    const char* query;
    const char* message;
  };
  const Case cases[] = {
      {"connection closed before the announced length", "?cut=1000000",
       "JPLサーバーからの受信が途中で切れました。もう一度[DE441受信]を押すと続きから再開します。"},
      {"no length announced and the header wants more", "?nolength=1&cut=1000000",
       "受信したファイルのサイズが一致しません。もう一度[DE441受信]を押すと続きから再開します。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(m_part.c_str());
    HeadlessUiServices ui;
    ScopedUi scope(ui);
    RecordingHost h;
    EXPECT_EQ(Run(h, c.query), PlanetaryRunResult::Failed);
    EXPECT_EQ(Texts(ui), std::vector<std::string>{c.message});
    EXPECT_EQ(h.LastStatus(), "受信に失敗しました。");
    EXPECT_FALSE(Exists(m_target));
    EXPECT_EQ(Bytes(m_part), m_whole.substr(0, cut));

    ui.m_messages.clear();
    Ranges();
    RecordingHost resumed;
    EXPECT_EQ(Run(resumed), PlanetaryRunResult::Succeeded);
    EXPECT_EQ(Ranges(), std::vector<std::string>{"bytes=1000000-"});
    EXPECT_TRUE(Bytes(m_target) == m_whole);
    std::remove(m_target.c_str());
  }
}

// A server whose every answer is a 206 from the wrong byte: nothing it sent
// is kept, the partial file stays as it was and no target appears. Without
// a partial file the first request already asked from byte 0: its answer is
// refused at once.
TEST_F(De441Http, RangeThatNeverContinuesThePartialFileIsRefused)
{
  for (const std::string& partial : {m_whole.substr(0, 1000000), std::string()}) {
    for (const char* query : {"?lie=7&lieall=1", "?lie=none&lieall=1"}) {
      SCOPED_TRACE(std::string(query) + " after " + std::to_string(partial.size()) + " bytes");
      std::remove(m_part.c_str());
      if (!partial.empty()) {
        ASSERT_TRUE(WriteFileAtomic(m_part, partial));
      }
      Ranges();
      HeadlessUiServices ui;
      ScopedUi scope(ui);
      RecordingHost h;
      EXPECT_EQ(Run(h, query), PlanetaryRunResult::Failed);
      EXPECT_EQ(Texts(ui), std::vector<std::string>{
                               "JPLサーバーが求めたのとは違う範囲のデータを返しました。受信したデータは使いません。"});
      EXPECT_EQ(h.LastStatus(), "受信に失敗しました。");
      const std::vector<std::string> asked =
          partial.empty() ? std::vector<std::string>{"-"} : std::vector<std::string>{"bytes=1000000-", "-"};
      EXPECT_EQ(Ranges(), asked);
      EXPECT_FALSE(Exists(m_target));
      EXPECT_TRUE(Bytes(m_part) == partial);
    }
  }
}

TEST_F(De441Http, ServerErrorsAndRefusals)
{
  HeadlessUiServices ui;
  ScopedUi scope(ui);
  // A 416 to a request without a range is an error like any other; one to a
  // range from byte 1 starts the part over once, emptied, and the failed
  // second request leaves no part behind.
  struct ErrorCase {
    const char* status;
    size_t partial;
    std::vector<std::string> ranges;
  };
  const ErrorCase errors[] = {{"503", 0, {"-"}}, {"416", 0, {"-"}}, {"416", 1, {"bytes=1-", "-"}}};
  for (const ErrorCase& e : errors) {
    SCOPED_TRACE(std::string(e.status) + " after " + std::to_string(e.partial) + " bytes");
    ui.m_messages.clear();
    std::remove(m_part.c_str());
    if (e.partial > 0) {
      ASSERT_TRUE(WriteFileAtomic(m_part, m_whole.substr(0, e.partial)));
    }
    Ranges();
    RecordingHost error;
    EXPECT_EQ(Run(error, std::string("?status=") + e.status), PlanetaryRunResult::Failed);
    EXPECT_EQ(Texts(ui), std::vector<std::string>{FormatC("サーバーがエラーを返しました(HTTP %s)。", e.status)});
    ASSERT_FALSE(ui.m_messages.empty());
    EXPECT_EQ(ui.m_messages[0].caption, "Tessarune");
    EXPECT_EQ(error.events, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(Ranges(), e.ranges);
    EXPECT_FALSE(Exists(m_part));
  }

  ui.m_messages.clear();
  RecordingHost unreachable;
  EXPECT_EQ(ReceiveDe441("http://127.0.0.1:1/de441.bin", m_target, unreachable.host), PlanetaryRunResult::Failed);
  EXPECT_EQ(Texts(ui), std::vector<std::string>{"JPLサーバーに接続できませんでした。"});

  // The partial file counts as space already had: 2.0 GB free with 1.5 GB
  // there pass, and so do 1.5 GB free, which make the 3,000,000,000 bytes
  // needed; a byte less does not.
  WriteFileAtomic(m_part, "");
  ASSERT_EQ(truncate(m_part.c_str(), 1500000000), 0);
  for (const std::uint64_t free : {2000000000ull, 1500000000ull}) {
    ui.m_messages.clear();
    RecordingHost roomy;
    roomy.host.freeSpace = [free](const std::string&, std::uint64_t& b) { return (b = free), true; };
    EXPECT_EQ(Run(roomy, "?status=500"), PlanetaryRunResult::Failed);
    EXPECT_EQ(Texts(ui), std::vector<std::string>{"サーバーがエラーを返しました(HTTP 500)。"});
  }

  ui.m_messages.clear();
  RecordingHost cramped;
  // The space asked about is that of the target's folder.
  cramped.host.freeSpace = [this](const std::string& folder, std::uint64_t& b) {
    std::error_code missing;
    return std::filesystem::equivalent(folder, m_eph, missing) && ((b = 1499999999), true);
  };
  EXPECT_EQ(Run(cramped), PlanetaryRunResult::Refused);
  EXPECT_EQ(Texts(ui), std::vector<std::string>{"ディスクの空き容量が不足しています(約3GB必要です)。"});
  EXPECT_TRUE(cramped.events.empty());

  ui.m_messages.clear();
  RecordingHost unknown;
  unknown.host.freeSpace = [](const std::string&, std::uint64_t&) { return false; };
  EXPECT_EQ(Run(unknown, "?status=404"), PlanetaryRunResult::Failed);  // an unknown space does not stop it
  std::remove(m_part.c_str());

  // A folder in the partial file's place holds no bytes received: its own
  // size does not count as space had, and a byte short of the bytes needed
  // stops the run; with the space there, the part cannot be written.
  ASSERT_TRUE(CreateFolder(m_part));
  const std::pair<std::uint64_t, std::string> folderCases[] = {
      {kDe441NeededBytes - 1, "ディスクの空き容量が不足しています(約3GB必要です)。"},
      {kDe441NeededBytes, m_part + " が作成できませんでした。"},
  };
  for (const auto& [free, message] : folderCases) {
    ui.m_messages.clear();
    RecordingHost folder;
    folder.host.freeSpace = [free = free](const std::string&, std::uint64_t& b) { return (b = free), true; };
    EXPECT_EQ(Run(folder), free < kDe441NeededBytes ? PlanetaryRunResult::Refused : PlanetaryRunResult::Failed);
    EXPECT_EQ(Texts(ui), std::vector<std::string>{message});
  }
  std::remove(m_part.c_str());

  // A part longer than the file, taken away while the server is asked and a
  // folder put in its place: after the 416 it can be neither finished nor
  // emptied, and the run ends there without asking again.
  ASSERT_TRUE(WriteFileAtomic(m_part, m_whole + "junk"));
  Ranges();
  ui.m_messages.clear();
  RecordingHost swapped;
  bool taken = false;
  swapped.host.pump = [&] {
    if (!taken)
      taken = std::remove(m_part.c_str()) == 0 && CreateFolder(m_part);
  };
  EXPECT_EQ(Run(swapped), PlanetaryRunResult::Failed);
  EXPECT_TRUE(taken);
  EXPECT_EQ(Texts(ui), std::vector<std::string>{m_part + " が作成できませんでした。"});
  EXPECT_EQ(Ranges(), std::vector<std::string>{"bytes=" + std::to_string(m_whole.size() + 4) + "-"});
  std::remove(m_part.c_str());
}

// A DE file's length from its header alone: the header's numbers suffice, a
// shorter, foreign or missing file gives -1.
TEST(PlanetarySpace, FileLengthFromTheHeaderAlone)
{
  TSR_REQUIRE_DATA(lnx, "de/lnxp2000p2040.405");
  const std::string whole = Bytes(lnx);
  const std::string dir = MakeTempDir("deheader");
  const std::pair<std::string, long long> cases[] = {
      {whole, static_cast<long long>(whole.size())},
      {whole.substr(0, kJplHeaderBytes), static_cast<long long>(whole.size())},
      {whole.substr(0, kJplHeaderBytes - 1), -1},
      {std::string(kJplHeaderBytes, 'x'), -1},
  };
  for (const auto& [bytes, length] : cases) {
    ASSERT_TRUE(WriteFileAtomic(dir + "de.bin", bytes));
    EXPECT_EQ(DeFileBytesFromHeader(dir + "de.bin"), length) << bytes.size() << " bytes";
  }
  EXPECT_EQ(DeFileBytesFromHeader(dir + "absent.bin"), -1);
  std::filesystem::remove_all(dir);
}

// The space the dialog's check reads is what the file system gives an
// unprivileged user (here within 256 MiB, as other programs write meanwhile).
TEST(PlanetarySpace, FreeBytesAreTheUsersAvailableSpace)
{
  const std::string dir = MakeTempDir("de441space");
  std::uint64_t bytes = 0;
  ASSERT_TRUE(QueryFreeBytes(dir, bytes));
  EXPECT_NEAR(static_cast<double>(bytes), static_cast<double>(std::filesystem::space(dir).available), 268435456.0);
  EXPECT_FALSE(QueryFreeBytes(dir + "absent/", bytes));
  std::filesystem::remove_all(dir);
}

// A second download into the same target while the first one runs (another
// instance, here started from the first one's window events) is refused at
// once: the partial file is the first one's, and it ends whole.
TEST_F(De441Http, ASecondDownloadWhileTheFirstHoldsThePartIsRefused)
{
  HeadlessUiServices ui;
  ScopedUi scope(ui);
  ASSERT_TRUE(WriteFileAtomic(m_part, m_whole.substr(0, 1000000)));  // an interrupted earlier download
  Ranges();
  RecordingHost first, second;
  std::optional<PlanetaryRunResult> secondResult;
  first.host.pump = [&] {
    if (!first.transferring || secondResult)
      return;
    const std::string before = Bytes(m_part);
    secondResult = ReceiveDe441(Url(), m_target, second.host);
    EXPECT_TRUE(Bytes(m_part) == before) << "the second download touched the part";
  };
  EXPECT_EQ(Run(first, "?slow=5"), PlanetaryRunResult::Succeeded);
  ASSERT_TRUE(secondResult.has_value());
  EXPECT_EQ(*secondResult, PlanetaryRunResult::Refused);
  EXPECT_TRUE(second.events.empty());
  EXPECT_EQ(Texts(ui), (std::vector<std::string>{
                           "DE441惑星データは、ほかの受信(もう一つ起動している本プログラムなど)が受信中です。"
                           "その受信が終わってから、もう一度お試しください。",
                           "正常に受信しました。次回起動時からDE441が使用されます。"}));
  EXPECT_EQ(Ranges(), std::vector<std::string>{"bytes=1000000-"});
  EXPECT_TRUE(Bytes(m_target) == m_whole);
  EXPECT_FALSE(Exists(m_part));

  // Once it has ended, the part is free again: a failed run keeps it for the next one.
  ASSERT_EQ(std::remove(m_target.c_str()), 0);
  ui.m_messages.clear();
  RecordingHost cut;
  EXPECT_EQ(Run(cut, "?cut=1000000"), PlanetaryRunResult::Failed);
  RecordingHost resumed;
  EXPECT_EQ(Run(resumed), PlanetaryRunResult::Succeeded);
  EXPECT_TRUE(Bytes(m_target) == m_whole);
}

TEST_F(De441Http, CancelKeepsThePartAndAFailedRenameIsAFailure)
{
  HeadlessUiServices ui;
  ScopedUi scope(ui);
  RecordingHost h;
  h.cancelAfterPumps = 3;
  EXPECT_EQ(Run(h), PlanetaryRunResult::Cancelled);
  EXPECT_EQ(Texts(ui), std::vector<std::string>{"中止操作により終了しました。次回は続きから再開します。"});
  EXPECT_EQ(h.LastStatus(), "中止操作により終了しました(次回は続きから再開します)。");
  const std::string part = Bytes(m_part);
  EXPECT_GT(part.size(), 0u);
  EXPECT_LT(part.size(), m_whole.size());
  EXPECT_TRUE(m_whole.compare(0, part.size(), part) == 0);

  // The target's name is taken by a folder: the complete file stays a part.
  ui.m_messages.clear();
  ASSERT_TRUE(CreateFolder(m_target) && WriteFileAtomic(m_target + "/x", "x"));
  RecordingHost blocked;
  EXPECT_EQ(Run(blocked), PlanetaryRunResult::Failed);
  ASSERT_EQ(ui.m_messages.size(), 1u);
  EXPECT_EQ(ui.m_messages[0].text,
            "受信は終わりましたが、ファイル名を変更できませんでした。\r\n受信内容は次の名前で残っています。\r\n" + m_part);
  EXPECT_TRUE(Bytes(m_part) == m_whole);
}

// A write refused at 500000 bytes, or every byte written but not taken by
// the disk (told at fsync): the run fails with the write error, no target.
TEST_F(De441Http, WriteErrorStopsTheRun)
{
  for (const bool syncFails : {false, true}) {
    SCOPED_TRACE(syncFails ? "sync fails" : "size limit");
    std::remove(m_part.c_str());
    HeadlessUiServices ui;
    ScopedUi scope(ui);
    RecordingHost h;
    {
      std::optional<FileSizeLimit> limit;
      std::optional<ScopedSyncFailure> failing;
      if (syncFails)
        failing.emplace();
      else
        limit.emplace(500000);
      EXPECT_EQ(Run(h), PlanetaryRunResult::Failed);
    }
    EXPECT_EQ(Texts(ui), std::vector<std::string>{"受信したDE441惑星データへの書き込みエラーが発生しました。"});
    EXPECT_FALSE(Exists(m_target));
  }
}

} // namespace
