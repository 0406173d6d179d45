/*
 * Converts between the 12 packed designation columns of an MPC line and readable text, and packs
 * ADES identifiers into those columns. UnpackDesignation pads the input through Columns, tries the
 * numbered-comet, survey, satellite, comet and provisional layouts in a fixed order, and passes
 * columns 6-12 to UnpackProvisionalDesignation. PackAdesDesignation works the other way: it tries
 * permID as a number, then provID through PackCometProvisional or PackMinorPlanetProvisional, and
 * otherwise places the raw identifier. The base-62 helpers are shared by both directions, and no
 * state is kept between calls.
 */
#include "data/designation.h"

#include "platform/fixed_field.h"
#include "platform/numbers.h"
#include "platform/text_util.h"

namespace {

// A character's index here is its digit value; Base62Digits4 and CycleTens index into it, so the
// order must match Base62Value.
constexpr std::string_view kBase62 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Second letters of provisional designations: 25 letters, no 'I'.
constexpr std::string_view kSecondLetters = "ABCDEFGHJKLMNOPQRSTUVWXYZ";
// Four base-62 digits hold at most 62^4 - 1.
constexpr long kMaxFourDigits = 14776335;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
char ToUpper(char c) { return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsCenturyLetter(char c) { return c >= 'I' && c <= 'L'; }
bool IsCometType(char c) { return c == 'A' || c == 'C' || c == 'D' || c == 'I' || c == 'P' || c == 'X'; }

// Anything that is neither a digit nor an upper-case letter is valued as a
// lower-case letter, as the packed forms have always been decoded.
int Base62Value(char c)
{
  if (IsDigit(c))
    return c - '0';
  if (IsUpper(c))
    return c - 'A' + 10;
  // 'a' (97) gives 36 and 'z' gives 61; a blank (32) gives -29, which is how stray blanks turn the
  // decoded values negative.
  return static_cast<unsigned char>(c) - 61;
}

// Most significant digit first, and a shorter string yields fewer digits: "000H" gives 17.
long Base62Value4(std::string_view s)
{
  long v = 0;
  for (char c : s.substr(0, 4))
    v = v * 62 + Base62Value(c);
  return v;
}

// Fills from the last position backwards, so 17 gives "000H"; callers check v against
// kMaxFourDigits before calling.
std::string Base62Digits4(long v)
{
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i) {
    s[static_cast<size_t>(i)] = kBase62[static_cast<size_t>(v % 62)];
    v /= 62;
  }
  return s;
}

// The 12 columns, padded with blanks; index 1..12 as the columns are numbered.
struct Columns {
  // Truncating to 12 and padding with blanks keeps every column 1..12 in range for operator[].
  explicit Columns(std::string_view desig) : text(desig.substr(0, 12))
  {
    text.resize(12, ' ');
  }
  char operator[](int col) const { return text[static_cast<size_t>(col - 1)]; }
  bool Blank(int first, int last) const
  {
    for (int c = first; c <= last; ++c)
      if ((*this)[c] != ' ')
        return false;
    return true;
  }
  std::string text;
};


bool AllDigits(std::string_view s)
{
  if (s.empty())
    return false;
  for (char c : s)
    if (!IsDigit(c))
      return false;
  return true;
}

// Value of a digit run, saturating far above any value the packed forms can hold.
long DigitsValue(std::string_view s)
{
  // Callers check AllDigits first; the saturation value exceeds every limit tested later, so an
  // overlong run is refused instead of overflowing.
  long v = 0;
  for (char c : s) {
    v = v * 10 + (c - '0');
    if (v > 1000000000L)
      return 1000000000L;
  }
  return v;
}

// Century letter of a year, 0 outside 1800-2199.
char CenturyLetter(long year)
{
  // Integer division: 2024 / 100 = 20 gives 'K'. The letters I..L have base-62 values 18..21,
  // which is what decoding relies on when it computes 100 * Base62Value.
  switch (year / 100) {
  case 18: return 'I';
  case 19: return 'J';
  case 20: return 'K';
  case 21: return 'L';
  default: return 0;
  }
}

// Tens of a cycle count: a base-62 digit from 100 on, a decimal digit below.
char CycleTens(long cycle)
{
  // Cycle 12 gives '1' and cycle 123 gives 'C' (12); callers keep the cycle at or below 619, so
  // the index stays at 61 or below.
  return kBase62[static_cast<size_t>(cycle / 10)];
}

} // namespace

std::string UnpackProvisionalDesignation(std::string_view prov)
{
  std::string p(prov.substr(0, 7));
  p.resize(7, ' ');
  if (p[0] == '_') {
    const int year = 2000 + Base62Value(p[1]);
    // 15500 is 620 * 25, so the packed count starts at cycle 620. "_OA000H": 'O' gives year 2024,
    // n = 15517, letter 17 is 'S' and cycle 620, giving "2024 AS620".
    const long n = 15500 + Base62Value4(std::string_view(p).substr(3, 4));
    // Blanks or symbols among the digits (a hand-typed line, a short trkSub
    // after '_') can make n negative: the letter index is taken floored, so
    // that it stays inside the order.
    const long letter = (n % 25 + 25) % 25;
    return FormatC("%d %c%c%ld", year, p[2], kSecondLetters[static_cast<size_t>(letter)], (n - letter) / 25);
  }
  // "K05A12B" gives year 2005, half A, cycle 12 and "2005 AB12"; "J95O010" has last '0' and gives
  // the comet form "1995 O1". A lower-case last letter marks a fragment and is written after '-'.
  const int year = 100 * Base62Value(p[0]) + 10 * (p[1] - '0') + (p[2] - '0');
  const char half = p[3];
  const int cycle = 10 * Base62Value(p[4]) + (p[5] - '0');
  const char last = p[6];
  if (cycle == 0 && IsLower(last))
    return FormatC("%d %c-%c", year, half, ToUpper(last));
  if (cycle == 0)
    return FormatC("%d %c%c", year, half, last);
  if (IsLower(last))
    return FormatC("%d %c%d-%c", year, half, cycle, ToUpper(last));
  if (last == '0')
    return FormatC("%d %c%d", year, half, cycle);
  return FormatC("%d %c%c%d", year, half, last, cycle);
}

std::string UnpackDesignation(std::string_view desig)
{
  const Columns c(desig);
  const std::string_view prov = std::string_view(c.text).substr(5, 7);

  // Palomar-Leiden and Trojan surveys: "PLS2040" gives 2040 P-L.
  if ((c[6] == 'P' || c[6] == 'T') && c[8] == 'S')
    return FormatC("%c%c%c%c %c-%c", c[9], c[10], c[11], c[12], c[6], c[7]);

  // Numbered periodic comet: "0029P" becomes "  29P", with up to three leading zeros blanked.
  // Lower-case letters in columns 11-12 are fragment letters.
  if (IsDigit(c[1]) && IsDigit(c[2]) && IsDigit(c[3]) && IsDigit(c[4]) &&
      (c[5] == 'D' || c[5] == 'I' || c[5] == 'P')) {
    std::string text = c.text.substr(0, 5);
    for (size_t i = 0; i < 3 && text[i] == '0'; ++i)
      text[i] = ' ';
    if (c[6] == ' ' && c[12] == ' ')
      return text;
    if (IsLower(c[11]) || IsLower(c[12])) {
      text += '-';
      if (IsLower(c[11]))
        text += ToUpper(c[11]);
      text += ToUpper(c[12]);
    }
    if (c[6] != ' ')
      text += "/" + UnpackProvisionalDesignation(prov);
    return text;
  }

  // With column 1 blank, the extended '_' forms are tested separately from the century-letter
  // forms. Anything unmatched is returned trimmed.
  if (c[1] == ' ') {
    const bool c2to4Blank = c.Blank(2, 4);
    const bool yearDigits = IsCenturyLetter(c[6]) && IsDigit(c[7]) && IsDigit(c[8]);
    if (c2to4Blank && c[5] == 'S' && yearDigits) {
      const int year = 100 * Base62Value(c[6]) + 10 * (c[7] - '0') + (c[8] - '0');
      // "SK19J050" gives year 2019, planet 'J' and number 0 * 10 + 5, so "    S/2019 J 5".
      const int number = Base62Value(c[10]) * 10 + (c[11] - '0');
      return FormatC("    S/%d %c %d", year, c[9], number);
    }
    if (c2to4Blank && IsCometType(c[5]) && c[6] == '_')
      return std::string("    ") + c[5] + "/" + UnpackProvisionalDesignation(prov);
    if (c.Blank(2, 5) && c[6] == '_')
      return UnpackProvisionalDesignation(prov);
    if (c2to4Blank && IsCometType(c[5]) && yearDigits)
      return std::string("    ") + c[5] + "/" + UnpackProvisionalDesignation(prov);
    if (c.Blank(2, 5) && yearDigits)
      return UnpackProvisionalDesignation(prov);
    return std::string(TrimSpace(c.text));
  }

  long number;
  if (c[1] == '~') {
    // "~0000" is 620000, because the tilde form counts on from where a leading base-62 digit ends.
    number = 620000 + Base62Value4(std::string_view(c.text).substr(1, 4));
  } else {
    // Column 1 holds the ten-thousands as a base-62 digit: "A0001" is 10 * 10000 + 1 = 100001.
    number = static_cast<long>(Base62Value(c[1])) * 10000 + ReadInteger(std::string_view(c.text).substr(1, 4));
  }
  std::string text = FormatC("(%ld)", number);
  if (c[6] != ' ' && c[6] != '\0')
    text += " = " + UnpackProvisionalDesignation(prov);
  return text;
}

int PackMinorPlanetProvisional(std::string_view text, std::string& prov)
{
  const std::string_view t = TrimSpace(text);
  if (t.size() < 7 || !AllDigits(t.substr(0, 4)) || t[4] != ' ' || !IsUpper(t[5]) || !IsUpper(t[6]))
    return 0;
  const std::string_view cycleDigits = t.substr(7);
  for (char ch : cycleDigits)
    if (!IsDigit(ch))
      return 0;
  const long year = DigitsValue(t.substr(0, 4));
  const char century = CenturyLetter(year);
  if (century == 0)
    return 0;
  const long cycle = DigitsValue(cycleDigits);
  const char half = t[5];
  const char second = t[6];
  // Only 2010-2061 have a base-62 year digit from 'A' to 'z'. "2024 AS620": 'S' sits at position
  // 17, l = 0 * 25 + 17, packed as "_OA000H".
  if (cycle >= 620) {
    const size_t pos = kSecondLetters.find(second);
    if (year < 2010 || year > 2061 || pos == std::string_view::npos)
      return 0;
    const long l = (cycle - 620) * 25 + static_cast<long>(pos);
    if (l > kMaxFourDigits)
      return 0;
    prov = std::string("_") + kBase62[static_cast<size_t>(year - 2000)] + half + Base62Digits4(l);
    return 1;
  }
  // "2005 AB12" gives century 'K', "05", 'A', CycleTens(12) = '1', '2' and 'B', so "K05A12B".
  prov = FormatC("%c%02ld%c%c%c%c", century, year % 100, half, CycleTens(cycle), static_cast<char>('0' + cycle % 10),
                 second);
  return 1;
}

int PackCometProvisional(std::string_view text, std::string& prov)
{
  const std::string_view t = TrimSpace(text);
  if (t.size() < 6 || !AllDigits(t.substr(0, 4)) || t[4] != ' ' || !IsUpper(t[5]))
    return 0;
  const std::string_view numberDigits = t.substr(6);
  for (char ch : numberDigits)
    if (!IsDigit(ch))
      return 0;
  const long year = DigitsValue(t.substr(0, 4));
  const char century = CenturyLetter(year);
  if (century == 0)
    return 0;
  const long number = DigitsValue(numberDigits);
  // Above 619 the tens digit would run past the base-62 digits.
  if (number > 619)
    return 0;
  // The trailing '0' stands where a fragment letter would go; the unpacking maps '0' back to the
  // plain form, so "1995 O1" round-trips as "J95O010".
  prov = FormatC("%c%02ld%c%c%c0", century, year % 100, t[5], CycleTens(number), static_cast<char>('0' + number % 10));
  return 1;
}

std::string PackAdesDesignation(std::string_view permID, std::string_view provID, std::string_view trkSub)
{
  std::string desig(12, ' ');

  const std::string_view perm = TrimSpace(permID);
  if (!perm.empty()) {
    if (AllDigits(perm)) {
      const long n = DigitsValue(perm);
      // Numbers past the four-digit tilde form cannot be packed; they fall
      // through to the other identifiers.
      if (n <= 99999) {
        // Up to 99999 the number is zero-padded, so 433 gives "00433".
        desig.replace(0, 5, FormatC("%05ld", n));
        return desig;
      }
      if (n < 620000) {
        desig.replace(0, 5, kBase62[static_cast<size_t>(n / 10000)] + FormatC("%04ld", n % 10000));
        return desig;
      }
      if (n - 620000 <= kMaxFourDigits) {
        desig.replace(0, 5, "~" + Base62Digits4(n - 620000));
        return desig;
      }
    } else if (perm.size() >= 2 && perm.size() <= 5 && (perm.back() == 'P' || perm.back() == 'D') &&
               AllDigits(perm.substr(0, perm.size() - 1))) {
      // A length of at most five keeps the number to four digits, so "29P" gives "0029P" within
      // five columns.
      desig.replace(0, 5, FormatC("%04ld%c", DigitsValue(perm.substr(0, perm.size() - 1)), perm.back()));
      return desig;
    }
  }

  const std::string_view prov = TrimSpace(provID);
  if (!prov.empty()) {
    std::string packed;
    // For "C/2019 Q4", 'C' goes in column 5 and the packed provisional part in columns 6-12. A
    // comet text that fails to pack falls through to the fallback.
    if (prov.size() >= 3 && prov[1] == '/' && IsCometType(prov[0])) {
      if (PackCometProvisional(prov.substr(2), packed)) {
        desig[4] = prov[0];
        desig.replace(5, 7, packed);
        return desig;
      }
    } else if (PackMinorPlanetProvisional(prov, packed)) {
      desig.replace(5, 7, packed);
      return desig;
    }
  }

  // The first non-blank of trkSub, provID and permID, with inner blanks removed. Thirteen or more
  // characters keep the first 12, 8-12 end at column 12, and 1-7 start at column 6.
  std::string_view source = trkSub;
  if (TrimSpace(source).empty())
    source = provID;
  if (TrimSpace(source).empty())
    source = permID;
  std::string id;
  for (char ch : TrimSpace(source))
    if (ch != ' ')
      id += ch;
  const size_t len = id.size();
  if (len >= 13)
    desig.replace(0, 12, id.substr(0, 12));
  else if (len >= 8)
    desig.replace(12 - len, len, id);
  else if (len >= 1)
    desig.replace(5, len, id);
  return desig;
}

bool IsPackedCometDesignation(const std::string& designation)
{
  // Only the text before '=' is judged. For "CK19Q040", 'C' is a comet type and 'K' a century
  // letter.
  std::string d = designation.substr(0, designation.find('='));
  const size_t b = d.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return false;
  d = d.substr(b, d.find_last_not_of(" \t\r\n") - b + 1);
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (d.size() >= 5 && isDigit(d[0]) && isDigit(d[1]) && isDigit(d[2]) && isDigit(d[3]) &&
      (d[4] == 'D' || d[4] == 'I' || d[4] == 'P'))
    return true;
  return d.size() >= 2 && std::string_view("CDIPX").find(d[0]) != std::string_view::npos &&
         std::string_view("IJK").find(d[1]) != std::string_view::npos;
}
