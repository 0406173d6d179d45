#pragma once
// Showing a top-level window for the first time on GTK under a window manager.
#include <functional>

#include <wx/toplevel.h>

// Shows the window with its first layout at its own size. Under a window
// manager that reports frame extents the toolkit realises a new window at
// 2 x 1 pixels and may lay its menu, toolbar and tabs out at that size before
// the real size arrives (GTK then reports negative sizes).
void ShowAtItsSize(wxTopLevelWindow* window);

// Runs the event loop until the window is on screen or timeoutMs has passed;
// false on time-out. A dialog opened before its parent is on screen can end
// up beneath it.
bool WaitUntilOnScreen(wxTopLevelWindow* window, int timeoutMs);

// Gives a window that was set to an outer rectangle (its frame included, as
// SetSize takes it) that rectangle again once the window manager has first
// told the frame around it, however late that is. Until then the toolkit
// counts the frame as nothing: a window shown after the toolkit gave up
// waiting for the answer (about a second) got the whole outer size inside
// its frame, and grew by the frame at every start. Left alone while the
// window is maximised, minimised or full screen.
void ReapplyRectWhenFramed(wxTopLevelWindow* window, const wxRect& rect);

// How far the window manager's frame around a top-level window on screen
// reaches beyond the window on each side, in pixels (title bar and borders);
// all 0 before the window is on screen.
struct FrameMargins {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};
FrameMargins FrameMarginsOf(const wxWindow* window);
// The outer corner of a top-level window's frame on screen, from the window
// manager's frame around this very window; false before it is on screen.
bool FrameCornerOf(const wxWindow* window, wxPoint& corner);
// Calls `reported` with FrameCornerOf at each place of the window that the
// window manager reports, after the toolkit's own move event for it (the
// toolkit's handler was connected when the window was made).
void WatchFrameCorner(wxTopLevelWindow* window, std::function<void(const wxPoint&)> reported);

// The X window of a top-level window once it is realised; 0 before, or off X.
unsigned long X11WindowId(const wxWindow* window);

// Puts the window in a window group of its own, so that a modal dialog open
// elsewhere in the program does not take its input (a modeless help window
// read beside a modal dialog). Called before the window is first shown; while
// a modal dialog runs it also drops the window's transient parent, so that
// the window takes no input from the modal dialog either.
void KeepOutOfModalGrabs(wxTopLevelWindow* window);
