#pragma once
// Bringing observations into the orbit-determination view: reading a file
// (duplicates flagged, sorted by time, comet or asteroid guessed, an epoch
// proposed, short arcs given small variation amounts), fetching an object's
// observations from the Minor Planet Center first, and starting again on the
// loaded observations. Window-free: the view's controls are reached through
// the host.
#include <string>

#include "data/observation_record.h"
#include "determination/session_obs_loading.h"

class CDeterminationDisplay;
struct HttpTimeouts;

// The reader's result codes as the view reports them (sunFailureJdTt: the
// read's, for kObsNoSunPosition).
std::string ObsReadFailureMessage(int code, double sunFailureJdTt);

// Marks every observation that a later one repeats (same 12 designation
// columns, station and UTC time) as duplicate, rejected and rejected by hand;
// the number of observations so marked (a line present three times gives 2).
int MarkDuplicateObservations(ObservationRecord* obs, int count);

// True for a readable comet designation ("C/2023 A3", "12P", "12P/Name",
// "A/2017 U1"); letter gets its letter (A, C, D, I, P or X).
bool IsCometDesignationText(const std::string& text, char* letter);

// JD of the proposed epoch: the grid point (step days, 40 on loading and 20
// on redo) above the last TT, at 0.5.
double ProposedEpochJd(double lastTt, double gridDays);

// Reads the file into the view; true when it took the file's observations.
// On a read failure the reader's message is reported and the observations,
// the orbit and the state stay as they were.
bool OpenObsFile(CDeterminationDisplay& view, const std::string& path);

// The view's side of loading into its session: its messages, the
// station-code update and the displays cleared once a readable file is taken.
class ViewObsLoadHost : public ObsLoadHost {
public:
  explicit ViewObsLoadHost(CDeterminationDisplay& view);
  bool Collecting() const override;
  MsgAnswer Message(const std::string& caption, const std::string& text, MsgIcon icon, MsgButtons buttons,
                    MsgAnswer batchAnswer) override;
  int UpdateStationCodes() override;
  void FileAccepted(const std::string& file) override;

private:
  CDeterminationDisplay& m_view;
};
// What the view shows of a load into its session that ended with code
// (kObsLoadTaken: the lists, fields and controls of a new start).
void ShowObsLoadOutcome(CDeterminationDisplay& view, int code, const ObsLoadResult& loaded);

// "計算をやり直す": the loaded observations as freshly loaded, orbit work
// discarded; the model, perturbers, step and elements are kept.
void OnRedoCalculation(CDeterminationDisplay& view);

// The designation with / \ : * ? " < > | replaced by "_".
std::string CleanFileNameDesignation(const std::string& designation);
// "<observation folder or data folder>/<cleaned designation>.obs".
std::string FetchedObservationPath(const std::string& designation);

// Downloads the object's observations (the NEOCP service with neocp 1),
// merges them into its file and opens it; the service's text is shown with
// the caption. While the service answers, the engine counts as busy and its
// cancel dialog stops the transfer (a batch run ends it by the request's
// bound). serviceUrl "" is the Center's own.
void FetchObsAndOpen(CDeterminationDisplay& view, const std::string& designation, int neocp,
                     const std::string& caption, const std::string& serviceUrl = {},
                     const HttpTimeouts* timeouts = nullptr);
