#pragma once
// A comet list that comes slowly, for the waits of a comet's name: a local
// server sends a list naming 1P but for its last 15 bytes, then a byte every
// 200 ms (three seconds unless stopped); for the life of the object the
// settings name it as the list's address, the data folder is an empty one of
// its own, and no names are loaded.
// With it a user who presses the engine's 中止 once the wait has served a
// few events.
#include <string>

#include "data/comet_list.h"
#include "engine/engine_parts.h"
#include "platform/app_services.h"
#include "platform/ui_services.h"
#include "tests/common/test_data.h"
#include "tests/data/test_http_server.h"

class SlowCometList {
 public:
  SlowCometList()
      : m_root(MakeTempDir("cometslow")),
        m_server(m_root),
        m_savedIni(TheApp().m_profile.Path()),
        m_savedDataDir(TheApp().m_szDataDir) {
    std::string list;
    for (int i = 0; i < 12; ++i)
      list += "0001P         1986 01 20.4321  0.604387  0.966180  111.2268   58.2875  162.3035  20200707   4.0  6.0  "
              "1P/Halley\n";
    m_ready = m_server.Running() && WriteBytesFile(m_root + "AllCometEls.txt", list);
    TheApp().m_profile.SetPath(m_root + "Tessarune.INI");
    const std::string url =
        m_server.Url("/deliver?file=AllCometEls.txt&then=drip&ms=200&cut=" + std::to_string(list.size() - 15));
    m_ready = m_ready && TheApp().m_profile.WriteString("SYSTEM", "COMETELSURL", url.c_str());
    TheApp().m_szDataDir = MakeTempDir("cometslowdata");
    Forget();
    g_bCometElsDownloadTried = 0;
  }
  ~SlowCometList() {
    TheApp().m_profile.SetPath(m_savedIni);
    TheApp().m_szDataDir = m_savedDataDir;
    Forget();
    g_bCometElsDownloadTried = 1;
  }
  SlowCometList(const SlowCometList&) = delete;
  SlowCometList& operator=(const SlowCometList&) = delete;

  bool Ready() const { return m_ready; }

 private:
  static void Forget() {
    g_mapCometNames.clear();
    g_bCometNamesLoaded = 0;
  }

  std::string m_root;
  LocalHttpServer m_server;
  std::string m_savedIni, m_savedDataDir;
  bool m_ready = false;
};

class StopAfterThreePumpsUi : public HeadlessUiServices {
 public:
  explicit StopAfterThreePumpsUi(EngineParts* engine) : m_engine(engine) {}
  bool PumpOneEvent() override {
    m_busySeen = m_busySeen || m_engine->busy.m_bBusy;
    if (m_engine->busy.m_bBusy && ++m_busyPumps >= 3) m_engine->busy.m_nCancel = 1;
    return false;
  }
  bool m_busySeen = false;

 private:
  EngineParts* m_engine;
  int m_busyPumps = 0;
};
