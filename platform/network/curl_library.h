#pragma once
// libcurl, opened at the first request rather than linked: with its thirty-odd
// dependencies it was most of the start of every program that never goes on
// the network. The types and constants come from its header as before.
#include <string>

#include <curl/curl.h>

// The functions the HTTP stream calls, each the header's own type.
struct CurlApi {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_pause) easy_pause;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

// The SONAME the headers were built against.
extern const char* const kCurlSoname;

// Fills api from the library soname; "" on success, else the message for the
// user (LoadSharedLibrary).
std::string LoadCurlApi(const char* soname, CurlApi& api);

// Initialises the loaded library once for the process; "" on success, else
// the message for the user. libcurl after a failed global initialisation is
// not to be called again (its easy handles would run on half-made state).
std::string InitialiseCurlApi(const char* soname, const CurlApi& api);

// The process's libcurl, loaded and globally initialised once, on the first
// call from any thread; null when it cannot be loaded or initialised, with
// the message in *error.
const CurlApi* Curl(std::string* error);
