/*
 * Reads, checks and writes the stored screen places of the main window and the tool windows
 * through the app's profile, with the rectangle arithmetic that keeps them on screen. A stored
 * value is used only when it still lands on the virtual screen; otherwise the caller gets nullopt
 * or the default corner. Tool windows register a place source under their key prefix, and
 * WriteToolWindowPlaces asks each registered source for its corner and writes it. A window
 * therefore has its place kept only while its source is registered.
 */
#include "app/window_positions.h"

#include <algorithm>
#include <climits>
#include <map>
#include <string>

#include "platform/app_services.h"
#include "platform/numbers.h"

namespace {

// Default for an absent main-window corner; StoredMainWindowRect refuses this value and anything
// below it, so a stored corner of exactly -30000 also counts as unset.
constexpr int kUnsetCorner = -30000;

} // namespace

PixelRect Intersect(const PixelRect& a, const PixelRect& b)
{
  const int left = std::max(a.x, b.x);
  const int top = std::max(a.y, b.y);
  // Right and bottom edges of the overlap; e.g. a = {0,0,100,100} and b = {50,80,100,100} give
  // left 50, top 80, right 100, bottom 100, so {50,80,50,20}.
  const int right = std::min(a.x + a.w, b.x + b.w);
  const int bottom = std::min(a.y + a.h, b.y + b.h);
  // Disjoint rectangles keep the corner but get zero size, which StoredMainWindowRect reads as
  // less than 120 x 60 seen.
  if (right <= left || bottom <= top)
    return {left, top, 0, 0};
  return {left, top, right - left, bottom - top};
}

std::optional<PixelRect> StoredMainWindowRect(const CTessaruneApp& app, const PixelRect& virtualScreen)
{
  const PixelRect r{app.GetProfileInt(kSettingsSection, "MAINWND_X", kUnsetCorner),
                    app.GetProfileInt(kSettingsSection, "MAINWND_Y", kUnsetCorner),
                    app.GetProfileInt(kSettingsSection, "MAINWND_W", 0),
                    app.GetProfileInt(kSettingsSection, "MAINWND_H", 0)};
  // A missing width or height reads 0 and fails the minimum size, so a partly stored placement is
  // refused as a whole.
  if (r.w < 320 || r.h < 240 || r.x <= kUnsetCorner || r.y <= kUnsetCorner)
    return std::nullopt;
  const PixelRect seen = Intersect(r, virtualScreen);
  // The stored rectangle must still show at least 120 x 60 pixels on the current virtual screen;
  // one lying wholly outside it is refused.
  if (seen.w < 120 || seen.h < 60)
    return std::nullopt;
  return r;
}

bool StoredMainWindowMaximised(const CTessaruneApp& app)
{
  return app.GetProfileInt(kSettingsSection, "MAINWND_MAX", 0) != 0;
}

void WriteMainWindowPlacement(CTessaruneApp& app, const PixelRect& normal, bool maximised)
{
  app.WriteProfileInt(kSettingsSection, "MAINWND_X", normal.x);
  app.WriteProfileInt(kSettingsSection, "MAINWND_Y", normal.y);
  app.WriteProfileInt(kSettingsSection, "MAINWND_W", normal.w);
  app.WriteProfileInt(kSettingsSection, "MAINWND_H", normal.h);
  app.WriteProfileInt(kSettingsSection, "MAINWND_MAX", maximised ? 1 : 0);
}

PixelRect StoredToolWindowCorner(const CTessaruneApp& app, const char* keyPrefix, const PixelRect& virtualScreen,
                                 int defX, int defY)
{
  const std::string prefix = keyPrefix;
  // INT_MIN: absent, empty or no number (the default place).
  const int x = app.GetProfileInt(kSettingsSection, prefix + "_X", INT_MIN);
  const int y = app.GetProfileInt(kSettingsSection, prefix + "_Y", INT_MIN);
  // Both coordinates must be present; one alone falls back to the default corner.
  if (x != INT_MIN && y != INT_MIN) {
    // The corner must lie at least 50 pixels inside the right and bottom edges; e.g. on a virtual
    // screen {0,0,1920,1080}, x may be 0..1870 and y 0..1030.
    if (x >= virtualScreen.x && x <= virtualScreen.x + virtualScreen.w - 50 && y >= virtualScreen.y &&
        y <= virtualScreen.y + virtualScreen.h - 50)
      return {x, y, 0, 0};
  }
  return {defX, defY, 0, 0};
}

PixelRect KeptInWorkArea(const PixelRect& corner, int w, int h, const PixelRect& area)
{
  PixelRect r = corner;
  // Clamped to the far edge first, then to the near one, so the near edge wins when w exceeds the
  // area: area {0,0,1000,800} and w 1200 give min(x, -200), then max(0, ...) = 0.
  r.x = std::max(area.x, std::min(r.x, area.x + area.w - w));
  r.y = std::max(area.y, std::min(r.y, area.y + area.h - h));
  return r;
}

namespace {

std::map<std::string, ToolPlaceSource>& PlaceSources()
{
  static std::map<std::string, ToolPlaceSource> sources;
  return sources;
}

} // namespace

void SetToolWindowPlaceSource(const std::string& keyPrefix, ToolPlaceSource source)
{
  // An empty std::function erases the entry, so WriteToolWindowPlaces no longer calls that
  // window's source.
  if (source)
    PlaceSources()[keyPrefix] = std::move(source);
  else
    PlaceSources().erase(keyPrefix);
}

void WriteToolWindowPlaces(CTessaruneApp& app)
{
  for (const auto& [prefix, source] : PlaceSources()) {
    int x = 0, y = 0;
    // A source returning false leaves the stored place as it was.
    if (source(x, y))
      WriteToolWindowPosition(app, prefix.c_str(), x, y);
  }
}

void WriteToolWindowPosition(CTessaruneApp& app, const char* keyPrefix, int x, int y)
{
  const std::string prefix = keyPrefix;
  // Written as decimal strings; StoredToolWindowCorner reads them back through GetProfileInt.
  app.WriteProfileString(kSettingsSection, prefix + "_X", FormatC("%d", x).c_str());
  app.WriteProfileString(kSettingsSection, prefix + "_Y", FormatC("%d", y).c_str());
}

void ResetStoredWindowPositions(CTessaruneApp& app)
{
  static constexpr const char* kKeys[] = {
      "MAINWND_X",         "MAINWND_Y",         "MAINWND_W",         "MAINWND_H",   "MAINWND_MAX",
      "GLOBEDLG_X",        "GLOBEDLG_Y",        "ORBITVIEW_X",       "ORBITVIEW_Y", "MAGCURVE_X",
      "MAGCURVE_Y",        "VISIBILITYCHART_X", "VISIBILITYCHART_Y", "VISIBILITYCHART_W",
      "VISIBILITYCHART_H", "OBSSPLIT",
  };
  for (const char* key : kKeys)
    app.WriteProfileString(kSettingsSection, key, nullptr);
  // The observation list's column widths sit under OBSCOL0 to OBSCOL15, one key each.
  for (int i = 0; i < 16; ++i)
    app.WriteProfileString(kSettingsSection, FormatC("OBSCOL%d", i), nullptr);
}

PixelRect CentredFourFifths(const PixelRect& workArea)
{
  // Integer division: a 1366-wide area gives w = 1092 and a left offset of (1366 - 1092) / 2 =
  // 137.
  const int w = workArea.w * 4 / 5;
  const int h = workArea.h * 4 / 5;
  return {workArea.x + (workArea.w - w) / 2, workArea.y + (workArea.h - h) / 2, w, h};
}

PixelRect GrowWithinWorkArea(const PixelRect& window, int growW, int growH, const PixelRect& workArea)
{
  PixelRect r = window;
  // Negative growth counts as zero, so the window never shrinks, but its size is capped at the
  // work area's.
  r.w = std::min(window.w + std::max(growW, 0), workArea.w);
  r.h = std::min(window.h + std::max(growH, 0), workArea.h);
  // Because r.w is at most workArea.w, the clamp's low bound never exceeds its high bound, as
  // std::clamp requires.
  r.x = std::clamp(window.x, workArea.x, workArea.x + workArea.w - r.w);
  r.y = std::clamp(window.y, workArea.y, workArea.y + workArea.h - r.h);
  return r;
}
