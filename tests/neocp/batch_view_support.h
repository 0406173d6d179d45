#pragma once
// A view set up as a batch's fits read their settings (the automatic step,
// "自動停止", the reject thresholds), for comparing its scan with a batch
// record's.
#include "determination/batch_fit_options.h"
#include "determination/determination_display.h"
#include "neocp/batch_record.h"

inline void PrepareBatchView(CDeterminationDisplay& view, const BatchFitOptions& options)
{
  BatchRecord unused;
  PrepareBatchSession(view.m_session, unused, options);
  view.m_nRejectYear = options.reject.year;
  view.m_dRejectOld = options.reject.before;
  view.m_dRejectNew = options.reject.after;
  view.m_bSignature = options.signature;
  view.SetAutoStopCheck(options.autoStop);
  view.SetStepText(options.step);
}
