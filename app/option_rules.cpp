/*
 * Supplies the options pages' starting field texts from stored keys or app fields, and turns their
 * texts back into settings writes and app fields. The migration runs in three steps. PlanMigration
 * fixes the source and target, and whether the observation folder lies inside the data folder and
 * moves with it. RunMigration copies the settings file, three list files and that folder, never
 * over a file already there, and logs what it creates so that any failure undoes it. It then
 * writes the new settings file, renames the old one to ".bak" and switches the profile's path.
 * ObsFieldAfterMigration keeps the basic page's later OK from writing the old folder back.
 */
#include "app/option_rules.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "astro/jpl_eph.h"
#include "data/comet_list.h"
#include "data/folder_copy.h"
#include "platform/app_services.h"
#include "platform/files.h"
#include "platform/nongrav_settings.h"
#include "platform/numbers.h"
#include "platform/text_util.h"
#include "resources/option_strings.h"

namespace {

// The limit Utf8Prefix cuts a path to before it is kept in an app field; the settings file still
// gets the whole field text.
constexpr size_t kPathChars = 260;
// File name of the catalogue, appended to the data folder whenever no path is stored or typed.
constexpr const char* kMpcorbName = "MPCORB.DAT";

// Reads one key of the settings section; a missing key gives def, which is empty unless the caller
// names a default.
std::string Key(const CTessaruneApp& app, const char* key, const std::string& def = {})
{
  return app.GetProfileString(kSettingsSection, key, def);
}

// Returns the profile write's result; the page steps ignore it, while RunMigration writes through
// its own IniFile and checks each write.
bool Write(CTessaruneApp& app, const char* key, const std::string& value)
{
  return app.WriteProfileString(kSettingsSection, key, value.c_str());
}

std::string Trimmed(const std::string& s)
{
  return std::string(TrimSpace(s));
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix)
{
  // The size test comes first so the substring never runs past s; the comparison is ASCII-only, so
  // "/Home/a/obs/" starts with "/home/a/".
  return s.size() >= prefix.size() && EqualsNoCaseAscii(std::string_view(s).substr(0, prefix.size()), prefix);
}

// Two names of one file: the settings file in use may be the target's own.
bool SameFile(const std::string& a, const std::string& b)
{
  std::error_code ec;
  // equivalent fails, with ec set, when a path does not exist yet (as the target's settings file
  // usually does not), so a lexical comparison follows.
  if (std::filesystem::equivalent(a, b, ec))
    return true;
  // lexically_normal drops "." steps and "x/.." pairs, so "/d/t/./a.ini" and "/d/t/a.ini" compare
  // equal without touching the disk.
  return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

} // namespace

BasicPageFields InitialBasicPage(const CTessaruneApp& app)
{
  // The data folder comes from the app field, the folder in use, not from the stored key. The two
  // non-gravitational values are the current globals printed with %g, so 2.5 shows as "2.5" and
  // 1e-10 as "1e-10".
  return {app.m_szDataDir, Key(app, "OBSFOLDER"), Key(app, "SIGNATURE"), FormatC("%g", g_dCo2R0),
          FormatC("%g", g_dNonGravDt)};
}

std::vector<std::string> ApplyBasicPage(CTessaruneApp& app, const BasicPageFields& f)
{
  std::vector<std::string> notices;
  // An empty data-folder field leaves DATADIR alone, as does one that names the folder in use.
  if (!f.dataDir.empty()) {
    // WithSlash comes before the comparison, so "/a/b" and "/a/b/" count as the same folder and
    // give no notice.
    const std::string dir = WithSlash(f.dataDir);
    if (dir != app.m_szDataDir) {
      // Only the key is written: m_szDataDir keeps the folder in use, and the notice tells the
      // user of the change.
      Write(app, "DATADIR", dir);
      notices.push_back(OptionText::kDataDirChanged);
    }
  }
  if (!f.obsFolder.empty()) {
    Write(app, "OBSFOLDER", f.obsFolder);
    app.m_szObsFolder = std::string(Utf8Prefix(f.obsFolder, kPathChars));
  }
  // The signature is written even when empty, so clearing the field clears the key; the app field
  // is cut to kSignatureMaxChars.
  Write(app, "SIGNATURE", f.signature);
  app.m_szSignature = std::string(Utf8Prefix(f.signature, kSignatureMaxChars));
  SetCo2ScaleDistance(StringToDouble(f.co2R0));
  // The value written is the global as the setter left it, not the raw field text, so the key
  // holds what is in use.
  Write(app, "CO2R0", FormatC("%g", g_dCo2R0));
  SetNonGravDt(StringToDouble(f.ngDt));
  Write(app, "NGDT", FormatC("%g", g_dNonGravDt));
  return notices;
}

EphPageFields InitialEphPage(const CTessaruneApp& app)
{
  // The planetary file defaults to "de406.win" in the ephemeris folder; each field shows its
  // stored key, or its default when the key is missing.
  return {Key(app, "DE406FILE", app.m_szEphDir + "de406.win"), Key(app, "DE406FTPSERVER", kDefaultDe406FtpServer),
          Key(app, "DE406FTPPATH", kDefaultDe406FtpPath), Key(app, "DE441URL", kDefaultDe441Url)};
}

bool ApplyEphPage(CTessaruneApp& app, const EphPageFields& f)
{
  bool changed = false;
  // Only a non-empty path that differs from the one in use counts as a change, and only a change
  // calls for a new reader.
  if (!f.de406File.empty() && f.de406File != app.m_szDe406File) {
    Write(app, "DE406FILE", f.de406File);
    app.m_szDe406File = f.de406File;
    changed = true;
  }
  if (!f.ftpServer.empty()) {
    Write(app, "DE406FTPSERVER", f.ftpServer);
    app.m_szDe406FtpServer = f.ftpServer;
  }
  if (!f.ftpPath.empty()) {
    Write(app, "DE406FTPPATH", f.ftpPath);
    app.m_szDe406FtpPath = f.ftpPath;
  }
  // This URL has no app field; the key alone is written.
  if (!f.de441Url.empty())
    Write(app, "DE441URL", f.de441Url);
  return changed;
}

bool RebuildPlanetaryReader()
{
  // Reads the paths from the app, so ApplyEphPage must have updated m_szDe406File first.
  return ReplacePlanetaryReader(TheApp().Paths());
}

std::string ShownCometElsUrl(const std::string& stored)
{
  // The trimmed text decides, but a stored value that passes comes back untrimmed: "   " gives the
  // default, and " x " stays " x ".
  const std::string url = Trimmed(stored);
  if (url.empty() || EqualsNoCaseAscii(url, kOldCometElsUrl))
    return kDefaultCometElsUrl;
  return stored;
}

MpcPageFields InitialMpcPage(const CTessaruneApp& app)
{
  // Each field shows its stored key, or a default: the station and catalogue files default to
  // names in the data folder.
  return {Key(app, "STATIONSFILE", app.m_szDataDir + "stations.txt"), Key(app, "OBSCODESURL", kDefaultObsCodesUrl),
          Key(app, "WHOIS_MPCORB", app.m_szDataDir + kMpcorbName), Key(app, "WHOIS_MPCORBURL", kDefaultMpcorbUrl),
          ShownCometElsUrl(Key(app, "COMETELSURL"))};
}

void ApplyMpcPage(CTessaruneApp& app, const MpcPageFields& f)
{
  // An empty field keeps its stored key; of these five fields only the station file also updates
  // an app field.
  if (!f.stationsFile.empty()) {
    Write(app, "STATIONSFILE", f.stationsFile);
    app.m_szStationsFile = std::string(Utf8Prefix(f.stationsFile, kPathChars));
  }
  if (!f.obsCodesUrl.empty())
    Write(app, "OBSCODESURL", f.obsCodesUrl);
  if (!f.mpcorbFile.empty())
    Write(app, "WHOIS_MPCORB", f.mpcorbFile);
  if (!f.mpcorbUrl.empty())
    Write(app, "WHOIS_MPCORBURL", f.mpcorbUrl);
  if (!f.cometElsUrl.empty())
    Write(app, "COMETELSURL", f.cometElsUrl);
}

std::string MpcorbPathOrDefault(const CTessaruneApp& app, const std::string& field)
{
  const std::string path = Trimmed(field);
  // A blank or all-space field gives the data folder plus the catalogue name; any other field
  // comes back trimmed.
  return path.empty() ? app.m_szDataDir + kMpcorbName : path;
}

std::string UrlOrDefault(const std::string& field, const char* def)
{
  const std::string url = Trimmed(field);
  return url.empty() ? std::string(def) : url;
}

void PrepareStationDownload(CTessaruneApp& app, const std::string& path, const std::string& url)
{
  // The same empty-field rule as ApplyMpcPage for the two station keys, so the download reads what
  // the page shows.
  if (!url.empty())
    Write(app, "OBSCODESURL", url);
  if (!path.empty()) {
    Write(app, "STATIONSFILE", path);
    app.m_szStationsFile = std::string(Utf8Prefix(path, kPathChars));
  }
}

std::string ApplyLocPage(CTessaruneApp& app, const std::string& ephDirField)
{
  // An empty field, or one that names the folder in use once it has its slash, writes nothing and
  // returns "", which the sheet shows as nothing.
  if (ephDirField.empty())
    return {};
  const std::string dir = WithSlash(ephDirField);
  if (dir == app.m_szEphDir)
    return {};
  // Only the key changes; m_szEphDir keeps the folder in use.
  Write(app, "EPHDIR", dir);
  return OptionText::kEphDirChanged;
}

std::string MigrationTarget(const std::string& documents)
{
  // "/home/u/Documents" becomes that path plus a slash and the fixed folder name; an unknown
  // Documents folder yields "", which blocks planning.
  return documents.empty() ? std::string() : WithSlash(documents) + "Tessarune/";
}

MigrationStatus MigrationStatusOf(const CTessaruneApp& app, const std::string& target)
{
  // Enabled only for a known target other than the data folder (ASCII case ignored), the same test
  // as PlanMigration, so the button is never live when planning would return nullopt.
  if (!EqualsNoCaseAscii(app.m_szDataDir, target) && !target.empty())
    return {true, FormatC(OptionText::kMigrateTarget, target.c_str())};
  return {false, FormatC(OptionText::kMigrateAlready, app.m_szDataDir.c_str())};
}

std::vector<std::string> MigrationLines(const std::string& target, const std::string& ephFolder)
{
  // The third line is fixed text; the first two have the target and the planetary folder put in.
  return {FormatC(OptionText::kMigrateLines[0], target.c_str()), FormatC(OptionText::kMigrateLines[1], ephFolder.c_str()),
          OptionText::kMigrateLines[2]};
}

std::optional<MigrationPlan> PlanMigration(const CTessaruneApp& app, const std::string& target)
{
  // Nothing to plan for an unknown target, or for a data folder that already is the target.
  if (target.empty() || EqualsNoCaseAscii(app.m_szDataDir, target))
    return std::nullopt;
  MigrationPlan plan;
  plan.source = app.m_szDataDir;
  plan.target = target;
  // The slash is added so that "/a/obs" and "/a/obs/" test alike against the source.
  const std::string obs = WithSlash(app.m_szObsFolder);
  // The folder moves only when it lies strictly inside the data folder. With data "/a/" and
  // observations "/a/obs/", obsTarget is target plus "obs/". An observation folder equal to the
  // data folder, or outside it, stays put, and obsSource stays empty.
  if (obs.size() > plan.source.size() && StartsWithNoCase(obs, plan.source)) {
    plan.obsSource = obs;
    plan.obsTarget = target + obs.substr(plan.source.size());
    // The count is only for the question shown before the run.
    plan.obsCount = CTessaruneLib::CountFilesInFolder(obs);
  }
  return plan;
}

std::string MigrationQuestion(const MigrationPlan& plan)
{
  return FormatC(OptionText::kMigrateQuestion, plan.source.c_str(), plan.target.c_str(), plan.obsCount);
}

namespace {

using CTessaruneLib::CopyFault;
using CTessaruneLib::FolderCopyRecord;

// The files the migration could not copy, the first of them by name, each
// with why.
std::string NotCopiedMessage(const std::vector<CTessaruneLib::CopyFailure>& failed)
{
  // At most 20 files are named. With 23 failures, 20 lines follow, then a line for the other 3.
  constexpr size_t kNamed = 20;
  std::string list;
  for (size_t i = 0; i < failed.size() && i < kNamed; ++i)
    list += FormatC(OptionText::kMigrateNotCopiedLine, failed[i].path.c_str(),
                    OptionText::kMigrateFaults[static_cast<int>(failed[i].fault)]);
  if (failed.size() > kNamed)
    list += FormatC(OptionText::kMigrateNotCopiedMore, static_cast<int>(failed.size() - kNamed));
  return FormatC(OptionText::kMigrateNotCopied, list.c_str());
}

// One file copied into the target, never over one that is there.
void CopyListFile(const std::string& from, const std::string& to, MigrationResult& result, FolderCopyRecord& record)
{
  // A missing source is skipped without a fault, and a file already in the target is kept and not
  // counted.
  if (!FileExists(from) || FileExists(to))
    return;
  if (CopyWholeFile(from, to)) {
    ++result.copied;
    record.created.push_back(to);
  } else {
    // A source the process cannot read counts as unreadable; any other failure counts as a write
    // failure in the target.
    record.failed.push_back({from, access(from.c_str(), R_OK) != 0 ? CopyFault::Unreadable : CopyFault::NotWritten});
  }
}

// A stopped migration takes back what it made in the target, so that a
// later one starts clean and no copy of the settings waits there.
MigrationResult& Stopped(MigrationResult& result, const FolderCopyRecord& record, std::string message)
{
  // Removes only what the record lists as created, so files that were in the target before the run
  // stay.
  CTessaruneLib::UndoFolderCopy(record);
  result.message = std::move(message);
  // The note about removed copies is added only when something was copied. The count then goes to
  // zero, and done stays false.
  if (result.copied > 0)
    result.message += OptionText::kMigrateCopiesRemoved;
  result.copied = 0;
  return result;
}

// "OBSFOLDER" of the new settings: empty when the copied tree is the target's
// default "obs" folder, else the copied tree itself, which the next start
// must find whatever its name.
std::string MigratedObsFolder(const MigrationPlan& plan)
{
  // Target "/d/T/" with obsTarget "/d/T/obs/" gives ""; "/d/T/mine/" gives "/d/T/mine". The loop
  // stops at one character, so "/" survives.
  if (plan.obsTarget == plan.target + "obs/")
    return {};
  std::string folder = plan.obsTarget;
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  return folder;
}

} // namespace

std::string ObsFieldAfterMigration(const std::string& field, const MigrationPlan& plan, const MigrationResult& result)
{
  // The field changes only after a finished run that moved the observations, and only when it
  // names the copied folder (slash added, ASCII case ignored). The new key may be "", which is the
  // default folder.
  if (!result.done || plan.obsSource.empty() || field.empty() || !EqualsNoCaseAscii(WithSlash(field), plan.obsSource))
    return field;
  return result.obsFolderKey;
}

MigrationResult RunMigration(CTessaruneApp& app, const MigrationPlan& plan)
{
  MigrationResult result;
  FolderCopyRecord record;
  // Folders made here go into the record, so a stop removes them too.
  CTessaruneLib::MakeFolders(plan.target, record);
  const std::string oldIni = app.m_profile.Path();
  const std::string newIni = plan.target + "Tessarune.INI";
  // A data folder moved by "DATADIR" leaves the settings file in the target:
  // it is updated where it is, never copied onto itself nor moved aside.
  result.inPlace = SameFile(oldIni, newIni);
  if (!result.inPlace) {
    // A settings file already in the target is overwritten but not recorded as created, so a stop
    // leaves that file in place.
    const bool iniThere = FileExists(newIni);
    if (!CopyWholeFile(oldIni, newIni))
      return Stopped(result, record, FormatC(OptionText::kMigrateCopyFailed, oldIni.c_str(), newIni.c_str()));
    ++result.copied;
    if (!iniThere)
      record.created.push_back(newIni);
  }
  // Each list file follows CopyListFile's rules: absent ones are skipped, existing ones kept.
  for (const char* name : {"stations.txt", "AllCometEls.txt", "CometEls.txt"})
    CopyListFile(plan.source + name, plan.target + name, result, record);
  if (!plan.obsSource.empty())
    result.copied += CTessaruneLib::CopyFolderNoOverwrite(plan.obsSource, plan.obsTarget, record);
  // A file left behind would be missing from the new place at the next start:
  // the settings in use stay as they are, and the user learns which files and why.
  if (!record.failed.empty())
    return Stopped(result, record, NotCopiedMessage(record.failed));

  IniFile ini(newIni);
  // Each write runs only while all earlier ones have worked; the first failure skips the rest and
  // stops the run below.
  bool ok = ini.WriteString(kSettingsSection, "DATADIR", "");
  ok = ok && ini.WriteString(kSettingsSection, "EPHDIR", app.m_szEphDir.c_str());
  // The planetary file keys are written only for files that exist, so a missing file leaves the
  // copied value as it was.
  if (ok && FileExists(app.m_szDe406File))
    ok = ini.WriteString(kSettingsSection, "DE406FILE", app.m_szDe406File.c_str());
  if (ok && FileExists(app.m_szDe441File))
    ok = ini.WriteString(kSettingsSection, "DE441FILE", app.m_szDe441File.c_str());
  // The question promises that the catalogue keeps its place.
  const std::string mpcorb = MpcorbPathOrDefault(app, Key(app, "WHOIS_MPCORB"));
  if (ok && FileExists(mpcorb))
    ok = ini.WriteString(kSettingsSection, "WHOIS_MPCORB", mpcorb.c_str());
  if (ok && !plan.obsSource.empty()) {
    result.obsFolderKey = MigratedObsFolder(plan);
    ok = ini.WriteString(kSettingsSection, "OBSFOLDER", result.obsFolderKey.c_str());
  }
  // A station file inside the old data folder has its key cleared, not left pointing at the old
  // place.
  if (ok && app.m_szStationsFile.size() > plan.source.size() && StartsWithNoCase(app.m_szStationsFile, plan.source))
    ok = ini.WriteString(kSettingsSection, "STATIONSFILE", "");
  if (!ok)
    return Stopped(result, record, FormatC(OptionText::kMigrateWriteFailed, newIni.c_str()));

  // The old settings file, found first at the next start, must leave its
  // name, or that start would go on with the old folder while this run's
  // settings went into the new file.
  if (!result.inPlace) {
    const std::string bak = oldIni + ".bak";
    // Removing an earlier ".bak" first means the backup left is this run's settings file.
    std::remove(bak.c_str());
    // A failed rename still counts as a stop: the copies, including the new settings file the run
    // created, are removed, and the old file stays in use.
    if (std::rename(oldIni.c_str(), bak.c_str()) != 0)
      return Stopped(result, record, FormatC(OptionText::kMigrateRenameFailed, oldIni.c_str(), bak.c_str()));
  }
  // From here every profile read and write, including the sheet's later OK, uses the new file.
  app.m_profile.SetPath(newIni);
  result.done = true;
  // The report's count includes the settings file when it was copied.
  result.message = FormatC(result.inPlace ? OptionText::kMigrateReportInPlace : OptionText::kMigrateReport,
                           result.copied, plan.target.c_str());
  return result;
}
