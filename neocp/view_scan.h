#pragma once
// The orbit-determination view made into the roles the scan and the batch
// ask of whoever holds the session: the scan window's command makes it so
// when it opens the dialog. The view's members of the batch
// (ComputeBatchOrbit, MakeCovarianceClones, RunSystematicRanging) are
// defined beside it, over the same roles.
#include <memory>

#include "neocp/scan_view.h"

class CDetermination;

// The view as the scan dialog's; null for a null view. A view that does not
// show what it holds (the headless host) gives the roles of every view only.
std::unique_ptr<ScanView> MakeScanView(CDetermination* view);
