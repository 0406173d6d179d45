/*
 * Turns a designation into a file-name base. The name is cut to kSafeFileNameBytes on UTF-8
 * character boundaries, unsafe bytes are replaced, and the positions of lowercase letters are
 * appended as a decimal mask.
 */
#include "neocp/scan_names.h"

#include <cstdint>
#include <string_view>

#include "platform/numbers.h"
#include "platform/text_util.h"

std::string MakeSafeFileName(const std::string& desig)
{
  size_t end = 0;
  while (end < desig.size() && end + Utf8CharLength(desig, end) <= kSafeFileNameBytes)
    end += Utf8CharLength(desig, end);
  std::string out = desig.substr(0, end);
  uint32_t mask = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (std::string_view("/\\:*?\"<>| ").find(out[i]) != std::string_view::npos || c < 0x20 || c == 0x7F ||
        (i == 0 && c == '.'))
      out[i] = '_';
    else if (i < 31 && out[i] >= 'a' && out[i] <= 'z')
      mask |= 1u << i;
  }
  // For example, "aB1c" has lowercase letters at positions 0 and 3, giving mask 9 and "aB1c_9".
  if (mask)
    out += FormatC("_%lu", static_cast<unsigned long>(mask));
  return out;
}
