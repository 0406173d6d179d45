#pragma once
// The close-approach list: the texts of what a CloseApproachRecord kept.
#include <string>

#include "engine/integrator/close_approach.h"

// Name of a body slot as the approach list writes it: slots 0-9 padded to
// the width of three kanji, 10-14 the names of the members of asteroidSet.
std::string ApproachSlotName(int slot, int asteroidSet);

// The approach list: body 99 lists the closest approach of every slot below
// count, 0 <= body < count that slot's minima (or its closest approach);
// decimals 0-3 of the day. "" for body -1 or for body 99 without any approach.
// Returns false (text untouched) when count is outside 10..15.
bool FormatCloseApproaches(const CloseApproachRecord& record, int body, int count, int decimals, int asteroidSet,
                           std::string& text);
