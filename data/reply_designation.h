#pragma once
// Whether the observation service's lines are of the object asked for: at
// least one of them carries its designation in columns 1-12, as the Center
// packs it (a number in columns 1-5, a provisional designation in 6-12, a
// comet's in 5-12) or, for a NEOCP object, its tracklet name as written.
#include <string>
#include <string_view>

// True when a line of text (80-column lines; comments skipped) carries desig:
// a number ("433", "(433) Eros"), a periodic comet or interstellar object
// ("2P/Encke", "1I"), a provisional designation ("2008 TC3", "C/2025 A1"),
// one in the packed form ("K08T03C", "00433"), or with neocp the tracklet
// name, letter case as asked. A name without a digit ("Eros") is no
// designation to look for: always true.
bool ReplyCarriesDesignation(std::string_view text, std::string_view desig, int neocp);
