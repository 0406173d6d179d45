#include "determination/calc_log.h"

#include <algorithm>
#include <cstring>

#include "determination/element_text.h"
#include "platform/text_util.h"

namespace {

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

size_t OffsetOfLastCharacters(const std::string& text, size_t keep) {
  size_t seen = 0;
  for (size_t i = text.size(); i > 0; --i) {
    if (!IsContinuationByte(static_cast<unsigned char>(text[i - 1]))) {
      if (++seen == keep) return i - 1;
    }
  }
  return 0;
}

std::string FormatCalcLogStamp(const std::tm& local) {
  char buffer[128];
  if (std::strftime(buffer, sizeof buffer, "――― %H:%M:%S ―――\r\n", &local) == 0) return {};
  return buffer;
}

size_t CountCharacters(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8)
    if (!IsContinuationByte(c)) ++n;
  return n;
}

bool AppendCalcLogText(std::string& log, const std::string& stamp, const std::string& text) {
  if (text.empty()) return false;
  log += stamp;
  log += text;
  if (text.back() != '\n') log += "\r\n";
  if (CountCharacters(log) <= kCalcLogMaxChars) return false;
  log.erase(0, OffsetOfLastCharacters(log, kCalcLogKeepChars));
  return true;
}

std::string CalcLogPaneText(std::string_view text) {
  // The log pane shares the result pane's place and width.
  return FoldDisplayLines(text, kResultPaneColumns, "\r\n");
}

namespace {

// Bytes at the start of text that are the same as the pieces joined.
size_t SameStartOfPieces(std::string_view text, std::span<const std::string_view> pieces) {
  size_t n = 0;
  for (const std::string_view piece : pieces) {
    const size_t same = SameStartBytes(text.substr(n), piece);
    n += same;
    if (same < piece.size()) break;
  }
  return n;
}

}  // namespace

size_t GoOnCalcLogPaneTail(std::string& raw, std::string& shown, std::span<const std::string_view> next,
                           std::string& oldEnd) {
  const size_t same = SameStartOfPieces(raw, next);
  const size_t lineEnd = same == 0 ? std::string::npos : raw.rfind('\n', same - 1);
  const size_t from = lineEnd == std::string::npos ? 0 : lineEnd + 1;
  const size_t keep = shown.size() - CalcLogPaneText(std::string_view(raw).substr(from)).size();
  raw.resize(same);
  size_t at = 0;
  for (const std::string_view piece : next) {
    if (at + piece.size() > same) raw.append(piece.substr(same > at ? same - at : 0));
    at += piece.size();
  }
  oldEnd.assign(shown, keep);
  shown.resize(keep);
  shown += CalcLogPaneText(std::string_view(raw).substr(from));
  return keep;
}

size_t SameStartBytes(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  // Mostly one text goes on from the other: one block compare of the whole.
  // Where they part, block compares find the block first: a byte loop over
  // the whole prefix took a few per cent of a short arc's run.
  if (n > 0 && std::memcmp(a.data(), b.data(), n) != 0) {
    constexpr size_t kBlock = 512;
    size_t from = 0;
    while (from + kBlock < n && std::memcmp(a.data() + from, b.data() + from, kBlock) == 0) from += kBlock;
    n = static_cast<size_t>(std::mismatch(a.begin() + from, a.begin() + n, b.begin() + from).first - a.begin());
  }
  return n;
}
