#pragma once
// Whether an orbit fitted to a short arc is read too far from it to be
// trusted: the arc of the used observations is shorter than half a day and
// the time read lies further from it than the arc is long.
#include <string>

struct ObservationList;

struct ArcReach {
  int used = 0;
  double first = 0.0, last = 0.0;  // JD TT
  double reach = 0.0;              // days from the nearer end of the arc
  bool Short() const;
};

// The used observations of the set and the reach of `readTt` (JD TT) from them.
ArcReach MeasureArcReach(const ObservationList* observations, double readTt);

// The warning that names the arc and the reach; `subject` is what cannot be
// trusted ("この確率"), `spread` an optional line on what it makes too narrow.
std::string ShortArcWarning(const ArcReach& arc, const char* subject, const char* spread);

// The mark on a line holding a number read across such a reach.
inline constexpr const char* kUntrustedMark = "  ※信用できません";
