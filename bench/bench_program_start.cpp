// What a process pays before its first step: the wall time from starting a
// program to its end (no display: the program refuses at once, after the
// loader and the static initialisers; a headless tool that runs nothing) and,
// on a display, from starting the program to its first window. Each start is
// one repetition; compare the medians (the first window: the mean of 11).
#include <benchmark/benchmark.h>

// Before Xlib, whose None would clash with the test framework's.
#include "tests/common/test_data.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Beside(const char* name)
{
  return (fs::path(ExecutablePath()).parent_path() / name).string();
}

// The environment without DISPLAY when noDisplay, with a new user's HOME.
std::vector<std::string> Environment(bool noDisplay, const std::string& home)
{
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v(*e);
    if (v.rfind("HOME=", 0) == 0 || (noDisplay && v.rfind("DISPLAY=", 0) == 0))
      continue;
    env.push_back(v);
  }
  env.push_back("HOME=" + home);
  return env;
}

pid_t Start(const std::string& exe, std::vector<std::string> args, std::vector<std::string> env)
{
  args.insert(args.begin(), exe);
  std::vector<char*> argv, envp;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), &quiet, nullptr, argv.data(), envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&quiet);
  return pid;
}

// A start that went wrong is counted and said, not skipped: a skipped
// repetition would end the run of all of them.
void Failed(benchmark::State& state, const std::string& why)
{
  state.counters["failed"] += 1;
  std::fprintf(stderr, "%s\n", why.c_str());
}

void StartToEnd(benchmark::State& state, const char* program, std::vector<std::string> args)
{
  const std::string exe = Beside(program);
  if (!FileExists(exe)) {
    state.SkipWithError(("no " + exe).c_str());
    return;
  }
  const std::vector<std::string> env = Environment(true, MakeTempDir("program_start"));
  for (auto _ : state) {
    const pid_t pid = Start(exe, args, env);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
      Failed(state, "could not start " + exe);
  }
}

void BM_ProgramWithoutDisplay(benchmark::State& state)
{
  StartToEnd(state, "tessarune", {});
}

void BM_HeadlessTool(benchmark::State& state)
{
  StartToEnd(state, "bench_integrator", {"--benchmark_filter=^$"});
}

// Until the first top-level window of the program is mapped; then it is
// killed. The X server must show nothing else meanwhile.
void BM_ProgramToFirstWindow(benchmark::State& state)
{
  const std::string exe = Beside("tessarune");
  Display* d = XOpenDisplay(nullptr);
  if (!d || !FileExists(exe)) {
    state.SkipWithError("needs a display and the program beside the benchmark");
    return;
  }
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  for (auto _ : state) {
    const std::vector<std::string> env = Environment(false, MakeTempDir("program_window"));
    XSync(d, True);
    const pid_t pid = Start(exe, {}, env);
    bool mapped = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!mapped && pid > 0 && std::chrono::steady_clock::now() < until) {
      if (!XPending(d)) {
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, 100);
        continue;
      }
      XEvent e;
      XNextEvent(d, &e);
      mapped = e.type == MapNotify && !e.xmap.override_redirect;
    }
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (!mapped)
      Failed(state, "no window from process " + std::to_string(pid));
  }
  XCloseDisplay(d);
}

} // namespace

BENCHMARK(BM_ProgramWithoutDisplay)->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeadlessTool)->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProgramToFirstWindow)->Iterations(11)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
