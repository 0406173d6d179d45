/*
 * Builds the default name for a saved video, runs the save dialog through the caller's callback,
 * checks the name that the extension fix-up gives, fills the frame settings and reports the
 * outcome. The file type and folder are remembered in the profile: the type row under the caller's
 * key and the folder under kFolderKey. Both are read to open the dialog and written only after the
 * user has chosen a file. Frame settings and the result messages need no profile state.
 */
#include "views/movie_export.h"

#include <cstdio>

#include "astro/time_scales.h"
#include "platform/app_services.h"
#include "platform/files.h"
#include "platform/ui_services.h"

namespace {

// Where the last video went, so that the next save dialog opens there.
constexpr const char* kFolderKey = "MOVIEEXPORTFOLDER";

} // namespace

std::string MakeExportFileName(const std::string& prefix, const std::string& name, const std::string& kind,
                               double jd, const std::string& ext)
{
  const char* blanks = " \t\r\n\v\f";
  const size_t first = name.find_first_not_of(blanks);
  // A name that is empty or all blanks becomes "object". Otherwise the name is trimmed and each
  // listed character becomes '_', so " C/2020 F3 " gives "C_2020_F3".
  std::string safe = first == std::string::npos ? "object" : name.substr(first, name.find_last_not_of(blanks) - first + 1);
  for (char& c : safe)
    if (std::string_view(" \"*/:<>?\\|").find(c) != std::string_view::npos)
      c = '_';
  double y = 0, m = 0, d = 0;
  const int month = JdToCalendarForDecimals(jd, 1, y, m, d);
  // A month outside 1 to 12 falls back to the first abbreviation; trailing dots and spaces are
  // dropped.
  std::string abbrev = g_aszMonthAbbrev[month >= 1 && month <= 12 ? month - 1 : 0];
  while (!abbrev.empty() && (abbrev.back() == '.' || abbrev.back() == ' '))
    abbrev.pop_back();
  char text[64];
  std::snprintf(text, sizeof text, "%d-%s-%.1f", int(y), abbrev.c_str(), d);
  // The kind runs straight into the date: with kind "helio" and an abbreviation "Mar", the name
  // ends "-helio2024-Mar-15.5.mp4".
  return prefix + "-" + safe + "-" + kind + text + "." + ext;
}

bool ChooseMovieFile(const char* settingsKey, const std::string& prefix, const std::string& name,
                     const std::string& kind, double jd, const MovieSaveAsk& ask, std::string& path, int& row)
{
  // Rows are 1-based, so stored - 1 indexes g_aMovieExportTypes.
  const int stored = MovieExportTypeRow(TheApp().GetProfileInt("SYSTEM", settingsKey, 1));
  MovieSaveRequest request;
  request.filter = MovieExportFilter();
  request.defaultExt = g_aMovieExportTypes[stored - 1].ext;
  request.defaultName = MakeExportFileName(prefix, name, kind, jd, request.defaultExt);
  request.filterIndex = stored;
  request.defaultDir = TheApp().GetProfileString("SYSTEM", kFolderKey, "");
  // A stored folder that no longer exists gives way to the documents folder.
  if (request.defaultDir.empty() || !FolderExists(request.defaultDir))
    request.defaultDir = DocumentsFolder();
  int index = stored;
  std::string chosen;
  // Without a callback, or when the dialog is declined or returns an empty name, nothing is
  // written to the profile.
  if (!ask || !ask(request, chosen, index) || chosen.empty())
    return false;
  row = MovieExportTypeRow(index);
  TheApp().WriteProfileInt("SYSTEM", settingsKey, row);
  // The folder is kept with its trailing slash; a path without '/' leaves the stored folder as it
  // was.
  const size_t slash = chosen.rfind('/');
  if (slash != std::string::npos)
    TheApp().WriteProfileString("SYSTEM", kFolderKey, chosen.substr(0, slash + 1).c_str());
  // WithExportExtension may change the chosen name to fit the chosen type; only a changed name
  // that exists gets its own overwrite question.
  path = WithExportExtension(chosen, g_aMovieExportTypes[row - 1].ext);
  // The dialog asked about the name it was given; a changed name is asked here.
  if (path != chosen && FileExists(path) &&
      Ui().ShowMessage("上書きの確認", path + "\r\nは既にあります。上書きしますか。", MsgIcon::Question,
                       MsgButtons::YesNo) != MsgAnswer::Yes)
    return false;
  return true;
}

bool FillMovieFrameSettings(int sourceWidth, int sourceHeight, int drawingHeight, int outputWidth, int count,
                            int intervalMs, int holdMs, MovieFrameSettings& s)
{
  if (sourceWidth <= 0 || sourceHeight <= 0 || outputWidth <= 0)
    return false;
  s.nSourceWidth = sourceWidth;
  s.nSourceHeight = sourceHeight;
  s.nOutputWidth = outputWidth;
  s.nOutputHeight = MovieOutputHeight(drawingHeight, sourceWidth, sourceHeight, outputWidth);
  // An output width of 600 from a source of 1200 gives a scale of 0.5.
  s.fScale = float(outputWidth) / float(sourceWidth);
  s.nFrameCount = count;
  s.nFrameInterval = intervalMs;
  s.nHoldTime = holdMs;
  // Every field is filled even when false is returned; an output under 2 px high fails.
  return s.nOutputHeight >= 2;
}

void ShowMovieExportResult(const std::string& caption, bool bOk, bool bGif, bool bCancelled, const std::string& error)
{
  // A cancelled export shows no message at all.
  if (bCancelled)
    return;
  if (bOk)
    Ui().ShowMessage(caption, bGif ? "アニメーションGIFを保存しました。" : "MP4を保存しました。", MsgIcon::Information,
                     MsgButtons::Ok);
  else
    ShowMovieExportMessage(caption, error);
}

void ShowMovieExportMessage(const std::string& caption, const std::string& text)
{
  Ui().ShowMessage(caption, text, MsgIcon::Warning, MsgButtons::Ok);
}
