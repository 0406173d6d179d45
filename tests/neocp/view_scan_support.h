#pragma once
// A scanned object loaded into a view, and improved again there, through
// the view's roles as the scan dialog's row actions and searches do.
#include <memory>
#include <string>

#include "determination/determination_display.h"
#include "neocp/batch_orbit.h"
#include "neocp/view_scan.h"

inline int LoadScanObjectIntoView(CDeterminationDisplay& view, const std::string& obsPath,
                                  const std::string& solutionPath, std::string& message)
{
  const std::unique_ptr<ScanView> roles = MakeScanView(&view);
  return LoadScanObject(roles->Session(), *roles->LoadHost(), obsPath, solutionPath, message);
}

inline int ReimproveNominalInView(CDeterminationDisplay& view, const std::string& obsPath,
                                  const std::string& solutionPath, double& meanResidual, int& usedCount)
{
  const std::unique_ptr<ScanView> roles = MakeScanView(&view);
  return ReimproveNominalForBatch(roles->Session(), *roles->LoadHost(), obsPath, solutionPath, meanResidual,
                                  usedCount);
}
