#pragma once
// What an integration notes in its run report (the 【積分間隔のログ】 of the
// logs and the forecast's step count), as values: a kind, the run's time
// and numbers. RunNoteText gives each its line.
#include <string>
#include <vector>

#include "astro/mpeph_store.h"

enum class RunNoteKind {
  Start,                 // time: the start epoch; span: the end epoch; step; fixed: the step was set by hand
  StepChanged,           // time; step: the new step
  StartupNearPerturber,  // time; step: the start-up's new step, a perturber being near
  StartupNotSettling,    // time; step: the start-up's new step, it not converging
  StartupIterations,     // time; count: the start-up's iterations
  RestartsRepeated,      // time: where the restarted start-ups kept repeating
  AsteroidPerturbers,    // set, de; count: its members, numbers: theirs in the asteroid ephemeris
  NoAsteroidEphemeris,   // the asteroid ephemeris could not be read: no asteroid perturbs the run
  AsteroidMisses,        // count: times without the asteroids; time, span: the ephemeris's first and last day
  AsteroidsLeftOut,      // the asteroid ephemeris could not be read (noted at the end of a run)
  SmallestStep,          // step: the smallest step used; base: the base step; ratio: base / step
  FixedStepHint,         // choice: the step box's text of that step; steps; ratio
  StepTooFine,           // steps; ratio
};

struct RunNote {
  RunNoteKind kind = RunNoteKind::Start;
  double time = 0.0;  // JD TT
  double span = 0.0;  // a second date (JD TT)
  double step = 0.0, base = 0.0, ratio = 0.0, steps = 0.0;  // days; the steps a fixed-step run would take
  int fixed = 0;
  long count = 0;
  PerturberSet set = 0;
  int de = 0;  // the planetary ephemeris's DE number (0 none open)
  int numbers[kPerturberSetMaxMembers] = {};
  const char* choice = "";
};

// A collision the integration met, as values: the body, the moment (UTC)
// and where on the body it struck.
struct CollisionNote {
  int body = -1;            // 0-9 the planets, Pluto and the Moon (kCollisionBodyNames); -1 the Sun
  double radiusKm = 0.0;    // the body's surface radius
  bool timed = true;        // the moment is told (a planet's only when the run tracks no impacts)
  int utc[5] = {};          // year, month, day, hour, minute (UTC)
  double earthAngle = 0.0;  // degrees at the body's centre between the point struck and the Earth
  double sunAngle = 0.0;    // the same towards the Sun
  bool backward = false;    // met integrating into the past
};

// A run's report: its notes in the order the run made them, the start
// first. Whoever shows it writes it with RunReportText.
using RunReport = std::vector<RunNote>;

extern const char* const kCollisionBodyNames[10];

// The note's line, "\r\n" at its end (two lines for RestartsRepeated).
std::string RunNoteText(const RunNote& note);
// The report's lines, each note's line in turn.
std::string RunReportText(const RunReport& report);
// The notes of the report that changed the run's step (a step change, a
// start-up begun again on another step).
int StepChangeCount(const RunReport& report);
// The collision's lines for the run's collision report.
std::string CollisionNoteText(const CollisionNote& note);
// The collisions a run met, in order: the run's collision report.
using CollisionReport = std::vector<CollisionNote>;
// The report's lines, each collision's lines in turn.
std::string CollisionReportText(const CollisionReport& report);
// The status line of a running integration at jd with step (days).
std::string RunProgressText(double jd, double step);
// "%6d/%02d/%05.2f" of a Julian day: the date that begins the notes of a moment.
std::string RunDateText(double jd);
