#pragma once
// What the in-program scan asks of the orbit-determination view it was
// opened from, without the view's class: its session (the engine's parts the
// scan's commands check and mark) and the object's name, the session's holder
// for a scanned object loaded and computed in the view, what the geocentric
// orbit's display loads and shows there, and the refinement of a known
// object's candidate with the view's engine. The view is made into this role
// where the scan window is opened (view_scan.h).
#include <memory>
#include <string>

class ControlsById;
class DetClass;
class EngineWindow;
class OrbitSession;
class ScanProgress;
class ScanLoadHost;
class BatchOrbitHost;
struct IdentCandidate;
struct IntegrationState;
struct NeocpScanRow;
struct NeocpScanSettings;
struct ObservationRecord;
struct RefineResult;
struct SolutionFileContext;

class ScanView {
public:
  virtual ~ScanView() = default;

  // ---- of every view ----
  // Its session: the observations and the engine's parts.
  virtual OrbitSession& Session() = 0;
  // The object's name as the view shows it.
  virtual const std::string& ObjectName() = 0;
  // The dialog goes: the view forgets it when it is the view's scan dialog.
  virtual void DialogClosed(const ControlsById* dialog) = 0;
  // The candidate moved to the middle of obs and its time of perihelion
  // fitted with the view's engine, its messages to window (1, else 0).
  virtual int RefineCandidate(const IdentCandidate& candidate, const ObservationRecord* obs, int count,
                              EngineWindow* window, RefineResult* result) = 0;

  // ---- of a view that shows the objects it holds; the rest is asked only then ----
  virtual bool TakesObjects() = 0;
  // The session's holder for the object the scan computes in the view: its
  // messages, calculation log and file names, kept from one object to the next.
  virtual BatchOrbitHost& BatchHost() = 0;
  // The per-object driver on the view (its messages, logs, fields and result pane).
  virtual int ComputeBatchOrbit(const std::string& obsPath, const NeocpScanSettings& settings, NeocpScanRow& row,
                                EngineWindow* window, ScanProgress* progress) = 0;
  // A host for loading a scanned object into the view and improving it again.
  virtual std::unique_ptr<ScanLoadHost> LoadHost() = 0;
  // The view's observation file ("" none) and what its solution files are written with.
  virtual std::string ObservationFile() = 0;
  virtual SolutionFileContext FileContext() = 0;
  // The observations opened with the messages collected (those of an earlier
  // load forgotten), as the view's open command reads them.
  virtual void OpenObservations(const std::string& path) = 0;
  virtual DetClass* Observations() = 0;
  // A solution file restored into the view (the view's code).
  virtual int LoadSolution(const std::string& path) = 0;
  // The orbit diagram and the other views show state's elements (null: the view's own) in mode.
  virtual void PublishElements(const IntegrationState* state, int mode) = 0;
};
