#pragma once
// Texts and names of the scan run that need no dialog: the objects' file
// base names, the designation of a local observation file, the log line of
// a row, and the run's closing counts.
#include <string>
#include <vector>

#include "neocp/scan_names.h"
#include "neocp/scan_object.h"
#include "neocp/scan_row.h"

// The base names of a table in row order: MakeSafeFileName, and for a name
// that an earlier row already has (compared without case) "(2)", "(3)", ...
std::vector<std::string> UniqueScanBaseNames(const NeocpScanRow* rows, int count);
// B of row index of a table: its base name there.
std::string ScanRowBaseName(const NeocpScanRow* rows, int index);
// F + "/" + B, the stem of the files of row index: F the file folder for a
// local-file row, else the scan folder (neither with a final "/"); B base,
// or the row's base name in the table when base is empty.
std::string ScanRowFileStem(const NeocpScanRow* rows, int index, const std::string& base, const std::string& scanDir,
                            const std::string& fileDir);
// The file's name after the last separator, cut before its last "." unless
// that is its first character.
std::string LocalFileDesignation(const std::string& path);
// The first lines of a run's log: when (local time text), n objects, the
// settings' clones, period and systematic error, the folder the records go
// to; the parallel line when workers compute, the lines of the rows passed
// over because they left the NEOCP (gone) or because a worker of an earlier
// run still computes them (inWork) (CR LF ended).
std::string FormatScanStartLines(const std::string& when, int n, const NeocpScanSettings& settings,
                                 const std::string& folder, int gone, int inWork);
// Of rows a worker of an earlier run still computes, and of when their
// results come.
inline constexpr const char* kInWorkElsewhere = "前回の走査の計算係がまだ計算している";
inline constexpr const char* kInWorkResultsLater = "終わった結果は、一覧を再取得したときに取り込みます";
// The row's line of the scan log, the cometary tag included (CR LF ended).
std::string FormatRowResultLine(const NeocpScanRow& row);
// The note of the nominal solution file.
std::string FormatNominalNote(const NeocpScanRow& row);

// Rows of a run with an impacting clone or nominal orbit, and the others
// that may pass inside the Moon's distance.
struct ScanRunCounts {
  int impacting = 0;
  int insideMoon = 0;
};
ScanRunCounts CountScanOutcome(const NeocpScanRow* rows, const std::vector<int>& jobs);
