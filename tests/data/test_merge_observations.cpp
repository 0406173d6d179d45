#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data/file_replace.h"
#include "data/http_download.h"
#include "data/mpc_obs_client.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "tests/common/test_data.h"
#include "tests/data/sync_failure.h"
#include "tests/data/test_http_server.h"

namespace fs = std::filesystem;

namespace {

// An 80-column line of 2024 January: note in column 15, the day with six
// decimals in columns 24-32, the reference in 72-77 (blank: unpublished).
// The place (columns 33-56) as given.
std::string Obs(char note, const char* day, const char* ref = "      ", const char* code = "G96",
                const char* place = "10 00 00.00 +10 00 00.0 ")
{
  std::string line = "     K24A01A  ";
  line += note;
  line += std::string("2024 01 ") + day;
  line.resize(32, ' ');
  line += std::string(place) + "         18.5 V";
  line.resize(71, ' ');
  line += ref;
  line += code;
  return line;
}

std::string Lines(const std::vector<std::string>& lines, const char* end = "\r\n")
{
  std::string s;
  for (const std::string& l : lines)
    s += l + end;
  return s;
}

// The service's answer carrying the lines as its "OBS80" string.
std::string Repeat(const std::string& text, int times)
{
  std::string out;
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}

std::string Reply(const std::vector<std::string>& lines)
{
  std::string s = "[{\"OBS80\": \"";
  for (const std::string& l : lines)
    s += l + "\\n";
  return s + "\", \"designation\": \"2024 AA1\"}]";
}

std::string Info(int kept, int fetched, int dropped)
{
  std::string s;
  if (kept > 0)
    s = "既存ファイルにあったオリジナルの観測 " + std::to_string(kept) +
        "個\r\n(MPCの参照符号が無い行=未発表の観測)を残して、\r\nMPCから受信した観測 " + std::to_string(fetched) +
        "個と日付順に併合しました。";
  else if (dropped > 0)
    s = "MPCから受信した観測 " + std::to_string(fetched) + "個で更新しました。";
  if (dropped > 0)
    s += "\r\n\r\nオリジナルの観測のうち " + std::to_string(dropped) +
         "個は、同じ観測(同じ観測所・同じ時刻)が\r\nMPCに収載済みだったため、参照符号つきのMPC版を採用し\r\n"
         "手元の控えは削除しました。";
  return s;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Limits this process's address space to what it uses now and roomMb more.
bool LeaveRoom(long roomMb)
{
  malloc_trim(0);  // the heap's free top is not room
  long vmKb = 0;
  std::ifstream status("/proc/self/status");
  for (std::string l; std::getline(status, l);)
    if (l.compare(0, 7, "VmSize:") == 0)
      vmKb = std::atol(l.c_str() + 7);
  struct rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = static_cast<rlim_t>(vmKb) * 1024 + (static_cast<rlim_t>(roomMb) << 20);
  return vmKb > 0 && setrlimit(RLIMIT_AS, &limit) == 0;
}
#endif

class ObsServiceTest : public ::testing::Test {
protected:
  // The fetch run in a forked child once `prepare` has succeeded (else the
  // child ends with 2), its message brought back through a pipe: the child's
  // wait status, -1 when it could not start. The child ends with 4 when
  // memory gave out past the fetch's own handling, 3 when the message was
  // not sent whole, else with the fetch's result.
  int FetchInChild(const std::function<bool()>& prepare)
  {
    int channel[2];
    if (pipe(channel) != 0)
      return -1;
    const pid_t child = fork();
    if (child < 0)
      return -1;
    if (child == 0) {
      close(channel[0]);
      if (!prepare())
        _exit(2);
      int result = 4;
      try {
        result = Fetch("2024 AA1");
      } catch (const std::bad_alloc&) {
      }
      const ssize_t sent = write(channel[1], m_error.data(), m_error.size());
      _exit(sent == static_cast<ssize_t>(m_error.size()) ? result : 3);
    }
    close(channel[1]);
    m_error.clear();
    char buf[512];
    for (ssize_t n; (n = read(channel[0], buf, sizeof buf)) > 0;)
      m_error.append(buf, static_cast<size_t>(n));
    close(channel[0]);
    int status = 0;
    return waitpid(child, &status, 0) == child ? status : -1;
  }

  void SetUp() override
  {
    m_dir = MakeTempDir("obs");
    m_server = std::make_unique<LocalHttpServer>(m_dir);
    ASSERT_TRUE(m_server->Running());
    m_out = m_dir + "2024_AA1.obs";
  }
  void TearDown() override
  {
    m_server.reset();
    fs::remove_all(m_dir);
  }
  int Fetch(const std::string& desig, int neocp = 0)
  {
    return CTessaruneLib::FetchMpcObservations(desig, m_out, &m_error, &m_info, neocp, m_server->Url(""));
  }
  std::string Read(const std::string& path) const
  {
    std::string s;
    ReadWholeFile(path, s);
    return s;
  }

  std::string m_dir, m_out, m_error, m_info;
  std::unique_ptr<LocalHttpServer> m_server;
};

TEST_F(ObsServiceTest, MergeWithTheLocalFile)
{
  const std::string A = Obs(' ', "10.500000", "MPC001");
  const std::string C = Obs(' ', "20.500000", "MPC001");
  const std::string B = Obs(' ', "15.123450");
  const std::string Bpub = Obs(' ', "15.123450", "MPC002");
  const std::string S = Obs('S', "12.000000");
  const std::string s = Obs('s', "12.000000");
  const std::string s2 = Obs('s', "12.000000", "MPC004");
  const std::string Spub = Obs('S', "12.000000", "MPC003");
  const std::string sShort = Obs('s', "12.000000").substr(0, 70);
  const std::string undated = "  COMMENT LINE WITHOUT A DATE";
  // The place (columns 33-55) of a line changed: 12″ away in declination,
  // and the same place to fewer decimals.
  const auto placed = [](std::string line, const char* place) { return line.replace(32, 23, place); };
  const std::string otherObject = "     K19X03Y" + placed(B, "10 00 00.00 +10 00 12.0").substr(12);
  const std::string B2dp = "     K19X03Y" + placed(B, "10 00 00.0  +10 00 00  ").substr(12);
  std::vector<std::string> manyShort;
  for (int i = 0; i < 200; ++i)
    manyShort.push_back("NOTE " + std::to_string(100 + i));

  struct Case {
    const char* name;
    std::vector<std::string> reply;
    std::string existing;  // "" : no file
    std::string expected;
    std::string info;
  };
  const std::vector<Case> cases = {
      {"no local file: the reply as sent", {C, A}, "", Lines({C, A}), ""},
      {"only published local lines: the reply unsorted", {C, A}, Lines({Bpub, A}), Lines({C, A}), ""},
      {"unpublished line merged by date", {C, A}, Lines({Bpub, B}), Lines({A, B, C}), Info(1, 2, 0)},
      {"LF-only local file", {A, C}, Lines({B}, "\n"), Lines({A, B, C}), Info(1, 2, 0)},
      {"S line travels with its s line", {C, A}, Lines({S, s}), Lines({A, S, s, C}), Info(1, 2, 0)},
      {"published S skipped with its s line", {A, C}, Lines({Spub, sShort, B}), Lines({A, B, C}), Info(1, 2, 0)},
      {"duplicate 1 s apart dropped", {C, Obs(' ', "15.123462", "MPC009")}, Lines({B}),
       Lines({C, Obs(' ', "15.123462", "MPC009")}), Info(0, 2, 1)},
      {"2 s apart kept", {Obs(' ', "15.123474", "MPC009")}, Lines({B}), Lines({B, Obs(' ', "15.123474", "MPC009")}),
       Info(1, 1, 0)},
      {"same time at another station kept", {Obs(' ', "15.123450", "MPC009", "F51")}, Lines({B}),
       Lines({Obs(' ', "15.123450", "MPC009", "F51"), B}), Info(1, 1, 0)},
      // Another object caught in the same frame is no repeat of the Center's line.
      {"same time and station, another object's place kept", {Obs(' ', "15.123450", "MPC009")}, Lines({otherObject}),
       Lines({Obs(' ', "15.123450", "MPC009"), otherObject}), Info(1, 1, 0)},
      {"the place rounded again still a repeat", {Obs(' ', "15.123450", "MPC009")}, Lines({B2dp}),
       Lines({Obs(' ', "15.123450", "MPC009")}), Info(0, 1, 1)},
      {"line shorter than 80 never a duplicate", {Obs(' ', "15.123450", "MPC009")}, Lines({B.substr(0, 79)}),
       Lines({Obs(' ', "15.123450", "MPC009"), B.substr(0, 79)}), Info(1, 1, 0)},
      {"undated line stays behind the line before it", {C, A}, Lines({B, undated}), Lines({A, B, undated, C}),
       Info(2, 2, 0)},
      {"many short lines all kept", {A}, Lines(manyShort), Lines(manyShort) + Lines({A}), Info(200, 1, 0)},
      // A reply that lists its lines twice: each once, in the reply's order.
      {"every line twice", {C, A, C, A}, "", Lines({C, A}), ""},
      {"a satellite pair twice", {S, s, A, S, s}, "", Lines({S, s, A}), ""},
      {"the same S line with another s line", {S, s, S, s2}, "", Lines({S, s, S, s2}), ""},
      {"twice, merged with an own line", {C, A, C, A}, Lines({B}), Lines({A, B, C}), Info(1, 2, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(m_out);
    if (!c.existing.empty()) {
      ASSERT_TRUE(WriteBytesFile(m_out, c.existing));
    }
    ASSERT_TRUE(WriteBytesFile(m_dir + "reply_get-obs.json", Reply(c.reply)));
    EXPECT_EQ(Fetch("2024 AA1"), 1) << m_error;
    EXPECT_EQ(Read(m_out), c.expected);
    EXPECT_EQ(m_info, c.info);
    EXPECT_EQ(m_error, "");
  }
}

// The reader skips a line with '#' or '!' first: the user's comment, or an
// observation put out of use. Such a line is the user's own, whatever its
// columns 72-80 hold, and the Center's copy of an observation put out of use
// must not bring it back.
TEST_F(ObsServiceTest, CommentsOfTheLocalFileStayAndKeepTheirExclusions)
{
  const std::string A = Obs(' ', "10.500000", "MPC001");
  const std::string B = Obs(' ', "15.123450");
  const std::string Bpub = Obs(' ', "15.123450", "MPC002");
  const std::string C = Obs(' ', "20.500000", "MPC001");
  // Comments as long as a line, reaching the reference and station columns.
  std::string note = "# measured again on stacked frames, to replace the lines of the first night";
  note.resize(77, '.');
  note += "G96";
  std::string note2 = "! the second night's frames were taken through thin cloud, weights lowered";
  note2.resize(80, '.');
  const std::string offA = "#" + A.substr(1);
  const auto off = [](const char* day) { return "#" + Obs(' ', day, "MPC001").substr(1); };
  const std::string again = Obs(' ', "10.500000", "      ", "G96", "10 00 00.05 +10 00 00.3 ");
  const std::string offAF51 = "!" + Obs(' ', "10.500000", "MPC001", "F51").substr(1);
  const std::string kept1 = "\r\n\r\n既存ファイルで行頭に#か!を付けて除外してある観測 1個は、\r\n"
                            "MPCから受信した同じ観測も書き込まず、除外したままにしました。";
  struct Case {
    const char* name;
    std::vector<std::string> reply;
    std::string existing;
    std::string expected;
    std::string info;
  };
  const std::vector<Case> cases = {
      {"a comment reaching the reference columns", {C, A}, Lines({note, B}), Lines({note, A, B, C}), Info(2, 2, 0)},
      // Two such lines are no published lines missing from the reply.
      {"two of them beside an own line", {C, A}, Lines({note, note2, B}), Lines({note, note2, A, B, C}),
       Info(3, 2, 0)},
      {"a comment after a line the Center holds", {A, Bpub, C}, Lines({B, note}), Lines({A, Bpub, note, C}),
       Info(1, 3, 1)},
      {"a published line put out of use", {A, C}, Lines({offA, B}), Lines({offA, B, C}), Info(2, 1, 0) + kept1},
      // Within 0.00002 day of the Center's copy, across a boundary of the
      // grid the search uses, on either side.
      {"put out of use 0.000015 day before", {Obs(' ', "10.500005", "MPC001"), C}, Lines({off("10.499990"), B}),
       Lines({off("10.499990"), B, C}), Info(2, 1, 0) + kept1},
      {"put out of use 0.000015 day after", {Obs(' ', "10.499990", "MPC001"), C}, Lines({off("10.500005"), B}),
       Lines({off("10.500005"), B, C}), Info(2, 1, 0) + kept1},
      // The line stands at its observation's date, not behind the line before it.
      {"the mark set before the line", {A, C}, Lines({B, "#" + A}), Lines({"#" + A, B, C}), Info(2, 1, 0) + kept1},
      {"another station's line put out of use", {A, C}, Lines({offAF51}), Lines({A, offAF51, C}), Info(1, 2, 0)},
      // The user's own line measured again, first in the file, stays.
      {"measured again beside the line put out of use", {A, C}, Lines({again, offA}), Lines({again, offA, C}),
       Info(2, 1, 0) + kept1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytesFile(m_out, c.existing));
    ASSERT_TRUE(WriteBytesFile(m_dir + "reply_get-obs.json", Reply(c.reply)));
    EXPECT_EQ(Fetch("2024 AA1"), 1) << m_error;
    EXPECT_EQ(Read(m_out), c.expected);
    EXPECT_EQ(m_info, c.info);
  }
}

// Lines the Center published for another object (another designation in
// columns 1-12) are no part of the reply: dropped, they would be lost to the
// file. The object's own lines under a designation given since are
// repeated by the reply, which takes their place.
TEST_F(ObsServiceTest, PublishedLinesOfAnotherObjectStay)
{
  const auto named = [](const char* designation, const std::string& line) { return designation + line.substr(12); };
  const std::string A = Obs(' ', "10.500000", "MPC001");
  const std::string A2 = Obs(' ', "11.500000", "MPC001");
  const std::string B = Obs(' ', "15.123450");
  const std::string C = Obs(' ', "20.500000", "MPC001");
  const std::string Y = named("     K19X03Y", Obs(' ', "12.000000", "MPC005"));
  const std::string Ysince = Obs(' ', "12.000000", "MPC005");  // the same observation, identified since
  const std::string numbered = named("12345       ", A);
  const std::string A2star = A2.substr(0, 12) + "*" + A2.substr(13);
  const std::string Y72 = named("     K19X03Y", Obs(' ', "12.000000", "X     "));
  const std::string Yown = named("     K19X03Y", Obs(' ', "13.000000"));
  const std::string Z = named("     K19X03Z", Obs(' ', "12.000000", "MPC006", "G96", "10 00 30.00 +10 02 00.0 "));
  const std::string own12 = Obs(' ', "12.000000", "      ", "G96", "10 01 00.00 +10 01 00.0 ");
  const auto others = [](int n) {
    return "既存ファイルにあった別の天体(符号の違う行)のMPC収載の観測 " + std::to_string(n) +
           "個は、\r\n受信した観測に無いため、そのまま残して日付順に併合しました。";
  };
  struct Case {
    const char* name;
    std::vector<std::string> reply;
    std::string existing;
    std::string expected;
    std::string info;
  };
  const std::vector<Case> cases = {
      {"another object's line beside own lines", {A, C}, Lines({A, Y, B}), Lines({A, Y, B, C}),
       Info(1, 2, 0) + "\r\n\r\n" + others(1)},
      {"another object's line alone", {C, A}, Lines({A, Y}), Lines({A, Y, C}), others(1)},
      {"identified since: the reply's line takes its place", {A, Ysince, C}, Lines({A, Y}), Lines({A, Ysince, C}),
       ""},
      {"identified since, first in the file", {A, Ysince, C}, Lines({Y, A}), Lines({A, Ysince, C}), ""},
      {"another object's line after an own line of it", {A, C}, Lines({Yown, A, Y}), Lines({A, Y, Yown, C}),
       Info(1, 2, 0) + "\r\n\r\n" + others(1)},
      {"a withdrawn line of the object goes", {A, C}, Lines({A, A2, B}), Lines({A, B, C}), Info(1, 2, 0)},
      {"a withdrawn discovery line (its asterisk in column 13) goes", {A, C}, Lines({A, A2star, B}),
       Lines({A, B, C}), Info(1, 2, 0)},
      {"another object's line with its reference in column 72 alone, first", {A, C}, Lines({Y72, A, B}),
       Lines({A, Y72, B, C}), Info(1, 2, 0) + "\r\n\r\n" + others(1)},
      {"another object's line of 77 columns, first", {A, C}, Lines({Y.substr(0, 77), A, B}),
       Lines({A, Y.substr(0, 77), B, C}), Info(1, 2, 0) + "\r\n\r\n" + others(1)},
      {"numbered since, a withdrawn line goes", {numbered, C}, Lines({A, A2}), Lines({numbered, C}), ""},
      {"a lone withdrawn line goes", {C}, Lines({A2, B}), Lines({B, C}), Info(1, 1, 0)},
      // Lines of one frame: the user's own line first, then the other
      // objects' in the file's order.
      {"other objects' lines at the time of an own line", {A, C}, Lines({A, Y, Z, own12}), Lines({A, own12, Y, Z, C}),
       Info(1, 2, 0) + "\r\n\r\n" + others(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytesFile(m_out, c.existing));
    ASSERT_TRUE(WriteBytesFile(m_dir + "reply_get-obs.json", Reply(c.reply)));
    EXPECT_EQ(Fetch("2024 AA1"), 1) << m_error;
    EXPECT_EQ(Read(m_out), c.expected);
    EXPECT_EQ(m_info, c.info);
  }
}

TEST_F(ObsServiceTest, RequestForm)
{
  const std::string comet = "    CK25A010" + Obs(' ', "10.5", "MPC001").substr(12);
  ASSERT_TRUE(WriteBytesFile(m_dir + "reply_get-obs.json", Reply({Obs(' ', "10.5", "MPC001"), comet})));
  ASSERT_TRUE(WriteBytesFile(m_dir + "reply_get-obs-neocp.json", Reply({"     P21xYz " + Obs(' ', "10.5").substr(12)})));
  ASSERT_EQ(Fetch("C/2025 \"A1\\"), 1);
  std::string request = Read(m_dir + "request_get-obs.txt");
  EXPECT_EQ(request.rfind("GET\n", 0), 0u) << request;
  EXPECT_NE(request.find("Content-Type: application/json"), std::string::npos);
  EXPECT_NE(request.find("User-Agent: Tessarune"), std::string::npos);
  EXPECT_EQ(Read(m_dir + "request_get-obs.body"), "{\"desigs\": [\"C/2025 A1\"], \"output_format\": [\"OBS80\"]}");

  ASSERT_EQ(Fetch("P21xYz", 1), 1);
  EXPECT_EQ(Read(m_dir + "request_get-obs-neocp.body"), "{\"trksubs\": [\"P21xYz\"], \"output_format\": [\"OBS80\"]}");

  // A service that sends the request on (302) gets the same request there.
  fs::remove(m_dir + "request_get-obs.body");
  ASSERT_EQ(CTessaruneLib::FetchMpcObservations("2024 AA1", m_out, &m_error, &m_info, 0, m_server->Url("/redirect?to=")),
            1)
      << m_error;
  EXPECT_EQ(Read(m_dir + "request_get-obs.body"), "{\"desigs\": [\"2024 AA1\"], \"output_format\": [\"OBS80\"]}");
}

TEST_F(ObsServiceTest, RefusalsAndFailuresLeaveTheFile)
{
  const std::string hint = "天体名の書き方(例: C/2025 A1、2P、2024 YR4)を確認してください。";
  const std::string neocpHint = "仮符号(大文字・小文字も一致させてください)を確認してください。\r\n"
                                "NEOCPの天体は、符号が確定するか一覧から外されると取得できなくなります。";
  struct Case {
    const char* name;
    std::string reply;
    int neocp;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"message", "{\"message\": \"No such object\"}", 0,
       "MPCから観測を取得できませんでした。\r\n" + hint + "\r\n\r\nMPCの応答: No such object"},
      {"message with no blank", "{\"message\":\"No such object\"}", 0,
       "MPCから観測を取得できませんでした。\r\n" + hint + "\r\n\r\nMPCの応答: No such object"},
      {"no message member", "{\"detail\": \"Not found\"}", 0,
       "MPCの応答を解釈できませんでした(この天体の観測が無いか、APIの形式が変わった可能性があります)。"},
      {"message not a string", "{\"message\": null}", 0,
       "MPCの応答を解釈できませんでした(この天体の観測が無いか、APIの形式が変わった可能性があります)。"},
      {"empty message", "{\"message\": \"\"}", 0,
       "MPCの応答を解釈できませんでした(この天体の観測が無いか、APIの形式が変わった可能性があります)。"},
      {"message cut to 300 bytes", "{\"message\": \"" + std::string(400, 'x') + "\"}", 1,
       "NEOCPから観測を取得できませんでした。\r\n" + neocpHint + "\r\n\r\nMPCの応答: " + std::string(300, 'x')},
      // Cut back to the start of the character that byte 300 falls in.
      {"message cut at a character", "{\"message\": \"x" + Repeat("あ", 150) + "\"}", 0,
       "MPCから観測を取得できませんでした。\r\n" + hint + "\r\n\r\nMPCの応答: x" + Repeat("あ", 99)},
      {"no message", "<html>Bad gateway</html>", 0,
       "MPCの応答を解釈できませんでした(この天体の観測が無いか、APIの形式が変わった可能性があります)。"},
      {"OBS80 not a string", "{\"OBS80\": null, \"message\": \"x\"}", 0,
       "MPCから観測を取得できませんでした。\r\n" + hint + "\r\n\r\nMPCの応答: x"},
      {"empty OBS80", "{\"OBS80\":\t\"\"}", 0, "この天体の観測はMPCにありませんでした。"},
      {"empty OBS80 with no blank", "{\"OBS80\":\"\"}", 0, "この天体の観測はMPCにありませんでした。"},
      {"empty OBS80 of a NEOCP object", "{\"OBS80\": \"\"}", 1, "この仮符号の観測はNEOCPにありませんでした。"},
      // A string with no dated line is no set of observations.
      {"only line ends and blanks", "{\"OBS80\": \"\\n \\r\\n\\t\"}", 0, "この天体の観測はMPCにありませんでした。"},
      {"a notice in place of lines", "{\"OBS80\": \"Service temporarily unavailable\\n\"}", 1,
       "MPCの応答を解釈できませんでした(この天体の観測が無いか、APIの形式が変わった可能性があります)。"},
      // A NUL in the lines would make the written file one the next merge refuses.
      {"an escaped NUL beside a dated line", "{\"OBS80\": \"" + Obs(' ', "10.500000", "MPC001") + "\\u0000\\n\"}", 0,
       "MPCの応答を解釈できませんでした(この天体の観測が無いか、APIの形式が変わった可能性があります)。"},
      {"a NUL byte beside a dated line",
       "{\"OBS80\": \"" + Obs(' ', "10.500000", "MPC001") + std::string(1, '\0') + "\\n\"}", 0,
       "MPCの応答を解釈できませんでした(この天体の観測が無いか、APIの形式が変わった可能性があります)。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytesFile(m_out, "local lines\r\n"));
    ASSERT_TRUE(WriteBytesFile(m_dir + (c.neocp ? "reply_get-obs-neocp.json" : "reply_get-obs.json"), c.reply));
    EXPECT_EQ(Fetch("2024 AA1", c.neocp), 0);
    EXPECT_EQ(m_error, c.error);
    EXPECT_EQ(Read(m_out), "local lines\r\n");
  }

  ASSERT_TRUE(WriteBytesFile(m_dir + "reply_get-obs.json", Reply({Obs(' ', "10.500000", "MPC001")})));
  // No file can be written in a missing folder.
  const std::string badPath = m_dir + "missing/x.obs";
  EXPECT_EQ(CTessaruneLib::FetchMpcObservations("x", badPath, &m_error, &m_info, 0, m_server->Url("")), 0);
  EXPECT_EQ(m_error, "観測ファイルを書き込めませんでした。\r\n" + badPath);
  // A disk that does not take the merged file: the user's own lines stay.
  const std::string own = Lines({Obs(' ', "15.123450")});
  ASSERT_TRUE(WriteBytesFile(m_out, own));
  {
    const ScopedSyncFailure fullDisk;
    EXPECT_EQ(Fetch("x"), 0);
  }
  EXPECT_EQ(m_error, "観測ファイルを書き込めませんでした。\r\n" + m_out);
  EXPECT_EQ(Read(m_out), own);

  const std::string url = m_server->Url("");
  m_server.reset();
  ASSERT_TRUE(WriteBytesFile(m_out, "local lines\r\n"));
  EXPECT_EQ(CTessaruneLib::FetchMpcObservations("x", m_out, &m_error, &m_info, 0, url), 0);
  EXPECT_EQ(m_error, "MPCに接続できませんでした。ネットワークの状態を確認してください。");
  EXPECT_EQ(Read(m_out), "local lines\r\n");
}

// Escapes of the reply: \n a line end, \r nothing, \t a blank, \" and \/
// plain, \uXXXX its character in hex digits of either case (a pair of
// surrogates one character, a surrogate alone U+FFFD); an escape that is not
// four hex digits its letters as they stand. The '&' of a note column written
// \u0026 must not shift the line, nor an escape the text after it.
TEST_F(ObsServiceTest, EscapesOfTheReply)
{
  std::string noted = Obs(' ', "10.500000", "MPC001");
  noted[13] = '&';
  std::string escaped = noted;
  escaped.replace(13, 1, "\\u0026");
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    const char* escaped;  // after the line and its line end
    std::string text;
  };
  const Case cases[] = {
      {"a\\tb\\\"c\\/d\\u00E9\\ud83d\\ude00\\u12", "a b\"c/d\xC3\xA9\xF0\x9F\x98\x80u12"},
      {"\\u0030\\u0039x", "09x"},
      {"\\u00afx\\u00AFx", "\xC2\xAFx\xC2\xAFx"},
      {"\\u1g00\\u1G00\\u1:00\\u1/00\\u1`00\\u1@00", "u1g00u1G00u1:00u1/00u1`00u1@00"},
      {"\\ud7ffx\\ue000x", "\xED\x9F\xBFx\xEE\x80\x80x"},
      {"\\uD800\\uDC00x\\uDBFF\\uDFFFx\\ud83d\\ude00x", "\xF0\x90\x80\x80x\xF4\x8F\xBF\xBFx\xF0\x9F\x98\x80x"},
      {"\\uD800x\\uDBFFx\\uDC00x\\uDFFFx", bad + "x" + bad + "x" + bad + "x" + bad + "x"},
      {"\\uD800\\uDBFFx\\uD800\\uE000x\\uD83D\\u12", bad + bad + "x" + bad + "\xEE\x80\x80x" + bad + "u12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    ASSERT_TRUE(WriteBytesFile(m_dir + "reply_get-obs.json", "{\"OBS80\": \"" + escaped + "\\r\\n" + c.escaped + "\"}"));
    fs::remove(m_out);
    ASSERT_EQ(Fetch("x"), 1) << m_error;
    EXPECT_EQ(Read(m_out), noted + "\r\n" + c.text + "\r\n");
  }
}

// An error status with no reason of the service in its body is the
// service's failure, named by its status, not a sign that the object has no
// observations; a status that comes with the service's reason stays its refusal.
TEST_F(ObsServiceTest, ErrorStatusNamedAndFileKept)
{
  struct Case {
    int status;
    int neocp;
    const char* subject;
  };
  for (const Case& c : {Case{404, 0, "MPC"}, Case{500, 1, "NEOCP"}, Case{503, 0, "MPC"}}) {
    SCOPED_TRACE(c.status);
    ASSERT_TRUE(WriteBytesFile(m_out, "local lines\r\n"));
    const std::string url = m_server->Url("/status/" + std::to_string(c.status));
    EXPECT_EQ(CTessaruneLib::FetchMpcObservations("2024 AA1", m_out, &m_error, &m_info, c.neocp, url), 0);
    EXPECT_EQ(m_error, std::string(c.subject) + "の観測データを取得できませんでした(応答コード " +
                           std::to_string(c.status) + ")。\r\n元のファイルはそのまま残してあります。");
    EXPECT_EQ(Read(m_out), "local lines\r\n");
  }

  // No reply prepared: the server answers 400 with its reason.
  EXPECT_EQ(Fetch("2024 AA1"), 0);
  EXPECT_EQ(m_error, "MPCから観測を取得できませんでした。\r\n天体名の書き方(例: C/2025 A1、2P、2024 YR4)を確認してください。"
                     "\r\n\r\nMPCの応答: no reply prepared");
}

// A failure of the service is told by its status and the reason it gave (its
// JSON message, the text of a short page), not as a refusal of the object's
// name; a failing service's lines are not taken.
TEST_F(ObsServiceTest, ServiceFailureToldWithItsReason)
{
  struct Case {
    const char* name;
    int status;
    const char* file;  // the body's file, its extension the content type
    std::string body;
    int neocp;
    std::string reason;  // "" when none is told
  };
  const std::vector<Case> cases = {
      {"a message of maintenance", 503, "json", "{\"message\": \"Database maintenance until 12:00 UTC\"}", 0,
       "Database maintenance until 12:00 UTC"},
      {"a short text", 502, "txt", "  Upstream timed out\r\n\tretry later\r\n", 1, "Upstream timed out retry later"},
      {"a page's visible text", 500, "html",
       "<!DOCTYPE html>\n<html><head><title>500</title><style>p { color: red }</style></head>\n<body><header>"
       "<h1>Internal Server Error</h1></header><p>The database is being rebuilt &amp; will return &lt;soon&gt;."
       "</p><script>report(\"x\")</script></body></html>",
       0, "Internal Server Error The database is being rebuilt & will return <soon>."},
      {"a page with only its title", 503, "html",
       "<html><head><title>Service\r\n Unavailable</title></head><body></body></html>", 0, "Service Unavailable"},
      {"a plain text with a bracket", 429, "txt", "Too many requests (limit <= 10/min)", 0,
       "Too many requests (limit <= 10/min)"},
      {"a text too long to be a reason", 503, "txt", std::string(301, 'x'), 0, ""},
      {"a text just short enough", 503, "txt", std::string(300, 'x'), 0, std::string(300, 'x')},
      {"lines of a failing service", 500, "json", Reply({Obs(' ', "20.500000", "MPC001")}), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bodyFile = m_dir + "status_" + std::to_string(c.status) + "." + c.file;
    ASSERT_TRUE(WriteBytesFile(bodyFile, c.body));
    ASSERT_TRUE(WriteBytesFile(m_out, "local lines\r\n"));
    const std::string url = m_server->Url("/status/" + std::to_string(c.status));
    EXPECT_EQ(CTessaruneLib::FetchMpcObservations("2024 AA1", m_out, &m_error, &m_info, c.neocp, url), 0);
    const std::string& reason = c.reason;
    EXPECT_EQ(m_error, std::string(c.neocp ? "NEOCP" : "MPC") + "の観測データを取得できませんでした(応答コード " +
                           std::to_string(c.status) + ")。\r\n" + (reason.empty() ? "" : "MPCの応答: " + reason + "\r\n") +
                           "元のファイルはそのまま残してあります。");
    EXPECT_EQ(Read(m_out), "local lines\r\n");
    fs::remove(bodyFile);
  }
}

// A reply that repeats none of the lines the Center published in the file
// is of another object: taken, it would replace them. The same lines under
// the number the object got since are its own; one published line alone
// may have been withdrawn.
TEST_F(ObsServiceTest, ReplyOfAnotherObjectLeavesTheFile)
{
  const std::string A = Obs(' ', "10.500000", "MPC001");
  const std::string A2 = Obs(' ', "11.500000", "MPC001");
  const std::string B = Obs(' ', "15.123450");
  const std::string C = Obs(' ', "20.500000", "MPC001");
  std::string numbered = A;
  numbered.replace(0, 12, "12345       ");
  const std::string refused = "受信した観測には、観測ファイルにあるMPC収載の観測(参照符号のある行)が一つもありません。"
                              "別の天体の観測のおそれがあるため、ファイルを書き換えませんでした。\r\n" +
                              m_out + "\r\n元のファイルはそのまま残してあります。";
  struct Case {
    const char* name;
    std::vector<std::string> reply;
    std::string error;  // "" : taken
  };
  const std::vector<Case> cases = {
      {"other times", {C, Obs(' ', "25.500000", "MPC007")}, refused},
      {"the same time at another station", {Obs(' ', "10.500000", "MPC001", "F51"), C}, refused},
      {"the same times under the number given since", {numbered, C}, ""},
      {"one published line of the file among new ones", {C, A}, ""},
  };
  // The file's lines published by a reference in columns 72-77, or in
  // column 72 alone.
  const std::string column72[] = {Obs(' ', "10.500000", "X     "), Obs(' ', "11.500000", "X     ")};
  for (const std::string& existing : {Lines({A, A2, B}), Lines({column72[0], column72[1], B})})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " / " + existing.substr(71, 6));
      ASSERT_TRUE(WriteBytesFile(m_out, existing));
      ASSERT_TRUE(WriteBytesFile(m_dir + "reply_get-obs.json", Reply(c.reply)));
      EXPECT_EQ(Fetch("2024 AA1"), c.error.empty() ? 1 : 0);
      EXPECT_EQ(m_error, c.error);
      if (c.error.empty())
        EXPECT_NE(Read(m_out).find(B), std::string::npos) << "the own line merged";
      else
        EXPECT_EQ(Read(m_out), existing);
    }
  // A file with one published line or none has too little to tell the object by.
  for (const std::string& existing : {Lines({B}), Lines({A, B})}) {
    ASSERT_TRUE(WriteBytesFile(m_out, existing));
    ASSERT_TRUE(WriteBytesFile(m_dir + "reply_get-obs.json", Reply({C})));
    EXPECT_EQ(Fetch("2024 AA1"), 1) << m_error;
  }
}

// A reply none of whose lines carries the designation asked for is another
// object's, whatever the file holds: the user's own lines of 2008 TC3 stay,
// and no file is made where there was none.
TEST_F(ObsServiceTest, ReplyWithoutTheDesignationAskedForIsRefused)
{
  TSR_REQUIRE_DATA(bx1, "obs/mpc80/neosjl_2024BX1.txt");
  std::string reply = "{\"OBS80\": \"";
  std::string lines;
  ASSERT_TRUE(ReadWholeFile(bx1, lines));
  for (char c : lines)
    reply += c == '\n' ? std::string("\\n") : c == '\r' ? std::string() : std::string(1, c);
  ASSERT_TRUE(WriteBytesFile(m_dir + "reply_get-obs.json", reply + "\"}"));
  const std::string own = Lines({"     K08T03C  C2008 10 06.84652 23 31 16.97 +07 59 30.9          17.6 V      J75",
                                 "     K08T03C  C2008 10 06.84683 23 29 05.69 +07 41 12.1                      046",
                                 "     K08T03C  C2008 10 06.84862 23 29 19.60 +07 46 07.1          16.6 R      473"});
  const std::string refused = "受信した観測には、2008 TC3 の符号(番号か仮符号)の行が一つもありません。"
                              "別の天体の観測のおそれがあるため、取り込みませんでした。\r\n"
                              "番号の付いた天体は、番号で取得してください。";
  ASSERT_TRUE(WriteBytesFile(m_out, own));
  EXPECT_EQ(Fetch("2008 TC3"), 0);
  EXPECT_EQ(m_error, refused + "\r\n" + m_out + "\r\n元のファイルはそのまま残してあります。");
  EXPECT_EQ(Read(m_out), own);
  fs::remove(m_out);
  EXPECT_EQ(Fetch("2008 TC3"), 0);
  EXPECT_EQ(m_error, refused);
  EXPECT_FALSE(fs::exists(m_out));
  EXPECT_EQ(Fetch("2024 BX1"), 1) << m_error;
}

// The designation asked for in the forms a user or the scan gives it, against
// the columns the Center's lines carry it in.
TEST_F(ObsServiceTest, DesignationAskedForInItsForms)
{
  const auto line = [](const char* columns) {
    return std::string(columns) + Obs(' ', "10.500000", "MPC001").substr(std::string(columns).size());
  };
  struct Case {
    const char* asked;
    int neocp;
    const char* columns;  // 1-12 (or 13) of the reply's line
    bool taken;
    const char* before = nullptr;  // the columns of a line before it
  };
  const Case cases[] = {
      {"2008 TC3", 0, "     K08T03C", true},
      {"  2008 TC3 ", 0, "     K08T03C", true},
      {"2008 tc3", 0, "     K08T03C", true},
      {"2008 tc3", 0, "02008       ", false},
      {"K08T03C", 0, "     K08T03C", true},
      {"2004 MN4", 0, "99942K04M04N", true},  // numbered since, the provisional designation beside the number
      {"99942", 0, "99942K04M04N", true},
      {"(433) Eros", 0, "00433       ", true},
      {"433", 0, "00433       ", true},
      {"00433", 0, "00433       ", true},
      {"123456", 0, "C3456       ", true},
      {"2P/Encke", 0, "0002P       ", true},
      {"1I", 0, "0001IK17U010", true},
      {"C/2025 A1 (ATLAS)", 0, "    CK25A010", true},
      {"Eros", 0, "00433       ", true},  // a name: nothing to look for in the columns
      {"2008 TC3", 0, "02008       ", false},  // the minor planet (2008), not the year's designation
      {"2008 TC3", 0, "     K08T03D", false},
      {"433", 0, "04330       ", false},
      {"C/2025 A1", 0, "    CK25A020", false},
      {"2P", 0, "0022P       ", false},
      {"2008 TC3", 0, "     K08T03C*", true},  // the discovery line's asterisk in column 13
      {"109P/Swift-Tuttle", 0, "0109P       ", true},
      {"1234P", 0, "1234P       ", true},
      {"12345P", 0, "2345P       ", false},
      {"1AP", 0, "001AP       ", false},
      {"433 Eros", 0, "00433       ", true},
      {"(2) Pallas", 0, "00002       ", true},
      {"1995 O1", 0, "01995       ", false},  // a year, not a number
      {"( (5)", 0, "00005       ", false},
      {"433", 0, "00433       ", true, "00434       "},
      {"2008 TC3", 0, "00434       ", false, "!    K08T03C"},  // comments are no lines of the reply's
      {"2008 TC3", 0, "00434       ", false, "#    K08T03C"},
      {"P21xYz", 1, "     P21xYz ", true},
      {"TC3night", 1, "    TC3night", true},
      {"P21xYz", 1, "     P21xYZ ", false},  // tracklet names are told apart by their case
      {"P21xYz", 1, "     K08T03C", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.asked) + " / " + c.columns);
    fs::remove(m_out);
    std::vector<std::string> reply{line(c.columns)};
    if (c.before)
      reply.insert(reply.begin(), line(c.before));
    ASSERT_TRUE(WriteBytesFile(m_dir + (c.neocp ? "reply_get-obs-neocp.json" : "reply_get-obs.json"), Reply(reply)));
    EXPECT_EQ(Fetch(c.asked, c.neocp), c.taken ? 1 : 0) << m_error;
    EXPECT_EQ(fs::exists(m_out), c.taken);
  }
  // A line of six columns carries a name of one letter in its sixth (with
  // columns 1-5 not blank, no other reading of the columns holds it alone).
  fs::remove(m_out);
  ASSERT_TRUE(WriteBytesFile(m_dir + "reply_get-obs-neocp.json", Reply({"12345P", line("     K08T03C")})));
  EXPECT_EQ(Fetch("P", 1), 1) << m_error;
}

// The user's edits while a fetch merges, made at a known moment: the fetch
// reads the file through a FIFO at its path, one serving per read, and
// before each read can end, the path is given to what comes next (another
// FIFO, at last the edited file): a change between the fetch's read and its
// rename, every time.
class EditsDuringTheMerge {
public:
  EditsDuringTheMerge(const std::string& path, const std::vector<std::string>& servings, const std::string& edited)
  {
    if (mkfifo(path.c_str(), 0600) != 0)
      return;
    m_thread = std::thread([=] {
      const std::string next = path + ".next";
      for (std::size_t k = 0; k < servings.size(); ++k) {
        // A fetch that reads no more (or wrote over the FIFO) ends the edits.
        const int fd = OpenWhenRead(path);
        if (fd < 0)
          break;
        bool ok = write(fd, servings[k].data(), servings[k].size()) == static_cast<ssize_t>(servings[k].size());
        ok = ok && (k + 1 < servings.size() ? mkfifo(next.c_str(), 0600) == 0 : WriteBytesFile(next, edited));
        ok = ok && std::rename(next.c_str(), path.c_str()) == 0;
        close(fd);
        if (!ok)
          break;
      }
      // Whatever happened, no FIFO is left for the test's own read to wait on.
      struct stat st;
      if (stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) && WriteBytesFile(next, edited))
        std::rename(next.c_str(), path.c_str());
    });
  }
  ~EditsDuringTheMerge()
  {
    if (m_thread.joinable())
      m_thread.join();
  }

private:
  // The FIFO's writing end once a reader has opened it (at most 10 s); -1
  // when none does or the path is no FIFO.
  static int OpenWhenRead(const std::string& path)
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode))
        return -1;
      const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0 || errno != ENXIO || std::chrono::steady_clock::now() > deadline)
        return fd;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::thread m_thread;
};

TEST_F(ObsServiceTest, AnEditDuringTheMergeIsNeverOverwritten)
{
  const std::string A = Obs(' ', "10.500000", "MPC001");
  const std::string C = Obs(' ', "20.500000", "MPC001");
  const std::string B = Obs(' ', "15.123450");
  const std::string E = Obs(' ', "17.000000");  // the line the user adds meanwhile
  ASSERT_TRUE(WriteBytesFile(m_dir + "reply_get-obs.json", Reply({C, A})));
  for (const std::size_t changes : {1, 2}) {
    // Changed after the first read, or the first two of the three tried,
    // before the rename: merged again with the edit.
    SCOPED_TRACE(changes);
    fs::remove(m_out);
    {
      const EditsDuringTheMerge edit(m_out, std::vector<std::string>(changes, Lines({B})), Lines({B, E}));
      EXPECT_EQ(Fetch("2024 AA1"), 1) << m_error;
    }
    EXPECT_EQ(Read(m_out), Lines({A, B, E, C}));
    EXPECT_EQ(m_info, Info(2, 2, 0));
  }
  {
    // Changed after every read: the fetch gives up and says so.
    fs::remove(m_out);
    const EditsDuringTheMerge edit(m_out, {Lines({B}), Lines({B}), Lines({B})}, Lines({B, E}));
    EXPECT_EQ(Fetch("2024 AA1"), 0);
  }
  EXPECT_EQ(m_error, "観測ファイルが併合の間に書き換えられ続けたため、受信した観測を書き込みませんでした。"
                     "ファイルの編集を終えてから、もう一度取得してください。\r\n" +
                         m_out + "\r\n元のファイルはそのまま残してあります。");
  EXPECT_EQ(Read(m_out), Lines({B, E}));
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(m_dir), fs::directory_iterator()).size(),
            std::size_t(4));  // the reply, the request's two records and the file: no temporary left
}

// A reply is taken only when it comes whole, within the bounds of size and
// time, unstopped: otherwise the user's file stays as it was and the message
// says why. The hostile answers come from the server's /deliver route.
TEST_F(ObsServiceTest, ReplyThatIsNotWholeLeavesTheFile)
{
  const std::string A = Obs(' ', "10.500000", "MPC001");
  const std::string whole = Reply({A, Obs(' ', "11.500000", "MPC001"), Obs(' ', "12.500000", "MPC001")});
  ASSERT_TRUE(WriteBytesFile(m_dir + "whole.json", whole));
  // A bracket inside the string: a cut just after it leaves a reply whose
  // last byte closes the outer bracket, while its string is still open.
  std::string bracketed = Obs(' ', "11.500000", "MPC001");
  bracketed[59] = ']';
  const std::string withBracket = Reply({A, bracketed});
  ASSERT_TRUE(WriteBytesFile(m_dir + "bracket.json", withBracket));
  const size_t closed = whole.find("\", \"designation\"") + 1;  // after the string's closing quote
  const std::string kept = "\r\n元のファイルはそのまま残してあります。";
  const std::string cut = "MPCの観測データの受信が途中で切れました。" + kept;
  const HttpTimeouts quick{30000, 30000, 30000, 1500};
  int stopAsked = 0;
  TransferControl stop;
  stop.stop = [&stopAsked] { return ++stopAsked > 3; };
  struct Case {
    const char* name;
    std::string query;
    std::string error;
    const HttpTimeouts* timeouts;
    const TransferControl* control;
    // Far below what waiting out a stall or a drip takes (a minute); the 64 MB
    // past the size bound alone may take half a minute on a loaded machine.
    std::chrono::seconds limit = std::chrono::seconds(10);
  };
  const std::vector<Case> cases = {
      {"cut inside a line, no length", "file=whole.json&cl=0&cut=150", cut, &kPatientTimeouts, nullptr},
      {"a length shorter than the reply", "file=whole.json&declared=150", cut, &kPatientTimeouts, nullptr},
      {"cut on a line end", "file=whole.json&cl=0&cut=" + std::to_string(whole.find("\\n") + 2), cut,
       &kPatientTimeouts, nullptr},
      {"cut after the string", "file=whole.json&cl=0&cut=" + std::to_string(closed), cut, &kPatientTimeouts, nullptr},
      {"cut before the string", "file=whole.json&cl=0&cut=5", cut, &kPatientTimeouts, nullptr},
      {"cut just after a bracket inside the string",
       "file=bracket.json&cl=0&cut=" + std::to_string(withBracket.find(']') + 1), cut, &kPatientTimeouts, nullptr},
      {"a length longer than the reply", "file=whole.json&declared=100000", cut, &kPatientTimeouts, nullptr},
      {"silent after a part", "file=whole.json&cut=150&then=stall&ms=" + std::string(kStallMs),
       "MPCの観測データの受信が途中で止まりました(2秒間、応答がありません)。" + kept, &kStallTimeouts, nullptr},
      // The server then falls silent instead of closing: only a client that
      // stops at the bound ends with this message.
      {"no end, past the size bound",
       "random=" + std::to_string(kMaxObsReplyBytes + 1) + "&cl=0&then=stall&ms=" + std::string(kStallMs),
       "MPCの観測データが大きすぎます(64 MBを超えました)。受信を打ち切りました。" + kept, &kPatientTimeouts, nullptr,
       std::chrono::seconds(120)},
      {"a drip nobody can stop", "file=whole.json&cut=20&then=drip&ms=200",
       "MPCの観測データの受信が2秒たっても終わらないため、打ち切りました。" + kept, &quick, nullptr},
      {"a drip stopped", "file=whole.json&cut=20&then=drip&ms=200", "中止しました。", &kPatientTimeouts, &stop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytesFile(m_out, "local lines\r\n"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CTessaruneLib::FetchMpcObservations("2024 AA1", m_out, &m_error, &m_info, 0,
                                                  m_server->Url("/deliver?" + c.query + "&x="), c.timeouts, c.control),
              0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, c.limit);
    EXPECT_EQ(m_error, c.error);
    EXPECT_EQ(m_info, "");
    EXPECT_EQ(Read(m_out), "local lines\r\n");
  }
  // The same answers whole are taken.
  fs::remove(m_out);
  EXPECT_EQ(CTessaruneLib::FetchMpcObservations("2024 AA1", m_out, &m_error, &m_info, 0,
                                                m_server->Url("/deliver?file=whole.json&cl=0&x="), &kPatientTimeouts),
            1)
      << m_error;
  EXPECT_EQ(Read(m_out), Lines({A, Obs(' ', "11.500000", "MPC001"), Obs(' ', "12.500000", "MPC001")}));
}

// The user's file in the forms the observation reader takes (UTF-16 with its
// mark, UTF-8 with a mark) is merged on its text and written back in its
// form; one that holds NUL bytes is not plain text and is left alone.
TEST_F(ObsServiceTest, LocalFileMergedAsTheReaderReadsIt)
{
  const std::string A = Obs(' ', "10.500000", "MPC001");
  const std::string C = Obs(' ', "20.500000", "MPC001");
  const std::string Bpub = Obs(' ', "15.123450", "MPC002");
  const std::string B1 = Obs(' ', "15.123450");
  const std::string B2 = Obs(' ', "16.000000");
  const auto utf16 = [](const std::string& text) {
    std::string bytes;
    EXPECT_TRUE(Utf8ToUtf16Le(text, bytes, true));
    return bytes;
  };
  const auto bom = [](const std::string& text) { return std::string(kUtf8Bom) + text; };
  ASSERT_TRUE(WriteBytesFile(m_dir + "reply_get-obs.json", Reply({C, A})));
  struct Case {
    const char* name;
    std::string existing;
    std::string expected;
    std::string info;
  };
  const std::vector<Case> cases = {
      {"UTF-16", utf16(Lines({Bpub, B1, B2})), utf16(Lines({A, B1, B2, C})), Info(2, 2, 0)},
      {"UTF-8 with a mark", bom(Lines({B1, Bpub, B2})), bom(Lines({A, B1, B2, C})), Info(2, 2, 0)},
      {"UTF-16, only published lines", utf16(Lines({Bpub})), utf16(Lines({C, A})), ""},
      {"UTF-16, its mark alone", std::string("\xFF\xFE"), utf16(Lines({C, A})), ""},
      {"UTF-8 with a mark, a repeat dropped", bom(Lines({Obs(' ', "10.500005")})), bom(Lines({C, A})),
       Info(0, 2, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytesFile(m_out, c.existing));
    EXPECT_EQ(Fetch("2024 AA1"), 1) << m_error;
    EXPECT_EQ(Read(m_out), c.expected);
    EXPECT_EQ(m_info, c.info);
  }
  // Files whose own lines the merge cannot tell stay as they are: NUL bytes,
  // and ADES records (a padded PSV line reaches columns 72-77 and would pass
  // for published; an XML file may be one line).
  const std::string psv = "permID |mode|stn |obsTime                 |ra           |dec          |astCat  |mag  |band\r\n"
                          "  1862 | CCD|G96 |2024-01-15T02:57:46.080Z| 150.0000000 | +10.0000000 |   Gaia2| 18.5|   V\r\n";
  const std::string xml = "<ades version=\"2017\"><optical><permID>1862</permID><mode>CCD</mode><stn>G96</stn>"
                          "<obsTime>2024-01-15T02:57:46.080Z</obsTime><ra>150.0</ra><dec>10.0</dec>"
                          "<astCat>Gaia2</astCat></optical></ades>\r\n";
  const struct {
    const char* name;
    std::string existing;
    const char* why;
  } refused[] = {
      {"NUL bytes", Lines({B1}) + std::string("\0\0", 2) + Lines({B2}), "の文字コードを読み取れないため"},
      {"ADES PSV", psv, "はADES形式のため"},
      {"ADES XML in UTF-16", utf16(xml), "はADES形式のため"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytesFile(m_out, c.existing));
    EXPECT_EQ(Fetch("2024 AA1"), 0);
    EXPECT_EQ(m_error, std::string("既存の観測ファイル") + c.why + "、受信した観測と併合できませんでした。\r\n" + m_out +
                           "\r\n元のファイルはそのまま残してあります。");
    EXPECT_EQ(Read(m_out), c.existing);
  }
  // Received lines that are not UTF-8 (a Latin-1 byte in the note column)
  // have no UTF-16 form: the UTF-16 file stays.
  std::string latin1 = C;
  latin1[13] = '\xE9';
  ASSERT_TRUE(WriteBytesFile(m_dir + "reply_get-obs.json", Reply({latin1})));
  ASSERT_TRUE(WriteBytesFile(m_out, utf16(Lines({B1}))));
  EXPECT_EQ(Fetch("2024 AA1"), 0);
  EXPECT_EQ(m_error, "受信した観測を既存の観測ファイルの文字コード(UTF-16)で書けませんでした。\r\n" + m_out +
                         "\r\n元のファイルはそのまま残してあります。");
  EXPECT_EQ(Read(m_out), utf16(Lines({B1})));
}

// A file that is there but cannot be read may hold the user's own lines: it
// stays, whatever the reply. Root reads a file of any mode, so under root the
// fetch runs in a child as another user, to whom the folder is open.
TEST_F(ObsServiceTest, UnreadableLocalFileStays)
{
  ASSERT_TRUE(WriteBytesFile(m_dir + "reply_get-obs.json", Reply({Obs(' ', "10.500000", "MPC001")})));
  const std::string own = Lines({Obs(' ', "15.123450")});
  ASSERT_TRUE(WriteBytesFile(m_out, own));
  ASSERT_EQ(chmod(m_out.c_str(), 0200), 0);
  int ok = -1;
  if (geteuid() != 0) {
    ok = Fetch("2024 AA1");
  } else {
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(chown(m_out.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
    // The test program's own temporary folder, which holds m_dir: passable.
    const std::string parent = fs::path(m_dir).parent_path().parent_path().string();
    ASSERT_EQ(chmod(parent.c_str(), 0711), 0);
    const int status = FetchInChild([] { return setgid(kNobody) == 0 && setuid(kNobody) == 0; });
    ASSERT_EQ(chmod(parent.c_str(), 0700), 0);
    ASSERT_TRUE(WIFEXITED(status));
    ok = WEXITSTATUS(status);
  }
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(m_error, "既存の観測ファイルを読み込めないため、受信した観測と併合できませんでした。\r\n" + m_out +
                         "\r\n元のファイルはそのまま残してあります。");
  ASSERT_EQ(chmod(m_out.c_str(), 0600), 0);
  EXPECT_EQ(Read(m_out), own);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Memory running out while the file there is read or merged must leave that
// file as it is: a merge made without its lines would put the reply in their
// place. The fetch runs in a child with little address space to spare (the
// server stays in this process).
TEST_F(ObsServiceTest, FileThereKeptWhenMemoryRunsOut)
{
  const std::string own = Lines({Obs(' ', "15.123450")});
  const std::string kept = "\r\n元のファイルはそのまま残してあります。";
  struct Case {
    const char* name;
    int replyBlankLines;  // after the reply's line
    off_t size;           // of the file there: the user's line, then NUL bytes or blank lines
    bool blankLines;
    long roomMb;          // address space left to the child
    std::string error;
  } const cases[] = {
      // The read gives out long before the bytes past the user's line.
      {"file far larger than the room: its read runs out", 0, off_t{1} << 30, false, 96, "メモリーが足りません。" + kept},
      // Each line takes an entry of the merge's tables: room for the check
      // that the reply is of this object (some 450 MB for these 8 million
      // lines), not for the merge's two tables (some 850 MB). Both edges lie
      // far from the room, so that memory earlier tests left free on the
      // heap cannot let the merge through.
      {"many lines there: the merge runs out", 0, off_t{8} << 20, true, 620, "メモリーが足りません。" + kept},
      // A reply of 8 million lines: 16 MB as it comes and as text, with room
      // for both, not for the 380 MB table that finds its repeated lines.
      // Nothing is merged: the file there stays as it was.
      {"many lines in the reply: finding repeats runs out", 8 << 20, static_cast<off_t>(own.size()), false, 200,
       "メモリーが足りません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytesFile(m_dir + "reply_get-obs.json",
                               Reply({Obs(' ', "10.500000", "MPC001") + Repeat("\\n", c.replyBlankLines)})));
    if (c.blankLines) {
      ASSERT_TRUE(WriteBytesFile(m_out, own + std::string(static_cast<size_t>(c.size) - own.size(), '\n')));
    } else {
      ASSERT_TRUE(WriteBytesFile(m_out, own));
      ASSERT_EQ(truncate(m_out.c_str(), c.size), 0);
    }
    const int status = FetchInChild([&] {
      alarm(20);
      return LeaveRoom(c.roomMb);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(m_error, c.error);
    EXPECT_EQ(fs::file_size(m_out), static_cast<uintmax_t>(c.size));
    std::string head(own.size(), '\0');
    std::ifstream file(m_out, std::ios::binary);
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, own);
  }
}

// A reply near its 64 MB limit whose padding ("\r" escapes) comes to no
// text: as the room grows, memory gives out first while the reply comes in,
// then while its string is read out, and at last there is room for the
// whole fetch. At every room the fetch ends with the out-of-memory message
// or done, and the file there is only ever replaced by a done fetch.
TEST_F(ObsServiceTest, MemoryRunningOutAnywhereGivesItsMessageAndKeepsTheFile)
{
  const std::string own = Lines({Obs(' ', "15.123450")});
  const std::string line = Obs(' ', "10.500000", "MPC001");
  ASSERT_TRUE(WriteBytesFile(m_dir + "reply_get-obs.json", Reply({line + Repeat("\\r", 30 << 20)})));
  std::set<int> ends;
  for (long roomMb = 48; roomMb <= 224; roomMb += 8) {
    SCOPED_TRACE(roomMb);
    ASSERT_TRUE(WriteBytesFile(m_out, own));
    const int status = FetchInChild([&] {
      alarm(20);
      return LeaveRoom(roomMb);
    });
    ASSERT_TRUE(WIFEXITED(status));
    const int result = WEXITSTATUS(status);
    ends.insert(result);
    std::string now;
    ASSERT_TRUE(ReadWholeFile(m_out, now));
    if (result == 0) {
      EXPECT_EQ(m_error, "メモリーが足りません。");
      EXPECT_EQ(now, own);
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_NE(now.find(line), std::string::npos);
    }
  }
  // Both ends were reached: the scan spans the fetch's whole need.
  EXPECT_EQ(ends, (std::set<int>{0, 1}));
}
#endif

// The check reads the file a block of 64 KiB at a time: a file of one
// byte, of a whole block, or with one byte past it, is still the file seen.
TEST(ObsFileWriteBack, FilesOfEverySizeAgainstTheBlockAreTheFileSeen)
{
  const std::string dir = MakeTempDir("writeback-sizes");
  for (const size_t size : {size_t{1}, size_t{65536}, size_t{65537}, size_t{131073}}) {
    SCOPED_TRACE(size);
    const std::string path = dir + "sized.obs";
    ASSERT_TRUE(WriteBytesFile(path, std::string(size, 'x')));
    FileSeen seen = SeeFile(path);
    ASSERT_TRUE(ReadWholeFile(path, seen.bytes));
    EXPECT_EQ(ReplaceIfUnchanged(path, "new\r\n", seen), ReplaceEnd::Replaced);
  }
  fs::remove_all(dir);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The check just before the write-back compares the file with the bytes the
// merge was made from; it must not need a second copy of a file as large as
// the memory left, or the fetch would end in an exception with the merge lost.
TEST(ObsFileWriteBack, AFileLargerThanTheMemoryLeftIsComparedAndReplaced)
{
  const std::string dir = MakeTempDir("writeback");
  const std::string path = dir + "big.obs";
  ASSERT_TRUE(WriteBytesFile(path, "x"));
  ASSERT_EQ(truncate(path.c_str(), off_t{64} << 20), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);
    FileSeen seen = SeeFile(path);
    if (!ReadWholeFile(path, seen.bytes) || !LeaveRoom(16))
      _exit(2);
    int code = 4;  // memory gave out in the check
    try {
      const ReplaceEnd end = ReplaceIfUnchanged(path, "new\r\n", seen);
      code = end == ReplaceEnd::Replaced ? 0 : end == ReplaceEnd::Changed ? 5 : 6;
    } catch (const std::bad_alloc&) {
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Compared by size first: a failure must not print 64 MB.
  ASSERT_EQ(fs::file_size(path), 5u);
  std::string now;
  ASSERT_TRUE(ReadWholeFile(path, now));
  EXPECT_EQ(now, "new\r\n");
  // Nothing but the file is left: no temporary of an abandoned write.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}
#endif

TEST(ObsFileMerge, MergesTwoFiles)
{
  const std::string dir = MakeTempDir("merge");
  const std::string A = Obs(' ', "10.500000", "MPC001");
  const std::string C = Obs(' ', "20.500000", "MPC001");
  const std::string Bpub = Obs(' ', "15.123450", "MPC002");
  const std::string S = Obs('S', "12.000000", "MPC003");
  const std::string s = Obs('s', "12.000000", "MPC003");
  ASSERT_TRUE(WriteBytesFile(dir + "a.obs", Lines({C, A})));
  // The second file's published lines count too; its repeat of A is dropped.
  ASSERT_TRUE(WriteBytesFile(dir + "b.obs", Lines({Obs(' ', "10.500010", "MPC001"), S, s, Bpub}, "\n")));
  int n1 = -1, n2 = -1, n3 = -1;
  ASSERT_EQ(CTessaruneLib::MergeObservationFiles(dir + "a.obs", dir + "b.obs", dir + "out.obs", &n1, &n2, &n3), 1);
  EXPECT_EQ(n1, 2);
  EXPECT_EQ(n2, 2);
  EXPECT_EQ(n3, 1);
  std::string out;
  ASSERT_TRUE(ReadWholeFile(dir + "out.obs", out));
  EXPECT_EQ(out, Lines({A, S, s, Bpub, C}));

  ASSERT_TRUE(WriteBytesFile(dir + "empty.obs", ""));
  // An empty or missing second file, an output that cannot be written.
  const std::pair<const char*, const char*> failing[] = {
      {"empty.obs", "out2.obs"}, {"none.obs", "out2.obs"}, {"b.obs", "missing/out2.obs"}};
  for (const auto& [second, output] : failing) {
    SCOPED_TRACE(output);
    n1 = n2 = n3 = -1;
    EXPECT_EQ(CTessaruneLib::MergeObservationFiles(dir + "a.obs", dir + second, dir + output, &n1, &n2, &n3), 0);
    EXPECT_EQ(n1 + n2 + n3, 0);
    EXPECT_FALSE(FileExists(dir + output));
  }
  fs::remove_all(dir);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A merge that runs out of memory writes nothing: an empty or partial file
// would stand as the merge of the two. Each line takes an entry of the merge's
// table, so two files of blank lines need far more room than their bytes; the
// merge runs in a child with little address space to spare.
TEST(ObsFileMerge, NothingWrittenWhenMemoryRunsOut)
{
  const std::string dir = MakeTempDir("merge_memory");
  const std::string blank(std::size_t{1} << 20, '\n');
  ASSERT_TRUE(WriteBytesFile(dir + "a.obs", Lines({Obs(' ', "10.500000")}) + blank));
  ASSERT_TRUE(WriteBytesFile(dir + "b.obs", Lines({Obs(' ', "15.123450")}) + blank));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);
    if (!LeaveRoom(40))
      _exit(2);
    int n1 = -1, n2 = -1, n3 = -1;
    const int merged = CTessaruneLib::MergeObservationFiles(dir + "a.obs", dir + "b.obs", dir + "out.obs", &n1, &n2, &n3);
    _exit(merged == 0 && n1 + n2 + n3 == 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(FileExists(dir + "out.obs"));
  fs::remove_all(dir);
}
#endif

// Repeats are found within 0.00002 day of each other and at the same station
// only, on either side of any boundary of the grid the search uses.
TEST(ObsFileMerge, DuplicatesWithinTheToleranceOnly)
{
  const std::string dir = MakeTempDir("merge_tolerance");
  const struct {
    const char* first;
    const char* second;
    const char* secondCode;
    bool repeat;
  } cases[] = {
      {"10.500000", "10.500000", "G96", true},
      {"10.499990", "10.500005", "G96", true},   // 0.000015 across a grid boundary
      {"10.500005", "10.499990", "G96", true},
      {"10.500035", "10.500050", "G96", true},
      {"10.500019", "10.500000", "G96", true},
      {"10.499990", "10.500015", "G96", false},  // 0.000025
      {"10.500000", "10.500030", "G96", false},
      {"10.500000", "10.500000", "G97", false},  // another station
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.second + " " + c.secondCode);
    ASSERT_TRUE(WriteBytesFile(dir + "a.obs", Lines({Obs(' ', c.first), Obs(' ', "20.000000")})));
    ASSERT_TRUE(WriteBytesFile(dir + "b.obs", Lines({Obs(' ', c.second, "      ", c.secondCode), Obs(' ', "25.000000")})));
    int n1 = -1, n2 = -1, n3 = -1;
    ASSERT_EQ(CTessaruneLib::MergeObservationFiles(dir + "a.obs", dir + "b.obs", dir + "out.obs", &n1, &n2, &n3), 1);
    EXPECT_EQ(n1, 2);
    EXPECT_EQ(n2, c.repeat ? 1 : 2);
    EXPECT_EQ(n3, c.repeat ? 1 : 0);
  }
  fs::remove_all(dir);
}

// A repeat also lies within 10" of the line it repeats on the sky, the right
// ascension's difference shrunk by the cosine of the declination (here 10.5
// degrees: 0.67 s of time is 9.88", 0.68 s 10.03"), in either form of the
// columns (seconds, or decimal minutes) and across 0h.
TEST(ObsFileMerge, DuplicatesAtTheSamePlaceOnly)
{
  const std::string dir = MakeTempDir("merge_place");
  const char* const B = "10 30 00.00 +10 30 00.0 ";
  const struct {
    const char* first;
    const char* second;
    bool repeat;
  } cases[] = {
      {B, "10 30 00.67 +10 30 00.0 ", true},
      {B, "10 30 00.68 +10 30 00.0 ", false},
      {B, "10 30 10.00 +10 30 00.0 ", false},
      {B, "10 40 00.00 +10 30 00.0 ", false},
      {B, "20 30 00.00 +10 30 00.0 ", false},
      {B, "10 30 00.00 +10 30 09.9 ", true},
      {B, "10 30 00.00 +10 30 10.2 ", false},
      {B, "10 30 00.00 +10 30 20.0 ", false},
      {B, "10 30 00.00 +10 40 00.0 ", false},
      {B, "10 30 00.00 +20 30 00.0 ", false},
      {B, "10 30 00.00 -10 30 00.0 ", false},
      {"10 30 00.00 -10 30 05.0 ", "10 30 00.00 -10 30 00.0 ", true},
      {B, "10 30.0110  +10 30 00.0 ", true},   // 0.66 s
      {B, "10 30 00.00 +10 30.160  ", true},   // 9.6"
      {B, "10 30.0120  +10 30 00.0 ", false},  // 0.72 s
      {B, "10 30 00.00 +10 30.170  ", false},  // 10.2"
      {"10 30 50.01 +10 30 00.0 ", "10 30.8448  +10 30 00.0 ", true},  // 9.9997"
      {"00 00 00.10 +10 00 00.0 ", "23 59 59.95 +10 00 00.0 ", true},   // 0.15 s across 0h
      {"00 00 00.10 +10 00 00.0 ", "23 59 59.00 +10 00 00.0 ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + "/ " + c.second);
    ASSERT_TRUE(WriteBytesFile(dir + "a.obs", Lines({Obs(' ', "10.500000", "      ", "G96", c.first)})));
    ASSERT_TRUE(WriteBytesFile(dir + "b.obs", Lines({Obs(' ', "10.500000", "      ", "G96", c.second)})));
    int n1 = -1, n2 = -1, n3 = -1;
    ASSERT_EQ(CTessaruneLib::MergeObservationFiles(dir + "a.obs", dir + "b.obs", dir + "out.obs", &n1, &n2, &n3), 1);
    EXPECT_EQ(n3, c.repeat ? 1 : 0);
  }
  fs::remove_all(dir);
}

// The service's own time-outs: 30 s to connect, 2 min of silence while the
// answer is awaited or read, 1 min stalled while the request goes out, and
// 10 min for a whole transfer nobody can stop.
TEST(ObsService, TimeOuts)
{
  const HttpTimeouts t = MpcObsTimeouts();
  EXPECT_EQ(t.connectMs, 30000);
  EXPECT_EQ(t.receiveMs, 120000);
  EXPECT_EQ(t.sendMs, 60000);
  EXPECT_EQ(t.unattendedMs, 600000);
}

// A line's date key, year x 10000 + month x 100 + day from columns 16-19,
// 21-22 and 24-32, read from 32 columns on; a year before 1000, a month
// outside 1-12 or a key below 0 leaves the key of the line before (2024 01
// 01.25), and 0 before the first line with a date.
TEST(ObsFileMerge, DateKeysOfTheLines)
{
  const struct {
    const char* date;  // columns 16-32
    std::size_t length;
    double key;
  } cases[] = {
      {"2024 12 31.999999", 80, 20241231.999999}, {"1000 01 01.000000", 80, 10000101.0},
      {"0999 01 01.000000", 80, 20240101.25},     {"2024 00 10.000000", 80, 20240101.25},
      {"2024 13 10.000000", 80, 20240101.25},     {"2024 05 10.500000", 32, 20240510.5},
      {"2024 05 10.500000", 31, 20240101.25},
      {"1000 01 -10000100", 80, 0.0},             {"1000 01 -10000101", 80, 20240101.25},  // not negative
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " in " + std::to_string(c.length) + " columns");
    std::string line = Obs(' ', "01.000000");
    line.replace(15, 17, c.date);
    line.resize(c.length);
    const std::string text = Lines({Obs(' ', "01.250000"), line});
    std::vector<ObsLineEntry> entries(4);
    ASSERT_EQ(CTessaruneLib::ParseObsLines(text.data(), text.size(), 0, entries.data(), 4, 0), 2);
    EXPECT_NEAR(entries[1].m_dTimeKey, c.key, 1e-8);
  }
  // Before the first line with a date, the key is 0.
  const std::string undated = Lines({"an undated line"});
  ObsLineEntry entry{};
  ASSERT_EQ(CTessaruneLib::ParseObsLines(undated.data(), undated.size(), 0, &entry, 1, 0), 1);
  EXPECT_EQ(entry.m_dTimeKey, 0.0);
}

// Lines as the merge takes them: a published one (columns 72-77 not blank)
// has 77 columns at least and is left out of a file's own lines, with its
// satellite second line; a second line needs 's' in its column 15.
TEST(ObsFileMerge, LinesTakenAtTheirLengths)
{
  const std::string published = Obs('S', "10.500000", "MPC001").substr(0, 77);
  const std::string unpublished = Obs('S', "11.500000", "MPC001").substr(0, 76);
  const std::string second = std::string(14, ' ') + "s";
  const struct {
    const char* name;
    std::string text;
    int own;
    std::vector<std::pair<int, int>> lengths;  // of each line taken and of its second line
  } cases[] = {
      {"77 columns published", Lines({published, second}), 0, {{77, 15}}},
      {"76 columns not", Lines({unpublished, second}), 1, {{76, 15}}},
      {"a second line of 14 columns is a line", Lines({unpublished, second.substr(1)}), 2, {{76, 0}, {14, 0}}},
      {"a first line of 15 columns takes its second", Lines({std::string(14, ' ') + "S", second}), 1, {{15, 15}}},
      {"a reference in column 72 alone", Lines({Obs(' ', "10.500000", "X     ")}), 0, {{80, 0}}},
      {"a comment", Lines({"#" + published.substr(1)}), 1, {{77, 0}}},
      {"a comment of the other mark", Lines({"!" + published.substr(1)}), 1, {{77, 0}}},
      {"lines ending in LF, CR LF or nothing", "\r\n" + unpublished + "\n" + unpublished + "\r\n" + unpublished, 3,
       {{76, 0}, {76, 0}, {76, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ObsLineEntry> entries(8);
    EXPECT_EQ(CTessaruneLib::ParseObsLines(c.text.data(), c.text.size(), 1, entries.data(), 8, 0), c.own);
    ASSERT_EQ(CTessaruneLib::ParseObsLines(c.text.data(), c.text.size(), 0, entries.data(), 8, 0),
              static_cast<int>(c.lengths.size()));
    for (std::size_t i = 0; i < c.lengths.size(); ++i)
      EXPECT_EQ(std::make_pair(entries[i].m_nLineLen, entries[i].m_nSecondLen), c.lengths[i]) << i;
  }
  // Lines past the capacity are not taken.
  const std::string three = Lines({unpublished, unpublished, unpublished});
  std::vector<ObsLineEntry> entries(3);
  EXPECT_EQ(CTessaruneLib::ParseObsLines(three.data(), three.size(), 0, entries.data(), 2, 0), 2);
  EXPECT_EQ(entries[2].m_pLine, nullptr);
}

TEST(ObsFileMerge, DuplicatesOnRealObservations)
{
  TSR_REQUIRE_DATA(path, "obs/mpc80/neosjl_99942.dat");
  const std::string dir = MakeTempDir("merge_real");
  // A file merged with itself: every line of at least 80 characters is a
  // duplicate; the merged file holds each observation once, in date order.
  int n1 = 0, n2 = 0, n3 = 0;
  ASSERT_EQ(CTessaruneLib::MergeObservationFiles(path, path, dir + "out.obs", &n1, &n2, &n3), 1);
  EXPECT_GT(n1, 7000);
  EXPECT_EQ(n2 + n3, n1);
  EXPECT_GT(n3, n1 * 9 / 10);
  std::string out;
  ASSERT_TRUE(ReadWholeFile(dir + "out.obs", out));
  std::vector<ObsLineEntry> entries(n1 + n2 + 8);
  const int count = CTessaruneLib::ParseObsLines(out.data(), out.size(), 0, entries.data(),
                                                 static_cast<int>(entries.size()), 0);
  EXPECT_EQ(count, n1 + n2);
  for (int i = 1; i < count; ++i)
    ASSERT_LE(entries[i - 1].m_dTimeKey, entries[i].m_dTimeKey) << i;
  fs::remove_all(dir);
}

} // namespace
