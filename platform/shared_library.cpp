/*
 * Opens a library by SONAME and resolves a list of symbols into slots the caller owns, returning
 * the message for the user on any failure.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <vector>

#include "platform/numbers.h"

std::string LoadSharedLibrary(const char* soname, const char* purpose, const SharedLibrarySymbol* symbols,
                              std::size_t count)
{
  // RTLD_NOW makes unresolved dependencies fail here, not at a later call.
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return FormatC("%sに必要なライブラリ %s を読み込めませんでした。\r\n%s", purpose, soname, why ? why : "");
  }
  // All or nothing: a half-filled table would call through a null pointer.
  std::vector<void*> found(count);
  for (std::size_t i = 0; i < count; ++i) {
    found[i] = dlsym(handle, symbols[i].name);
    if (!found[i]) {
      dlclose(handle);
      return FormatC("%sに必要なライブラリ %s に関数 %s がありません(版が合いません)。", purpose, soname,
                     symbols[i].name);
    }
  }
  // Slots are written only after every lookup succeeded.
  for (std::size_t i = 0; i < count; ++i)
    *symbols[i].slot = found[i];
  return {};
}
