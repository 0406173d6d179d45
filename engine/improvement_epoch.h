#pragma once
// The improvement epoch through the three Epoch fields of a run's options
// (year, month, day as numbers the view read from the texts; an empty field
// means the element epoch). The view rounds a typed epoch to half a day
// before each improvement call, and the improvement step takes the fields,
// inside the planetary file's span less 40 days at each end, as the run's
// epoch. The view's own overloads and the reading of the texts are in
// determination/view_epoch_fields.h.
#include <string>

struct IntegrationState;
struct FitState;
struct IntegrationContext;
class FitObserver;
struct FitRun;
struct EpochRequest;
struct EpochFieldValues;

// Days kept clear of each end of the planetary file's span.
inline constexpr double kEpochSpanMarginDays = 40.0;

// With the Epoch-field option on: the epoch request gets as its field epoch
// the element epoch when jdTT is 0 (the fields name no date) or lies within
// 0.05 day of it, else jdTT rounded to the nearest half day (a line of the
// observer's calculation log says so when that moved it by more than 1e-6
// day). Nothing when the option is off.
void RoundFieldEpoch(const IntegrationContext& context, const FitState& fit, FitObserver& observer, double jdTT, EpochRequest& request);
// The same into a run's epoch request.
void RoundFieldEpoch(FitRun& run, double jdTT);

// The run's epoch E from the Epoch fields of its options: the element
// epoch when they name no date or the date lies outside the allowed span (a
// calculation-log line then says so, as it does for an unreadable field); otherwise the typed date, which also becomes the element
// epoch. Sets the state's start epoch, first and last observation times
// (the Apophis-mode span when that mode is on), direction (-1 when E is after
// the last observation) and mode 'N', and rewrites the fields from E. The
// fields are the run's options, the line goes to its observer's calculation
// log.
void CheckEpochFieldRange(FitRun& run, IntegrationState* state);

// "%d/%d/%d" of a Julian day: the whole-day dates of the span notes, the
// pick log and the approach graph's axis.
std::string WholeDayText(double jd);
// "%d/%d/%.1f" of a Julian day: the date form of the epoch notes.
std::string EpochDateText(double jd);
// The last point of the 40-day epoch grid (40 n + 0.5) at or before jdTT.
double GridAtOrBefore(double jdTT);

// Writes jdTT into a run's Epoch fields: the run's options keep the numbers
// its printed date gives, its observer is told the epoch; a field it
// overwrites that could not be read gets its calculation-log line first.
void WriteEpochFields(FitRun& run, double jdTT);
// The numbers the Epoch fields written from jdTT read as (year "%d", month
// "%d", day "%.1f"): the year and month as printed, the day rounded to a
// tenth as printed.
EpochFieldValues EpochFieldsWrittenFrom(double jdTT);
// The calculation-log line for fields of which one is unreadable, about to
// be overwritten with jdWritten: names the field and its text. Empty when
// no field is unreadable.
std::string UnreadableEpochFieldNote(const EpochFieldValues& fields, double jdWritten);
// The first part of that line, "Epoch欄の日「.」は数値として読めないので空欄として扱い",
// which a command that computes nothing from such fields ends its own way.
// Empty when no field is unreadable.
std::string UnreadableEpochFieldPhrase(const EpochFieldValues& fields);
