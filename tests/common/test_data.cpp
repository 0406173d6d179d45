/*
 * Finds the reference data folder (TESSARUNE_TESTDATA, else ../shared/data beside TSR_SOURCE_DIR
 * or beside the source tree built in) and builds paths and skip messages from it. It also makes
 * temporary folders, whose paths a function-local static collects and removes when the program
 * ends, but only in the process that made them.
 */
#include "tests/common/test_data.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

std::string TestDataDir()
{
  std::string dir;
  if (const char* env = std::getenv("TESSARUNE_TESTDATA"); env && *env)
    dir = env;
  else if (const char* src = std::getenv("TSR_SOURCE_DIR"); src && *src)
    dir = std::string(src) + "/../shared/data";
  else  // started by hand, from any working folder
    dir = std::string(TSR_SOURCE_DIR_BUILT) + "/../shared/data";
  std::error_code ec;
  // A folder that is absent yields "" here, so TestDataPath also gives "" and TSR_REQUIRE_DATA
  // skips the test.
  if (!fs::is_directory(dir, ec))
    return "";
  if (dir.back() != '/')
    dir += '/';
  return dir;
}

std::string TestDataPath(const std::string& relative)
{
  const std::string dir = TestDataDir();
  return dir.empty() ? std::string() : dir + relative;
}

std::string TestSourcePath(const std::string& relative)
{
  const char* src = std::getenv("TSR_SOURCE_DIR");
  return std::string(src && *src ? src : TSR_SOURCE_DIR_BUILT) + "/" + relative;
}

std::string MissingDataMessage(const std::string& what)
{
  return "reference data not found: " + what + " (set TESSARUNE_TESTDATA to the shared data folder)";
}

bool TestDataFileExists(const std::string& path)
{
  std::error_code ec;
  return fs::exists(path, ec);
}

namespace {

// The folders MakeTempDir made, removed when the program ends (by the process
// that made them, not by a forked child).
class MadeFolders {
public:
  void Add(const fs::path& p) { m_paths.push_back(p); }
  ~MadeFolders()
  {
    // A forked child that ends normally runs this same static destructor; without the check it
    // would delete folders its parent still uses.
    if (getpid() != m_owner)
      return;
    std::error_code ec;
    for (const fs::path& p : m_paths)
      fs::remove_all(p, ec);
  }

private:
  pid_t m_owner = getpid();
  std::vector<fs::path> m_paths;
};

} // namespace

std::string MakeTempDir(const std::string& tag)
{
  static std::mt19937_64 rng(std::random_device{}());
  static MadeFolders made;
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    // A name that already exists makes create_directory fail, and the loop draws another number
    // until one is new.
    fs::path p = base / ("tsr_" + tag + "_" + std::to_string(rng() % 100000000));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      made.Add(p);
      return p.string() + "/";
    }
  }
}

std::string MakeLongFolder(const std::string& dir, size_t length)
{
  if (dir.size() + 4 > length)
    return std::string();
  // The two slashes (middle and trailing) take two bytes. For dir "/t/" and length 10, fill is 5,
  // giving "/t/aa/bbb" plus its slash: 10 bytes. The check above keeps fill at least 2, so each
  // half has a letter.
  const size_t fill = length - dir.size() - 2;
  const std::string folder = dir + std::string(fill / 2, 'a') + "/" + std::string(fill - fill / 2, 'b');
  std::error_code ec;
  fs::create_directories(folder, ec);
  return ec ? std::string() : folder;
}
