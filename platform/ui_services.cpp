/*
 * Holds the process-wide UI seam in unlocked globals, so every function here assumes the main
 * thread. Ui() returns the installed UiServices, or a headless one built on first use. The serving
 * preparations are kept as one function per owner pointer. The Esc flag is a latch that is read
 * together with the live key state.
 */
#include "platform/ui_services.h"

#include <algorithm>
#include <utility>

namespace {

HeadlessUiServices& DefaultUi()
{
  static HeadlessUiServices ui;
  return ui;
}

UiServices* g_pUi = nullptr;
bool g_bEscapeLatched = false;

std::vector<std::pair<const void*, std::function<void()>>>& ServingPreparations()
{
  static std::vector<std::pair<const void*, std::function<void()>>> preparations;
  return preparations;
}

} // namespace

UiServices& Ui()
{
  return g_pUi ? *g_pUi : DefaultUi();
}

void SetUi(UiServices* ui)
{
  g_pUi = ui;
}

UiServices* InstalledUi()
{
  return g_pUi;
}

void AddServingPreparation(const void* owner, std::function<void()> prepare)
{
  // Removing first makes a second Add for the same owner replace the first one instead of running
  // both.
  RemoveServingPreparation(owner);
  ServingPreparations().emplace_back(owner, std::move(prepare));
}

void RemoveServingPreparation(const void* owner)
{
  auto& all = ServingPreparations();
  all.erase(std::remove_if(all.begin(), all.end(), [owner](const auto& p) { return p.first == owner; }), all.end());
}

void PrepareServing()
{
  // By index: a preparation may add or remove one.
  auto& all = ServingPreparations();
  for (size_t i = 0; i < all.size(); ++i) {
    // A copy is taken because a preparation that adds or removes entries moves the vector's
    // elements. The copy keeps the running function alive.
    const std::function<void()> prepare = all[i].second;
    prepare();
  }
}

void LatchEscapeKey()
{
  g_bEscapeLatched = true;
}

void ClearEscapeKey()
{
  g_bEscapeLatched = false;
}

bool EscapeKeyLatched()
{
  return g_bEscapeLatched;
}

bool EscapeRequested()
{
  return g_bEscapeLatched || Ui().IsKeyDown(UiKey::Escape);
}

MsgAnswer HeadlessUiServices::ShowMessage(const std::string& caption, const std::string& text, MsgIcon icon,
                                          MsgButtons buttons)
{
  m_messages.push_back({caption, text, icon, buttons});
  // Scripted answers are consumed front first, one per box, whatever the box's buttons.
  if (!m_scriptedAnswers.empty()) {
    MsgAnswer a = m_scriptedAnswers.front();
    m_scriptedAnswers.erase(m_scriptedAnswers.begin());
    return a;
  }
  switch (buttons) {
  case MsgButtons::Ok:
    return MsgAnswer::Ok;
  case MsgButtons::YesNo:
    return MsgAnswer::No;
  default:
    return MsgAnswer::Cancel;
  }
}

bool HeadlessUiServices::IsKeyDown(UiKey key)
{
  // m_keys is indexed by UiKey's declaration order, Escape 0 to Control 3.
  return m_keys[static_cast<int>(key)];
}
