/*
 * Helpers for the scan's files. State-table fields are escaped so a value cannot break the tab and
 * line layout, and are unescaped back. Whole files are read with the leading BOM stripped and
 * written whole with a BOM through an atomic replace. When a write fails, the likely cause is
 * named. Text is split into non-empty lines and tab fields, leading numbers are parsed, and local
 * time is formatted.
 */
#include "neocp/scan_files.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <type_traits>

#include "platform/encoding.h"
#include "platform/files.h"

namespace {

constexpr long kMaxReadBytes = 268435456;  // 256 MiB

// from_chars on the text after its leading blanks and one optional '+'.
template <class T>
T LeadingNumber(const std::string& text, T zero)
{
  size_t i = 0;
  // from_chars accepts neither leading blanks nor '+', so those are skipped first; text after the
  // number is ignored, e.g. " +12abc" gives 12.
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    ++i;
  if (i < text.size() && text[i] == '+')
    ++i;
  T v = zero;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  if constexpr (std::is_floating_point_v<T>) {
    // A missing or out-of-range number gives zero rather than a partial value.
    if (std::from_chars(first, last, v, std::chars_format::general).ec != std::errc())
      return zero;
  } else {
    if (std::from_chars(first, last, v).ec != std::errc())
      return zero;
  }
  return v;
}

} // namespace

std::string EscapeStateField(const std::string& text)
{
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
    // The backslash is escaped too, so the unescape can tell a literal "\t" from an escaped tab.
    case '\\': out += "\\\\"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    default: out += c; break;
    }
  }
  return out;
}

std::string UnescapeStateField(const std::string& text)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone trailing backslash is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    // Any other escaped character stands for itself: "\\x" gives "x" and "\\\\" gives one
    // backslash.
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

int ReadUtf8File(const std::string& path, std::string& text)
{
  // On every failure path the text stays empty and 0 is returned.
  text.clear();
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f)
    return 0;
  if (std::fseek(f.get(), 0, SEEK_END) != 0)
    return 0;
  const long size = std::ftell(f.get());
  // Files over 256 MiB are refused before any memory is allocated for them.
  if (size < 0 || size > kMaxReadBytes || std::fseek(f.get(), 0, SEEK_SET) != 0)
    return 0;
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
    return 0;
  if (bytes.size() > 2 && bytes.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0)
    bytes.erase(0, kUtf8Bom.size());
  text = std::move(bytes);
  return 1;
}

int WriteUtf8BomFile(const std::string& path, const std::string& text)
{
  // Whole or not at all, as every other file of the scan: a log, clone track
  // or group file cut short by a full disk or a kill would read as a whole
  // one.
  return WriteUtf8BomFileReplacing(path, text);
}

int WriteUtf8BomFileReplacing(const std::string& path, const std::string& text)
{
  std::string bytes(kUtf8Bom);
  bytes += text;
  return WriteFileAtomic(path, bytes) ? 1 : 0;
}

std::string WriteFailureCause(const std::string& folder)
{
  // Less than one file system block left is a full disk to every writer.
  struct statvfs fs;
  // f_bavail is the block count open to unprivileged writers; times the fragment size it gives the
  // free bytes.
  if (statvfs(folder.c_str(), &fs) == 0 && static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < 4096)
    return "ディスクに空きがありません";
  if (access(folder.c_str(), W_OK) != 0)
    return "書き込みが許されていません";
  // Empty when neither cause is found.
  return {};
}

void SplitLines(const std::string& text, std::vector<std::string>& lines)
{
  std::vector<int> numbers;
  SplitNumberedLines(text, lines, numbers);
}

void SplitNumberedLines(const std::string& text, std::vector<std::string>& lines, std::vector<int>& numbers)
{
  lines.clear();
  numbers.clear();
  size_t start = 0;
  // The loop runs while start <= size, so a last line without '\n' is still taken. A trailing '\n'
  // leaves an empty piece, which is dropped.
  for (int number = 1; start <= text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string piece = text.substr(start, end - start);
    while (!piece.empty() && piece.back() == '\r')
      piece.pop_back();
    // Empty lines are skipped but still counted: "a\r\n\nb" gives lines {"a","b"} with numbers
    // {1,3}.
    if (!piece.empty()) {
      lines.push_back(std::move(piece));
      numbers.push_back(number);
    }
    start = end + 1;
  }
}

void SplitTabFields(const std::string& line, std::vector<std::string>& fields)
{
  fields.clear();
  // Empty fields are kept, so n tabs always give n+1 fields, and an empty line gives one empty
  // field.
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string::npos) {
      fields.push_back(line.substr(start));
      return;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

int CompareDoublesAscending(const void* a, const void* b)
{
  const double x = *static_cast<const double*>(a);
  const double y = *static_cast<const double*>(b);
  // qsort-style order; a NaN compares equal to everything.
  return x < y ? -1 : x > y ? 1 : 0;
}

double ParseLeadingDouble(const std::string& text)
{
  return LeadingNumber<double>(text, 0.0);
}

int ParseLeadingInt(const std::string& text)
{
  return LeadingNumber<int>(text, 0);
}

std::string FormatLocalTime(std::time_t t, const char* format)
{
  std::tm local{};
  char text[128];
  // An empty result comes back when the time cannot be converted, or when the formatted text is
  // empty or needs more than 127 bytes.
  if (!localtime_r(&t, &local) || std::strftime(text, sizeof text, format, &local) == 0)
    return "";
  return text;
}

std::string FormatLocalNow(const char* format)
{
  return FormatLocalTime(std::time(nullptr), format);
}
