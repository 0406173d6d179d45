// The program itself, started as a user starts it: by the time its first
// window shows it has opened none of the libraries it needs only later or
// never (OpenGL and its driver, the network's, the video export's), whose
// loading was most of the wait for that window.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/test_data.h"

extern char** environ;

namespace {

long WindowPid(Display* d, Window w)
{
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
  if (pidAtom == None)
    return -1;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && count == 1 && format == 32)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data)
    XFree(data);
  return pid;
}

// A window of pid that is shown, among the top-level windows and the window
// manager's frames around them.
bool ShowsWindow(Display* d, Window parent, long pid, int depth)
{
  Window root = 0, up = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, parent, &root, &up, &children, &n))
    return false;
  bool found = false;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes a{};
    if (WindowPid(d, children[i]) == pid && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
      found = true;
    else if (depth > 0)
      found = ShowsWindow(d, children[i], pid, depth - 1);
  }
  if (children)
    XFree(children);
  return found;
}

std::string ReadMaps(pid_t pid)
{
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(ProgramStart, FirstWindowShowsWithoutOpenGlNetworkOrVideoLibraries)
{
  const std::string program = std::filesystem::absolute("bin/tessarune").string();
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);

  // A new user's home, so that no setting of an earlier run plays a part.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("HOME=", 0) != 0 && std::string(*e).rfind("GDK_GL=", 0) != 0)
      env.emplace_back(*e);
  env.push_back("HOME=" + MakeTempDir("program_start"));
  std::vector<char*> envp;
  for (std::string& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);

  bool shown = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!shown && std::chrono::steady_clock::now() < until && waitpid(pid, nullptr, WNOHANG) == 0) {
    shown = ShowsWindow(d, DefaultRootWindow(d), pid, 2);
    if (!shown)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string maps = ReadMaps(pid);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  XCloseDisplay(d);

  ASSERT_TRUE(shown) << "the program showed no window";
  for (const char* library : {"libGL", "libEGL", "_dri.so", "libLLVM", "libcurl", "libavcodec", "libgif"})
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " was loaded by the first window";
}
