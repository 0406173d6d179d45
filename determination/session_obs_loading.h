#pragma once
// Observations read into an orbit session as a new start, without a view:
// the file read (duplicates flagged, sorted by time), the engine reset on it,
// the designations walked, comet or asteroid guessed, an epoch proposed and
// short arcs given small variation amounts. What the holder shows of it
// (caption, lists, Epoch fields, the logs) is the holder's: the view's
// OpenObsFile loads through here.
#include <string>

#include "platform/ui_services.h"

class OrbitSession;
struct FitState;
struct RunSettings;

// What loading asks of whoever holds the session.
class ObsLoadHost {
public:
  virtual ~ObsLoadHost() = default;
  // Messages are collected (no box is shown, no network wait can be stopped).
  virtual bool Collecting() const = 0;
  // A message box, or its text collected with batchAnswer taken.
  virtual MsgAnswer Message(const std::string& caption, const std::string& text, MsgIcon icon, MsgButtons buttons,
                            MsgAnswer batchAnswer) = 0;
  // The observatory-code update the user accepted: 0 when the station file
  // was rewritten.
  virtual int UpdateStationCodes() = 0;
  // A readable file is taken, before the session's observations are replaced
  // (the station-code question follows).
  virtual void FileAccepted(const std::string& file) = 0;
};

// What loading found, for the holder to show.
struct ObsLoadResult {
  std::string file;              // the path as taken (cut to its first 259 characters)
  int count = 0;                 // observations loaded
  double arcDays = 0.0;          // last minus first TT (0 without observations)
  double proposedEpochJd = 0.0;  // the epoch proposed for the next improvement; 0 without observations
  std::string objectName;        // "name = name2 = ..." of the file's designations
  std::string packNames;         // their packed forms joined by "="
  std::string firstDesignation;  // columns 1-12 of the first designation
  std::string designation;       // columns 1-12 of the last designation walked ("" none)
  bool guessed = false;          // a readable designation told comet or asteroid
  bool comet = false;
  char cometLetter = 0;          // A, C, D, I, P or X for a comet
};

inline constexpr int kObsLoadTaken = 1;     // the file's observations are the session's, state kCalcLoaded
inline constexpr int kObsLoadNoPath = 0;    // an empty path: nothing read, nothing changed
inline constexpr int kObsLoadRefused = -1;  // the engine's fatal state, or a file that cannot be read (reported)

// Loads the file into the session. Refused, the observations, the orbit and
// the state stay as they were.
int LoadObservationsIntoSession(OrbitSession& session, const std::string& path, ObsLoadHost& host,
                                ObsLoadResult& out);

// Short arcs (under three days) start the improvement from a thousandth of
// the standard variation amounts, with a note for the next run's log.
void ApplyShortArcRule(RunSettings& settings, FitState& fit, double arcDays);
