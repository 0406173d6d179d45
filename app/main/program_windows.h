#pragma once
#include <memory>

class CDetermination;

// Hands the shell the windows of the subsystems above it: the function views
// and the tool windows with their commands. Called once before start-up.
void RegisterProgramWindows();

// The never-shown orbit-determination object the application holds from its
// start; the program hands this maker to the application's constructor.
std::shared_ptr<CDetermination> MakeIdleDetermination();
