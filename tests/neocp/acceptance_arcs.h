#pragma once
// The arcs of the batch orbit's acceptance table: impactors and near-Earth
// objects cut as they stood on the NEOCP at some moment. The table's test
// checks what the driver makes of them; the golden outputs keep every byte.
#include <cstring>

#include "astro/time_scales.h"
#include "tests/neocp/obs_cuts.h"

struct AcceptanceArc {
  const char* name;
  ObsCut cut;
};

inline const AcceptanceArc kAcceptanceArcs[] = {
    {"2008 TC3 before 10-06 12:00", {"neosjl_2008TC3.txt", 0, CalendarToJd(2008, 10, 6.5), nullptr, 0}},
    {"2008 TC3 before 10-06 18:00", {"neosjl_2008TC3.txt", 0, CalendarToJd(2008, 10, 6.75), nullptr, 0}},
    {"2024 BX1 first hour", {"neosjl_2024BX1.txt", 0, 1.0 / 24.0, nullptr, 0}},
    {"2024 BX1 before 23:45", {"neosjl_2024BX1.txt", 0, CalendarToJd(2024, 1, 20.0 + (23.75 / 24.0)), nullptr, 0}},
    {"2008 TC3 five G96 lines", {"neosjl_2008TC3.txt", 0, CalendarToJd(2008, 10, 8), "G96", 5}},
    {"2014 AA", {"neosjl_2014AA.txt", 0, CalendarToJd(2014, 1, 3), nullptr, 0}},
    {"2018 LA first hour", {"neosjl_2018LA.txt", 0, 1.0 / 24.0, nullptr, 0}},
    {"2024 MK June 16-19", {"neosjl_2024MK.txt", CalendarToJd(2024, 6, 16), CalendarToJd(2024, 6, 20), nullptr, 0}},
    {"2015 AB discovery night", {"orbfit_2015AB.obs", CalendarToJd(2015, 1, 2), CalendarToJd(2015, 1, 3), "F51", 0}},
};

// The arc of that name; null when the table has none.
inline const AcceptanceArc* FindAcceptanceArc(const char* name) {
  for (const AcceptanceArc& a : kAcceptanceArcs)
    if (std::strcmp(a.name, name) == 0) return &a;
  return nullptr;
}
