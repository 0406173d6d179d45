// Libraries opened at first use: the network's libcurl is not loaded until
// the first request, a library or function that is missing gives the user's
// message with every slot left empty instead of a crash later, and a library
// that refuses its global initialisation counts as not loaded.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "platform/network/curl_library.h"
#include "platform/http_session.h"
#include "platform/shared_library.h"

namespace {

bool CurlLoaded()
{
  void* handle = dlopen(kCurlSoname, RTLD_NOW | RTLD_NOLOAD);
  if (handle)
    dlclose(handle);
  return handle != nullptr;
}

// Run in a fresh process (the death test re-runs the program with only this
// test), so that no earlier test has loaded the library.
void CheckFirstRequestLoadsCurl()
{
  if (CurlLoaded())
    std::exit(1);
  HttpRequest request;
  request.url = "http://127.0.0.1:1/";  // refused at once
  request.timeouts = HttpTimeouts{2000, 500, 500};
  HttpStream http;
  http.Open(request);
  std::exit(CurlLoaded() && !http.LastError().empty() ? 0 : 2);
}

} // namespace

TEST(SharedLibraryTest, NetworkLibraryLoadsAtTheFirstRequestOnly)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CheckFirstRequestLoadsCurl(), ::testing::ExitedWithCode(0), "");
}

TEST(SharedLibraryTest, MissingLibraryOrFunctionGivesTheMessageAndNoPointer)
{
  struct Case {
    const char* name;
    const char* soname;
    const char* function;
    const char* expected;  // part of the message
  };
  const Case cases[] = {
      {"no library", "libtsr-not-installed.so.4", "curl_easy_init",
       "ネットワーク機能に必要なライブラリ libtsr-not-installed.so.4 を読み込めませんでした。"},
      {"old library", kCurlSoname, "curl_tsr_no_such_function",
       "ネットワーク機能に必要なライブラリ libcurl.so.4 に関数 curl_tsr_no_such_function がありません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* first = nullptr;
    void* second = nullptr;
    const SharedLibrarySymbol symbols[] = {{"curl_easy_init", &first}, {c.function, &second}};
    const std::string message = LoadSharedLibrary(c.soname, "ネットワーク機能", symbols, 2);
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
  }

  CurlApi api{};
  EXPECT_FALSE(LoadCurlApi("libtsr-not-installed.so.4", api).empty());
  EXPECT_EQ(api.easy_init, nullptr);
  ASSERT_EQ(LoadCurlApi(kCurlSoname, api), "");
  EXPECT_NE(api.slist_free_all, nullptr);
}

namespace {

CURLcode RefusingGlobalInit(long)
{
  return CURLE_FAILED_INIT;
}

CURLcode AcceptingGlobalInit(long)
{
  return CURLE_OK;
}

} // namespace

TEST(SharedLibraryTest, RefusedGlobalInitialisationGivesTheMessage)
{
  CurlApi api{};
  ASSERT_EQ(LoadCurlApi(kCurlSoname, api), "");
  api.global_init = &RefusingGlobalInit;
  const std::string message = InitialiseCurlApi(kCurlSoname, api);
  EXPECT_EQ(message.rfind("ネットワーク機能に必要なライブラリ libcurl.so.4 を初期化できませんでした。\r\n", 0), 0u)
      << message;
  // libcurl's own words for the code follow.
  EXPECT_TRUE(message.ends_with(api.easy_strerror(CURLE_FAILED_INIT))) << message;
  api.global_init = &AcceptingGlobalInit;
  EXPECT_EQ(InitialiseCurlApi(kCurlSoname, api), "");
}
