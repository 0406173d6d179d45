#pragma once
// The station table: the observatory codes of the station file (the layout of
// the MPC list of observatory codes) with longitudes and parallax constants.
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

// Scale of the stored parallax constants: the Earth's equatorial radius in AU,
// negated, times 1e7. A stored constant / 1e7 is minus the observer's offset in AU.
inline constexpr double kStationRadiusAu = -4.2635212454e-5;
inline constexpr double kStationScale = 1e7;
// Longest name kept, in characters.
inline constexpr int kStationNameChars = 51;

struct StationRecord {
  char m_szCode[4];                              // three-character code, zero-terminated; "END" in the end record
  char m_szName[kStationNameChars * 4 + 1];      // name, UTF-8, at most 51 characters, zero-terminated
  double m_dLongitude;                           // degrees east of Greenwich; -1.0 in the end record
  double m_dRhoCos;                              // rho cos phi' (Earth radii) x kStationRadiusAu x kStationScale
  double m_dRhoSin;                              // rho sin phi', same scaling; -1.0 in the end record
};

// Reads the station file named by TheApp().m_szStationsFile (UTF-16LE when it
// starts with FF FE, else strict UTF-8 with or without its mark, else code page
// 932, as the observation reader decodes) into a new zero-filled table of
// n + 1 records (one per line, a line longer than 249 characters split into
// pieces, then the end record). The table is stored through ppTable as soon as
// it exists; the caller releases it with free().
// Result: n; -1 the file cannot be read (no table); -2 no memory (no table);
// 0 an empty file (a table holding only the end record).
int LoadStationTable(StationRecord** ppTable);

class StationIndex;

// The table LoadStationTable reads, with its index, shared by the readers of a
// process: the file is read again only when it is another file than the one
// read (another path, or replaced, rewritten or touched since), so a file of
// observations opened after another costs no new reading of the station
// list. Null with the code of LoadStationTable in *result when it cannot be
// read; an empty file gives a table holding only the end record.
struct SharedStationTable;
std::shared_ptr<const SharedStationTable> CurrentStationTable(int* result = nullptr);
// Forgets the shared table: the next reader reads the file. For a writer of
// the station file, whose write may fall in the same tick of the file's clock.
void ForgetStationTable();

// Whether rec is the end record: longitude -1.0 and the code "END" together,
// since a station of the file may well lie at longitude -1.0 (1° west).
bool IsStationTableEnd(const StationRecord& rec);

// 0 and the station's three values for the first record whose code equals the
// first three characters of szCode (exact, case-sensitive); -1 when the end
// record comes first (nothing written).
int FindStation(std::string_view szCode, const StationRecord* pTable, double* pdLongitude, double* pdRhoCos,
                double* pdRhoSin);

// The first record of each code of a table, found by its three characters as
// FindStation finds it. A file of observations looks up every line's station,
// and a scan of the list's thousands of records (some 240 bytes each) for each
// was a third of the time of reading the file.
class StationIndex {
public:
  // The table must outlive the index.
  explicit StationIndex(const StationRecord* pTable);
  // As FindStation on the table.
  int Find(std::string_view szCode, double* pdLongitude, double* pdRhoCos, double* pdRhoSin) const;

private:
  std::vector<std::pair<uint32_t, const StationRecord*>> m_entries;  // by code, the first record of each
};

struct SharedStationTable {
  std::unique_ptr<StationRecord[]> records;  // count + 1, the end record last
  int count = 0;
  StationIndex index{nullptr};
};
