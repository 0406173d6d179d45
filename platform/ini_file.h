#pragma once
// Settings file in the Windows private-profile format, with that format's
// behaviour: sections and keys compared without regard to ASCII case, values
// trimmed and a pair of enclosing quotes removed, every write read-modify-
// written through at once (here to a temporary file renamed over the old one),
// CR LF line ends, a null value deleting its key. A missing file reads as
// empty and is created by the first write.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// How a key's value is read: as text, a whole number or a real number.
enum class IniNumber { None, Integer, Real };

// The faulty lines of a settings file (IniFile::LineFaults).
struct IniLineFaults {
  std::vector<int> unreadable;
  std::vector<int> notNumbers;
};

class IniFile {
public:
  explicit IniFile(std::string path = {}) : m_path(std::move(path)) {}

  const std::string& Path() const { return m_path; }
  void SetPath(std::string path)
  {
    m_path = std::move(path);
    m_notNumbers.clear();
  }

  // The stored text, or def (trailing blanks removed) when the key is absent.
  std::string GetString(const std::string& section, const std::string& key, const std::string& def = {}) const;
  // The stored number: def when the key is absent or empty, and def as well
  // when the text is not a whole number (an integer in int's range) or a
  // decimal number: a typed "abc" or "12x" must not become a setting of 0
  // or 12. Such a key is remembered with the def returned (see WriteString).
  int GetInt(const std::string& section, const std::string& key, int def) const;
  double GetReal(const std::string& section, const std::string& key, double def) const;

  // The file's faulty lines, counted from 1, from one read: unreadable, those
  // no lookup reads (neither blank, a comment (";"), a "[section]" header nor
  // a key=value line within a section; a write keeps them as they are);
  // notNumbers, the lines of section whose key kindOf reads as a number and
  // whose value (not empty) is none, as GetInt and GetReal would find it (the
  // first line of each key).
  IniLineFaults LineFaults(const std::string& section,
                           const std::function<IniNumber(std::string_view key)>& kindOf) const;

  // Writes key=value into section (created when missing). value == nullptr
  // deletes the key; key == nullptr deletes the whole section. Writers in
  // other processes take turns (an advisory lock on the file); when another
  // writer holds the file longer than the lock wait, nothing is written.
  // False when the file cannot be read or replaced or stays held; *error then
  // holds a one-line reason in Japanese when given. A number written to a key
  // whose text GetInt or GetReal could not read, equal to the default they
  // gave, changes nothing: the setting was not changed, and the user's text
  // stays in the file.
  bool WriteString(const std::string& section, const char* key, const char* value, std::string* error = nullptr);
  bool WriteInt(const std::string& section, const std::string& key, int value, std::string* error = nullptr);

  // How long a write waits for another process's write to end (5 s).
  void SetLockWait(int ms) { m_lockWaitMs = ms; }
  // The last write was refused because another writer held the file.
  bool LastWriteFoundFileHeld() const { return m_lastLockBusy; }

private:
  void ForgetNotNumbers(const std::string& section, const char* key);

  std::string m_path;
  int m_lockWaitMs = 5000;
  // Keys (section and key in upper case) whose text was no number, with the
  // default the read gave in its place.
  mutable std::map<std::string, double> m_notNumbers;
  bool m_lastLockBusy = false;
};
