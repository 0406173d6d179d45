#include "determination/calc_log.h"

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
