#include "engine/engine_transfer.h"

#include "engine/busy_state.h"
#include "platform/ui_services.h"

EngineTransfer::EngineTransfer(BusyState* busy) : m_pBusy(busy)
{
  m_progress.setText = [](const std::string& text) { Ui().SetStatusText(text); };
  m_control.progress = &m_progress;
  m_control.stop = [this] { return Stop(); };
  m_control.ended = [this] { End(); };
}

EngineTransfer::~EngineTransfer()
{
  End();
}

void EngineTransfer::End()
{
  if (m_bBegan)
    EndBusy(m_pBusy);
  m_bBegan = false;
}

bool EngineTransfer::Stop()
{
  // Busy only from the first wait: a file whose names are all at hand never
  // marks the engine.
  if (!m_bBegan && !m_pBusy->m_bBusy)
    m_bBegan = BeginBusy(m_pBusy) == 0;
  return PumpAndCheckCancel(m_pBusy) != 0;
}
