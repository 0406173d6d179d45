#pragma once
// The observation file reader: MPC 80-column lines (with the two-line forms of
// roving and satellite observers), ADES XML and ADES PSV, in UTF-16 with a
// byte-order mark, UTF-8 or code page 932, into an array of ObservationRecord
// with the observer-to-Sun vectors. Every input is first normalised into a
// temporary file of 80-column lines, from which the records are built.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "data/observation_record.h"

namespace CTessaruneLib {

// Result codes of GetMpcObs (a count of 0 or more is success).
inline constexpr int kObsReadFailed = -1;         // unreadable, empty, undecodable, no usable observation,
                                                  // or the conversion file could not be written or read
inline constexpr int kObsNoStationTable = -2;     // the station table could not be loaded or is empty
inline constexpr int kObsNoSunPosition = -3;      // no planetary file, or a time outside its span
inline constexpr int kObsMissingSecondLine = -4;  // a roving or satellite first line ends the file

// A message of a read for the user (a warning box), in the order the read
// found it. A quiet reader (the view's batch runs, the NEOCP scan's catalogue
// match) keeps back those about an unreadable file or a file without
// observations: it reports the failure from the result code.
struct ObsReadNote {
  std::string text;
  bool shownWhenQuiet = false;
  bool failure = false;  // it tells why the read failed
};

// What a read gives besides the records.
struct ObsReadResult {
  int count = kObsReadFailed;  // the number of observations, or a result code above
  std::vector<ObsReadNote> notes;
  double sunFailureJdTt = 0.0;  // TT of the observation whose Sun position could not be had; 0 none
};

// Reads the observation file. On success stores a new array (release it with
// free()) through ppObs and gives the number of observations; on failure
// ppObs keeps its value and everything the call allocated is released. Shows
// nothing.
ObsReadResult ReadMpcObs(const std::string& szObsFile, ObservationRecord** ppObs);

// The read's notes in warning boxes through Ui(), in order; quiet keeps back
// those a quiet reader does not show. True when a note shown told why the
// read failed: the caller's own refusal would only repeat it.
bool ShowObsReadNotes(const ObsReadResult& result, bool quiet);

// ReadMpcObs with every note shown; the count or the result code.
int GetMpcObs(const std::string& szObsFile, ObservationRecord** ppObs);

// The message for kObsNoSunPosition: with a planetary file open, its span and
// the observation that fell outside it (sunFailureJdTt of the read; the file
// is there: pointing the user at a missing file would send them the wrong
// way); with none open, that the file is missing.
std::string SunPositionRefusal(double sunFailureJdTt);

// The message for kObsMissingSecondLine.
std::string MissingSecondLineRefusal();

} // namespace CTessaruneLib

// Whether a file's text (its bytes, or the text its mark announces) holds
// ADES records as the reader finds them: an XML "<optical>" element or a PSV
// line. Such lines are no 80-column lines, and a merge by columns cannot tell
// them apart.
bool HoldsAdesRecords(std::string_view text);

// 1 when the file starts with FF FE, 0 otherwise, -1 when it cannot be opened.
int IsUtf16File(const std::string& path);

// Reads the next line of an open file into buf (UTF-8), at most n - 1
// characters, keeping its line feed (CR LF is read as LF). Mode 1: the file is
// UTF-16LE; other modes: 8-bit text in code page 932. 1 when a line was read,
// 0 at the end of the file or on a read error.
int ReadTextLine(int mode, std::string& buf, int n, std::FILE* file);
