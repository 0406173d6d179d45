/*
 * UTF-8 helpers that work on bytes, and small ASCII-only text routines. Character boundaries come
 * from skipping continuation bytes (10xxxxxx), so malformed input is counted or cut per byte
 * rather than rejected. FoldDisplayLines hands each line from ForEachLine to FoldLine, which
 * measures characters with Utf8CharLength and DisplayColumns.
 */
#include "platform/text_util.h"

#include <algorithm>

#include "platform/numbers.h"

namespace {

bool IsContinuation(unsigned char c)
{
  return (c & 0xC0) == 0x80;
}

char LowerAscii(char c)
{
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

void AppendUtf8(std::string& out, char32_t cp)
{
  // Example: U+3042 is below 0x10000, so it becomes three bytes, E3 81 82.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t Utf8CharLength(std::string_view text, size_t i)
{
  const unsigned char c = static_cast<unsigned char>(text[i]);
  // The lead byte's high bits give the length; a stray continuation or an invalid lead counts as
  // one byte.
  const size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  // A sequence cut off by the end, or followed by a byte that is not a continuation, also counts
  // as one byte, so a caller always advances.
  if (i + len > text.size())
    return 1;
  for (size_t k = 1; k < len; ++k)
    if (!IsContinuation(static_cast<unsigned char>(text[i + k])))
      return 1;
  return len;
}

std::string_view Utf8Prefix(std::string_view utf8, size_t n)
{
  size_t i = 0;
  // Each round takes a lead byte with its continuations; an n beyond the text's characters returns
  // the whole text.
  while (i < utf8.size() && n > 0) {
    ++i;
    while (i < utf8.size() && IsContinuation(static_cast<unsigned char>(utf8[i])))
      ++i;
    --n;
  }
  return utf8.substr(0, i);
}

size_t Utf8Length(std::string_view utf8)
{
  size_t n = 0;
  // Counts bytes that are not continuations, so an invalid byte counts as a character.
  for (char c : utf8)
    if (!IsContinuation(static_cast<unsigned char>(c)))
      ++n;
  return n;
}

namespace {

size_t DisplayColumns(std::string_view ch)
{
  const auto lead = static_cast<unsigned char>(ch[0]);
  if (lead < 0x80)
    return 1;
  // U+FF61..U+FFBF, the half-width forms (the kana and their marks among
  // them): EF BD A1..EF BE BF.
  if (ch.size() == 3 && lead == 0xEF) {
    const auto second = static_cast<unsigned char>(ch[1]), third = static_cast<unsigned char>(ch[2]);
    if ((second == 0xBD && third >= 0xA1) || second == 0xBE)
      return 1;
  }
  return 2;
}

void FoldLine(std::string_view line, size_t columns, std::string_view eol, std::string& out)
{
  // No character takes more columns than bytes: a line this short fits
  // (the calculation log's pane breaks long runs of such lines).
  if (line.size() <= columns) {
    out.append(line);
    return;
  }
  // start is the pending line's first byte and width its columns; breakAt is the byte after the
  // last 、 or 。 seen, widthAtBreak the width up to it.
  size_t start = 0, width = 0, breakAt = 0, widthAtBreak = 0;
  for (size_t i = 0; i < line.size();) {
    const std::string_view ch = line.substr(i, Utf8CharLength(line, i));
    const size_t w = DisplayColumns(ch);
    // When the next character would overflow, the line is cut after the last punctuation within
    // it, else before this character; the loop repeats because the rest after the punctuation may
    // still be too wide. Example with columns 4, "ab、cd": c overflows, so "ab、" is written. A
    // character wider than columns at a line's start stays (i > start fails).
    while (width + w > columns && i > start) {
      const size_t end = breakAt > start ? breakAt : i;
      out.append(line.substr(start, end - start)).append(eol);
      // Cut at i, the new line starts empty; otherwise the characters after the punctuation carry
      // their width over.
      width = end == i ? 0 : width - widthAtBreak;
      start = end;
      breakAt = 0;
    }
    width += w;
    i += ch.size();
    if (ch == "、" || ch == "。") {
      breakAt = i;
      widthAtBreak = width;
    }
  }
  out.append(line.substr(start));
}

} // namespace

std::string FoldDisplayLines(std::string_view text, size_t columns, std::string_view eol)
{
  std::string out;
  bool first = true;
  ForEachLine(text, [&](std::string_view line) {
    if (!first)
      out.append(eol);
    first = false;
    FoldLine(line, columns, eol, out);
  });
  if (!text.empty() && text.back() == '\n')
    out.append(eol);
  return out;
}

std::vector<std::string_view> SplitLines(std::string_view text)
{
  std::vector<std::string_view> lines;
  ForEachLine(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

std::string WithCrLf(std::string_view text)
{
  std::string out;
  // One extra byte per 16 is a guess at the CRs added; more only reallocates.
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR is added only where none precedes, so text already in CR-LF is unchanged: "a\nb\r\n"
    // becomes "a\r\nb\r\n".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
      out += '\r';
    out += text[i];
  }
  return out;
}

std::string_view TrimSpace(std::string_view text)
{
  // Only ASCII whitespace is trimmed; a full-width space stays.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!text.empty() && space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && space(text.back()))
    text.remove_suffix(1);
  return text;
}

bool EqualsNoCaseAscii(std::string_view a, std::string_view b)
{
  // Only ASCII letters fold; other bytes, UTF-8 included, must match exactly.
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i]))
      return false;
  return true;
}

std::string UpperAscii(std::string_view text)
{
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

std::string LeftOutLinesNote(const std::string& head, const std::vector<std::pair<int, std::string>>& lines,
                             size_t total)
{
  std::string text = head;
  for (size_t i = 0; i < lines.size() && i < kLeftOutLinesShown; ++i)
    text += FormatC("\r\n%d行目: ", lines[i].first) + lines[i].second;
  // The count of lines not shown uses the larger of total and the list's size, so a total below
  // the list's size is ignored.
  const size_t all = std::max(total, lines.size());
  if (all > kLeftOutLinesShown)
    text += FormatC("\r\nほか %zu 行", all - kLeftOutLinesShown);
  return text;
}
