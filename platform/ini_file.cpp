#include "platform/ini_file.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text_util.h"

namespace {


// The file's lines without their line ends; empty when it cannot be read.
// False when the file exists but cannot be read or decoded: a write must then
// leave it alone rather than replace every setting in it.
bool ReadLines(const std::string& path, std::vector<std::string>& lines)
{
  lines.clear();
  std::string bytes, text;
  if (path.empty() || !FileExists(path))
    return true;
  if (!ReadWholeFile(path, bytes) || !DecodeTextBytes(bytes, text))
    return false;
  ForEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
  return true;
}

// "[name]" → name; false for other lines.
bool SectionName(const std::string& line, std::string& name)
{
  const std::string_view t = TrimSpace(line);
  if (t.size() < 2 || t.front() != '[')
    return false;
  const size_t close = t.find(']');
  if (close == std::string::npos)
    return false;
  name = TrimSpace(t.substr(1, close - 1));
  return true;
}

bool KeyValue(const std::string& line, std::string& key, std::string& value)
{
  size_t eq = line.find('=');
  if (eq == std::string::npos)
    return false;
  key = TrimSpace(std::string_view(line).substr(0, eq));
  value = TrimSpace(std::string_view(line).substr(eq + 1));
  return true;
}

// Index range [begin, end) of the section's body lines; begin = -1 when absent.
void FindSection(const std::vector<std::string>& lines, const std::string& section, long& header, size_t& end)
{
  header = -1;
  end = lines.size();
  std::string name;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!SectionName(lines[i], name))
      continue;
    if (header >= 0) {
      end = i;
      return;
    }
    if (EqualsNoCaseAscii(name, section))
      header = static_cast<long>(i);
  }
}

// A value as a lookup gives it: one pair of enclosing quotes removed.
std::string Unquoted(const std::string& v)
{
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

bool Lookup(const std::string& path, const std::string& section, const std::string& key, std::string& value)
{
  std::vector<std::string> lines;
  ReadLines(path, lines);
  long header;
  size_t end;
  FindSection(lines, section, header, end);
  if (header < 0)
    return false;
  std::string k, v;
  for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
    if (KeyValue(lines[i], k, v) && EqualsNoCaseAscii(k, key)) {
      value = Unquoted(v);
      return true;
    }
  }
  return false;
}

// The number a value holds as the kind of key reads it; false when it holds none.
bool NumberOf(const std::string& value, IniNumber kind, double& number)
{
  if (kind == IniNumber::Real)
    return ParseDouble(value, number);
  long n = 0;
  if (!ParseInt(value, n) || n < INT_MIN || n > INT_MAX)
    return false;
  number = static_cast<double>(n);
  return true;
}

std::string NumberKey(const std::string& section, const std::string& key)
{
  return UpperAscii(section + "\n" + key);
}

// Holds the settings file itself locked (flock) over one read-modify-write,
// so that two instances writing at once merge their keys instead of each
// rewriting the file it read before the other's write. A write replaces the
// file by a rename, so the lock is taken again when the name has meanwhile
// come to stand for a newer file. A holder that never lets go (a stopped
// process, a debugger, a suspended machine) is waited for a few seconds, and
// then the write is refused: written without the lock, it would be undone by
// the holder's own write the moment it goes on, which rewrites the file it
// read before.
class SettingsFileLock {
public:
  SettingsFileLock(const std::string& path, int waitMs)
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
      m_fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
      if (m_fd < 0) {
        m_unusable = true;  // the write itself will fail and say so
        return;
      }
      bool taken;
      while (!(taken = flock(m_fd, LOCK_EX | LOCK_NB) == 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      struct stat held, named;
      if (taken && fstat(m_fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
          held.st_dev == named.st_dev)
        return;
      close(m_fd);
      m_fd = -1;
      if (std::chrono::steady_clock::now() >= deadline)
        return;
    }
  }
  ~SettingsFileLock()
  {
    if (m_fd >= 0)
      close(m_fd);
  }
  SettingsFileLock(const SettingsFileLock&) = delete;
  SettingsFileLock& operator=(const SettingsFileLock&) = delete;

  // Another writer still held the file when the wait ran out.
  bool Busy() const { return m_fd < 0 && !m_unusable; }

private:
  int m_fd = -1;
  bool m_unusable = false;
};

} // namespace

std::string IniFile::GetString(const std::string& section, const std::string& key, const std::string& def) const
{
  std::string value;
  if (Lookup(m_path, section, key, value))
    return value;
  std::string d = def;
  while (!d.empty() && d.back() == ' ')
    d.pop_back();
  return d;
}

namespace {

// The lines no lookup reads (see LineFaults).
std::vector<int> UnreadableIn(const std::vector<std::string>& lines)
{
  std::vector<int> unreadable;
  bool inSection = false;
  std::string name, key, value;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view t = TrimSpace(lines[i]);
    if (t.empty() || t.front() == ';')
      continue;
    if (SectionName(lines[i], name))
      inSection = true;
    else if (!inSection || !KeyValue(lines[i], key, value))
      unreadable.push_back(static_cast<int>(i) + 1);
  }
  return unreadable;
}

// The section's lines whose value is no number (see LineFaults).
std::vector<int> NotNumbersIn(const std::vector<std::string>& lines, const std::string& section,
                              const std::function<IniNumber(std::string_view key)>& kindOf)
{
  long header;
  size_t end;
  FindSection(lines, section, header, end);
  std::vector<int> found;
  std::vector<std::string> seen;
  std::string key, value;
  double number = 0;
  for (size_t i = static_cast<size_t>(header + 1); header >= 0 && i < end; ++i) {
    if (!KeyValue(lines[i], key, value))
      continue;
    // A later line of a key already seen is never read.
    const std::string upper = NumberKey({}, key);
    if (std::find(seen.begin(), seen.end(), upper) != seen.end())
      continue;
    seen.push_back(upper);
    const IniNumber kind = kindOf(key);
    value = Unquoted(value);
    if (kind != IniNumber::None && !value.empty() && !NumberOf(value, kind, number))
      found.push_back(static_cast<int>(i) + 1);
  }
  return found;
}

} // namespace

IniLineFaults IniFile::LineFaults(const std::string& section,
                                  const std::function<IniNumber(std::string_view key)>& kindOf) const
{
  std::vector<std::string> lines;
  ReadLines(m_path, lines);
  return {UnreadableIn(lines), NotNumbersIn(lines, section, kindOf)};
}

namespace {

double ReadNumber(const std::string& path, const std::string& section, const std::string& key, IniNumber kind,
                  double def, std::map<std::string, double>& notNumbers)
{
  std::string value;
  if (!Lookup(path, section, key, value) || value.empty())
    return def;
  double number = 0;
  if (NumberOf(value, kind, number))
    return number;
  notNumbers[NumberKey(section, key)] = def;
  return def;
}

} // namespace

int IniFile::GetInt(const std::string& section, const std::string& key, int def) const
{
  return static_cast<int>(ReadNumber(m_path, section, key, IniNumber::Integer, def, m_notNumbers));
}

double IniFile::GetReal(const std::string& section, const std::string& key, double def) const
{
  return ReadNumber(m_path, section, key, IniNumber::Real, def, m_notNumbers);
}

bool IniFile::WriteString(const std::string& section, const char* key, const char* value, std::string* error)
{
  if (m_path.empty())
    return false;
  // Deleting from a file that is not there changes nothing (and must not
  // create it for the lock).
  if ((key == nullptr || value == nullptr) && !FileExists(m_path))
    return true;
  const auto notNumber = key ? m_notNumbers.find(NumberKey(section, key)) : m_notNumbers.end();
  double number = 0;
  if (notNumber != m_notNumbers.end() && value && ParseDouble(value, number) && number == notNumber->second)
    return true;
  m_lastLockBusy = false;
  const SettingsFileLock lock(m_path, m_lockWaitMs);
  if (lock.Busy()) {
    m_lastLockBusy = true;
    if (error)
      *error = FormatC("別のプロセスが設定ファイルを書き込み中のまま、%d秒たっても終わりませんでした: %s",
                       (m_lockWaitMs + 999) / 1000, m_path.c_str());
    return false;
  }
  std::vector<std::string> lines;
  if (!ReadLines(m_path, lines)) {
    if (error)
      *error = "設定ファイルを読めませんでした: " + m_path;
    return false;
  }
  long header;
  size_t end;
  FindSection(lines, section, header, end);
  if (key == nullptr) {
    if (header < 0)
      return true;
    lines.erase(lines.begin() + header, lines.begin() + static_cast<long>(end));
  } else {
    const std::string entry = std::string(key) + "=" + (value ? value : "");
    bool done = false;
    if (header >= 0) {
      std::string k, v;
      for (size_t i = static_cast<size_t>(header) + 1; i < end && !done; ++i) {
        if (KeyValue(lines[i], k, v) && EqualsNoCaseAscii(k, key)) {
          if (value)
            lines[i] = entry;
          else
            lines.erase(lines.begin() + static_cast<long>(i));
          done = true;
        }
      }
      if (!done && value) {
        // After the section's last non-blank line.
        size_t at = end;
        while (at > static_cast<size_t>(header) + 1 && TrimSpace(lines[at - 1]).empty())
          --at;
        lines.insert(lines.begin() + static_cast<long>(at), entry);
      }
    } else if (value) {
      lines.push_back("[" + section + "]");
      lines.push_back(entry);
    } else {
      return true;
    }
  }
  std::string text;
  for (const std::string& l : lines)
    text += l + "\r\n";
  if (!WriteFileAtomic(m_path, text, error))
    return false;
  ForgetNotNumbers(section, key);
  return true;
}

// A key written (or deleted, or its section) holds the text written now.
void IniFile::ForgetNotNumbers(const std::string& section, const char* key)
{
  const std::string prefix = NumberKey(section, {});
  for (auto it = m_notNumbers.begin(); it != m_notNumbers.end();)
    if (key ? it->first == NumberKey(section, key) : it->first.compare(0, prefix.size(), prefix) == 0)
      it = m_notNumbers.erase(it);
    else
      ++it;
}

bool IniFile::WriteInt(const std::string& section, const std::string& key, int value, std::string* error)
{
  const std::string v = std::to_string(value);
  return WriteString(section, key.c_str(), v.c_str(), error);
}
