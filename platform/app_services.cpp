#include "platform/app_services.h"

#include <algorithm>
#include <filesystem>

#include "platform/files.h"
#include "platform/fixed_field.h"
#include "platform/nongrav_settings.h"
#include "platform/numbers.h"
#include "platform/text_util.h"
#include "platform/ui_services.h"

namespace {

bool StartsWithNoCase(const std::string& s, const char* prefix)
{
  const std::string p = prefix;
  return s.size() >= p.size() && UpperAscii(s.substr(0, p.size())) == UpperAscii(p);
}

// The executable's folder with a final Debug/ or Release/ build folder cut.
std::string ExeFolder(const std::string& exePath)
{
  size_t slash = exePath.rfind('/');
  std::string dir = slash == std::string::npos ? std::string("./") : exePath.substr(0, slash + 1);
  const std::string up = UpperAscii(dir);
  if (up.size() >= 7 && up.compare(up.size() - 7, 7, "/DEBUG/") == 0)
    dir.resize(dir.size() - 6);
  else if (up.size() >= 9 && up.compare(up.size() - 9, 9, "/RELEASE/") == 0)
    dir.resize(dir.size() - 8);
  return dir;
}

// Creates a folder and any missing parents; a failure is left to the users of the path.
void MakeFolder(const std::string& path)
{
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
}

void ChooseLayout(CTessaruneApp& app, const AppEnvironment& env)
{
  const std::string local = env.localAppData.empty() ? app.m_szExeDir : env.localAppData;
  app.m_szEphDir = local + "Tessarune/";
  if (FileExists(app.m_szExeDir + "Tessarune.INI")) {
    app.m_szDataDir = app.m_szExeDir;
    app.m_szEphDir = app.m_szExeDir;
  } else if (FileExists(app.m_szEphDir + "Tessarune.INI")) {
    app.m_szDataDir = app.m_szEphDir;
  } else {
    const std::string documents = env.documents.empty() ? local : env.documents;
    app.m_szDataDir = documents + "Tessarune/";
    MakeFolder(app.m_szDataDir);
    MakeFolder(app.m_szEphDir);
  }
  app.m_profile.SetPath(app.m_szDataDir + "Tessarune.INI");
}

void ReadFolderKey(CTessaruneApp& app, const char* key, std::string& folder)
{
  std::string v = app.GetProfileString(kSettingsSection, key);
  if (v.empty())
    return;
  folder = WithSlash(v);
  MakeFolder(folder);
}

std::string ReadPathKey(CTessaruneApp& app, const char* key, const std::string& def)
{
  std::string v = app.GetProfileString(kSettingsSection, key);
  return v.empty() ? def : v;
}

double ReadRealKey(CTessaruneApp& app, const char* key, double def)
{
  return app.GetProfileReal(kSettingsSection, key, def);
}

// The keys of the settings section read as numbers, by name or by the
// beginning and end of their names (the column widths "OBSCOL<n>", the tool
// windows' "<name>_X" and "<name>_Y").
struct NumberKey {
  const char* name;
  IniNumber kind;
};
constexpr NumberKey kNumberKeys[] = {
    {"CO2R0", IniNumber::Real},
    {"NGDT", IniNumber::Real},
    {"OBSLAT", IniNumber::Real},
    {"OBSLON", IniNumber::Real},
    {"OBSTZ", IniNumber::Real},
    {"REJECTOLD", IniNumber::Real},
    {"REJECTNEW", IniNumber::Real},
    {"REJECTYEAR", IniNumber::Integer},
    {"OBSSPLIT", IniNumber::Integer},
    {"MAINWND_MAX", IniNumber::Integer},
    {"VISIBILITYCHART_PALETTE", IniNumber::Integer},
    {"GLOBEEXPORTTYPE", IniNumber::Integer},
    {"ORBITVIEWEXPORTTYPE", IniNumber::Integer},
};
constexpr const char* kNumberKeyPrefixes[] = {"OBSCOL"};
constexpr const char* kNumberKeySuffixes[] = {"_X", "_Y", "_W", "_H"};

bool AllDigits(std::string_view text)
{
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace


CTessaruneApp& TheApp()
{
  static CTessaruneApp app;
  return app;
}

std::string CTessaruneApp::GetProfileString(const std::string& section, const std::string& key,
                                            const std::string& def) const
{
  return m_profile.GetString(section, key, def);
}

int CTessaruneApp::GetProfileInt(const std::string& section, const std::string& key, int def) const
{
  return m_profile.GetInt(section, key, def);
}

double CTessaruneApp::GetProfileReal(const std::string& section, const std::string& key, double def) const
{
  return m_profile.GetReal(section, key, def);
}

bool CTessaruneApp::WriteProfileInt(const std::string& section, const std::string& key, int value)
{
  if (IsWorker())
    return true;
  std::string error;
  return NoteProfileWrite(m_profile.WriteInt(section, key, value, &error), error);
}

bool CTessaruneApp::WriteProfileString(const std::string& section, const std::string& key, const char* value)
{
  if (IsWorker())
    return true;
  std::string error;
  return NoteProfileWrite(m_profile.WriteString(section, key.c_str(), value, &error), error);
}

// The callers of the settings writes (options, window places, …) go on
// without their result; a full or read-only disk would lose every setting
// unseen. The user hears of it once, not at every write that follows.
bool CTessaruneApp::NoteProfileWrite(bool written, const std::string& error)
{
  if (written || m_bProfileWriteFailNoted)
    return written;
  m_bProfileWriteFailNoted = true;
  // A file held by another instance's unfinished write is no matter of the
  // disk: that instance is stopped or hangs.
  const char* hint = m_profile.LastWriteFoundFileHeld()
                         ? "設定ファイルを使っている別の Tessarune が止まっていないか確かめてください。"
                         : "ディスクの空きと書き込みの権限を確かめてください。";
  Ui().ShowMessage("Tessarune",
                   std::string("設定ファイルに書き込めませんでした。オプションやウィンドウの位置などの設定は保存されません。\r\n") +
                       hint + "\r\n\r\n" + error,
                   MsgIcon::Warning, MsgButtons::Ok);
  return false;
}

void CTessaruneApp::DoWaitCursor(int code)
{
  m_nWaitCursorCount += code;
  if (m_nWaitCursorCount < 1) {
    m_nWaitCursorCount = 0;
    Ui().SetBusyCursor(false);
  } else {
    Ui().SetBusyCursor(true);
  }
}

AppEnvironment CurrentEnvironment()
{
  return {ExecutablePath(), LocalAppDataFolder(), DocumentsFolder()};
}

void LoadSettings()
{
  LoadSettings(TheApp(), CurrentEnvironment());
}

void LoadSettings(CTessaruneApp& app, const AppEnvironment& env)
{
  if (env.exePath.empty())
    return;
  app.m_szExeDir = ExeFolder(env.exePath);
  ChooseLayout(app, env);
  // Temporaries of writes cut short by a kill in an earlier session.
  RemoveStaleTemporaries(app.m_profile.Path());

  ReadFolderKey(app, "DATADIR", app.m_szDataDir);
  // A session's operation log is never appended to again: a block its
  // writer was killed in is cut off here, so that every log reads whole.
  RepairUnfinishedAppends(app.m_szDataDir);
  ReadFolderKey(app, "EPHDIR", app.m_szEphDir);
  app.m_szDe406File = ReadPathKey(app, "DE406FILE", app.m_szEphDir + "de406.win");
  app.m_szDe441File = ReadPathKey(app, "DE441FILE", app.m_szEphDir + "de441.bin");
  app.m_szObsFolder = ReadPathKey(app, "OBSFOLDER", app.m_szDataDir + "obs");
  MakeFolder(app.m_szObsFolder);
  app.m_szStationsFile = ReadPathKey(app, "STATIONSFILE", app.m_szDataDir + "stations.txt");
  if (!FileExists(app.m_szStationsFile) && FileExists(app.m_szExeDir + "stations.txt"))
    CopyWholeFile(app.m_szExeDir + "stations.txt", app.m_szStationsFile);
  SetCo2ScaleDistance(ReadRealKey(app, "CO2R0", 10.8));
  SetNonGravDt(ReadRealKey(app, "NGDT", 0.0));
  app.m_dObsLat = ReadRealKey(app, "OBSLAT", 35.7);
  app.m_dObsLon = ReadRealKey(app, "OBSLON", 139.7);
  app.m_dObsTz = ReadRealKey(app, "OBSTZ", 9.0);
  app.m_szSignature = std::string(Utf8Prefix(app.GetProfileString(kSettingsSection, "SIGNATURE"), kSignatureMaxChars));
  app.m_szDe406FtpServer = ReadPathKey(app, "DE406FTPSERVER", kDefaultDe406FtpServer);
  app.m_szDe406FtpPath = ReadPathKey(app, "DE406FTPPATH", kDefaultDe406FtpPath);
}

IniNumber SettingNumberKind(std::string_view key)
{
  for (const NumberKey& k : kNumberKeys)
    if (EqualsNoCaseAscii(key, k.name))
      return k.kind;
  for (const char* prefix : kNumberKeyPrefixes) {
    const std::string_view p = prefix;
    if (key.size() > p.size() && EqualsNoCaseAscii(key.substr(0, p.size()), p) && AllDigits(key.substr(p.size())))
      return IniNumber::Integer;
  }
  for (const char* suffix : kNumberKeySuffixes) {
    const std::string_view s = suffix;
    if (key.size() > s.size() && EqualsNoCaseAscii(key.substr(key.size() - s.size()), s))
      return IniNumber::Integer;
  }
  return IniNumber::None;
}

namespace {

std::string LineList(const std::vector<int>& lines)
{
  std::string list;
  for (const int line : lines)
    list += (list.empty() ? "" : ", ") + std::to_string(line);
  return list;
}

} // namespace

bool TellUnreadableSettingsLines(const CTessaruneApp& app)
{
  const IniLineFaults faults = app.m_profile.LineFaults(kSettingsSection, SettingNumberKind);
  const std::vector<int>& skipped = faults.unreadable;
  const std::vector<int>& notNumbers = faults.notNumbers;
  if (skipped.empty() && notNumbers.empty())
    return false;
  std::string text;
  if (!skipped.empty())
    text = "設定ファイルの " + LineList(skipped) +
           " 行目は「キー=値」の形でないか、[セクション]より前にあるため、読み飛ばしました。\r\n";
  if (!notNumbers.empty())
    text += "設定ファイルの " + LineList(notNumbers) + " 行目は、数値を書く設定の値が数値でないため、既定の値を使います。\r\n";
  text += notNumbers.empty() ? "これらの行は、設定を保存してもファイルにそのまま残ります。"
                             : "これらの行は、設定を保存してもファイルにそのまま残ります(数値でない値は、その設定を変えたときに"
                               "書き換わります)。";
  Ui().ShowMessage("Tessarune",
                   text + "直すときは、本プログラムを閉じてからファイルを編集してください。\r\n\r\n" +
                       app.m_profile.Path(),
                   MsgIcon::Warning, MsgButtons::Ok);
  return true;
}

void CMyAppCommandLineInfo::ParseParam(const char* param, bool /*flag*/, bool /*last*/)
{
  if (m_nParams >= kSlots || param == nullptr)
    return;
  m_aszParams[m_nParams++] = std::string(Utf8Prefix(param, kSlotChars));
}

const char* CommandSwitchText(const char* arg)
{
  return arg[0] == '-' || arg[0] == '/' ? arg + 1 : arg;
}

void CMyAppCommandLineInfo::ParseArguments(int argc, const char* const* argv)
{
  for (int i = 1; i < argc; ++i) {
    const char* text = CommandSwitchText(argv[i]);
    ParseParam(text, text != argv[i], i == argc - 1);
  }
}

void InterpretCommandLine(CTessaruneApp& app, const CMyAppCommandLineInfo& info)
{
  for (int i = 0; i < info.m_nParams; ++i)
    if (EqualsNoCaseAscii(info.m_aszParams[i], "dev") || EqualsNoCaseAscii(info.m_aszParams[i], "developer"))
      app.m_bDeveloper = 1;

  for (int i = 0; i < info.m_nParams; ++i) {
    const std::string& p = info.m_aszParams[i];
    if (StartsWithNoCase(p, "neocpscan")) {
      app.m_nNeocpScan = -1;
      if (p.size() > 9 && p[9] == '=') {
        long n = ReadInteger(std::string_view(p).substr(10));
        if (n > 0)
          app.m_nNeocpScan = static_cast<int>(std::min(n, 1000000000L));
      }
    } else if (EqualsNoCaseAscii(p, "neocpexit")) {
      app.m_bNeocpExit = 1;
    } else if (StartsWithNoCase(p, "neocpfile=") && p.size() > 10) {
      app.m_astrNeocpFiles.push_back(p.substr(10));
      if (app.m_nNeocpScan == 0)
        app.m_nNeocpScan = -1;
    } else if (StartsWithNoCase(p, "neocppar=")) {
      long n = ReadInteger(std::string_view(p).substr(9));
      app.m_nNeocpParallel = static_cast<int>(std::clamp(n, -1000000000L, 1000000000L));
    } else if (StartsWithNoCase(p, "neocpworker=") && p.size() > 12 && app.m_bDeveloper == 1) {
      app.m_strNeocpWorker = p.substr(12);
      app.m_nNeocpScan = -1;
    }
  }
}
