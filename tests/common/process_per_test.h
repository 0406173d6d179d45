#pragma once
// The display test programs start and end the toolkit once per test, and the
// toolkit cannot start again within a process: the drawing objects it keeps
// from its first start outlive their end (a report list's header then crashes
// in its first paint). A display program run by hand with several of its tests
// runs each of them in a process of its own, as ctest does.

// Runs every test the command line selects in a child process of this program,
// one test each, and returns the program's exit code (0 when all passed); or
// returns -1 when this process should run its tests itself: it is such a child,
// the command line selects one test or fewer, or it only lists them. `argv` is
// the command line as given, before GoogleTest took its flags out.
int RunEachTestInItsOwnProcess(int argc, char** argv);
