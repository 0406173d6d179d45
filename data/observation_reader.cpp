#include "data/observation_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "astro/jpl_eph.h"
#include "astro/observatory.h"
#include "astro/time_scales.h"
#include "data/ades_conversion.h"
#include "data/station_table.h"
#include "data/text_columns.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/text_util.h"
#include "platform/fixed_field.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"

namespace {

constexpr const char* kMsgCaption = "Tessarune";
constexpr const char* kMsgUnreadable = "観測ファイルを読み込めませんでした。";
constexpr const char* kMsgEmpty = "観測ファイルを読み込めませんでした。\r\nファイルが空で、観測データがありません。";
constexpr const char* kMsgCutLastLine =
    "観測ファイルの最後の行(%d行目)は途中で切れているため、読み飛ばしました。\r\n%s";
constexpr const char* kMsgUnreadableNumbers =
    "観測ファイルの %d 行は、日付か位置の欄に数字でない文字があるため、読み飛ばしました。";
constexpr const char* kMsgCutLines = "観測ファイルの %d 行は途中で切れているため、読み飛ばしました。";
constexpr const char* kMsgValuesOutOfRange =
    "観測ファイルの %d 行は、日付か位置の値がありえない範囲にあるため、読み飛ばしました。";
constexpr const char* kMsgOtherLines = "観測ファイルの %d 行は観測の行として読めないため、読み飛ばしました。";
constexpr const char* kMsgTooLarge =
    "観測ファイルを読み込めませんでした。\r\nファイルが大きすぎます(%zu バイト)。観測ファイルとして読むのは %zu MB までです。";
constexpr const char* kMsgNoMemory = "観測ファイルを読み込めませんでした。\r\nメモリーが足りません。";
constexpr const char* kMsgNoObservations = "観測ファイルから観測データを読み取れませんでした。";
constexpr const char* kMsgTempFile = "観測ファイルの変換用一時ファイルを作成できませんでした。";
constexpr const char* kMsgSkipped =
    "観測 %d 件を読み込みます。\r\n(位置情報を持たないADES観測など、対応していない %d 件は読み飛ばしました)";

// Lines of the conversion file are read in pieces of at most 298 characters.
constexpr int kLineBufferChars = 299;
// A longer line is no observation line: its first piece would be read as one
// and the rest as lines of their own.
constexpr size_t kLongestLineChars = kLineBufferChars - 1;

// The largest observation file read. The longest histories of single objects
// are a few megabytes of 80-column lines (Eros: 1.6 MB for 19,000 lines) and
// some ten times that as ADES XML, twice again in UTF-16; 128 MB leaves room
// for many times that. Reading takes several times the file's size in memory
// while it runs, so a file of gigabytes would fail or swap the machine for
// minutes, and is no observation file of one object.
constexpr size_t kMaxObservationFileBytes = size_t{128} << 20;
// What a note shows of a line it names.
constexpr size_t kShownLineChars = 100;

constexpr double kKmPerAu = kAstronomicalUnitKm;

// A note a quiet reader keeps back, and one every reader shows.
void NoteUnlessQuiet(CTessaruneLib::ObsReadResult& result, std::string text, bool failure = false)
{
  result.notes.push_back({std::move(text), false, failure});
}

void NoteAlways(CTessaruneLib::ObsReadResult& result, std::string text, bool failure = false)
{
  result.notes.push_back({std::move(text), true, failure});
}

char Col(std::string_view line, int col)
{
  return static_cast<size_t>(col) <= line.size() ? line[static_cast<size_t>(col - 1)] : '\0';
}

// An observation first line as the temporary file is read: at least 80
// characters (a line feed counted), column 20 blank, column 26 '.', column 45 a sign.
bool IsObservationLine(std::string_view line)
{
  return line.size() >= 80 && Col(line, 20) == ' ' && Col(line, 26) == '.' &&
         (Col(line, 45) == '+' || Col(line, 45) == '-');
}

// A line worth keeping from the input: a first line, or a roving or satellite
// second line, of at least 80 characters.
bool IsKeptLine(std::string_view line)
{
  if (line.size() < 80 || Col(line, 20) != ' ' || Col(line, 26) != '.')
    return false;
  const char type = Col(line, 15);
  return type == 's' || type == 'v' || Col(line, 45) == '+' || Col(line, 45) == '-';
}

// A line holding '|' is PSV, except a single '|' in column 14 (a note of an
// 80-column line).
bool IsPsvLine(std::string_view line)
{
  const size_t bar = line.find('|');
  if (bar == std::string_view::npos)
    return false;
  return !(bar == 13 && line.find('|', bar + 1) == std::string_view::npos);
}

size_t CountOccurrences(std::string_view text, std::string_view what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size()))
    ++n;
  return n;
}

// The file's text as columns; empty when the file holds nothing after its
// byte-order mark.
std::string DecodeObservationText(std::string_view bytes)
{
  return ToColumnText(DecodeColumnFile(bytes));
}

} // namespace

bool HoldsAdesRecords(std::string_view bytes)
{
  const std::string text = DecodeObservationText(bytes);
  if (text.find("<optical>") != std::string::npos)
    return true;
  bool psv = false;
  ForEachLine(text, [&psv](std::string_view line) {
    psv = psv || (!line.empty() && line.front() != '!' && line.front() != '#' && IsPsvLine(line));
  });
  return psv;
}

namespace {

// Whether columns 1-12, as far as the line reaches, hold a designation as a
// first line does: a packed number, a provisional or temporary designation,
// or both run together, and at most a fragment's letter apart in column 12.
// Words of text ("COD 568", "size 7436416") and a line of blanks do not.
bool HoldsDesignation(std::string_view line)
{
  const std::string_view desig = FixedColumns(line, 1, 12);
  int runs = 0;
  for (size_t i = 0; i < desig.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(desig[i]);
    if (c != ' ' && !std::isalnum(c) && c != '~')
      return false;
    if (c != ' ' && (i == 0 || desig[i - 1] == ' '))
      ++runs;
  }
  return runs == 1 || (runs == 2 && desig.size() == 12 && desig[10] == ' ');
}

// A line of a first line's form save its column 45, where the declination's
// sign belongs: a line with a letter there is refused and named, not left
// out as no observation.
bool IsFirstLineShape(std::string_view line)
{
  return line.size() >= 80 && Col(line, 20) == ' ' && Col(line, 26) == '.' &&
         std::string_view("svRr").find(Col(line, 15)) == std::string_view::npos && HoldsDesignation(line);
}

// A line shorter than an observation line whose columns agree with a first
// line's as far as it reaches (a designation, the year's digits, column 20
// blank, 26 '.', 45 a sign): what a download, a copy or an edit cut short
// leaves, at the end of the file or inside it. The closing tag of an XML
// file is no such line.
bool IsCutObservationLine(std::string_view line)
{
  if (line.size() >= 80 || !HoldsDesignation(line))
    return false;
  const auto reaches = [&](int col) { return static_cast<size_t>(col) <= line.size(); };
  for (int col = 16; col <= 19 && reaches(col); ++col)
    if (!std::isdigit(static_cast<unsigned char>(Col(line, col))))
      return false;
  return (!reaches(20) || Col(line, 20) == ' ') && (!reaches(26) || Col(line, 26) == '.') &&
         (!reaches(45) || Col(line, 45) == '+' || Col(line, 45) == '-');
}

// Whether a field holds a number as the fixed columns are read: digits, and
// one point where the number has a fraction, with blanks before or after
// them but not among them (a blank would end the number early, "06.2 762"
// reading as 06.2). A blank field reads 0.
bool IsFixedNumber(std::string_view field, bool fraction)
{
  const size_t first = field.find_first_not_of(' ');
  if (first == std::string_view::npos)
    return true;
  const std::string_view number = field.substr(first, field.find_last_not_of(' ') + 1 - first);
  int points = 0;
  for (const char c : number) {
    const bool point = c == '.' && fraction && ++points == 1;
    if (!std::isdigit(static_cast<unsigned char>(c)) && !point)
      return false;
  }
  return true;
}

// Columns first..last of a first line, with whether they hold a fraction.
struct NumberField {
  int first, last;
  bool fraction;
};

// The fields of the date and the place of a first line, in the form
// ReadFirstLine reads them.
std::vector<NumberField> DateAndPlaceFields(std::string_view line)
{
  std::vector<NumberField> fields = {{16, 19, false}, {21, 22, false}, {24, 32, true}, {33, 34, false}};
  if (Col(line, 38) == '.')
    fields.push_back({36, 44, true});
  else
    fields.insert(fields.end(), {{36, 37, false}, {39, 44, true}});
  fields.push_back({46, 47, false});
  if (Col(line, 51) == '.')
    fields.push_back({49, 56, true});
  else if (Col(line, 52) == ' ')
    fields.push_back({49, 50, false});
  else
    fields.insert(fields.end(), {{49, 50, false}, {52, 56, true}});
  return fields;
}

// Whether the date and the place of a first line are numbers in every field
// ReadFirstLine reads, and its column 45 the declination's sign. A letter, a
// second point or a blank inside a number would otherwise end the number
// early and give another time or place.
bool HasReadableNumbers(std::string_view line)
{
  const std::vector<NumberField> fields = DateAndPlaceFields(line);
  return (Col(line, 45) == '+' || Col(line, 45) == '-') &&
         std::all_of(fields.begin(), fields.end(), [&](const NumberField& f) {
           return IsFixedNumber(FixedColumns(line, f.first, f.last), f.fraction);
         });
}

int DaysInMonth(int year, int month)
{
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year <= 1582 || year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Whether the numbers of a readable first line lie in their ranges: a month
// of the year and a day of that month, less than 24 hours of right ascension
// and at most 90 degrees of declination, minutes and seconds below 60.
// Digits out of range would be converted as they stand (month 13 as January
// of the next year, 75 minutes as an hour and a quarter).
bool HasValuesInRange(std::string_view line)
{
  const double month = FixedDouble(line, 21, 22), day = FixedDouble(line, 24, 32);
  if (month < 1 || month > 12 || day < 1 ||
      day >= DaysInMonth(static_cast<int>(FixedDouble(line, 16, 19)), static_cast<int>(month)) + 1)
    return false;
  const auto below60 = [&](int first, int last) { return FixedDouble(line, first, last) < 60; };
  const bool raMinutes = Col(line, 38) == '.' ? below60(36, 44) : below60(36, 37) && below60(39, 44);
  bool decMinutes = below60(49, 50);
  double decDeg = FixedDouble(line, 46, 47) + FixedDouble(line, 49, 50) / 60;
  if (Col(line, 51) == '.') {
    decMinutes = below60(49, 56);
    decDeg = FixedDouble(line, 46, 47) + FixedDouble(line, 49, 56) / 60;
  } else if (Col(line, 52) != ' ') {
    decMinutes = decMinutes && below60(52, 56);
    decDeg += FixedDouble(line, 52, 56) / 3600;
  }
  return FixedDouble(line, 33, 34) < 24 && raMinutes && decMinutes && decDeg <= 90;
}

// A line that ends in a whole first line of an observation, designation and
// all, after more columns: a line cut short, or a whole one, whose line feed
// was lost. No observation line runs on past its 80 columns so.
bool RunsIntoObservationLine(std::string_view line)
{
  const std::string_view tail = line.substr(line.size() - 80);
  return IsObservationLine(tail) && Col(tail, 15) != 's' && Col(tail, 15) != 'v' && HoldsDesignation(tail) &&
         HasReadableNumbers(tail);
}

// A line that no reading takes and that says nothing of its own: blanks, a
// header line of a report ("COD G96", "NET Gaia DR2"), a radar observation
// (its first and second lines, 'R' and 'r' in column 15) or a line of XML
// markup.
bool IsQuietLine(std::string_view line)
{
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] == '<')
    return true;
  const auto upperOrDigit = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (line.size() >= 3 && line[0] >= 'A' && line[0] <= 'Z' && upperOrDigit(line[1]) && upperOrDigit(line[2]) &&
      (line.size() == 3 || line[3] == ' '))
    return true;
  return (Col(line, 15) == 'R' || Col(line, 15) == 'r') && HoldsDesignation(line);
}

// The conversion file: a file of this process's own in the temporary folder,
// removed when the call ends, so that no other process can change it between
// its writing and its two readings.
class ConversionFile {
public:
  ~ConversionFile()
  {
    if (!m_path.empty())
      unlink(m_path.c_str());
  }

  // Creates the file and writes every line followed by a line feed; false
  // when it cannot be created or any byte of it cannot be written.
  bool Write(const std::vector<std::string>& lines)
  {
    std::string pattern = TempFolder() + "Tessarune_ades_XXXXXX.obs";
    const int fd = mkstemps(pattern.data(), 4);
    if (fd < 0)
      return false;
    m_path = pattern;
    std::string text;
    for (const std::string& line : lines) {
      text += line;
      text += '\n';
    }
    bool ok = true;
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n <= 0) {
        ok = false;
        break;
      }
      done += static_cast<size_t>(n);
    }
    if (close(fd) != 0)
      ok = false;
    return ok;
  }

  const std::string& Path() const { return m_path; }

private:
  std::string m_path;
};

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Lines a reading left out, by 1-based number: the first few as the note
// shows them, and how many in all.
struct LeftOutLines {
  std::vector<std::pair<int, std::string>> shown;
  size_t count = 0;
  int lastNumber = 0;

  void Add(int number, std::string_view line)
  {
    ++count;
    lastNumber = number;
    if (shown.size() < kLeftOutLinesShown)
      shown.emplace_back(number, line.size() > kShownLineChars ? std::string(line.substr(0, kShownLineChars)) + "..."
                                                               : std::string(line));
  }
  void Note(CTessaruneLib::ObsReadResult& result, const char* head) const
  {
    if (count > 0)
      NoteUnlessQuiet(result, LeftOutLinesNote(FormatC(head, static_cast<int>(count)), shown, count));
  }
};

// The normalised lines of the decoded text (steps of the reading before the
// conversion file is written).
struct NormalisedLines {
  std::vector<std::string> lines;
  int total = 0;
  int skipped = 0;
  int cutLineNumber = 0;  // 1-based number of a cut last line (0: none)
  std::string cutLine;
  // Lines left out inside the file: cut short (an 80-column or a PSV line);
  // first lines whose date or place is no number, or out of its range; and
  // every other line no reading takes, save those that say nothing.
  LeftOutLines cut, unreadable, outOfRange, other;
  bool otherLong = false;  // one of the other lines is as long as an observation line

  // A user's remarks among the observations ("観測者: ...") are no fault of
  // the file; a line as long as an observation line that none reads, or a
  // file of more other lines than observations, is told. A file without
  // observations is told so, and its lines are no observation lines.
  bool OtherLinesTold() const
  {
    return total > 0 && other.count > 0 && (otherLong || other.count > static_cast<size_t>(total));
  }
};

// Sorts one line of the text that is neither empty nor a comment.
void NormaliseLine(std::string_view line, int number, AdesPsvHeader& header, AdesCounts& psv, int& mpcCount,
                   NormalisedLines& out)
{
  if (IsPsvLine(line)) {
    if (!ConvertAdesPsvLine(line, header, out.lines, psv))
      out.cut.Add(number, line);
  } else if (line.size() > kLongestLineChars) {
    out.other.Add(number, line);
    out.otherLong = true;
  } else if (line.size() > 80 && RunsIntoObservationLine(line)) {
    // A line whose line feed was lost: what comes before the observation
    // line at its end is read on its own (a cut line is named as one).
    NormaliseLine(line.substr(0, line.size() - 80), number, header, psv, mpcCount, out);
    NormaliseLine(line.substr(line.size() - 80), number, header, psv, mpcCount, out);
  } else if (IsKeptLine(line) || IsFirstLineShape(line)) {
    const bool firstLine = Col(line, 15) != 's' && Col(line, 15) != 'v';
    if (firstLine && !HasReadableNumbers(line)) {
      out.unreadable.Add(number, line);
      return;
    }
    if (firstLine && !HasValuesInRange(line)) {
      out.outOfRange.Add(number, line);
      return;
    }
    out.lines.emplace_back(line);
    if (firstLine)
      ++mpcCount;
  } else if (IsCutObservationLine(line)) {
    out.cut.Add(number, line);
  } else if (!IsQuietLine(line)) {
    out.other.Add(number, line);
    out.otherLong = out.otherLong || line.size() >= 80;
  }
}

NormalisedLines NormaliseText(std::string_view text)
{
  NormalisedLines out;
  AdesCounts xml;
  out.skipped = static_cast<int>(CountOccurrences(text, "<radar>") + CountOccurrences(text, "<occultation>"));
  ConvertAdesXml(text, out.lines, xml);

  AdesCounts psv;
  AdesPsvHeader header;
  int mpcCount = 0;
  int number = 0;
  std::string_view lastLine;
  ForEachLine(text, [&](std::string_view line) {
    ++number;
    lastLine = line;
    if (!line.empty() && line.front() != '!' && line.front() != '#')
      NormaliseLine(line, number, header, psv, mpcCount, out);
  });
  // The file ends inside its last line: that line is told on its own.
  if (text.back() != '\n' && out.cut.lastNumber == number) {
    out.cutLineNumber = number;
    out.cutLine = std::string(lastLine.substr(0, kShownLineChars));
    if (out.cut.shown.back().first == number)
      out.cut.shown.pop_back();
    --out.cut.count;
  }
  out.total = mpcCount + psv.converted + xml.converted;
  out.skipped += psv.skipped + xml.skipped;
  return out;
}

void CopyColumns(char* dest, std::string_view line, int firstCol, int lastCol)
{
  const std::string_view field = FixedColumns(line, firstCol, lastCol);
  std::memcpy(dest, field.data(), field.size());
}

// Fills the time, position, magnitude and quality of a first line.
void ReadFirstLine(std::string_view line, ObservationRecord& rec)
{
  rec.m_chQuality = kObsQualityFull;
  CopyColumns(rec.m_szDesig, line, 1, 12);
  rec.m_chObsType = Col(line, 15);
  rec.m_chBand = Col(line, 71);
  CopyColumns(rec.m_szStation, line, 78, 80);

  rec.m_dJdUtc = CalendarToJd(FixedDouble(line, 16, 19), FixedDouble(line, 21, 22), FixedDouble(line, 24, 32));
  rec.m_dJdTt = DeltaT(kDeltaTUtToTt, rec.m_dJdUtc);
  if (Col(line, 30) == ' ' || Col(line, 31) == ' ')
    rec.m_chQuality = kObsQualityReduced;

  // Right ascension in hours, minutes and seconds, or in hours and decimal
  // minutes ("21 33.8"), which is of reduced precision.
  double raHours;
  if (Col(line, 38) == '.') {
    raHours = FixedDouble(line, 33, 34) + FixedDouble(line, 36, 44) / 60.0;
    rec.m_chQuality = kObsQualityReduced;
  } else {
    raHours = FixedDouble(line, 33, 34) + FixedDouble(line, 36, 37) / 60.0 + FixedDouble(line, 39, 44) / 3600.0;
    if (Col(line, 43) == ' ')
      rec.m_chQuality = kObsQualityReduced;
  }
  rec.m_dRa = raHours * 15.0 * kPi / 180.0;

  // Declination in degrees, minutes and seconds; in degrees and decimal
  // minutes ("+12 34.57") of reduced precision; or without seconds.
  double decDeg;
  if (Col(line, 51) == '.') {
    decDeg = FixedDouble(line, 46, 47) + FixedDouble(line, 49, 56) / 60.0;
    rec.m_chQuality = kObsQualityReduced;
  } else if (Col(line, 52) == ' ') {
    decDeg = FixedDouble(line, 46, 47) + FixedDouble(line, 49, 50) / 60.0;
    rec.m_chQuality = kObsQualityNoSeconds;
  } else {
    decDeg = FixedDouble(line, 46, 47) + FixedDouble(line, 49, 50) / 60.0 + FixedDouble(line, 52, 56) / 3600.0;
  }
  rec.m_dDec = decDeg * kPi / 180.0;
  if (Col(line, 45) == '-')
    rec.m_dDec = -rec.m_dDec;

  // Columns 66-70: a magnitude given to hundredths keeps them. One that is
  // no number ("1l.8") is left blank, as an ADES record's is: the place and
  // time of the line are sound.
  rec.m_dMag = IsFixedNumber(FixedColumns(line, 66, 70), true) ? FixedDouble(line, 66, 70) : 0.0;
}

// Parallax constants of a roving observer's geodetic position, in the stored
// form of the station table.
void RovingConstants(double latDeg, double altMetres, double& rhoCos, double& rhoSin)
{
  const double phi = latDeg * kPi / 180.0;
  const double h = altMetres * 1.57e-7;
  rhoCos = std::cos(phi) * (1.00168 - 0.00168 * std::cos(2 * phi) + h) * kStationRadiusAu * kStationScale;
  rhoSin = std::sin(phi) * (0.99497 - 0.00167 * std::cos(2 * phi) + h) * kStationRadiusAu * kStationScale;
}

// A geocentric coordinate of a satellite second line: sign column, then digits.
double SatelliteCoordinate(std::string_view line, int signCol)
{
  const double v = FixedDouble(line, signCol + 1, signCol + 10);
  return Col(line, signCol) == '-' ? -v : v;
}

void FinishRecord(ObservationRecord& rec)
{
  rec.m_dResRa = 0;
  rec.m_dResDec = 0;
  rec.m_bPicked = 0;
  rec.m_bRejected = rec.m_bByHand = (rec.m_chQuality == kObsQualityNoSeconds || rec.m_chQuality == kObsQualityReduced);
  rec.m_bDuplicate = 0;
  rec.m_dWeight = 1.0;
}

// Builds the records from the conversion file (steps after it was written);
// sunFailureJdTt takes the time of an observation without a Sun position.
int BuildRecords(const std::string& path, ObservationRecord** ppObs, double& sunFailureJdTt)
{
  const int mode = IsUtf16File(path) == 1 ? 1 : 0;
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file)
    return CTessaruneLib::kObsReadFailed;

  // The process's table: a file opened after another reads no station list.
  int stations = 0;
  const std::shared_ptr<const SharedStationTable> table = CurrentStationTable(&stations);
  if (!table || stations < 1)
    return CTessaruneLib::kObsNoStationTable;
  const StationIndex& index = table->index;

  std::string line;
  size_t count = 0;
  while (ReadTextLine(mode, line, kLineBufferChars, file.get()))
    if (IsObservationLine(line))
      ++count;
  std::unique_ptr<ObservationRecord, FreeDeleter> obs(
      static_cast<ObservationRecord*>(std::calloc(count + 1, sizeof(ObservationRecord))));
  if (!obs)
    return CTessaruneLib::kObsReadFailed;

  std::rewind(file.get());
  size_t taken = 0;
  std::string second;
  while (taken < count && ReadTextLine(mode, line, kLineBufferChars, file.get())) {
    if (!IsObservationLine(line))
      continue;
    ObservationRecord& rec = obs.get()[taken];
    std::memset(&rec, 0, sizeof rec);
    ReadFirstLine(line, rec);

    double station[3];
    if (index.Find(rec.m_szStation, &station[0], &station[1], &station[2]) != 0) {
      rec.m_nUnknownStation = 1;
      rec.m_dLongitude = rec.m_dRhoCos = rec.m_dRhoSin = -1.0;
      rec.m_dSun[0] = rec.m_dSun[1] = rec.m_dSun[2] = -1.0;
      FinishRecord(rec);
      ++taken;
      continue;
    }
    rec.m_nUnknownStation = 0;
    double sun[3];
    if (JplPosition(rec.m_dJdTt, kJplSun, kJplEarth, sun) != 0) {
      sunFailureJdTt = rec.m_dJdTt;
      return CTessaruneLib::kObsNoSunPosition;
    }

    if (rec.m_chObsType == 'V' || rec.m_chObsType == 'S') {
      if (!ReadTextLine(mode, second, kLineBufferChars, file.get()))
        return CTessaruneLib::kObsMissingSecondLine;
      const char expected = rec.m_chObsType == 'V' ? 'v' : 's';
      if (Col(second, 15) != expected) {
        std::memset(&rec, 0, sizeof rec);
        continue;
      }
      if (rec.m_chObsType == 'S') {
        const double scale = Col(second, 33) == '1' ? 1.0 / kKmPerAu : 1.0;
        rec.m_dSun[0] = sun[0] - SatelliteCoordinate(second, 35) * scale;
        rec.m_dSun[1] = sun[1] - SatelliteCoordinate(second, 47) * scale;
        rec.m_dSun[2] = sun[2] - SatelliteCoordinate(second, 59) * scale;
        FinishRecord(rec);
        ++taken;
        continue;
      }
      station[0] = FixedDouble(second, 35, 44);
      RovingConstants(FixedDouble(second, 46, 55), FixedDouble(second, 57, 61), station[1], station[2]);
    }
    rec.m_dLongitude = station[0];
    rec.m_dRhoCos = station[1];
    rec.m_dRhoSin = station[2];
    std::memcpy(rec.m_dSun, sun, sizeof sun);
    ObservatoryPosition(rec.m_dJdUtc, station, rec.m_dSun);
    FinishRecord(rec);
    ++taken;
  }
  obs.get()[taken].m_dJdUtc = -1.0;
  *ppObs = obs.release();
  return static_cast<int>(taken);
}

} // namespace

int IsUtf16File(const std::string& path)
{
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file)
    return -1;
  unsigned char mark[2];
  return std::fread(mark, 1, 2, file.get()) == 2 && mark[0] == 0xFF && mark[1] == 0xFE ? 1 : 0;
}

int ReadTextLine(int mode, std::string& buf, int n, std::FILE* file)
{
  buf.clear();
  if (n < 2)
    return 0;
  const size_t limit = static_cast<size_t>(n - 1);
  if (mode == 1) {
    std::u16string units;
    while (units.size() < limit) {
      const int lo = std::getc(file);
      const int hi = lo == EOF ? EOF : std::getc(file);
      if (hi == EOF)
        break;
      const char16_t u = static_cast<char16_t>(lo | (hi << 8));
      if (u == 0xFEFF && units.empty() && std::ftell(file) == 2)
        continue;
      units += u;
      if (u == u'\n')
        break;
    }
    if (units.empty())
      return 0;
    buf = Utf16LeToUtf8Lenient(std::string_view(reinterpret_cast<const char*>(units.data()), units.size() * 2));
  } else {
    // Read into the caller's string, whose room stays from line to line, and
    // converted only when it holds more than ASCII.
    buf.resize(limit + 1);
    if (!std::fgets(buf.data(), static_cast<int>(buf.size()), file)) {
      buf.clear();
      return 0;
    }
    buf.resize(std::strlen(buf.c_str()));
    if (!std::all_of(buf.begin(), buf.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      buf = Cp932ToUtf8Lenient(buf);
  }
  if (buf.size() >= 2 && buf[buf.size() - 2] == '\r' && buf.back() == '\n')
    buf.erase(buf.size() - 2, 1);
  return 1;
}

namespace CTessaruneLib {

namespace {

// ReadMpcObs without its guard against a failed allocation.
ObsReadResult ReadObservationFile(const std::string& szObsFile, ObservationRecord** ppObs)
{
  // No lock between the programs: the conversion file is this call's own and
  // the observation file is read whole at once, so there is nothing to guard,
  // and a lock held across a message would freeze every other reader.
  ObsReadResult result;
  std::string bytes;
  size_t size = 0;
  const int read = ReadFileUpTo(szObsFile, bytes, kMaxObservationFileBytes, &size);
  if (read == kReadFileTooLarge) {
    NoteUnlessQuiet(result, FormatC(kMsgTooLarge, size, kMaxObservationFileBytes >> 20), true);
    return result;
  }
  if (read != kReadFileRead) {
    NoteUnlessQuiet(result, kMsgUnreadable, true);
    return result;
  }
  const std::string text = DecodeObservationText(bytes);
  if (text.empty()) {
    NoteUnlessQuiet(result, kMsgEmpty, true);
    return result;
  }

  const NormalisedLines normalised = NormaliseText(text);
  normalised.cut.Note(result, kMsgCutLines);
  if (normalised.cutLineNumber > 0)
    NoteUnlessQuiet(result, FormatC(kMsgCutLastLine, normalised.cutLineNumber, normalised.cutLine.c_str()));
  normalised.unreadable.Note(result, kMsgUnreadableNumbers);
  normalised.outOfRange.Note(result, kMsgValuesOutOfRange);
  if (normalised.OtherLinesTold())
    normalised.other.Note(result, kMsgOtherLines);
  if (normalised.total == 0) {
    NoteUnlessQuiet(result, kMsgNoObservations, true);
    return result;
  }

  ConversionFile conversion;
  if (!conversion.Write(normalised.lines)) {
    NoteAlways(result, kMsgTempFile, true);
    return result;
  }
  if (normalised.skipped > 0)
    NoteAlways(result, FormatC(kMsgSkipped, normalised.total, normalised.skipped));

  result.count = BuildRecords(conversion.Path(), ppObs, result.sunFailureJdTt);
  return result;
}

} // namespace

ObsReadResult ReadMpcObs(const std::string& szObsFile, ObservationRecord** ppObs)
{
  // A file far beyond any real one is refused before it is read, but one
  // within the bound may still need more memory than there is: the read
  // fails with a message and the program goes on.
  try {
    return ReadObservationFile(szObsFile, ppObs);
  } catch (const std::bad_alloc&) {
    ObsReadResult result;
    NoteAlways(result, kMsgNoMemory, true);
    return result;
  }
}

bool ShowObsReadNotes(const ObsReadResult& result, bool quiet)
{
  bool told = false;
  for (const ObsReadNote& note : result.notes)
    if (!quiet || note.shownWhenQuiet) {
      Ui().ShowMessage(kMsgCaption, note.text, MsgIcon::Warning, MsgButtons::Ok);
      told = told || note.failure;
    }
  return told;
}

int GetMpcObs(const std::string& szObsFile, ObservationRecord** ppObs)
{
  const ObsReadResult result = ReadMpcObs(szObsFile, ppObs);
  ShowObsReadNotes(result, false);
  return result.count;
}

std::string SunPositionRefusal(double sunFailureJdTt)
{
  if (!(g_dJplEnd > g_dJplStart) || sunFailureJdTt == 0)
    return "DE406惑星データファイルがありません。\r[オプション]→[環境設定]でファイルの場所を確認してください。";
  auto date = [](double jd, int decimals) {
    double y, m, d;
    JdToCalendarForDecimals(jd, decimals, y, m, d);
    return FormatC("%d/%d/%.*f", static_cast<int>(y), static_cast<int>(m), decimals, d);
  };
  const double jd = sunFailureJdTt;
  return "惑星暦ファイルの範囲(" + date(g_dJplStart, 0) + "～" + date(g_dJplEnd, 0) + ")の" +
         (jd < g_dJplStart ? "前" : "後") + "の観測があるため、読み込めません。\r範囲外の最初の観測: " +
         date(jd, 5) + " (TT)\r観測の期間を含む惑星暦ファイルを[オプション]→[環境設定]で指定してください。";
}

std::string MissingSecondLineRefusal()
{
  return "観測ファイルの最後の観測は衛星観測または移動観測(15桁目がSまたはV)の1行目だけで、観測者の位置を記した2行目が"
         "ないため、読み込めません。\rファイルの終わりが欠けていないか確認してください。";
}

} // namespace CTessaruneLib
