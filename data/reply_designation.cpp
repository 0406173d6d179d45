#include "data/reply_designation.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "data/designation.h"
#include "platform/text_util.h"

namespace {

bool IsDigit(char c)
{
  return c >= '0' && c <= '9';
}

std::string WithoutBlanks(std::string_view text)
{
  std::string out;
  for (const char c : text)
    if (c != ' ' && c != '\t')
      out += c;
  return out;
}

// The text before a name the user may have added: "C/2025 A1 (ATLAS)",
// "2P/Encke", "1I/ʻOumuamua" (a slash after a number and a type letter).
std::string_view WithoutName(std::string_view text)
{
  const std::size_t open = text.find(" (");
  if (open != std::string_view::npos && open > 0)
    text = TrimSpace(text.substr(0, open));
  const std::size_t slash = text.find('/');
  if (slash != std::string_view::npos && slash >= 2 && IsDigit(text[0]))
    text = text.substr(0, slash);
  return text;
}

// The number of "433", "(433)", "(433) Eros" or "433 Eros" ("" when none):
// a year before a provisional designation ("1995 O1") is none.
std::string_view NumberOf(std::string_view text)
{
  const bool bracketed = !text.empty() && text[0] == '(';
  if (bracketed)
    text = text.substr(1);
  std::size_t end = 0;
  while (end < text.size() && IsDigit(text[end]))
    ++end;
  const std::string_view rest = text.substr(end);
  const auto lower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
  const bool named = !rest.empty() && rest[0] == ' ' && std::any_of(rest.begin(), rest.end(), lower);
  const bool closed = bracketed ? !rest.empty() && rest[0] == ')' : rest.empty() || named;
  return end > 0 && closed ? text.substr(0, end) : std::string_view();
}

// The packed forms the designation's lines carry in columns 1-5, 6-12 or 5-12.
std::vector<std::string> PackedKeys(std::string_view asked)
{
  std::vector<std::string> keys;
  const std::string_view text = WithoutName(asked);
  // A provisional designation typed in lower case ("2008 tc3") is the same one.
  std::string upper(text);
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string prov;
  if (PackMinorPlanetProvisional(upper, prov))
    keys.push_back(prov);
  const std::string_view cometPart = upper.size() >= 3 && upper[1] == '/' ? std::string_view(upper).substr(2) : "";
  if (!cometPart.empty() && PackCometProvisional(TrimSpace(cometPart), prov)) {
    keys.push_back(prov);
    keys.push_back(upper[0] + prov);
  }
  if (!keys.empty())
    return keys;
  const char type = text.empty() ? ' ' : text.back();
  if (text.size() >= 2 && (type == 'P' || type == 'D' || type == 'I') &&
      std::all_of(text.begin(), text.end() - 1, IsDigit) && text.size() <= 5)
    keys.push_back(std::string(5 - text.size(), '0') + std::string(text));
  if (const std::string_view number = NumberOf(text); !number.empty()) {
    const std::string packed(TrimSpace(std::string_view(PackAdesDesignation(number, "", "")).substr(0, 5)));
    if (!packed.empty())
      keys.push_back(packed);
  }
  return keys;
}

// Whether the designation columns of line hold one of keys: the number
// (1-5), the provisional designation (6-12, or 5-12 with a comet's type),
// or all twelve columns without their blanks (a tracklet name, however placed).
bool LineCarries(std::string_view line, const std::vector<std::string>& keys)
{
  const std::string_view columns = line.substr(0, std::min<std::size_t>(12, line.size()));
  const std::string_view number = TrimSpace(columns.substr(0, std::min<std::size_t>(5, columns.size())));
  const std::string_view provisional = TrimSpace(columns.size() > 5 ? columns.substr(5) : std::string_view());
  const std::string_view comet = TrimSpace(columns.size() > 4 ? columns.substr(4) : std::string_view());
  const std::string whole = WithoutBlanks(columns);
  for (const std::string& key : keys)
    if (key == number || key == provisional || key == comet || key == whole)
      return true;
  return false;
}

} // namespace

bool ReplyCarriesDesignation(std::string_view text, std::string_view desig, int neocp)
{
  const std::string_view asked = TrimSpace(desig);
  std::vector<std::string> keys{WithoutBlanks(asked)};
  if (!neocp) {
    if (std::none_of(asked.begin(), asked.end(), IsDigit))
      return true;
    for (std::string& key : PackedKeys(asked))
      keys.push_back(std::move(key));
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    pos = lf == std::string_view::npos ? text.size() : lf + 1;
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (!line.empty() && line[0] != '#' && line[0] != '!' && LineCarries(line, keys))
      return true;
  }
  return false;
}
