#pragma once
// The observations a pass of an improvement run goes over, the layout of its
// output and the texts of a pass that cannot go on: what the drivers, the
// varied-orbit memory and the parallel run share.

struct IntegrationContext;
class RunSink;
struct IntegrationState;

// Doubles per observation in the output array of an improvement run:
// ΔRA·cos δ of bodies 1..10, then their ΔDec (radians).
inline constexpr int kVariedResidualStride = 20;

// A run over the observations that could not go on: the light time did not
// settle (backward and forward passes), or a parallel run's ring failed.
inline constexpr const char* kMsgInterpolationBackward = "解が求まらなかったので計算を中止しました[15]";
inline constexpr const char* kMsgInterpolationForward = "解が求まらなかったので計算を中止しました[16]";

// Observations first..last of the current pass of an improvement run: the
// pass request's range, or (when it is empty) the Apophis-mode range or all.
void ObservationPassRange(const IntegrationContext* engine, int& first, int& last);

// The loop of a started pass over the state's bodies, as the drivers run it
// (IntegrateSerial, IntegratePassLoop): the memory and the parallel run are
// handed the one they call.
using PassLoop = int (*)(IntegrationContext* engine, RunSink* sink, double* output, IntegrationState* state);
