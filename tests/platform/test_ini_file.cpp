#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "tests/common/test_data.h"

namespace {

// Unreadable lines only: no key is read as a number.
IniNumber NoNumbers(std::string_view) { return IniNumber::None; }
const auto kNoNumbers = NoNumbers;

std::string WriteText(const std::string& dir, const std::string& text)
{
  const std::string path = dir + "Tessarune.INI";
  EXPECT_TRUE(WriteFileAtomic(path, text));
  return path;
}

std::string ReadText(const std::string& path)
{
  std::string s;
  ReadWholeFile(path, s);
  return s;
}

} // namespace

TEST(IniFile, ReadsAsTheWindowsProfileFunctionsDo)
{
  const std::string dir = MakeTempDir("ini");
  IniFile ini(WriteText(dir, "[System]\r\n"
                             "  ObsLat = 35.5  \r\n"
                             "QUOTED=\"  spaced  \"\r\n"
                             "single='x'\r\n"
                             "half=\"open\n"
                             "empty=\r\n"
                             "neg=-120\r\n"
                             "junk=12abc\r\n"
                             "text=abc\r\n"
                             "[OTHER]\r\n"
                             "obslat=1\r\n"));
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"SYSTEM", "OBSLAT", "35.5"},        // case of section and key ignored, value trimmed
      {"system", "quoted", "  spaced  "},  // one pair of enclosing quotes removed
      {"SYSTEM", "SINGLE", "x"},
      {"SYSTEM", "HALF", "\"open"},        // unmatched quote kept
      {"SYSTEM", "EMPTY", ""},
      {"SYSTEM", "MISSING", "def"},        // default when absent
      {"NOSECTION", "OBSLAT", "def"},
      {"OTHER", "OBSLAT", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ini.GetString(c.section, c.key, "def"), c.expected);
  }
  EXPECT_EQ(ini.GetString("SYSTEM", "MISSING", "def   "), "def");  // trailing blanks of a default cut
  EXPECT_EQ(ini.GetInt("SYSTEM", "NEG", 7), -120);
  EXPECT_EQ(ini.GetInt("SYSTEM", "EMPTY", 7), 7);
  EXPECT_EQ(ini.GetInt("SYSTEM", "MISSING", -30000), -30000);
}

// A number key whose text is no number reads as the default, not as 0 or its
// leading digits; a save of that default leaves the user's text in the file
// until the setting changes, and the lines are named.
TEST(IniFile, TextThatIsNoNumberKeepsTheDefaultAndStays)
{
  const std::string dir = MakeTempDir("ini");
  const std::string text = "[SYSTEM]\r\n"
                           "OBSLAT=abc\r\n"          // 2
                           "OBSTZ=9,5\r\n"           // 3
                           "WIDTH=12x\r\n"           // 4
                           "HEIGHT=1.5\r\n"          // 5: no whole number
                           "BIG=99999999999\r\n"     // 6: beyond int
                           "TINY=1e-400\r\n"         // 7: beyond double
                           "SPLIT=\" -40 \"\r\n"     // quoted, a number
                           "OBSLON=+139.75\r\n"
                           "EMPTY=\r\n"
                           "NAME=abc\r\n"            // text key
                           "obslat=also abc\r\n"     // a repeat no lookup reads
                           "[OTHER]\r\n"
                           "OBSTZ=x\r\n";
  IniFile ini(WriteText(dir, text));
  EXPECT_EQ(ini.GetReal("SYSTEM", "OBSLAT", 35.7), 35.7);
  EXPECT_EQ(ini.GetReal("system", "obstz", 9.0), 9.0);
  EXPECT_EQ(ini.GetInt("SYSTEM", "WIDTH", 500), 500);
  EXPECT_EQ(ini.GetInt("SYSTEM", "HEIGHT", 300), 300);
  EXPECT_EQ(ini.GetInt("SYSTEM", "BIG", 7), 7);
  EXPECT_EQ(ini.GetReal("SYSTEM", "TINY", 2.5), 2.5);
  EXPECT_EQ(ini.GetInt("SYSTEM", "SPLIT", 0), -40);
  EXPECT_EQ(ini.GetReal("SYSTEM", "OBSLON", 0), 139.75);
  EXPECT_EQ(ini.GetReal("SYSTEM", "EMPTY", 1.25), 1.25);
  const auto kindOf = [](std::string_view key) {
    for (const char* real : {"OBSLAT", "OBSTZ", "OBSLON", "TINY", "EMPTY"})
      if (key == real || key == "obslat")
        return IniNumber::Real;
    return key == "NAME" ? IniNumber::None : IniNumber::Integer;
  };
  EXPECT_EQ(ini.LineFaults("SYSTEM", kindOf).notNumbers, (std::vector<int>{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(ini.LineFaults("ABSENT", kindOf).notNumbers, std::vector<int>{});

  // The defaults written back (as the program formats them) change nothing.
  ASSERT_TRUE(ini.WriteString("SYSTEM", "OBSLAT", "35.7000"));
  ASSERT_TRUE(ini.WriteInt("SYSTEM", "WIDTH", 500));
  ASSERT_TRUE(ini.WriteString("SYSTEM", "OBSTZ", "9.00"));
  EXPECT_EQ(ReadText(ini.Path()), text);
  // A changed setting is written, and from then on every write of it.
  ASSERT_TRUE(ini.WriteInt("SYSTEM", "WIDTH", 640));
  ASSERT_TRUE(ini.WriteInt("SYSTEM", "WIDTH", 500));
  ASSERT_TRUE(ini.WriteString("SYSTEM", "OBSLAT", "36"));
  ASSERT_TRUE(ini.WriteString("SYSTEM", "OBSLAT", "35.7"));
  // A deleted section's keys are no longer the user's text.
  ASSERT_TRUE(ini.WriteString("SYSTEM", nullptr, nullptr));
  ASSERT_TRUE(ini.WriteString("SYSTEM", "OBSTZ", "9"));
  EXPECT_EQ(ReadText(ini.Path()), "[OTHER]\r\nOBSTZ=x\r\n[SYSTEM]\r\nOBSTZ=9\r\n");
}

TEST(IniFile, MissingFileReadsDefaultsAndFirstWriteCreatesIt)
{
  const std::string dir = MakeTempDir("ini");
  IniFile ini(dir + "Tessarune.INI");
  EXPECT_EQ(ini.GetString("SYSTEM", "SIGNATURE", "x"), "x");
  EXPECT_EQ(ini.GetInt("SYSTEM", "MAINWND_W", 0), 0);
  ASSERT_TRUE(ini.WriteString("SYSTEM", "SIGNATURE", "T. Tester"));
  EXPECT_EQ(ReadText(ini.Path()), "[SYSTEM]\r\nSIGNATURE=T. Tester\r\n");

  IniFile nowhere(dir + "no/such/folder/Tessarune.INI");
  EXPECT_FALSE(nowhere.WriteString("SYSTEM", "A", "1"));
}

TEST(IniFile, WritesReplaceDeleteAndKeepTheRest)
{
  const std::string dir = MakeTempDir("ini");
  IniFile ini(WriteText(dir, "; comment\r\n[SYSTEM]\r\nA=1\r\nb=2\r\n\r\n[ELMMEMO1]\r\nA=memo\r\n"));
  ASSERT_TRUE(ini.WriteString("system", "B", "two"));   // replaced in place, key spelling of the write
  ASSERT_TRUE(ini.WriteString("SYSTEM", "C", "3"));     // appended after the section's last entry
  ASSERT_TRUE(ini.WriteString("SYSTEM", "A", nullptr)); // null value deletes
  ASSERT_TRUE(ini.WriteInt("NEW", "N", -5));
  EXPECT_EQ(ReadText(ini.Path()),
            "; comment\r\n[SYSTEM]\r\nB=two\r\nC=3\r\n\r\n[ELMMEMO1]\r\nA=memo\r\n[NEW]\r\nN=-5\r\n");
  ASSERT_TRUE(ini.WriteString("ELMMEMO1", nullptr, nullptr));  // null key deletes the section
  EXPECT_EQ(ini.GetString("ELMMEMO1", "A"), "");
  EXPECT_EQ(ini.GetString("SYSTEM", "C"), "3");
  EXPECT_TRUE(ini.WriteString("ABSENT", "X", nullptr));       // deleting nothing succeeds
}

// The lines no lookup reads are named for the user, and every write keeps
// them: a setting typed without "=" must not vanish at the next save.
TEST(IniFile, LinesNoLookupReadsAreNamedAndWritesKeepThem)
{
  const std::string dir = MakeTempDir("ini");
  const std::string text = "ORPHAN=1\r\n"      // 1: before any section
                           "; comment\r\n"
                           "\r\n"
                           "[SYSTEM]\r\n"
                           "OBSLAT=35.7\r\n"
                           "OBSLON 139.7\r\n"  // 6: no "="
                           "[OTHER\r\n"        // 7: no "]"
                           "  \t\r\n"
                           "=empty key\r\n"
                           "X=1\r\n";
  IniFile ini(WriteText(dir, text));
  EXPECT_EQ(ini.LineFaults("SYSTEM", kNoNumbers).unreadable, (std::vector<int>{1, 6, 7}));
  ASSERT_TRUE(ini.WriteString("SYSTEM", "OBSLAT", "36"));
  ASSERT_TRUE(ini.WriteString("SYSTEM", "OBSLON", "140"));
  ASSERT_TRUE(ini.WriteInt("NEW", "N", 5));
  const std::string written = ReadText(ini.Path());
  for (const char* kept : {"ORPHAN=1\r\n", "OBSLON 139.7\r\n", "[OTHER\r\n"})
    EXPECT_NE(written.find(kept), std::string::npos) << kept;
  EXPECT_EQ(ini.LineFaults("SYSTEM", kNoNumbers).unreadable, (std::vector<int>{1, 6, 7}));
  EXPECT_EQ(IniFile(dir + "absent.INI").LineFaults("SYSTEM", kNoNumbers).unreadable, std::vector<int>{});
}

TEST(IniFile, ReadsLfOnlyAndUtf16Files)
{
  const std::string dir = MakeTempDir("ini");
  IniFile lf(WriteText(dir, "[SYSTEM]\nSIGNATURE=山田\n"));
  EXPECT_EQ(lf.GetString("SYSTEM", "SIGNATURE"), "山田");

  std::string utf16;
  // A settings file saved as UTF-16 by a Windows editor.
  ASSERT_TRUE(Utf8ToUtf16Le("[SYSTEM]\r\nOBSTZ=9.5\r\n", utf16, true));
  IniFile wide(WriteText(MakeTempDir("ini"), utf16));
  EXPECT_EQ(wide.GetString("SYSTEM", "OBSTZ"), "9.5");
}

// A file that begins with two byte-order marks (saved twice by an editor that
// adds one) keeps its first section: its keys read, and a write replaces the
// key in place instead of appending a second [SYSTEM] that is never read.
TEST(IniFile, RepeatedByteOrderMarksHideNothing)
{
  std::string utf16;
  ASSERT_TRUE(Utf8ToUtf16Le("\xEF\xBB\xBF[SYSTEM]\r\nDE441FILE=/x/de441.bin\r\n", utf16, true));  // FF FE FF FE
  const std::pair<const char*, std::string> files[] = {
      {"UTF-8", "\xEF\xBB\xBF\xEF\xBB\xBF[SYSTEM]\r\nDE441FILE=/x/de441.bin\r\n"},  // the fuzzed settings file
      {"UTF-8, three marks", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[SYSTEM]\r\nDE441FILE=/x/de441.bin\r\n"},
      {"UTF-16", utf16},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    IniFile ini(WriteText(MakeTempDir("ini"), bytes));
    EXPECT_EQ(ini.GetString("SYSTEM", "DE441FILE"), "/x/de441.bin");
    ASSERT_TRUE(ini.WriteString("SYSTEM", "DE441FILE", "/y/de441.bin"));
    EXPECT_EQ(ini.GetString("SYSTEM", "DE441FILE"), "/y/de441.bin");
    EXPECT_EQ(ReadText(ini.Path()), "[SYSTEM]\r\nDE441FILE=/y/de441.bin\r\n");
  }
}

TEST(IniFile, AnUndecodableFileIsNeverReplacedByAWrite)
{
  // A Latin-1 byte followed by a line end is neither UTF-8 nor code page 932.
  const std::string original = "[SYSTEM]\r\nOBSFOLDER=/home/caf\xE9\r\nOBSLAT=35.5\r\n";
  IniFile ini(WriteText(MakeTempDir("ini"), original));
  EXPECT_EQ(ini.GetString("SYSTEM", "OBSLAT", "35.7"), "35.7");
  EXPECT_FALSE(ini.WriteString("SYSTEM", "OBSTZ", "9.00"));
  EXPECT_EQ(ReadText(ini.Path()), original);
}

// Two processes writing distinct keys at once: every write is a whole
// read-modify-write under the file's lock, so no key of either is lost.
TEST(IniFile, TwoWriterProcessesKeepEveryKey)
{
  const std::string path = MakeTempDir("ini_writers") + "Tessarune.INI";
  constexpr int kWrites = 300;
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = fork();
    if (writers[w] == 0) {
      IniFile ini(path);
      bool ok = true;
      for (int i = 0; i < kWrites; ++i)
        ok = ini.WriteInt("SYSTEM", std::string(1, static_cast<char>('A' + w)) + std::to_string(i), i) && ok;
      _exit(ok ? 0 : 1);
    }
    ASSERT_GT(writers[w], 0);
  }
  for (pid_t p : writers) {
    int status = 0;
    waitpid(p, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  IniFile ini(path);
  int lost = 0;
  for (char w : {'A', 'B'})
    for (int i = 0; i < kWrites; ++i)
      lost += ini.GetInt("SYSTEM", std::string(1, w) + std::to_string(i), -1) != i;
  EXPECT_EQ(lost, 0) << "of " << 2 * kWrites << " keys";
}

// A writer stopped while it holds the file (a suspended process, a debugger)
// has read the file and will rewrite it from what it read when it goes on.
// The other process's write that cannot get the file in time is refused and
// says so: written unlocked, it would report success and then be undone.
// Every write that answered true is in the file at the end.
TEST(IniFile, AWriteRefusedBehindAStoppedWriterLosesNothing)
{
  const std::string path = MakeTempDir("ini_stopped") + "Tessarune.INI";
  IniFile ini(path);
  ASSERT_TRUE(ini.WriteString("SYSTEM", "OLD", "1"));
  int held[2], resume[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(resume), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // The steps of a write, with the stop between its read and its rename.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    const bool ok = fd >= 0 && flock(fd, LOCK_EX) == 0 && ReadWholeFile(path, text);
    char c = ok ? 'y' : 'n';
    if (write(held[1], &c, 1) != 1 || read(resume[0], &c, 1) != 1)
      _exit(2);
    _exit(ok && WriteFileAtomic(path, text + "HOLDER=1\r\n") ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(read(held[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  ini.SetLockWait(50);
  std::vector<std::pair<std::string, bool>> writes;
  std::string error;
  const bool behind = ini.WriteString("SYSTEM", "WHILEHELD", "2", &error);
  writes.emplace_back("WHILEHELD", behind);
  EXPECT_FALSE(behind);
  EXPECT_TRUE(ini.LastWriteFoundFileHeld());
  EXPECT_NE(error.find("別のプロセスが設定ファイルを書き込み中"), std::string::npos) << error;

  ASSERT_EQ(write(resume[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const bool after = ini.WriteString("SYSTEM", "AFTER", "3");
  writes.emplace_back("AFTER", after);
  EXPECT_TRUE(after);
  EXPECT_FALSE(ini.LastWriteFoundFileHeld());

  for (const auto& [key, answered] : writes) {
    if (answered) {
      EXPECT_NE(ini.GetString("SYSTEM", key), "") << key << " answered true and was lost";
    }
  }
  for (const char* key : {"OLD", "HOLDER"})
    EXPECT_NE(ini.GetString("SYSTEM", key), "") << key;
  close(held[0]);
  close(held[1]);
  close(resume[0]);
  close(resume[1]);
}
