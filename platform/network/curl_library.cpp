/*
 * Loads libcurl at run time into a table of function pointers and runs its global initialisation
 * once per process. Curl() is the entry point: the first call from any thread fills the table
 * through LoadSharedLibrary, then initialises it. The outcome, table or message, is kept in
 * statics, so every later call returns the same pointer or repeats the same message without
 * retrying.
 */
#include "platform/network/curl_library.h"

#include <iterator>
#include <mutex>

#include "platform/numbers.h"
#include "platform/shared_library.h"

const char* const kCurlSoname = "libcurl.so.4";

std::string LoadCurlApi(const char* soname, CurlApi& api)
{
  const SharedLibrarySymbol symbols[] = {
      {"curl_global_init", reinterpret_cast<void**>(&api.global_init)},
      {"curl_easy_init", reinterpret_cast<void**>(&api.easy_init)},
      {"curl_easy_cleanup", reinterpret_cast<void**>(&api.easy_cleanup)},
      {"curl_easy_setopt", reinterpret_cast<void**>(&api.easy_setopt)},
      {"curl_easy_getinfo", reinterpret_cast<void**>(&api.easy_getinfo)},
      {"curl_easy_strerror", reinterpret_cast<void**>(&api.easy_strerror)},
      {"curl_easy_pause", reinterpret_cast<void**>(&api.easy_pause)},
      {"curl_multi_init", reinterpret_cast<void**>(&api.multi_init)},
      {"curl_multi_cleanup", reinterpret_cast<void**>(&api.multi_cleanup)},
      {"curl_multi_add_handle", reinterpret_cast<void**>(&api.multi_add_handle)},
      {"curl_multi_remove_handle", reinterpret_cast<void**>(&api.multi_remove_handle)},
      {"curl_multi_perform", reinterpret_cast<void**>(&api.multi_perform)},
      {"curl_multi_info_read", reinterpret_cast<void**>(&api.multi_info_read)},
      {"curl_multi_poll", reinterpret_cast<void**>(&api.multi_poll)},
      {"curl_slist_append", reinterpret_cast<void**>(&api.slist_append)},
      {"curl_slist_free_all", reinterpret_cast<void**>(&api.slist_free_all)},
  };
  // Each member is one function pointer, so a member added to CurlApi without its entry here
  // breaks the build.
  static_assert(sizeof(symbols) / sizeof(symbols[0]) * sizeof(void*) == sizeof(CurlApi), "every function of CurlApi is looked up");
  return LoadSharedLibrary(soname, "ネットワーク機能", symbols, std::size(symbols));
}

std::string InitialiseCurlApi(const char* soname, const CurlApi& api)
{
  const CURLcode code = api.global_init(CURL_GLOBAL_DEFAULT);
  if (code == CURLE_OK)
    return {};
  return FormatC("ネットワーク機能に必要なライブラリ %s を初期化できませんでした。\r\n%s", soname,
                 api.easy_strerror(code));
}

const CurlApi* Curl(std::string* error)
{
  static CurlApi api{};
  static std::string loadError;
  static std::once_flag once;
  std::call_once(once, [] {
    loadError = LoadCurlApi(kCurlSoname, api);
    // Initialisation runs only after loading succeeded; otherwise the slots would still be null.
    if (loadError.empty())
      loadError = InitialiseCurlApi(kCurlSoname, api);
  });
  // A failure lasts for the process: the once flag has fired, so the stored message comes back on
  // each call.
  if (!loadError.empty()) {
    if (error)
      *error = loadError;
    return nullptr;
  }
  return &api;
}
