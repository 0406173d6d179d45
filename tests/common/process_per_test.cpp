#include "tests/common/process_per_test.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Set in the children: they run their one test themselves.
const char kChildVariable[] = "TSR_TEST_IN_OWN_PROCESS";

// Starts the program with the given arguments; its standard output goes to
// `output` when given, else to ours. Returns the wait status, -1 when it could
// not start.
int RunChild(const std::vector<std::string>& args, std::string* output)
{
  int pipeEnds[2] = {-1, -1};
  if (output && pipe(pipeEnds) != 0)
    return -1;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (output) {
      dup2(pipeEnds[1], STDOUT_FILENO);
      close(pipeEnds[0]);
      close(pipeEnds[1]);
    }
    setenv(kChildVariable, "1", 1);
    std::vector<char*> argv;
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  if (output) {
    close(pipeEnds[1]);
    char buffer[4096];
    ssize_t n = 0;
    while (pid > 0 && (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
      output->append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid)
    return -1;
  return status;
}

// The full names of the tests GoogleTest's own listing gives for the command
// line (its filter, disabled tests and all); empty when it fails.
std::vector<std::string> SelectedTests(std::vector<std::string> args)
{
  args.push_back("--gtest_list_tests");
  std::string listing;
  const int status = RunChild(args, &listing);
  std::vector<std::string> names;
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return names;
  // "Suite." lines, then "  Test" lines; a parameter's note follows after blanks.
  std::string suite;
  size_t begin = 0;
  while (begin < listing.size()) {
    size_t end = listing.find('\n', begin);
    if (end == std::string::npos)
      end = listing.size();
    const std::string line = listing.substr(begin, end - begin);
    begin = end + 1;
    const bool indented = line.rfind("  ", 0) == 0;
    const size_t from = indented ? 2 : 0;
    const std::string name = line.substr(from, line.find_first_of(" #", from) - from);
    if (name.empty())
      continue;
    if (indented)
      names.push_back(suite + name);
    else
      suite = name;
  }
  return names;
}

bool OnlyLists(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0)
      return true;
  return false;
}

} // namespace

int RunEachTestInItsOwnProcess(int argc, char** argv)
{
  const char* child = std::getenv(kChildVariable);
  if ((child && *child) || OnlyLists(argc, argv))
    return -1;
  const std::vector<std::string> args(argv, argv + argc);
  const std::vector<std::string> tests = SelectedTests(args);
  if (tests.size() <= 1)
    return -1;
  std::vector<std::string> failed;
  for (const std::string& test : tests) {
    std::vector<std::string> one = args;
    // GoogleTest takes the last of a repeated flag.
    one.push_back("--gtest_filter=" + test);
    const int status = RunChild(one, nullptr);
    if (status == -1)
      failed.push_back(test + " (did not start)");
    else if (WIFSIGNALED(status))
      failed.push_back(test + " (ended by signal " + std::to_string(WTERMSIG(status)) + ")");
    else if (WEXITSTATUS(status) != 0)
      failed.push_back(test);
  }
  std::printf("[==========] %zu tests, each in its own process: %zu passed.\n", tests.size(),
              tests.size() - failed.size());
  for (const std::string& f : failed)
    std::printf("[  FAILED  ] %s\n", f.c_str());
  return failed.empty() ? 0 : 1;
}
