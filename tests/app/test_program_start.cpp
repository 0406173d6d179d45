// The program itself, started as a user starts it: by the time its first
// window shows it has opened none of the libraries it needs only later or
// never (OpenGL and its driver, the network's, the video export's), whose
// loading was most of the wait for that window; and its main window comes
// back where it was closed, however late the window manager answers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/test_data.h"

extern char** environ;

namespace {

// A property of 32-bit numbers of a window (empty when it has none).
std::vector<long> CardinalProperty(Display* d, Window w, const char* name, long count)
{
  const Atom atom = XInternAtom(d, name, True);
  std::vector<long> values;
  if (atom == None)
    return values;
  Atom type = None;
  int format = 0;
  unsigned long got = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, atom, 0, count, False, XA_CARDINAL, &type, &format, &got, &after, &data) ==
          Success &&
      data && format == 32)
    values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + got);
  if (data)
    XFree(data);
  return values;
}

long WindowPid(Display* d, Window w)
{
  const std::vector<long> pid = CardinalProperty(d, w, "_NET_WM_PID", 1);
  return pid.size() == 1 ? pid[0] : -1;
}

// The widest window of pid, among the top-level windows and the window
// manager's frames around them: only a shown one when shownOnly. 0: none.
Window WidestWindowOf(Display* d, Window parent, long pid, int depth, bool shownOnly)
{
  Window root = 0, up = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, parent, &root, &up, &children, &n))
    return 0;
  Window found = 0;
  int width = 0;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a{};
    Window w = 0;
    if (WindowPid(d, children[i]) == pid && XGetWindowAttributes(d, children[i], &a) &&
        (!shownOnly || a.map_state == IsViewable))
      w = children[i];
    else if (depth > 0)
      w = WidestWindowOf(d, children[i], pid, depth - 1, shownOnly);
    if (w && XGetWindowAttributes(d, w, &a) && a.width > width) {
      found = w;
      width = a.width;
    }
  }
  if (children)
    XFree(children);
  return found;
}

// The program started with home as HOME; -1 when it could not be.
pid_t SpawnProgram(const std::string& program, const std::string& home)
{
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("HOME=", 0) != 0 && std::string(*e).rfind("GDK_GL=", 0) != 0)
      env.emplace_back(*e);
  env.push_back("HOME=" + home);
  std::vector<char*> envp;
  for (std::string& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) == 0 ? pid : -1;
}

// The programs a test started, ended with it whichever way it ends: one left
// running holds the test's output open, and the run would wait on it until
// its time limit.
class StartedPrograms {
public:
  StartedPrograms() = default;
  StartedPrograms(const StartedPrograms&) = delete;
  StartedPrograms& operator=(const StartedPrograms&) = delete;
  ~StartedPrograms()
  {
    for (const pid_t pid : m_pids)
      if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
  }
  pid_t Start(const std::string& program, const std::string& home)
  {
    const pid_t pid = SpawnProgram(program, home);
    if (pid > 0)
      m_pids.push_back(pid);
    return pid;
  }

private:
  std::vector<pid_t> m_pids;
};

// The tests walk the whole tree of windows while other clients' windows come
// and go: one gone between the walk and the read of its property is no fault
// of the program under test (the calls report it, and the walk passes it by),
// where the default handler would end the test process there.
int PassVanishedWindow(Display*, XErrorEvent*)
{
  return 0;
}

Display* OpenDisplay()
{
  XSetErrorHandler(PassVanishedWindow);
  return XOpenDisplay(nullptr);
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
  Display* d = OpenDisplay();
  StartedPrograms programs;
  ASSERT_NE(d, nullptr);

  // A new user's home, so that no setting of an earlier run plays a part.
  const pid_t pid = programs.Start(program, MakeTempDir("program_start"));
  ASSERT_GT(pid, 0);

  bool shown = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!shown && std::chrono::steady_clock::now() < until && waitpid(pid, nullptr, WNOHANG) == 0) {
    shown = WidestWindowOf(d, DefaultRootWindow(d), pid, 2, true) != 0;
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

namespace {

// A top-level window on screen with the frame the window manager put around
// it (_NET_FRAME_EXTENTS: left, right, top, bottom): the rectangle the
// program stores for its main window.
struct Outer {
  int x = 0, y = 0, w = 0, h = 0;
  int frameW = 0, frameH = 0;  // what the frame adds to the window's size
  bool framed = false;         // the window manager has told the frame
};

std::string Text(const Outer& r)
{
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}

// Within tolerance pixels on each of the four numbers.
bool Near(const Outer& a, const Outer& b, int tolerance)
{
  return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance && std::abs(a.w - b.w) <= tolerance &&
         std::abs(a.h - b.h) <= tolerance;
}

Outer OuterOf(Display* d, Window w)
{
  Outer r;
  XWindowAttributes a{};
  int x = 0, y = 0;
  Window child = 0;
  if (!XGetWindowAttributes(d, w, &a) || !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child))
    return r;
  std::vector<long> e = CardinalProperty(d, w, "_NET_FRAME_EXTENTS", 4);
  r.framed = e.size() == 4;
  e.resize(4, 0);
  r.x = x - static_cast<int>(e[0]);
  r.y = y - static_cast<int>(e[2]);
  r.frameW = static_cast<int>(e[0] + e[1]);
  r.frameH = static_cast<int>(e[2] + e[3]);
  r.w = a.width + r.frameW;
  r.h = a.height + r.frameH;
  return r;
}

// The program's main window once it is framed and has stood still for a
// second (its first layout, a late correction); 0 when that takes longer than
// the limit or the program ends.
Window SettledMainWindow(Display* d, pid_t pid, Outer& outer)
{
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::seconds(60);
  Outer last;
  auto since = Clock::now();
  while (Clock::now() < until && waitpid(pid, nullptr, WNOHANG) == 0) {
    if (const Window w = WidestWindowOf(d, DefaultRootWindow(d), pid, 2, true)) {
      const Outer r = OuterOf(d, w);
      if (!r.framed || !Near(r, last, 0) || !last.framed) {
        last = r;
        since = Clock::now();
      } else if (Clock::now() - since >= std::chrono::seconds(1)) {
        outer = r;
        return w;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// A request to the window manager about window w, as a pager or a task bar
// sends it (source indication 2).
void AskWindowManager(Display* d, Window w, const char* message, std::vector<long> data)
{
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, message, False);
  e.xclient.format = 32;
  data.resize(5, 0);
  for (int i = 0; i < 5; ++i)
    e.xclient.data.l[i] = data[static_cast<size_t>(i)];
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(d);
}

// The frame moved and sized to the outer rectangle to by the window manager.
void MoveFrame(Display* d, Window w, const Outer& now, const Outer& to)
{
  const long northWestGravity = 1, xywh = 0xF00, user = 2L << 12;
  AskWindowManager(d, w, "_NET_MOVERESIZE_WINDOW",
                   {northWestGravity | xywh | user, to.x, to.y, to.w - now.frameW, to.h - now.frameH});
}

// Closes the window as its close box does and waits for the program to end.
bool CloseAndWait(Display* d, Window w, pid_t pid)
{
  AskWindowManager(d, w, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid, nullptr, WNOHANG) == pid)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

// A program of its own with its settings beside it, as a portable copy is
// kept: the settings of the user's or another test's runs play no part. Its
// settings name the test planetary file, so no download dialog comes.
struct OwnProgram {
  std::string dir, program, settings, home;

  explicit OwnProgram(const std::string& tag, const std::string& planetaryFile)
  {
    dir = MakeTempDir(tag);
    std::filesystem::create_directory(dir + "bin");
    program = dir + "bin/tessarune";
    settings = dir + "bin/Tessarune.INI";
    home = dir + "home";
    std::filesystem::create_directory(home);
    const std::string built = std::filesystem::absolute("bin/tessarune").string();
    std::error_code ec;
    std::filesystem::create_hard_link(built, program, ec);
    if (ec)
      std::filesystem::copy_file(built, program, ec);
    WriteSettings("DE441FILE=" + planetaryFile + "\r\nDE406FILE=" + planetaryFile + "\r\n");
  }

  void WriteSettings(const std::string& lines) const
  {
    std::ofstream(settings, std::ios::binary) << "[SYSTEM]\r\n" << lines;
  }

  std::map<std::string, std::string> Settings() const
  {
    std::ifstream in(settings, std::ios::binary);
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      const size_t eq = line.find('=');
      if (eq != std::string::npos)
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
  }

  // The stored placement of the main window as an outer rectangle.
  Outer StoredMainWindow() const
  {
    auto v = Settings();
    auto number = [&v](const char* key) { return v.count(key) ? std::atoi(v[key].c_str()) : -99999; };
    Outer r;
    r.x = number("MAINWND_X");
    r.y = number("MAINWND_Y");
    r.w = number("MAINWND_W");
    r.h = number("MAINWND_H");
    return r;
  }
};

} // namespace

// Moved and sized by the window manager and closed by its close box, the main
// window comes back at the next start where it was, frame included, and the
// close after that stores the same rectangle: the rectangle stored is the one
// given at start. A corner stored off every display does not put it there.
TEST(ProgramStart, TheMainWindowComesBackWhereItWasClosed)
{
  TSR_REQUIRE_DATA(planetary, "de/lnxp1960p2060.405");
  Display* d = OpenDisplay();
  StartedPrograms programs;
  ASSERT_NE(d, nullptr);
  OwnProgram own("main_window_place", planetary);
  const int screenW = DisplayWidth(d, DefaultScreen(d)), screenH = DisplayHeight(d, DefaultScreen(d));

  pid_t pid = programs.Start(own.program, own.home);
  ASSERT_GT(pid, 0);
  Outer first, moved, again, offScreen;
  Window w = SettledMainWindow(d, pid, first);
  ASSERT_NE(w, 0u) << "the program showed no framed window";
  ASSERT_GT(first.frameH, 0) << "no window manager frames the window";
  // Away from where the first start put it, in both corner and size.
  const Outer wanted{first.x + 77, first.y + 53, first.w - 140, first.h - 110};
  MoveFrame(d, w, first, wanted);
  ASSERT_EQ(SettledMainWindow(d, pid, moved), w);
  ASSERT_TRUE(Near(moved, wanted, 1)) << Text(moved) << " wanted " << Text(wanted);
  ASSERT_TRUE(CloseAndWait(d, w, pid));
  const Outer stored = own.StoredMainWindow();
  EXPECT_TRUE(Near(stored, moved, 0)) << "stored " << Text(stored) << ", on screen " << Text(moved);

  pid = programs.Start(own.program, own.home);
  ASSERT_GT(pid, 0);
  w = SettledMainWindow(d, pid, again);
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(Near(again, moved, 1)) << "closed at " << Text(moved) << ", back at " << Text(again);
  ASSERT_TRUE(CloseAndWait(d, w, pid));
  EXPECT_TRUE(Near(own.StoredMainWindow(), stored, 1)) << Text(own.StoredMainWindow()) << " after " << Text(stored);

  auto values = own.Settings();
  own.WriteSettings("DE441FILE=" + planetary + "\r\nDE406FILE=" + planetary + "\r\nMAINWND_X=" +
                    std::to_string(screenW + 400) + "\r\nMAINWND_Y=" + values["MAINWND_Y"] +
                    "\r\nMAINWND_W=" + values["MAINWND_W"] + "\r\nMAINWND_H=" + values["MAINWND_H"] + "\r\n");
  pid = programs.Start(own.program, own.home);
  ASSERT_GT(pid, 0);
  w = SettledMainWindow(d, pid, offScreen);
  ASSERT_NE(w, 0u);
  EXPECT_GE(offScreen.x, 0) << Text(offScreen);
  EXPECT_LE(offScreen.x + offScreen.w, screenW) << Text(offScreen);
  EXPECT_GE(offScreen.y, 0) << Text(offScreen);
  EXPECT_LE(offScreen.y + offScreen.h, screenH) << Text(offScreen);
  EXPECT_TRUE(CloseAndWait(d, w, pid));
  XCloseDisplay(d);
}

namespace {

// The window manager the display tests' fixture started (its pid file in the
// build folder, named after the display); -1 when another one runs.
pid_t FixtureWindowManager()
{
  const char* display = std::getenv("DISPLAY");
  if (!display)
    return -1;
  std::string name = display;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  std::ifstream in("window_manager" + name + ".pid");
  long pid = -1;
  in >> pid;
  return pid > 0 && kill(static_cast<pid_t>(pid), 0) == 0 ? static_cast<pid_t>(pid) : -1;
}

// Holds the window manager (SIGSTOP) until Release or the end of the scope; a
// child process lets it go after ten seconds whatever becomes of the test.
class HeldWindowManager {
public:
  explicit HeldWindowManager(pid_t wm) : m_wm(wm)
  {
    m_watch = fork();
    if (m_watch == 0) {
      std::this_thread::sleep_for(std::chrono::seconds(10));
      kill(wm, SIGCONT);
      _exit(0);
    }
    kill(m_wm, SIGSTOP);
  }
  ~HeldWindowManager() { Release(); }
  void Release()
  {
    kill(m_wm, SIGCONT);
    if (m_watch > 0) {
      kill(m_watch, SIGKILL);
      waitpid(m_watch, nullptr, 0);
      m_watch = -1;
    }
  }

private:
  pid_t m_wm;
  pid_t m_watch = -1;
};

} // namespace

// The window manager answers the new window late, after the toolkit has
// stopped waiting for the frame's size: the main window still comes back at
// its stored outer rectangle, and the close stores that rectangle again (it
// grew by the frame, 2 x 25 pixels under the tests' window manager, at every
// such start).
TEST(ProgramStart, TheMainWindowKeepsItsRectangleWhenTheWindowManagerAnswersLate)
{
  TSR_REQUIRE_DATA(planetary, "de/lnxp1960p2060.405");
  const pid_t wm = FixtureWindowManager();
  if (wm < 0)
    GTEST_SKIP() << "the window manager was not started by the display tests' fixture: it cannot be held";
  Display* d = OpenDisplay();
  StartedPrograms programs;
  ASSERT_NE(d, nullptr);
  OwnProgram own("main_window_late", planetary);
  const Outer stored{61, 50, 1000, 700};
  own.WriteSettings("DE441FILE=" + planetary + "\r\nDE406FILE=" + planetary +
                    "\r\nMAINWND_X=61\r\nMAINWND_Y=50\r\nMAINWND_W=1000\r\nMAINWND_H=700\r\nMAINWND_MAX=0\r\n");

  pid_t pid = -1;
  {
    HeldWindowManager held(wm);
    pid = programs.Start(own.program, own.home);
    ASSERT_GT(pid, 0);
    // The toolkit asks for the frame when it first shows the window (made
    // then) and waits a second for the answer.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < until && WidestWindowOf(d, DefaultRootWindow(d), pid, 2, false) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  }
  Outer shown;
  const Window w = SettledMainWindow(d, pid, shown);
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(Near(shown, stored, 1)) << "stored " << Text(stored) << ", shown at " << Text(shown);
  ASSERT_TRUE(CloseAndWait(d, w, pid));
  EXPECT_TRUE(Near(own.StoredMainWindow(), stored, 1)) << Text(own.StoredMainWindow());
  XCloseDisplay(d);
}
