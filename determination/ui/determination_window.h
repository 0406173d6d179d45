#pragma once
// What the tool windows above this library ask of the window a command runs
// in and of the view they were handed, without the view's class.
#include <string>

class CDetermination;
class wxWindow;

// The orbit-determination view the window is, or null (another window).
CDetermination* DeterminationOfWindow(wxWindow* window);

// Loads the file into the view as its open command does and gives the count
// of observations it then holds; 0 when the host is no shown view.
int OpenObsFileInView(CDetermination* host, const std::string& path);
