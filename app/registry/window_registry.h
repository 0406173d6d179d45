#pragma once
// The open windows of the subsystems above the engine that others reach: the
// current orbit-determination view and the one tool window of each kind. A
// window enters itself when it is made and leaves when it goes; readers test
// for null. Only pointers live here, so every floor can link it without
// knowing the windows' classes.
class CDetermination;
class CMpDisGraphDlg;
class CGlobeDlg;
class COrbitViewDlg;
class CMagCurveDlg;
class CVisibilityChartDlg;
class CSearchRangeDlg;
class CEphemerides;
class CVaisala;
class OrbitSession;

// The current calculation as the shell asks for it, knowing no class of the
// orbit-determination object: that object's library enters the answers when
// it makes an object. Before that there is none: no engine, nothing runs.
struct CurrentCalculation {
  OrbitSession* (*session)() = nullptr;
  bool (*running)() = nullptr;
  int (*updateStationCodes)(CDetermination* view) = nullptr;

  // The current object's session (CurrentDetermination's); null when none is current.
  OrbitSession* Session() const { return session ? session() : nullptr; }
  // True while a calculation of the current object runs.
  bool Running() const { return running && running(); }
  // The observatory-code update for the view (-1 when no answer was entered).
  int UpdateStationCodes(CDetermination* view) const { return updateStationCodes ? updateStationCodes(view) : -1; }
};

struct WindowRegistry {
  // The current orbit-determination object; null when none is open.
  CDetermination* m_pDetermination = nullptr;
  // The application's never-shown orbit-determination object, which the
  // commands run on while no view is open: the program makes and owns it;
  // null where none was made (a test that makes its own views).
  CDetermination* m_pIdleDetermination = nullptr;
  CEphemerides* m_pEphemerides = nullptr;
  CVaisala* m_pVaisala = nullptr;
  CMpDisGraphDlg* m_pMpDisGraphDlg = nullptr;
  CGlobeDlg* m_pGlobeDlg = nullptr;
  COrbitViewDlg* m_pOrbitViewDlg = nullptr;
  CMagCurveDlg* m_pMagCurveDlg = nullptr;
  CVisibilityChartDlg* m_pVisibilityChartDlg = nullptr;
  CSearchRangeDlg* m_pSearchRangeDlg = nullptr;
  CurrentCalculation m_calculation;
};

// The process's registry.
WindowRegistry& OpenWindows();

// The current view; when none is open the never-shown object, which is then
// stored as the current one. Null when there is neither.
CDetermination* CurrentDetermination();
