#include "data/station_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <time.h>
#include <string>
#include <vector>

#include "data/text_bytes.h"
#include "data/text_columns.h"
#include "platform/app_services.h"
#include "platform/files.h"
#include "platform/fixed_field.h"

namespace {

// A line longer than this many characters is read in pieces, each its own record.
constexpr size_t kPieceChars = 249;

// The pieces of the file, each a record's line: lines split at line feeds
// (their trailing carriage returns removed, as text mode reads CR LF) and cut
// into pieces of at most kPieceChars characters. Counting and filling use the
// same pieces, so the table always holds exactly what is filled into it.
std::vector<std::string_view> SplitPieces(std::string_view text)
{
  std::vector<std::string_view> pieces;
  ForEachLine(text, [&](std::string_view line) {
    do {
      const size_t cut = Utf8Prefix(line, kPieceChars).size();
      pieces.push_back(line.substr(0, cut));
      line.remove_prefix(cut);
    } while (!line.empty());
  });
  return pieces;
}

void FillRecord(StationRecord& rec, std::string_view piece)
{
  // Columns 1-30 are codes and numbers; the name is kept as written.
  const size_t nameOffset = Utf8Prefix(piece, 30).size();
  const std::string columns = ToColumnText(piece.substr(0, nameOffset));
  // copy(), not memcpy: an empty line's views may have no data pointer at all.
  FixedColumns(columns, 1, 3).copy(rec.m_szCode, 3);

  std::string_view name = piece.substr(nameOffset);
  name = Utf8Prefix(name, kStationNameChars);
  name.copy(rec.m_szName, name.size());

  rec.m_dLongitude = FixedDouble(columns, 5, 13);
  const double c = FixedDouble(columns, 14, 21);
  const double s = FixedDouble(columns, 22, 30);
  rec.m_dRhoCos = c * kStationRadiusAu * kStationScale;
  rec.m_dRhoSin = s * kStationRadiusAu * kStationScale;
}

} // namespace

namespace {

// The file's pieces read into a new table of pieces + 1 records, the end
// record last; the count, or the code of LoadStationTable.
int ReadStationRecords(std::unique_ptr<StationRecord[]>& table)
{
  std::string bytes;
  if (!ReadWholeFile(TheApp().m_szStationsFile, bytes))
    return -1;
  // Decoded as the observation reader decodes, so that a file the code
  // update kept in UTF-8 reads back as written.
  const std::string text = DecodeColumnFile(bytes);

  const std::vector<std::string_view> pieces = SplitPieces(text);
  table.reset(new (std::nothrow) StationRecord[pieces.size() + 1]());
  if (!table)
    return -2;
  for (size_t i = 0; i < pieces.size(); ++i) {
    FillRecord(table[i], pieces[i]);
    // A line that reads as the end record (code END at longitude -1.0, no
    // observatory's code) would hide every station after it: it keeps no code.
    if (IsStationTableEnd(table[i]))
      table[i].m_szCode[0] = '\0';
  }

  StationRecord& end = table[pieces.size()];
  std::memcpy(end.m_szCode, "END", 4);
  end.m_dLongitude = -1.0;
  end.m_dRhoCos = -1.0;
  end.m_dRhoSin = -1.0;
  return static_cast<int>(pieces.size());
}

// Which file was read, and when: a file is the same while its path, device,
// inode, size, modification and change times are. A write within the tick of
// the file system's clock that stamped the file last leaves the times as
// they were, so a file stamped less than kSettledSeconds before it was read
// is read again at each use until a reading comes after it has settled (as
// tools that keep file stamps treat a file written in the second they look).
constexpr long long kSettledSeconds = 2;

struct StationFileStamp {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{}, changed{};
  bool settled = false;

  static bool Take(const std::string& path, StationFileStamp& stamp)
  {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
      return false;
    stamp.path = path;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    stamp.changed = st.st_ctim;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long latest = std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec);
    stamp.settled = now.tv_sec - latest >= kSettledSeconds;
    return true;
  }
  bool Same(const StationFileStamp& o) const
  {
    auto eq = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return path == o.path && device == o.device && inode == o.inode && size == o.size && eq(modified, o.modified) &&
           eq(changed, o.changed);
  }
};

struct StationCache {
  std::mutex mutex;
  std::shared_ptr<const SharedStationTable> table;
  StationFileStamp stamp;  // of the file the table was read from
};

StationCache& Cache()
{
  static StationCache cache;
  return cache;
}

} // namespace

std::shared_ptr<const SharedStationTable> CurrentStationTable(int* result)
{
  StationCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  StationFileStamp stamp;
  const bool stamped = StationFileStamp::Take(TheApp().m_szStationsFile, stamp);
  if (stamped && cache.table && cache.stamp.settled && cache.stamp.Same(stamp)) {
    if (result)
      *result = cache.table->count;
    return cache.table;
  }
  cache.table.reset();
  auto table = std::make_shared<SharedStationTable>();
  const int n = ReadStationRecords(table->records);
  if (result)
    *result = n;
  if (n < 0)
    return nullptr;
  table->count = n;
  table->index = StationIndex(table->records.get());
  // Kept only when the stamp taken before the reading still holds after
  // it: a file replaced meanwhile is read again at the next use.
  StationFileStamp after;
  if (stamped && StationFileStamp::Take(TheApp().m_szStationsFile, after) && after.Same(stamp)) {
    cache.table = table;
    cache.stamp = stamp;
  }
  return table;
}

void ForgetStationTable()
{
  StationCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.table.reset();
}

int LoadStationTable(StationRecord** ppTable)
{
  int result = 0;
  const std::shared_ptr<const SharedStationTable> shared = CurrentStationTable(&result);
  if (!shared)
    return result;
  const size_t records = static_cast<size_t>(shared->count) + 1;
  auto* table = static_cast<StationRecord*>(std::malloc(records * sizeof(StationRecord)));
  if (table == nullptr)
    return -2;
  std::memcpy(table, shared->records.get(), records * sizeof(StationRecord));
  *ppTable = table;
  return shared->count;
}

bool IsStationTableEnd(const StationRecord& rec)
{
  return rec.m_dLongitude == -1.0 && std::strcmp(rec.m_szCode, "END") == 0;
}

namespace {

// The three bytes a station's code is compared on: the code's first three
// characters, zeros after a shorter one (a record's code is zero-padded).
uint32_t CodeKey(const char* code, size_t length)
{
  unsigned char bytes[3] = {0, 0, 0};
  std::memcpy(bytes, code, std::min<size_t>(3, length));
  return uint32_t{bytes[0]} << 16 | uint32_t{bytes[1]} << 8 | bytes[2];
}

int TakeStation(const StationRecord& rec, double* pdLongitude, double* pdRhoCos, double* pdRhoSin)
{
  *pdLongitude = rec.m_dLongitude;
  *pdRhoCos = rec.m_dRhoCos;
  *pdRhoSin = rec.m_dRhoSin;
  return 0;
}

} // namespace

int FindStation(std::string_view szCode, const StationRecord* pTable, double* pdLongitude, double* pdRhoCos,
                double* pdRhoSin)
{
  const uint32_t key = CodeKey(szCode.data(), szCode.size());
  for (const StationRecord* rec = pTable; !IsStationTableEnd(*rec); ++rec)
    if (CodeKey(rec->m_szCode, 3) == key)
      return TakeStation(*rec, pdLongitude, pdRhoCos, pdRhoSin);
  return -1;
}

StationIndex::StationIndex(const StationRecord* pTable)
{
  for (const StationRecord* rec = pTable; rec && !IsStationTableEnd(*rec); ++rec)
    m_entries.emplace_back(CodeKey(rec->m_szCode, 3), rec);
  // Stable, so that of equal codes the table's first stays first and is kept.
  std::stable_sort(m_entries.begin(), m_entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  m_entries.erase(std::unique(m_entries.begin(), m_entries.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  m_entries.end());
}

int StationIndex::Find(std::string_view szCode, double* pdLongitude, double* pdRhoCos, double* pdRhoSin) const
{
  const uint32_t key = CodeKey(szCode.data(), szCode.size());
  const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                   [](const auto& entry, uint32_t k) { return entry.first < k; });
  if (it == m_entries.end() || it->first != key)
    return -1;
  return TakeStation(*it->second, pdLongitude, pdRhoCos, pdRhoSin);
}
