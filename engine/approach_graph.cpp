/*
 * Turns a close-approach record's track into what the approach graph draws, finds the sample under
 * a click, and feeds the graph window from the engine. Body slots are the ten fixed bodies
 * followed by the members of the current perturber set, so slot counts, tab labels and colours
 * share one indexing. LayoutApproachGraph writes each drawn sample's x into the track's aux field,
 * and ApproachGraphCursor later scans that field, so a layout of the same tab has to come before a
 * cursor query. ShowCloseApproaches writes the text list into the edit, then hands the graph the
 * track with a hook that clears the graph when the record drops the track.
 */
#include "engine/approach_graph.h"

#include <cmath>

#include "astro/mpeph_store.h"
#include "astro/time_scales.h"
#include "platform/engine_window.h"
#include "engine/approach_list.h"
#include "engine/improvement_epoch.h"
#include "engine/tool_sinks.h"
#include "platform/app_services.h"
#include "platform/numbers.h"

namespace {

constexpr uint32_t kSlotColours[kApproachSlots] = {
    0xFF8080, 0xFF00FF, 0xFF0000, 0xFF8000, 0x00FF00, 0x008000, 0x00FFFF, 0x0000FF,
    0x8080C0, 0x804040, 0x804000, 0x808000, 0x808040, 0x408080, 0xC0C0C0,
};

const char* const kTabBodies[10] = {"水星", "金星", "地球", "火星", "木星", "土星", "天王星", "海王星", "冥王星", "月"};

// The perturber set as the tool-window sinks report it; used for member counts and names.
int CurrentAsteroidSet()
{
  return ToolSinks().CurrentPerturberSet();
}

} // namespace

int GetApproachBodyCount()
{
  int members[kPerturberSetMaxMembers];
  // The ten fixed slots come first; members is only a scratch buffer for the count, so a set of 3
  // members gives 13.
  return 10 + GetPerturberSetMembers(CurrentAsteroidSet(), members);
}

std::vector<std::string> ApproachGraphTabLabels(int bodyCount, int asteroidSet)
{
  // Tab 0 covers every slot, so tab k shows slot k - 1.
  std::vector<std::string> labels{"全摂動体"};
  for (int i = 0; i < bodyCount && i < 10; ++i)
    labels.emplace_back(kTabBodies[i]);
  // Slots past the ten fixed bodies are the set's members in order: bodyCount 12 adds the names of
  // members 0 and 1.
  for (int row = 0; row + 10 < bodyCount; ++row)
    labels.emplace_back(GetPerturberName(asteroidSet, row));
  return labels;
}

uint32_t ApproachSlotColour(int slot)
{
  // Slots outside the table fall back to the label colour.
  return slot >= 0 && slot < kApproachSlots ? kSlotColours[slot] : kApproachGraphLabel;
}

ApproachGraphLayout LayoutApproachGraph(ApproachTrackRow* track, int rows, int tab, int bodyCount, int width,
                                        int height)
{
  ApproachGraphLayout out;
  if (!track || rows <= 0)
    return out;
  // x positions are spread over the number of rows holding a sample in slot 2, whatever tab is
  // shown.
  int divisor = 0;
  for (int r = 0; r < rows; ++r)
    if (track[r][2].time != 0.0)
      ++divisor;
  // Tab 0 takes its date range from slot 2; tab k takes it from its own slot.
  const int key = tab == 0 ? 2 : tab - 1;
  double scale = 0.0, start = 0.0, end = 0.0;
  bool any = false;
  for (int r = 0; r < rows; ++r) {
    if (track[r][key].time == 0.0)
      continue;
    if (!any)
      start = track[r][key].time;
    end = track[r][key].time;
    any = true;
    // On the all-bodies tab the scale is the largest distance under 1000 AU among the shown slots;
    // a single-body tab uses that body's largest distance with no such bound.
    if (tab == 0) {
      for (int s = 0; s < bodyCount && s < kApproachSlots; ++s)
        if (track[r][s].distance < 1000.0 && track[r][s].distance > scale)
          scale = track[r][s].distance;
    } else if (track[r][key].distance > scale) {
      scale = track[r][key].distance;
    }
  }
  // No positive distance found: hasScale stays false and no curves are built.
  if (scale == 0.0)
    return out;
  // Capped at 50 AU, so farther samples map above the top and break their line.
  if (scale > 50.0)
    scale = 50.0;
  out.hasScale = true;
  out.scale = scale;
  out.dateStart = WholeDayText(start);
  out.dateMiddle = WholeDayText(start + (end - start) / 2.0);
  out.dateEnd = WholeDayText(end);
  out.topLabel = FormatC("%.1fAU", scale);

  const int firstSlot = tab == 0 ? 0 : tab - 1;
  const int lastSlot = tab == 0 ? std::min(bodyCount, kApproachSlots) - 1 : tab - 1;
  for (int s = firstSlot; s <= lastSlot; ++s) {
    ApproachGraphLayout::Curve curve{s, {}};
    bool broken = true;
    int m = 0;
    for (int r = 0; r < rows; ++r) {
      ApproachSample& sample = track[r][s];
      if (sample.time == 0.0) {
        sample.aux = -1.0;
        continue;
      }
      // Distance 0 maps to height - 5; for height 105 and scale 2 AU, 1 AU gives 105 - trunc(50.5)
      // - 5 = 50.
      const int y = height - static_cast<int>(std::trunc((height - 4) / scale * sample.distance)) - 5;
      // A sample above the top is left out, and the next drawn sample opens a new polyline.
      if (y < 0) {
        broken = true;
        continue;
      }
      // m counts only this slot's drawn samples, so with width 404 and divisor 5 the fourth drawn
      // sample lands at 400 * 3 / 4 = 300.
      const int x = divisor > 1 ? (width - 4) * m / (divisor - 1) : 0;
      ++m;
      // Kept for ApproachGraphCursor, which picks the first sample at or right of a click.
      sample.aux = x;
      if (broken)
        curve.lines.emplace_back();
      curve.lines.back().push_back({x, y});
      broken = false;
    }
    out.curves.push_back(std::move(curve));
  }
  return out;
}

int ApproachGraphCursor(const ApproachTrackRow* track, int rows, int tab, int a, std::string& text)
{
  // Tab 0 has no single slot, so it has no cursor sample.
  if (!track || tab < 1 || a < 0)
    return -1;
  const int slot = tab - 1;
  for (int r = 0; r < rows; ++r) {
    const ApproachSample& s = track[r][slot];
    // The first row in track order whose stored x is at or past the click wins.
    if (s.time != 0.0 && s.aux >= a) {
      double y, m, d;
      JdToCalendarForDecimals(s.time, 1, y, m, d);
      text = FormatC("%d年%d月%.1f日 %.5fAU", static_cast<int>(y), static_cast<int>(m), d, s.distance);
      return r;
    }
  }
  return -1;
}

namespace {

// A record that lets go of its track takes it off the graph that shows it.
void ReleaseTrackFromGraph(const ApproachTrackRow* track)
{
  ApproachGraphSink* graph = ToolSinks().ApproachGraph();
  if (graph && graph->ShownTrack() == track)
    graph->SetTrack(nullptr, 0);
}

} // namespace

void ShowTrackOnGraph(ApproachGraphSink& graph, CloseApproachRecord& record)
{
  // With the hook set, the record clears this graph when it drops the track, so the graph is not
  // left showing it.
  record.SetReleaseHook(&ReleaseTrackFromGraph);
  graph.SetTrack(record.ShownTrack(), record.TrackRows());
}

void ShowCloseApproaches(CloseApproachRecord* record, EngineWindow* edit, int body, int count, int decimals)
{
  ApproachGraphSink* graph = ToolSinks().ApproachGraph();
  std::string text;
  // A null record, or a text that cannot be built (count or body out of range), leaves both the
  // edit and the graph as they were.
  if (!record || !FormatCloseApproaches(*record, body, count, decimals, CurrentAsteroidSet(), text))
    return;
  if (edit && edit->IsLive())
    edit->SetText(text);
  if (!graph)
    return;
  // The same empty cases as FormatCloseApproaches: the edit has just been emptied, and the graph
  // is emptied to match.
  if (body == -1 || (body == 99 && record->Closest(0).time == 0.0)) {
    graph->SetTrack(nullptr, 0);
    return;
  }
  // Tabs are brought up to the current slot count before the track arrives.
  graph->RefreshTabs();
  ShowTrackOnGraph(*graph, *record);
}
