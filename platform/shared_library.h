#pragma once
// Libraries the program needs only for one feature (the network, the video
// export) are opened by their SONAME when the feature is first used, not at
// every start: loading them and their dependencies cost most of a start.
#include <cstddef>
#include <string>

// One function to look up: its name and where its address goes.
struct SharedLibrarySymbol {
  const char* name;
  void** slot;
};

// Opens the library soname (kept open for the life of the process) and fills
// every slot. Returns "" on success; otherwise the Japanese message for the
// user, naming the library, what it is needed for and what is missing, with
// the slots left as they were.
std::string LoadSharedLibrary(const char* soname, const char* purpose, const SharedLibrarySymbol* symbols,
                              std::size_t count);
