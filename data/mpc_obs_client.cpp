#include "data/mpc_obs_client.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

#include "astro/angle_units.h"
#include "data/download_check.h"
#include "data/error_page_text.h"
#include "data/file_replace.h"
#include "data/http_download.h"
#include "data/json_reader.h"
#include "data/observation_reader.h"
#include "data/reply_designation.h"
#include "data/text_bytes.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/fixed_field.h"
#include "platform/numbers.h"
#include "platform/text_util.h"

namespace {

constexpr std::size_t kMaxServiceMessage = 300;
// Two lines of one station closer than this (days, about 1.7 s) and than
// this on the sky (arcseconds) are one observation: a line and the Center's
// copy of it, rounded again perhaps, lie within both; two objects of one
// frame lie farther apart.
constexpr double kSameTimeDays = 0.00002;
constexpr double kSamePlaceArcsec = 10.0;
// Merges tried while the file keeps changing under them before giving up.
constexpr int kMergeRounds = 3;
constexpr int kPublishedLineChars = 77;
constexpr int kStationLineChars = 80;

const char* const kConnectError = "MPCに接続できませんでした。ネットワークの状態を確認してください。";
const char* const kUnreadableReply =
    "MPCの応答を解釈できませんでした(この天体の観測が無いか、APIの形式が変わった可能性があります)。";

void SetText(std::string* s, std::string text)
{
  if (s)
    *s = std::move(text);
}

// The next line of buf from pos (LF-terminated or to the end), without a final CR.
bool NextLine(const char* buf, std::size_t len, std::size_t& pos, const char*& line, std::size_t& n)
{
  if (pos >= len)
    return false;
  const void* lf = std::memchr(buf + pos, '\n', len - pos);
  const std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - buf) : len;
  line = buf + pos;
  n = end - pos;
  if (n > 0 && line[n - 1] == '\r')
    --n;
  pos = lf ? end + 1 : len;
  return true;
}

// A comment of the observation file ('#' or '!' first), which the reader
// skips: the user's own words, never a published observation nor a repeat of
// one, whatever its columns hold.
bool IsCommentLine(const char* line, std::size_t n)
{
  return n > 0 && (line[0] == '#' || line[0] == '!');
}

bool IsSatelliteSecondLine(const char* buf, std::size_t len, std::size_t pos, const char*& line, std::size_t& n,
                           std::size_t& after)
{
  after = pos;
  return NextLine(buf, len, after, line, n) && n >= 15 && line[14] == 's';
}

// Entries enough for every line of both texts, whatever their lengths.
std::size_t EntryCapacity(std::string_view a, std::string_view b)
{
  std::size_t lines = 2;
  for (char c : a)
    lines += c == '\n';
  for (char c : b)
    lines += c == '\n';
  return lines + 8;
}

// The place of a line (columns 33-56), right ascension and declination in
// degrees, in the forms the reader takes: seconds, or decimal minutes of
// time or of arc; a blank field reads 0.
void PlaceOf(const ObsLineEntry& e, double& raDeg, double& decDeg)
{
  const std::string_view line(e.m_pLine, static_cast<std::size_t>(e.m_nLineLen));
  const double hours = line[37] == '.' ? FixedDouble(line, 33, 34) + FixedDouble(line, 36, 44) / 60.0
                                       : FixedDouble(line, 33, 34) + FixedDouble(line, 36, 37) / 60.0 +
                                             FixedDouble(line, 39, 44) / 3600.0;
  raDeg = hours * 15.0;
  decDeg = line[50] == '.' ? FixedDouble(line, 46, 47) + FixedDouble(line, 49, 56) / 60.0
                           : FixedDouble(line, 46, 47) + FixedDouble(line, 49, 50) / 60.0 +
                                 FixedDouble(line, 52, 56) / 3600.0;
  if (line[44] == '-')
    decDeg = -decDeg;
}

// Whether two lines (of 80 columns) give the same place within kSamePlaceArcsec.
bool SamePlace(const ObsLineEntry& a, const ObsLineEntry& b)
{
  double raA = 0, decA = 0, raB = 0, decB = 0;
  PlaceOf(a, raA, decA);
  PlaceOf(b, raB, decB);
  double dRa = std::fabs(raA - raB);
  if (dRa > 180.0)
    dRa = 360.0 - dRa;
  dRa *= std::cos(decA * kRadPerDeg);
  return std::hypot(dRa, decA - decB) * 3600.0 <= kSamePlaceArcsec;
}

// One observation: the same station, time and place. Station and time alone
// would take another object caught in the same frame for a repeat.
bool SameObservation(const ObsLineEntry& a, const ObsLineEntry& b)
{
  return a.m_nLineLen >= kStationLineChars && b.m_nLineLen >= kStationLineChars &&
         std::memcmp(a.m_pLine + 77, b.m_pLine + 77, 3) == 0 &&
         std::fabs(a.m_dTimeKey - b.m_dTimeKey) <= kSameTimeDays && SamePlace(a, b);
}

// Where an entry's time falls on a grid of twice the tolerance: two times
// within the tolerance lie in the same or neighbouring cells, whatever the
// rounding of the division.
double TimeCell(double timeKey)
{
  return std::floor(timeKey / (2 * kSameTimeDays)) + 0.0;  // + 0.0: no negative zero
}

std::string_view StationOf(const ObsLineEntry& e)
{
  return {e.m_pLine + 77, 3};
}

// A station code and time cell, as the key of a hash set.
std::string CellKey(std::string_view station, double cell)
{
  std::string key(station);
  key.append(reinterpret_cast<const char*>(&cell), sizeof cell);
  return key;
}

// Whether an entry can repeat another at all: a station line with a time that
// compares (a time that is not finite is within no tolerance of anything).
bool Comparable(const ObsLineEntry& e)
{
  return e.m_nLineLen >= kStationLineChars && std::isfinite(e.m_dTimeKey) &&
         !IsCommentLine(e.m_pLine, static_cast<std::size_t>(e.m_nLineLen));
}

// The entries of a text found through their station and time cell, so that
// an entry of another text is compared only with the few that can match.
class RepeatIndex {
public:
  RepeatIndex(const ObsLineEntry* entries, int count) : m_entries(entries)
  {
    for (int j = 0; j < count; ++j)
      if (Comparable(entries[j]))
        m_cells[CellKey(StationOf(entries[j]), TimeCell(entries[j].m_dTimeKey))].push_back(j);
  }

  // Whether e is the same observation as one of the indexed entries.
  bool Repeats(const ObsLineEntry& e) const
  {
    if (!Comparable(e))
      return false;
    const double cell = TimeCell(e.m_dTimeKey);
    for (const double c : {cell - 1, cell, cell + 1}) {
      const auto found = m_cells.find(CellKey(StationOf(e), c));
      if (found == m_cells.end())
        continue;
      for (const int j : found->second)
        if (SameObservation(e, m_entries[j]))
          return true;
    }
    return false;
  }

private:
  const ObsLineEntry* m_entries;
  std::unordered_map<std::string, std::vector<int>> m_cells;
};

// Drops the entries of the second text (from index first, count second) that
// repeat an entry of the first; the last one takes the place of a dropped one.
int DropDuplicates(ObsLineEntry* entries, int first, int& second)
{
  const RepeatIndex firstText(entries, first);
  int dropped = 0;
  int i = first;
  while (i < first + second) {
    if (firstText.Repeats(entries[i])) {
      entries[i] = entries[first + second - 1];
      --second;
      ++dropped;
    } else {
      ++i;
    }
  }
  return dropped;
}

std::string BuildText(ObsLineEntry* entries, int count)
{
  std::qsort(entries, static_cast<std::size_t>(count), sizeof(ObsLineEntry), CTessaruneLib::CompareObsLines);
  std::string out;
  for (int i = 0; i < count; ++i) {
    out.append(entries[i].m_pLine, static_cast<std::size_t>(entries[i].m_nLineLen));
    out += "\r\n";
    if (entries[i].m_pSecondLine) {
      out.append(entries[i].m_pSecondLine, static_cast<std::size_t>(entries[i].m_nSecondLen));
      out += "\r\n";
    }
  }
  return out;
}

// The service's own words from a refusal: the text after "message":, cut to
// 300 bytes (at a character boundary when it is UTF-8).
std::string ServiceMessage(const std::string& reply)
{
  const std::size_t key = reply.find("\"message\":");
  if (key == std::string::npos)
    return {};
  const std::size_t open = reply.find('"', key + 10);
  if (open == std::string::npos)
    return {};
  const std::size_t close = reply.find('"', open + 1);
  std::string_view message = std::string_view(reply).substr(
      open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  if (message.size() > kMaxServiceMessage) {
    std::size_t cut = kMaxServiceMessage;
    if (IsStrictUtf8(message))
      while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80)
        --cut;
    message = message.substr(0, cut);
  }
  return BytesToUtf8(message);
}

// The four hex digits of a \u escape at pos as a UTF-16 unit; -1 when they
// are not four hex digits.
long Utf16UnitAt(const std::string& reply, std::size_t pos)
{
  if (pos + 4 > reply.size())
    return -1;
  long unit = 0;
  for (std::size_t i = pos; i < pos + 4; ++i) {
    const char c = reply[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0)
      return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// The character of the \u escape whose digits start at i (a surrogate pair
// takes the next escape too; a lone surrogate is U+FFFD); i is left on the
// escape's last digit. -1 when the digits are not hex.
long EscapedCodePoint(const std::string& reply, std::size_t& i)
{
  const long unit = Utf16UnitAt(reply, i);
  if (unit < 0)
    return -1;
  i += 3;
  if (unit < 0xD800 || unit > 0xDFFF)
    return unit;
  if (unit <= 0xDBFF && i + 2 < reply.size() && reply[i + 1] == '\\' && reply[i + 2] == 'u') {
    const long low = Utf16UnitAt(reply, i + 3);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      i += 6;
      return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  return 0xFFFD;
}

// One unescaped character of the observation text: a line feed is a line
// end (CR LF), a carriage return nothing, a tab a blank.
void AppendObsChar(std::string& text, unsigned long cp)
{
  if (cp == '\n')
    text += "\r\n";
  else if (cp == '\t')
    text += ' ';
  else if (cp != '\r')
    AppendUtf8(text, static_cast<char32_t>(cp));
}

// The JSON string value that starts after the opening quote at pos, unescaped:
// \n a line end (CR LF), \r nothing, \t a blank, \uXXXX its character (an
// encoder may write any character so, '&' of a note column among them, and
// taken as five letters it would shift the rest of the line), any other
// escaped byte itself.
std::string UnescapeObs80(const std::string& reply, std::size_t pos)
{
  // Each escape gives no more bytes than it takes: the text is never longer
  // than the string it comes from.
  std::string text;
  text.reserve(reply.size() - pos + 4);
  for (std::size_t i = pos; i < reply.size(); ++i) {
    const char c = reply[i];
    if (c == '"')
      break;
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++i >= reply.size())
      break;
    if (reply[i] == 'u') {
      std::size_t last = i + 1;
      const long cp = EscapedCodePoint(reply, last);
      if (cp >= 0) {
        AppendObsChar(text, static_cast<unsigned long>(cp));
        i = last;
        continue;
      }
    }
    switch (reply[i]) {
    case 'n': text += "\r\n"; break;
    case 'r': break;
    case 't': text += ' '; break;
    default: text += reply[i]; break;
    }
  }
  if (!text.empty() && text.back() != '\n')
    text += "\r\n";
  return text;
}

// Whether the JSON string that starts after the opening quote at pos is
// closed by a quote of its own (not an escaped one) before the reply ends.
bool StringCloses(const std::string& reply, std::size_t pos)
{
  for (std::size_t i = pos; i < reply.size(); ++i) {
    if (reply[i] == '\\')
      ++i;
    else if (reply[i] == '"')
      return true;
  }
  return false;
}

// The date key of a line (columns 16-19, 21-22, 24-32) into key; false, key
// untouched, when the line has no date there.
bool ReadDateKey(std::string_view line, double& key)
{
  if (line.size() < 32)
    return false;
  const double year = FixedDouble(line, 16, 19);
  const double month = FixedDouble(line, 21, 22);
  const double day = FixedDouble(line, 24, 32);
  const double read = year * 10000 + month * 100 + day;
  if (!(year >= 1000 && month >= 1 && month <= 12 && read >= 0))
    return false;
  key = read;
  return true;
}

// The observation a comment line puts out of use: the file's way of
// excluding a line is a mark in its first column, or one set before it.
// False, key untouched, when the comment holds no 80-column line with a date.
bool CommentedObservation(std::string_view comment, double& key, std::string_view* station = nullptr)
{
  for (const std::string_view line : {comment, comment.substr(1)})
    if (line.size() >= kStationLineChars && ReadDateKey(line, key)) {
      if (station)
        *station = line.substr(77, 3);
      return true;
    }
  return false;
}

// Whether a text holds a line with an observation's date: a reply's string
// without one (blanks, a notice of the service) is no set of observations
// and must not take the place of the user's file.
bool HoldsDatedLine(const std::string& text)
{
  std::size_t pos = 0;
  const char* p = nullptr;
  std::size_t n = 0;
  double key = 0;
  while (NextLine(text.data(), text.size(), pos, p, n))
    if (ReadDateKey(std::string_view(p, n), key))
      return true;
  return false;
}

} // namespace

HttpTimeouts MpcObsTimeouts()
{
  return HttpTimeouts{30000, 120000, 60000, 600000};
}

namespace CTessaruneLib {

int ParseObsLines(const char* buf, std::size_t len, int unpublishedOnly, ObsLineEntry* entries, int capacity,
                  std::int32_t base)
{
  int count = 0;
  double lastKey = 0.0;
  std::size_t pos = 0;
  const char* p = nullptr;
  std::size_t n = 0;
  while (count < capacity && NextLine(buf, len, pos, p, n)) {
    if (n == 0)
      continue;
    const std::string_view line(p, n);
    const char* second = nullptr;
    std::size_t secondLen = 0, after = 0;
    const bool comment = IsCommentLine(p, n);
    if (unpublishedOnly && !comment && n >= kPublishedLineChars && !FixedBlank(line, 72, 77)) {
      if (line[14] == 'S' && IsSatelliteSecondLine(buf, len, pos, second, secondLen, after))
        pos = after;
      continue;
    }
    ObsLineEntry& e = entries[count];
    // A comment stays behind the line before it, unless it puts an
    // observation out of use: it then stands at that observation's date.
    if (comment)
      CommentedObservation(line, lastKey);
    else
      ReadDateKey(line, lastKey);
    e.m_dTimeKey = lastKey;
    e.m_nOrder = base + count;
    e.m_pLine = p;
    e.m_nLineLen = static_cast<std::int32_t>(n);
    e.m_pSecondLine = nullptr;
    e.m_nSecondLen = 0;
    if (n >= 15 && line[14] == 'S' && IsSatelliteSecondLine(buf, len, pos, second, secondLen, after)) {
      e.m_pSecondLine = second;
      e.m_nSecondLen = static_cast<std::int32_t>(secondLen);
      pos = after;
    }
    ++count;
  }
  return count;
}

int CompareObsLines(const void* pa, const void* pb)
{
  const auto& a = *static_cast<const ObsLineEntry*>(pa);
  const auto& b = *static_cast<const ObsLineEntry*>(pb);
  if (a.m_dTimeKey != b.m_dTimeKey)
    return a.m_dTimeKey < b.m_dTimeKey ? -1 : 1;
  return a.m_nOrder < b.m_nOrder ? -1 : (a.m_nOrder > b.m_nOrder ? 1 : 0);
}

namespace {

const char* Subject(int neocp)
{
  return neocp ? "NEOCPの観測データ" : "MPCの観測データ";
}

// Why a reply was not taken (with the service's reason when it gave one),
// and that the file there stays as it was.
std::string NotTakenMessage(const TextFetchResult& result, int neocp, const HttpTimeouts& timeouts,
                            const std::string& outPath, const std::string& reason = {})
{
  std::string text = TextFetchMessage(result, Subject(neocp), timeouts, kMaxObsReplyBytes);
  if (!reason.empty())
    text += "\r\nMPCの応答: " + reason;
  if (result.end != TextFetchEnd::Stopped && FileExists(outPath))
    text += std::string("\r\n") + kOldFileKept;
  return text;
}

// The designation as the request sends it: it goes into a JSON string, which
// quotes and backslashes would break.
std::string SentName(const std::string& desig)
{
  std::string name;
  for (char c : desig)
    if (c != '"' && c != '\\')
      name += c;
  return name;
}

// Step 1, the request: the service's JSON reply, whole as far as the
// transfer tells (its length, a stop, the bounds of time and size).
TextFetchResult RequestObservations(const std::string& desig, int neocp, const std::string& serviceUrl,
                                    const HttpTimeouts& timeouts, const TransferControl* control, std::string& reply)
{
  const std::string name = SentName(desig);
  TextRequest request;
  request.http.url = (serviceUrl.empty() ? std::string(kDefaultMpcObsServiceUrl) : serviceUrl) +
                     (neocp ? "/api/get-obs-neocp" : "/api/get-obs");
  request.http.method = "GET";
  request.http.body = FormatC(neocp ? "{\"trksubs\": [\"%s\"], \"output_format\": [\"OBS80\"]}"
                                    : "{\"desigs\": [\"%s\"], \"output_format\": [\"OBS80\"]}",
                              name.c_str());
  request.http.headers = {"Content-Type: application/json"};
  request.http.timeouts = timeouts;
  request.maxBytes = kMaxObsReplyBytes;
  request.displayName = Subject(neocp);
  // A refusal comes with the service's own reason, whatever its status.
  request.anyStatus = true;
  return FetchRequestText(request, control, reply);
}

// A status of the server's failure (5xx), whatever its body, or another
// status other than 200 whose body holds neither observations nor the
// service's refusal (a gateway's error page): the service failed, which says
// nothing of the object's name or observations, and lines in such a body
// need not be all there are.
bool ServiceFailed(const TextFetchResult& fetched, const std::string& reply)
{
  if (fetched.status >= 500)
    return true;
  return fetched.status != 200 && reply.find("\"OBS80\":") == std::string::npos && ServiceMessage(reply).empty();
}

// What the service said of its failure: its JSON message, or the text of a
// short error page; "" for a long or empty page and for JSON without a
// message (its text names no reason).
std::string FailureReason(const std::string& reply)
{
  const std::string message = ServiceMessage(reply);
  if (!message.empty())
    return message;
  const std::size_t first = reply.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && (reply[first] == '{' || reply[first] == '['))
    return {};
  return ErrorPageText(reply, kMaxServiceMessage);
}

// Step 2, the refusal: the observation lines of the reply, or false with
// *cut set (the reply ends before its string or its object does) or the
// reason (the service's own message, no lines, no memory) in *error.
bool ObservationLinesOf(const std::string& reply, int neocp, std::string& text, bool* cut, std::string* error)
{
  // A reply cut short (a dropped connection without a length, a length
  // shorter than the reply) would lose the observations after the cut.
  if (!JsonTextEndsWhole(reply)) {
    *cut = true;
    return false;
  }
  std::size_t pos = reply.find("\"OBS80\":");
  if (pos != std::string::npos) {
    pos += 8;
    while (pos < reply.size() && (reply[pos] == ' ' || reply[pos] == '\t'))
      ++pos;
  }
  if (pos == std::string::npos || pos >= reply.size() || reply[pos] != '"') {
    const std::string message = ServiceMessage(reply);
    if (message.empty()) {
      SetText(error, kUnreadableReply);
    } else {
      const char* hint = neocp ? "仮符号(大文字・小文字も一致させてください)を確認してください。\r\n"
                                 "NEOCPの天体は、符号が確定するか一覧から外されると取得できなくなります。"
                               : "天体名の書き方(例: C/2025 A1、2P、2024 YR4)を確認してください。";
      SetText(error, FormatC("%sから観測を取得できませんでした。\r\n%s\r\n\r\nMPCの応答: %s", neocp ? "NEOCP" : "MPC",
                             hint, message.c_str()));
    }
    return false;
  }
  if (!StringCloses(reply, pos + 1)) {
    *cut = true;
    return false;
  }
  try {
    text = UnescapeObs80(reply, pos + 1);
  } catch (const std::bad_alloc&) {
    SetText(error, "メモリーが足りません。");
    return false;
  }
  // A NUL (\u0000, or the byte itself) would go into the file, which the
  // next fetch's merge and the reader refuse as no text.
  if (text.find('\0') != std::string::npos) {
    SetText(error, kUnreadableReply);
    return false;
  }
  if (!HoldsDatedLine(text)) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
      SetText(error, neocp ? "この仮符号の観測はNEOCPにありませんでした。" : "この天体の観測はMPCにありませんでした。");
    else
      SetText(error, kUnreadableReply);
    return false;
  }
  return true;
}

// Drops the lines of the fetched text (each with its attached second line)
// that repeat one before them byte for byte: a reply that lists its lines
// twice must not write them twice. The text stays as it was when none does.
void DropRepeatedLines(std::string& text)
{
  std::vector<ObsLineEntry> entries(EntryCapacity(text, {}));
  const int count = ParseObsLines(text.data(), text.size(), 0, entries.data(), static_cast<int>(entries.size()), 0);
  std::unordered_set<std::string_view> seen;
  std::string kept;
  bool repeated = false;
  for (int i = 0; i < count; ++i) {
    const ObsLineEntry& e = entries[i];
    const char* end = e.m_pSecondLine ? e.m_pSecondLine + e.m_nSecondLen : e.m_pLine + e.m_nLineLen;
    if (!seen.insert(std::string_view(e.m_pLine, static_cast<std::size_t>(end - e.m_pLine))).second) {
      repeated = true;
      continue;
    }
    kept.append(e.m_pLine, static_cast<std::size_t>(e.m_nLineLen));
    kept += "\r\n";
    if (e.m_pSecondLine) {
      kept.append(e.m_pSecondLine, static_cast<std::size_t>(e.m_nSecondLen));
      kept += "\r\n";
    }
  }
  if (repeated)
    text = std::move(kept);
}

// How the file already there is written: the observation reader takes
// UTF-16 (FF FE first) and UTF-8 after a byte-order mark besides plain 8-bit
// text, and the merged file goes back in the same form.
enum class LocalForm { None, Plain, Utf8Bom, Utf16 };

struct LocalFile {
  LocalForm form = LocalForm::None;  // None: no file, or an empty or unreadable one
  std::string text;                  // as the reader decodes it (8-bit, no mark)
  FileSeen seen;                     // the file read, with its bytes
};

// How the file already there was read: its lines are known (or there is
// none), or it must stay as it is, its lines unknown to the merge.
enum class LocalRead { Read, Unreadable, Undecodable, Ades };

// Whether something is at path (a dangling link is nothing: the write
// creates its target).
bool SomethingAt(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// The file at path as the reader decodes it. Unreadable when it is there but
// cannot be read (its mode, a fault of the disk), Undecodable when it is none
// of the forms the reader takes (a broken UTF-16 text, NUL bytes in 8-bit
// text): the merge could not tell its own lines, and such a file must stay.
LocalRead ReadLocalFile(const std::string& path, LocalFile& local)
{
  local.seen = SeeFile(path);
  std::string bytes;
  if (!ReadWholeFile(path, bytes))
    return SomethingAt(path) ? LocalRead::Unreadable : LocalRead::Read;
  local.seen.bytes = bytes;
  if (bytes.empty())
    return LocalRead::Read;
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    local.form = LocalForm::Utf16;
    return Utf16LeToUtf8(bytes, local.text) ? LocalRead::Read : LocalRead::Undecodable;
  }
  if (bytes.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) {
    local.form = LocalForm::Utf8Bom;
    local.text = bytes.substr(kUtf8Bom.size());
    return LocalRead::Read;
  }
  local.form = LocalForm::Plain;
  local.text = std::move(bytes);
  return local.text.find('\0') == std::string::npos ? LocalRead::Read : LocalRead::Undecodable;
}

// ReadLocalFile, and Ades when the text holds ADES records, whose lines the
// merge would take for published or undated 80-column lines.
LocalRead ReadLocalObservations(const std::string& path, LocalFile& local)
{
  const LocalRead read = ReadLocalFile(path, local);
  return read == LocalRead::Read && HoldsAdesRecords(local.text) ? LocalRead::Ades : read;
}

// Why the file there was not merged with the reply, and that it stays.
std::string LocalFileRefusal(LocalRead read, const std::string& path)
{
  const char* why = read == LocalRead::Unreadable ? "既存の観測ファイルを読み込めないため"
                    : read == LocalRead::Ades      ? "既存の観測ファイルはADES形式のため"
                                                   : "既存の観測ファイルの文字コードを読み取れないため";
  return FormatC("%s、受信した観測と併合できませんでした。\r\n%s\r\n%s", why, path.c_str(), kOldFileKept);
}

// text written in the form of the file it replaces; false when it cannot be.
bool InLocalForm(std::string& text, LocalForm form)
{
  if (form == LocalForm::Utf8Bom)
    text.insert(0, kUtf8Bom);
  if (form != LocalForm::Utf16)
    return true;
  std::string utf16;
  if (!Utf8ToUtf16Le(text, utf16, true))
    return false;
  text = std::move(utf16);
  return true;
}

// Drops the fetched entries (the first `fetched` of entries; the local file's
// `kept` follow them) that a comment of the local file puts out of use (the
// same station, within the tolerance): the user's exclusion holds over the
// Center's copy of the line, which would bring it back into the fits. The
// number dropped.
int DropExcludedByComments(ObsLineEntry* entries, int& fetched, int kept)
{
  std::unordered_map<std::string, std::vector<double>> excluded;
  for (int j = fetched; j < fetched + kept; ++j) {
    const std::string_view line(entries[j].m_pLine, static_cast<std::size_t>(entries[j].m_nLineLen));
    double key = 0;
    std::string_view station;
    if (IsCommentLine(line.data(), line.size()) && CommentedObservation(line, key, &station) && std::isfinite(key))
      excluded[CellKey(station, TimeCell(key))].push_back(key);
  }
  if (excluded.empty())
    return 0;
  const auto isExcluded = [&](const ObsLineEntry& e) {
    if (!Comparable(e))
      return false;
    const double cell = TimeCell(e.m_dTimeKey);
    for (const double c : {cell - 1, cell, cell + 1}) {
      const auto found = excluded.find(CellKey(StationOf(e), c));
      if (found != excluded.end())
        for (const double key : found->second)
          if (std::fabs(key - e.m_dTimeKey) <= kSameTimeDays)
            return true;
    }
    return false;
  };
  int to = 0;
  for (int i = 0; i < fetched + kept; ++i)
    if (i >= fetched || !isExcluded(entries[i]))
      entries[to++] = entries[i];
  const int dropped = fetched + kept - to;
  fetched -= dropped;
  return dropped;
}

// The designation columns (1-12) of an entry.
std::string_view DesignationOf(const ObsLineEntry& e)
{
  return {e.m_pLine, std::min<std::size_t>(12, static_cast<std::size_t>(e.m_nLineLen))};
}

// A line that carries the Center's reference (columns 72-77).
bool IsPublished(const ObsLineEntry& e)
{
  const std::string_view line(e.m_pLine, static_cast<std::size_t>(e.m_nLineLen));
  return !IsCommentLine(line.data(), line.size()) && line.size() >= kPublishedLineChars && !FixedBlank(line, 72, 77);
}

// Copies to out the lines of the local file (local, count of them, all lines
// taken) that the Center published for another object: a designation (columns
// 1-12) that no fetched line has, nor any local line the reply repeats (the
// object's own lines under a number or an identification given since, which
// the reply's take the place of). None of them is in the reply, and dropped
// they would be lost to the user's file. The number copied.
int CopyOtherObjectsLines(const ObsLineEntry* fetched, int fetchedCount, const ObsLineEntry* local, int count,
                          ObsLineEntry* out)
{
  std::unordered_set<std::string_view> ours;
  for (int i = 0; i < fetchedCount; ++i)
    ours.insert(DesignationOf(fetched[i]));
  const RepeatIndex reply(fetched, fetchedCount);
  for (int j = 0; j < count; ++j)
    if (IsPublished(local[j]) && reply.Repeats(local[j]))
      ours.insert(DesignationOf(local[j]));
  int copied = 0;
  for (int j = 0; j < count; ++j)
    if (IsPublished(local[j]) && ours.count(DesignationOf(local[j])) == 0) {
      out[copied] = local[j];
      // After the user's own lines at the same date.
      out[copied].m_nOrder = 2 * kSecondTextOrderBase + j;
      ++copied;
    }
  return copied;
}

struct LocalMerge {
  int fetched = 0, kept = 0, duplicates = 0;
  int excluded = 0;  // fetched lines left out: the local file's comments put them out of use
  int others = 0;    // of kept: published lines of another object
  std::string merged;  // the merged text when kept > 0
  bool noMemory = false;  // the merge could not be made: its own lines unknown, the file stays
};

// Step 3, the merge: the user's own lines of the local file (those without
// the Center's reference, and those the Center published for another object)
// kept beside the fetched ones, in date order.
LocalMerge MergeWithLocalFile(const std::string& text, const std::string& existing)
{
  LocalMerge m;
  if (existing.empty())
    return m;
  try {
    std::vector<ObsLineEntry> entries(EntryCapacity(text, existing));
    const int capacity = static_cast<int>(entries.size());
    m.fetched = ParseObsLines(text.data(), text.size(), 0, entries.data(), capacity, 0);
    m.kept = ParseObsLines(existing.data(), existing.size(), 1, entries.data() + m.fetched, capacity - m.fetched,
                           kSecondTextOrderBase);
    std::vector<ObsLineEntry> local(EntryCapacity(existing, {}));
    const int lines = ParseObsLines(existing.data(), existing.size(), 0, local.data(), static_cast<int>(local.size()),
                                    kSecondTextOrderBase);
    m.others = CopyOtherObjectsLines(entries.data(), m.fetched, local.data(), lines,
                                     entries.data() + m.fetched + m.kept);
    m.kept += m.others;
    m.excluded = DropExcludedByComments(entries.data(), m.fetched, m.kept);
    m.duplicates = DropDuplicates(entries.data(), m.fetched, m.kept);
    if (m.kept > 0)
      m.merged = BuildText(entries.data(), m.fetched + m.kept);
  } catch (const std::bad_alloc&) {
    m = LocalMerge();
    m.noMemory = true;
  }
  return m;
}

// Whether the file there holds lines the Center published (with its
// reference and a station) and the reply repeats none of them by station,
// time and place: a reply of another object, which would take their place.
// An object numbered since keeps its lines' times, places and stations. One such line
// may be an observation the Center has withdrawn since; two or more, none
// of them in the reply, are not.
bool ReplyMissesEveryPublishedLine(const std::string& text, const std::string& existing)
{
  std::vector<ObsLineEntry> entries(EntryCapacity(text, existing));
  const int capacity = static_cast<int>(entries.size());
  const int fetched = ParseObsLines(text.data(), text.size(), 0, entries.data(), capacity, 0);
  ObsLineEntry* local = entries.data() + fetched;
  const int lines = ParseObsLines(existing.data(), existing.size(), 0, local, capacity - fetched,
                                  kSecondTextOrderBase);
  int published = 0;
  for (int i = 0; i < lines; ++i)
    if (Comparable(local[i]) && !FixedBlank(std::string_view(local[i].m_pLine, local[i].m_nLineLen), 72, 77))
      local[published++] = local[i];
  return published >= 2 && DropDuplicates(entries.data(), fetched, published) == 0;
}

// Why a reply none of whose lines carries the designation asked for was not
// taken, and that the file there (if any) stays.
std::string OtherObjectMessage(const std::string& desig, int neocp, const std::string& outPath)
{
  std::string text = FormatC("受信した観測には、%s の%sの行が一つもありません。"
                             "別の天体の観測のおそれがあるため、取り込みませんでした。",
                             desig.c_str(), neocp ? "仮符号" : "符号(番号か仮符号)");
  if (!neocp)
    text += "\r\n番号の付いた天体は、番号で取得してください。";
  if (FileExists(outPath))
    text += "\r\n" + outPath + "\r\n" + kOldFileKept;
  return text;
}

// Step 4, the report of what the merge kept and dropped ("" when nothing was merged).
std::string MergeReport(const LocalMerge& m)
{
  std::string report;
  const int own = m.kept - m.others;
  if (own > 0)
    report = FormatC("既存ファイルにあったオリジナルの観測 %d個\r\n(MPCの参照符号が無い行=未発表の観測)を残して、\r\n"
                     "MPCから受信した観測 %d個と日付順に併合しました。",
                     own, m.fetched);
  else if (m.duplicates > 0)
    report = FormatC("MPCから受信した観測 %d個で更新しました。", m.fetched);
  if (m.duplicates > 0)
    report += FormatC("\r\n\r\nオリジナルの観測のうち %d個は、同じ観測(同じ観測所・同じ時刻)が\r\n"
                      "MPCに収載済みだったため、参照符号つきのMPC版を採用し\r\n手元の控えは削除しました。",
                      m.duplicates);
  if (m.others > 0)
    report += FormatC("%s既存ファイルにあった別の天体(符号の違う行)のMPC収載の観測 %d個は、\r\n"
                      "受信した観測に無いため、そのまま残して日付順に併合しました。",
                      report.empty() ? "" : "\r\n\r\n", m.others);
  if (m.excluded > 0)
    report += FormatC("\r\n\r\n既存ファイルで行頭に#か!を付けて除外してある観測 %d個は、\r\n"
                      "MPCから受信した同じ観測も書き込まず、除外したままにしました。",
                      m.excluded);
  return report;
}

// One merge of the reply's lines with the file there, as it is now.
struct MergeRound {
  LocalMerge merge;
  std::string written;  // in the file's own form
  FileSeen seen;        // the file the merge was made from
};

// Reads the file there, refuses a reply of another object or a file whose
// lines cannot be told, and merges; false with *error filled.
bool MergeWithFileThere(const std::string& text, const std::string& outPath, MergeRound& round, std::string* error)
{
  LocalFile local;
  bool otherObject = false;
  try {
    if (const LocalRead read = ReadLocalObservations(outPath, local); read != LocalRead::Read) {
      SetText(error, LocalFileRefusal(read, outPath));
      return false;
    }
    otherObject = ReplyMissesEveryPublishedLine(text, local.text);
  } catch (const std::bad_alloc&) {
    SetText(error, std::string("メモリーが足りません。\r\n") + kOldFileKept);
    return false;
  }
  if (otherObject) {
    SetText(error, FormatC("受信した観測には、観測ファイルにあるMPC収載の観測(参照符号のある行)が一つもありません。"
                           "別の天体の観測のおそれがあるため、ファイルを書き換えませんでした。\r\n%s\r\n%s",
                           outPath.c_str(), kOldFileKept));
    return false;
  }
  round.merge = MergeWithLocalFile(text, local.text);
  if (round.merge.noMemory) {
    SetText(error, std::string("メモリーが足りません。\r\n") + kOldFileKept);
    return false;
  }
  round.written = round.merge.kept > 0 ? std::move(round.merge.merged) : text;
  if (!InLocalForm(round.written, local.form)) {
    SetText(error, FormatC("受信した観測を既存の観測ファイルの文字コード(UTF-16)で書けませんでした。\r\n%s\r\n%s",
                           outPath.c_str(), kOldFileKept));
    return false;
  }
  round.seen = std::move(local.seen);
  return true;
}

} // namespace

int FetchMpcObservations(const std::string& desig, const std::string& outPath, std::string* error,
                         std::string* info, int neocp, const std::string& serviceUrl, const HttpTimeouts* timeouts,
                         const TransferControl* control)
{
  SetText(error, {});
  SetText(info, {});
  const HttpTimeouts used = timeouts ? *timeouts : MpcObsTimeouts();
  std::string reply;
  TextFetchResult fetched;
  try {
    fetched = RequestObservations(desig, neocp, serviceUrl, used, control, reply);
  } catch (const std::bad_alloc&) {
    // A reply within its limit can still find no room as it grows; nothing
    // has been written yet.
    SetText(error, "メモリーが足りません。");
    return 0;
  }
  if (fetched.end == TextFetchEnd::NoConnection) {
    SetText(error, kConnectError);
    return 0;
  }
  if (fetched.end != TextFetchEnd::Ok) {
    SetText(error, NotTakenMessage(fetched, neocp, used, outPath));
    return 0;
  }
  if (ServiceFailed(fetched, reply)) {
    SetText(error, NotTakenMessage({TextFetchEnd::Status, fetched.status}, neocp, used, outPath, FailureReason(reply)));
    return 0;
  }
  std::string text;
  bool cut = false;
  if (!ObservationLinesOf(reply, neocp, text, &cut, error)) {
    if (cut)
      SetText(error, NotTakenMessage({TextFetchEnd::Cut, 200}, neocp, used, outPath));
    return 0;
  }
  reply = std::string();
  // Whatever the file holds (the user's own lines alone, or nothing yet),
  // lines of another object must not go in under this one's name.
  if (!ReplyCarriesDesignation(text, SentName(desig), neocp)) {
    SetText(error, OtherObjectMessage(desig, neocp, outPath));
    return 0;
  }
  try {
    DropRepeatedLines(text);
  } catch (const std::bad_alloc&) {
    SetText(error, "メモリーが足りません。");
    return 0;
  }
  // The merge takes the file's place only while the file is still the one
  // it was made from: an edit made meanwhile is merged in a new round.
  for (int round = 1;; ++round) {
    MergeRound merged;
    if (!MergeWithFileThere(text, outPath, merged, error))
      return 0;
    switch (ReplaceIfUnchanged(outPath, merged.written, merged.seen)) {
    case ReplaceEnd::Replaced: SetText(info, MergeReport(merged.merge)); return 1;
    case ReplaceEnd::Failed:
      SetText(error, FormatC("観測ファイルを書き込めませんでした。\r\n%s", outPath.c_str()));
      return 0;
    case ReplaceEnd::Changed:
      if (round < kMergeRounds)
        continue;
      SetText(error, FormatC("観測ファイルが併合の間に書き換えられ続けたため、受信した観測を書き込みませんでした。"
                             "ファイルの編集を終えてから、もう一度取得してください。\r\n%s\r\n%s",
                             outPath.c_str(), kOldFileKept));
      return 0;
    }
  }
}

int MergeObservationFiles(const std::string& firstPath, const std::string& secondPath, const std::string& outPath,
                          int* pnFirst, int* pnSecondKept, int* pnDuplicates)
{
  for (int* p : {pnFirst, pnSecondKept, pnDuplicates})
    if (p)
      *p = 0;
  std::string first, second;
  if (!ReadWholeFile(firstPath, first) || first.empty() || !ReadWholeFile(secondPath, second) || second.empty())
    return 0;
  std::string merged;
  int a = 0, b = 0, n = 0;
  try {
    std::vector<ObsLineEntry> entries(EntryCapacity(first, second));
    const int capacity = static_cast<int>(entries.size());
    a = ParseObsLines(first.data(), first.size(), 0, entries.data(), capacity, 0);
    b = ParseObsLines(second.data(), second.size(), 0, entries.data() + a, capacity - a, kSecondTextOrderBase);
    n = DropDuplicates(entries.data(), a, b);
    merged = BuildText(entries.data(), a + b);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (!WriteFileAtomic(outPath, merged))
    return 0;
  if (pnFirst)
    *pnFirst = a;
  if (pnSecondKept)
    *pnSecondKept = b;
  if (pnDuplicates)
    *pnDuplicates = n;
  return 1;
}

} // namespace CTessaruneLib
