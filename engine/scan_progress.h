#pragma once
// What the ranging's computations tell the outside world while they run:
// the NEOCP scan hands its status line and pump, the automatic improvement
// none.
#include <string>

class ScanProgress {
public:
  virtual ~ScanProgress() = default;
  // The status line, shown at once.
  virtual void SetStatusText(const std::string& text) = 0;
  // Keeps the host alive; 0 go on, 1 abort (asked for, or the host is
  // ending), 2 the object's time limit passed.
  virtual int PumpAndCheckCancel() = 0;
};
