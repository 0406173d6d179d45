#pragma once
// The path near the Earth of a scanned object's nominal orbit or closest
// clone, shown in the orbit diagram's geocentric scene (buttons 1530, 1531).

inline constexpr const char* kGeoOrbitCaption = "地心軌道の表示";
// After the scan's verdict on a row whose orbit does not fit its observations.
inline constexpr const char* kMsgNoFittingOrbitShown =
    "観測に合わない軌道の地心軌道・接近・衝突は信用できないので、表示しません。";

// The range row (0..6) the diagram must take so that a pass at distance
// (AU) is recorded: the smallest radius not below 1.5 × distance, else the
// largest; -1 when the current radius already suffices or is that row's.
int GeoTrackRangeRowFor(double distance, double currentRadius);
