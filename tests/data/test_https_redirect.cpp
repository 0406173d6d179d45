// A transfer begun on https follows redirects only to https: an answer that
// sends it on to plain http is refused with its reason, whatever command
// asked, and nothing of what the http server would give is taken.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/http_download.h"
#include "data/mpc_obs_client.h"
#include "data/planetary_download.h"
#include "platform/files.h"
#include "platform/ui_services.h"
#include "tests/common/test_data.h"
#include "tests/data/test_http_server.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRefused = "安全な接続(https)から、https以外のアドレスへの転送(リダイレクト)は受け付けません。";
constexpr const char* kKept = "\r\n元のファイルはそのまま残してあります。";
constexpr const char* kObsLine =
    "     K24A01A  C2024 01 10.50000 10 00 00.00 +10 00 00.0          18.5 V MPC001G96";

std::string Read(const std::string& path)
{
  std::string bytes;
  ReadWholeFile(path, bytes);
  return bytes;
}

// An element catalogue above the download's 1 MiB floor: MPCORB's header and
// one real line (1 Ceres) repeated.
std::string Catalogue()
{
  std::string text = "MINOR PLANET CENTER ORBIT DATABASE (MPCORB)\r\n\r\n"
                     "Des'n     H     G   Epoch     M        Peri.      Node       Incl.       e\r\n" +
                     std::string(160, '-') + "\r\n";
  while (text.size() < 1200000)
    text += "00001    3.4   0.15 K205V 162.68631   73.73161   80.28698   10.58862  0.0775571  0.21406009   "
            "2.7676569  0 MPO492748  6751 115 1801-2019 0.60 M-v 30h Williams   0000      (1) Ceres              "
            "20190915\r\n";
  return text;
}

class HttpsRedirect : public ::testing::Test {
protected:
  void SetUp() override
  {
    m_secureRoot = MakeTempDir("https");
    m_plainRoot = MakeTempDir("http");
    m_secure = std::make_unique<LocalHttpServer>(m_secureRoot, Scheme::Https);
    m_plain = std::make_unique<LocalHttpServer>(m_plainRoot);
    ASSERT_TRUE(m_secure->Running() && m_plain->Running()) << "python3 test servers did not start";
    for (const std::string& root : {m_secureRoot, m_plainRoot}) {
      ASSERT_TRUE(WriteBytesFile(root + "catalogue", Catalogue()));
      ASSERT_TRUE(WriteBytesFile(root + "neocp.json", "[{\"Temp_Desig\": \"A\"}]\r\n"));
      ASSERT_TRUE(WriteBytesFile(root + "reply_get-obs.json", std::string("{\"OBS80\": \"") + kObsLine + "\\n\"}"));
    }
  }
  void TearDown() override
  {
    m_secure.reset();
    m_plain.reset();
    fs::remove_all(m_secureRoot);
    fs::remove_all(m_plainRoot);
  }
  // The https server's redirect (status code) to `to`.
  std::string Redirect(int code, const std::string& to) const
  {
    return m_secure->Url("/redirect?code=" + std::to_string(code) + "&to=" + to);
  }

  const TrustLoopbackCertificate m_trust;
  std::string m_secureRoot, m_plainRoot;
  std::unique_ptr<LocalHttpServer> m_secure, m_plain;
};

TEST_F(HttpsRedirect, ToHttpIsRefusedAndTheFilesStay)
{
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  const std::string target = m_secureRoot + "MPCORB.DAT";
  const std::string obsFile = m_secureRoot + "2024_AA1.obs";
  const std::string own = "     K24A01A  C2024 01 15.12345 10 00 00.00 +10 00 00.0          18.5 V      G96\r\n";
  for (const int code : {300, 302, 307}) {
    SCOPED_TRACE(code);
    std::string text = "stale", error;
    EXPECT_EQ(HttpGetText(Redirect(code, m_plain->Url("/files/neocp.json")), text, &error, &kPatientTimeouts), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(error, std::string("NEOCPの一覧を取得できませんでした。") + kRefused);

    ASSERT_TRUE(WriteBytesFile(target, "old catalogue"));
    const std::string url = Redirect(code, m_plain->Url("/files/catalogue"));
    EXPECT_EQ(CTessaruneLib::DownloadToFile(url, target, "MPCORB.DAT", nullptr, nullptr, &error, &kPatientTimeouts), 0);
    EXPECT_EQ(error, "MPCORB.DAT を受信できませんでした。" + std::string(kRefused) + "\r\n" + url + kKept);
    EXPECT_TRUE(Read(target) == "old catalogue");

    // The request's body never reaches the http server.
    ASSERT_TRUE(WriteBytesFile(obsFile, own));
    std::string info;
    EXPECT_EQ(CTessaruneLib::FetchMpcObservations("2024 AA1", obsFile, &error, &info, 0,
                                                  Redirect(code, m_plain->Url("/api/get-obs")) + "&x=", &kPatientTimeouts),
              0);
    EXPECT_EQ(error, std::string("MPCの観測データを取得できませんでした。") + kRefused + kKept);
    EXPECT_EQ(Read(obsFile), own);
    EXPECT_FALSE(fs::exists(m_plainRoot + "request_get-obs.body"));
  }
  // The planetary file: no part is begun.
  const std::string de441 = m_secureRoot + "de441.bin";
  PlanetaryDownloadHost host;
  host.timeouts = kPatientTimeouts;
  ui.m_messages.clear();
  EXPECT_EQ(ReceiveDe441(Redirect(302, m_plain->Url("/files/catalogue")), de441, host), PlanetaryRunResult::Failed);
  ASSERT_FALSE(ui.m_messages.empty());
  EXPECT_EQ(ui.m_messages[0].text, std::string("JPLサーバーから受信できませんでした。") + kRefused);
  EXPECT_FALSE(fs::exists(de441));
  EXPECT_FALSE(fs::exists(de441 + ".part"));
}

// The same commands through redirects that stay on https, and over https
// alone: the certificate is trusted, so the refusals above are the redirect's.
TEST_F(HttpsRedirect, WithinHttpsIsFollowed)
{
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  std::string text, error;
  EXPECT_EQ(HttpGetText(Redirect(302, "/files/neocp.json"), text, &error, &kPatientTimeouts), 1) << error;
  EXPECT_EQ(text, "[{\"Temp_Desig\": \"A\"}]\r\n");

  const std::string target = m_secureRoot + "MPCORB.DAT";
  ASSERT_TRUE(WriteBytesFile(target, "old catalogue"));
  EXPECT_EQ(CTessaruneLib::DownloadToFile(Redirect(302, m_secure->Url("/files/catalogue")), target, "MPCORB.DAT",
                                          nullptr, nullptr, &error, &kPatientTimeouts),
            1)
      << error;
  EXPECT_TRUE(Read(target) == Catalogue());

  const std::string obsFile = m_secureRoot + "2024_AA1.obs";
  std::string info;
  EXPECT_EQ(CTessaruneLib::FetchMpcObservations("2024 AA1", obsFile, &error, &info, 0,
                                                Redirect(307, "/api/get-obs") + "&x=", &kPatientTimeouts),
            1)
      << error;
  EXPECT_EQ(Read(obsFile), std::string(kObsLine) + "\r\n");
  EXPECT_EQ(Read(m_secureRoot + "request_get-obs.body"),
            "{\"desigs\": [\"2024 AA1\"], \"output_format\": [\"OBS80\"]}");
}

// The Location line is read as HTTP has it, its name in any case, a blank
// after the colon or none, the scheme in any case: a redirect within https
// so written is followed, one to plain http so written refused. An error
// status with a Location is no redirect: its code is told.
TEST_F(HttpsRedirect, LocationIsReadAsHttpHasIt)
{
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  const std::string within = m_secure->Url("/files/neocp.json");
  const std::string plain = m_plain->Url("/files/neocp.json");
  const std::string https = "HTTPS" + within.substr(5);
  const std::string http = "HTTP" + plain.substr(4);
  const std::string refused = std::string("NEOCPの一覧を取得できませんでした。") + kRefused;
  struct Case {
    std::string line;
    int code;
    std::string error;  // "" when followed
  };
  const Case cases[] = {
      {"LOCATION: " + within, 302, ""},
      {"location:" + within, 302, ""},
      {"Location: \t" + https + " \t", 302, ""},
      {"Location: " + http, 302, refused},
      {"LOCATION:" + plain, 302, refused},
      {"Location: " + plain, 400, "NEOCPの一覧を取得できませんでした(応答コード 400)。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string text = "stale", error;
    const std::string url =
        m_secure->Url("/redirect?code=" + std::to_string(c.code) + "&" + LocalHttpServer::HeaderLine(c.line));
    EXPECT_EQ(HttpGetText(url, text, &error, &kPatientTimeouts), c.error.empty() ? 1 : 0);
    EXPECT_EQ(text, c.error.empty() ? "[{\"Temp_Desig\": \"A\"}]\r\n" : "");
    EXPECT_EQ(error, c.error);
  }
}

} // namespace
